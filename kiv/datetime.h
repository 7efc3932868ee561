// Calendar date-times as the data sets count them: days since 1899-12-30, the fraction
// being the time of day. Negative values keep the time of day as the absolute fraction.
#pragma once

#include <cstdint>

namespace kiv {

using TDateTime = double;

constexpr double HoursPerDay = 24.0;
constexpr double SecsPerDay = 86400.0;
constexpr double MSecsPerDay = 86400000.0;
// Day number of 1899-12-30 when 0001-01-01 is day 1.
constexpr int DateDelta = 693594;
// Day number of 1970-01-01.
constexpr double UnixDateDelta = 25569.0;

// The date-time split the way the table stores it: days with 0001-01-01 as day 1, and
// milliseconds into that day.
struct TTimeStamp {
    int32_t Time = 0;
    int32_t Date = 0;
};

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
// Throw-free forms: invalid parts give 0.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// 1 = Sunday … 7 = Saturday.
int DayOfWeek(TDateTime value);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
int64_t DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(int64_t msecs);

// Seconds since 1970-01-01 round((t − 25569) × 86400), half away from zero.
int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(int64_t seconds);

// The clock, local and universal.
TDateTime Now();
TDateTime NowUtc();
TDateTime Date();

}  // namespace kiv
