/*
 * Orders period lists and names periods for the log. SortPeriods puts minute counts first, then a
 * month, then a year, and drops repeats: {60, -12, 5, -1, 60} becomes {5, 60, -1, -12}.
 */
#include "market.h"

#include <algorithm>

namespace qdxd {

namespace {

// Minutes first in rising order, then a month, then a year.
int PeriodRank(int32_t minutes) {
    if (minutes > 0) return 0;
    return minutes == kMonthPeriod ? 1 : 2;
}

std::string Count(int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

void SortPeriods(std::vector<int32_t>& periods) {
    std::sort(periods.begin(), periods.end(), [](int32_t a, int32_t b) {
        const int ra = PeriodRank(a), rb = PeriodRank(b);
        if (ra != rb) return ra < rb;
        return ra == 0 ? a < b : a > b;
    });
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
}

std::string PeriodDescription(int32_t minutes) {
    if (minutes == kMonthPeriod) return "1 month";
    if (minutes == kYearPeriod) return "1 year";
    if (minutes <= 0) return Count(minutes, "minute");
    // The largest whole unit wins: 10080 gives "1 week", 2880 "2 days", 120 "2 hours" and 90 "90
    // minutes".
    if (minutes % (7 * kMinutesPerDay) == 0) return Count(minutes / (7 * kMinutesPerDay), "week");
    if (minutes % kMinutesPerDay == 0) return Count(minutes / kMinutesPerDay, "day");
    if (minutes % 60 == 0) return Count(minutes / 60, "hour");
    return Count(minutes, "minute");
}

}  // namespace qdxd
