/*
 * Moves a date-time by whole calendar months: it counts months from year 0, splits the count back
 * into year and month with floor division, cuts the day to the new month's length and reattaches
 * the time of day following the sign convention for negative values.
 */
#include "kiv/calendar_months.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kiv {

TDateTime IncMonth(TDateTime value, int months) {
    if (!std::isfinite(value)) return value;
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    const int64_t counted = static_cast<int64_t>(year) * 12 + (month - 1) + months;
    // Floor division for negative counts: a count of -1 gives year -1 and month 12, which the
    // range check then rejects.
    const int64_t new_year = counted >= 0 ? counted / 12 : (counted - 11) / 12;
    const int new_month = static_cast<int>(counted - new_year * 12) + 1;
    if (new_year < 1 || new_year > 9999) return value;
    TDateTime date = 0;
    if (!TryEncodeDate(static_cast<int>(new_year), new_month,
                       std::min(day, DaysInMonth(static_cast<int>(new_year), new_month)), date))
        return value;
    // Before 1899-12-30 the time of day is the absolute fraction of a negative value.
    const double time_of_day = std::fabs(value - std::trunc(value));
    // A negative date takes the time of day by subtraction, so 06:00 on day -1 is -1.25.
    return date >= 0 ? date + time_of_day : date - time_of_day;
}

}  // namespace kiv
