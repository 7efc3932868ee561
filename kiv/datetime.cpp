/*
 * Converts among the day-count date-time, calendar fields, the two-integer time stamp,
 * milliseconds, Unix seconds and the system clock. Calendar arithmetic works in days since
 * 1970-01-01, using the era-based civil algorithms, and shifts by 25569 days. Decoding always
 * passes through DateTimeToTimeStamp, so clamping, rounding to whole milliseconds and the carry at
 * midnight happen in one place. Every conversion that reads or builds a fraction keeps the time of
 * day of a negative value as its absolute fraction.
 */
#include "kiv/datetime.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/time.h>

namespace kiv {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Eras are 400 years of 146097 days each. Subtracting 399 makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, with 1 March as 0 and 1 January as 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The year of the era, 0 to 399, after taking out the leap days counted so far.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // A January or February date belongs to the next civil year.
    year = static_cast<int>(y + (month <= 2));
}

constexpr int64_t kUnixDays = 25569;  // 1899-12-30 to 1970-01-01

// std::round, not floor(v + 0.5): the sum rounds 0.49999999999999994 up to 1.
double RoundHalfAway(double v) { return std::round(v); }

// Day counts that fit a time stamp; NaN counts as 0 (1899-12-30) rather than being
// converted, which would be undefined.
double ClampDays(double days) {
    if (std::isnan(days)) return 0;
    // One day of room for the carry of a time of day that rounds up to midnight.
    constexpr double lowest = static_cast<double>(INT32_MIN) - DateDelta + 1;
    constexpr double highest = static_cast<double>(INT32_MAX) - DateDelta - 1;
    return std::clamp(days, lowest, highest);
}

TDateTime FromTimeval(const timeval& tv, bool local) {
    std::tm parts{};
    time_t secs = tv.tv_sec;
    if (local)
        localtime_r(&secs, &parts);
    else
        gmtime_r(&secs, &parts);
    TDateTime date = EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    TDateTime time = EncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec,
                                static_cast<int>(tv.tv_usec / 1000));
    return date + time;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    out = static_cast<double>(DaysFromCivil(year, month, day) + kUnixDays);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    out = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime out = 0;
    return TryEncodeDate(year, month, day, out) ? out : 0;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime out = 0;
    return TryEncodeTime(hour, min, sec, msec, out) ? out : 0;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    value = ClampDays(value);
    // Whole milliseconds first, so 23:59:59.9996 carries into the next day.
    const double whole = std::trunc(value);
    // The fraction is taken without its sign, because a negative value keeps its time of day as
    // the absolute fraction. For example, 0.5 gives 43200000 ms on day 693594.
    int64_t ms = static_cast<int64_t>(RoundHalfAway(std::fabs(value - whole) * MSecsPerDay));
    int64_t days = static_cast<int64_t>(whole) + DateDelta;
    // The rounding can reach a full day: 0.99999999999 rounds to 86400000 ms, which becomes 0 ms
    // of the next day.
    if (ms >= static_cast<int64_t>(MSecsPerDay)) {
        ms -= static_cast<int64_t>(MSecsPerDay);
        days += value < 0 ? -1 : 1;
    }
    return TTimeStamp{static_cast<int32_t>(ms), static_cast<int32_t>(days)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
    const double days = static_cast<double>(stamp.Date) - DateDelta;
    const double time = stamp.Time / MSecsPerDay;
    // The inverse of the split above: for a negative day count, the time is subtracted.
    return days < 0 ? days - time : days + time;
}

int64_t DateTimeToMSecs(TDateTime value) {
    const TTimeStamp s = DateTimeToTimeStamp(value);
    // At 1899-12-30 this is 693594 × 86400000, because days are counted from 0001-01-01 as day 1.
    return static_cast<int64_t>(s.Date) * static_cast<int64_t>(MSecsPerDay) + s.Time;
}

TDateTime MSecsToDateTime(int64_t msecs) {
    const int64_t day = static_cast<int64_t>(MSecsPerDay);
    TTimeStamp s;
    s.Date = static_cast<int32_t>(msecs / day);
    s.Time = static_cast<int32_t>(msecs % day);
    return TimeStampToDateTime(s);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    const TTimeStamp s = DateTimeToTimeStamp(value);
    // The stamp's day count goes back to days since 1970-01-01 by removing DateDelta and the
    // 25569-day shift.
    CivilFromDays(static_cast<int64_t>(s.Date) - DateDelta - kUnixDays, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    int32_t ms = DateTimeToTimeStamp(value).Time;
    hour = ms / 3600000;
    ms %= 3600000;
    min = ms / 60000;
    ms %= 60000;
    sec = ms / 1000;
    msec = ms % 1000;
}

int DayOfWeek(TDateTime value) {
    const int32_t date = DateTimeToTimeStamp(value).Date;
    // Day 1, 0001-01-01, was a Monday, so date % 7 + 1 gives 1 for Sunday. For 1899-12-30, 693594
    // % 7 is 6, giving 7 (Saturday).
    return static_cast<int>((date % 7 + 7) % 7) + 1;
}

int64_t DateTimeToUnix(TDateTime value) {
    // For example, 25569.5 gives 43200 seconds.
    const double seconds = RoundHalfAway((value - UnixDateDelta) * SecsPerDay);
    // Out of range saturates (the bounds are powers of two, exact in a double).
    if (std::isnan(seconds)) return 0;
    // 9223372036854775808 is 2^63. Values at or above it do not fit int64 and saturate.
    if (seconds >= 9223372036854775808.0) return INT64_MAX;
    if (seconds < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(seconds);
}

TDateTime UnixToDateTime(int64_t seconds) { return UnixDateDelta + static_cast<double>(seconds) / SecsPerDay; }

TDateTime Now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Milliseconds come from the microseconds, cut rather than rounded.
    return FromTimeval(tv, true);
}

TDateTime NowUtc() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return FromTimeval(tv, false);
}

// Midnight today, local time; the clock value is positive, so trunc keeps just the date.
TDateTime Date() { return std::trunc(Now()); }

}  // namespace kiv
