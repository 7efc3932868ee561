/*
 * Turns an item's period and dates into the months to ask for, and names each month's archive.
 * MonthsToFetch counts months as TMonth indices and bounds how far back it goes with MonthLimit.
 */
#include "history/archive/month_calendar.h"

#include <algorithm>
#include <cstdio>

namespace history {

namespace {

constexpr int64_t kMinutesPerLimitStep = 28800;  // 20 days
constexpr int64_t kLimitMinutes = 60000;
constexpr int64_t kWeekMinutes = 7 * 1440;

}  // namespace

TMonth TMonth::Of(kiv::TDateTime date) {
    int year = 0, month = 0, day = 0;
    kiv::DecodeDate(date, year, month, day);
    return {year, month};
}

int MonthLimit(int64_t minutes) {
    if (minutes <= 0) return 0;
    // Any period from 28801 minutes up is treated as weekly (10080 minutes). Below that, 20000
    // minutes gives 28800/20000 = 1 and so a limit of 60001.
    if (minutes > kMinutesPerLimitStep) minutes = kWeekMinutes;
    return static_cast<int>(kLimitMinutes / (kMinutesPerLimitStep / minutes) + 1);
}

std::vector<TMonth> MonthsToFetch(kiv::TDateTime load_date, kiv::TDateTime today, int64_t minutes) {
    std::vector<TMonth> months;
    const int limit = MonthLimit(minutes);
    if (limit < 1) return months;
    const int current = TMonth::Of(today).Index();
    // Example: today in April 2005, load_date in January 2004 and one-minute bars give a limit of
    // 3. The loop then yields March, February and January 2005.
    const int from = std::max(TMonth::Of(load_date).Index(), current - limit);
    for (int m = current - 1; m >= from; --m) months.push_back(TMonth::FromIndex(m));
    return months;
}

std::string MonthFile(const TMonth& month) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%04d.zip", month.Month, month.Year);
    return name;
}

}  // namespace history
