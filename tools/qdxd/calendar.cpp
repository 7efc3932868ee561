/*
 * Converts between civil dates and a count of days since 1970-01-01, and reads and writes the date
 * and time texts the server uses. DaysFromCivil and CivilFromDays start each year in March, so the
 * leap day comes last and one formula maps a month to its day of the year. FloorDiv keeps era and
 * day splits correct for negative counts.
 */
#include "calendar.h"

#include <cstdio>

namespace qdxd {

namespace {

bool Digits(std::string_view text, int& value) {
    if (text.empty()) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Example: 1900 is divisible by 100 but not by 400, so it is not a leap year; 2000 is a leap
    // year.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Rounds toward minus infinity where plain division truncates. Example: FloorDiv(-1, 400) gives 0
// - 1 = -1 instead of 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// The proleptic Gregorian calendar counted in eras of 400 years.
int64_t DaysFromCivil(const CivilDate& date) {
    const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const int64_t era = FloorDiv(y, 400);
    const int64_t year_of_era = y - era * 400;
    const int64_t m = date.month;
    // The month is counted from March. March gives (0+2)/5 = 0, April (153+2)/5 = 31, February
    // (1683+2)/5 = 337, the days from March 1 to February 1.
    const int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era holds 146097 days. Subtracting 719468 puts 1970-01-01 at 0: that date gives era 4,
    // year_of_era 369 and day_of_year 306, which sum to exactly 719468.
    return era * 146097 + day_of_era - 719468;
}

CivilDate CivilFromDays(int64_t days) {
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t day_of_era = z - era * 146097;
    // Takes out the leap days before dividing by 365. The terms correct for every fourth,
    // hundredth and four-hundredth year within the era.
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    CivilDate date;
    date.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

int Weekday(int64_t days) {
    const int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
    // C++ % keeps the sign of the dividend. So day -5 gives (-1) % 7 = -1, and adding 7 turns that
    // into 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

bool IsWeekend(int64_t days) {
    const int w = Weekday(days);
    return w == 0 || w == 6;
}

bool IsValidDate(const CivilDate& date) {
    return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= DaysInMonth(date.year, date.month);
}

bool ParseDate(std::string_view text, CivilDate& date) {
    CivilDate d;
    // Digits accepts no sign or space, so only exactly "YYYY-MM-DD" with real digits passes;
    // IsValidDate then refuses dates such as 2023-02-29.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text.substr(0, 4), d.year) ||
        !Digits(text.substr(5, 2), d.month) || !Digits(text.substr(8, 2), d.day) || !IsValidDate(d))
        return false;
    date = d;
    return true;
}

bool ParseTimeOfDay(std::string_view text, int& seconds) {
    int h = 0, m = 0, s = 0;
    if ((text.size() != 5 && text.size() != 8) || text[2] != ':' || !Digits(text.substr(0, 2), h) ||
        !Digits(text.substr(3, 2), m))
        return false;
    if (text.size() == 8 && (text[5] != ':' || !Digits(text.substr(6, 2), s))) return false;
    // The hour is capped at 23, so "24:00" is refused.
    if (h > 23 || m > 59 || s > 59) return false;
    seconds = h * 3600 + m * 60 + s;
    return true;
}

std::string DateTimeText(int64_t seconds_since_1970) {
    // Floor division makes negative times fall on the previous day. Example: -1 gives day -1 and
    // rest 86399, printed as 1969-12-31 23:59:59.
    const int64_t days = FloorDiv(seconds_since_1970, kSecondsPerDay);
    const int64_t rest = seconds_since_1970 - days * kSecondsPerDay;
    const CivilDate d = CivilFromDays(days);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

}  // namespace qdxd
