// Calendar arithmetic on days since 1970-01-01 (day 0, a Thursday), for the server's
// clock, which has no time zone rules of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qdxd {

inline constexpr int64_t kSecondsPerDay = 86400;

struct CivilDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

int64_t DaysFromCivil(const CivilDate& date);
CivilDate CivilFromDays(int64_t days);
// 0 = Sunday ... 6 = Saturday.
int Weekday(int64_t days);
bool IsWeekend(int64_t days);
bool IsValidDate(const CivilDate& date);

// "YYYY-MM-DD"; false for anything else or a date that does not exist.
bool ParseDate(std::string_view text, CivilDate& date);
// "HH:MM" or "HH:MM:SS" as seconds into the day; false when out of range.
bool ParseTimeOfDay(std::string_view text, int& seconds);
// "YYYY-MM-DD HH:MM:SS"
std::string DateTimeText(int64_t seconds_since_1970);

}  // namespace qdxd
