/*
 * Checks the day-number calendar that the kiv date functions share: day 0 is 1899-12-30, whole
 * days count dates and the fraction is the time of day, read as the absolute fraction for days
 * before day 0. The cases cover encoding and decoding dates and times, time stamps counted in days
 * from year one plus milliseconds, seconds since 1970, and the clock read in a fixed zone. Round
 * trips check that each conversion reads back what its partner wrote. Sentinel outputs check that
 * a failing Try call writes nothing, and extreme inputs check that results saturate rather than
 * wrap.
 */
#include "kiv/datetime.h"
#include "tests/support/scoped_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace {

using vorn_test::ScopedZone;

using kiv::TDateTime;
using kiv::TTimeStamp;

struct CivilDate {
    int year, month, day;
};

// Adds the time fraction plainly, which matches the day only from 1899-12-30 on. For example,
// At(1899, 12, 29, 6) gives -1 + 0.25 = -0.75, which DecodeDate reads as 18:00 on 1899-12-30, so
// the tests use times only with later dates.
TDateTime At(int year, int month, int day, int hour = 0, int min = 0, int sec = 0, int msec = 0) {
    return kiv::EncodeDate(year, month, day) + kiv::EncodeTime(hour, min, sec, msec);
}

// ---- dates ----

TEST(EncodeDate, KnownDayNumbers) {
    struct Case {
        CivilDate date;
        TDateTime days;
    };
    const Case cases[] = {
        {{1899, 12, 30}, 0},        {{1899, 12, 31}, 1},       {{1900, 1, 1}, 2},
        {{1900, 2, 28}, 60},        {{1900, 3, 1}, 61},        {{1899, 12, 29}, -1},
        {{1970, 1, 1}, 25569},      {{2000, 1, 1}, 36526},     {{2000, 2, 29}, 36585},
        {{2024, 2, 29}, 45351},     {{2024, 3, 1}, 45352},     {{1, 1, 1}, -693593},
        {{9999, 12, 31}, 2958465},  {{1600, 3, 1}, -109511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.date.year) + "-" + std::to_string(c.date.month) + "-" +
                     std::to_string(c.date.day));
        // -1e9 matches no expected day, so a TryEncodeDate that reports success without writing
        // fails the next check.
        TDateTime value = -1e9;
        ASSERT_TRUE(kiv::TryEncodeDate(c.date.year, c.date.month, c.date.day, value));
        EXPECT_EQ(value, c.days);
        EXPECT_EQ(kiv::EncodeDate(c.date.year, c.date.month, c.date.day), c.days);
        int y = 0, m = 0, d = 0;
        // Decoding the expected number, not the encoded one, checks the inverse direction on its
        // own.
        kiv::DecodeDate(c.days, y, m, d);
        EXPECT_EQ(y, c.date.year);
        EXPECT_EQ(m, c.date.month);
        EXPECT_EQ(d, c.date.day);
    }
    // UnixDateDelta must be the day number of 1970-01-01, 25569 as in the table.
    EXPECT_EQ(kiv::UnixDateDelta, kiv::EncodeDate(1970, 1, 1));
}

TEST(EncodeDate, EveryDayFollowsTheDayBefore) {
    // 1583 to 2401: Gregorian century rules in both directions, and 400-year cycles.
    TDateTime expected = kiv::EncodeDate(1583, 1, 1);
    // DaysInMonth supplies the month lengths, so each encoded day must be exactly one more than
    // the previous one. Any error in the leap or century rules shifts every later day and fails at
    // once.
    for (int year = 1583; year <= 2401; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const int days = kiv::DaysInMonth(year, month);
            for (int day = 1; day <= days; ++day) {
                const TDateTime value = kiv::EncodeDate(year, month, day);
                ASSERT_EQ(value, expected) << year << "-" << month << "-" << day;
                int y = 0, m = 0, d = 0;
                // 18:00 that day; before 1899-12-30 the time counts away from zero.
                kiv::DecodeDate(value < 0 ? value - 0.75 : value + 0.75, y, m, d);
                ASSERT_TRUE(y == year && m == month && d == day) << year << "-" << month << "-" << day;
                expected += 1;
            }
        }
    }
}

TEST(EncodeDate, RejectsDaysThatDoNotExist) {
    // Years 0, 10000 and -5 lie outside the calendar. The rest are impossible months, impossible
    // days, or leap days in the non-leap years 1900, 2023 and 2100.
    const CivilDate bad[] = {{2023, 2, 29}, {1900, 2, 29}, {2100, 2, 29}, {2000, 2, 30}, {0, 1, 1},
                             {10000, 1, 1}, {2024, 13, 1}, {2024, 0, 1},  {2024, 4, 31}, {2024, 1, 0},
                             {-5, 1, 1},    {2024, 1, 32}};
    for (const CivilDate& c : bad) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        // A failed TryEncodeDate must leave value at 123, while EncodeDate returns 0 for the same
        // invalid date.
        TDateTime value = 123;
        EXPECT_FALSE(kiv::TryEncodeDate(c.year, c.month, c.day, value));
        EXPECT_EQ(value, 123);
        EXPECT_EQ(kiv::EncodeDate(c.year, c.month, c.day), 0);
    }
}

TEST(IsLeapYear, GregorianRules) {
    const std::pair<int, bool> cases[] = {{1600, true}, {1700, false}, {1900, false}, {2000, true},
                                          {2023, false}, {2024, true}, {2100, false}, {2400, true},
                                          {4, true},     {1, false}};
    for (const auto& [year, leap] : cases) {
        EXPECT_EQ(kiv::IsLeapYear(year), leap) << year;
        EXPECT_EQ(kiv::DaysInMonth(year, 2), leap ? 29 : 28) << year;
    }
    EXPECT_EQ(kiv::DaysInMonth(2024, 4), 30);
    EXPECT_EQ(kiv::DaysInMonth(2024, 12), 31);
    // A month outside 1 to 12 gets 0 days instead of failing.
    EXPECT_EQ(kiv::DaysInMonth(2024, 13), 0);
}

TEST(DecodeDate, NegativeValuesKeepTheTimeAsTheAbsoluteFraction) {
    struct Case {
        TDateTime value;
        CivilDate date;
        int hour;
    };
    // -1.25 is day -1 plus a quarter, so 1899-12-29 at 06:00. -0.5 has integer part 0, so it is
    // noon of day 0.
    const Case cases[] = {
        {-1.25, {1899, 12, 29}, 6},
        {-0.5, {1899, 12, 30}, 12},
        {-2.75, {1899, 12, 28}, 18},
        {0.25, {1899, 12, 30}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
        kiv::DecodeDate(c.value, y, m, d);
        kiv::DecodeTime(c.value, h, n, s, ms);
        EXPECT_EQ(y, c.date.year);
        EXPECT_EQ(m, c.date.month);
        EXPECT_EQ(d, c.date.day);
        EXPECT_EQ(h, c.hour);
        // Minutes, seconds and milliseconds must all be zero, so their sum checks them together.
        EXPECT_EQ(n + s + ms, 0);
    }
}

TEST(DayOfWeek, SundayIsOne) {
    struct Case {
        TDateTime value;
        int weekday;
    };
    // Sunday is 1 and Saturday is 7. Day 0 gives 7, 1970-01-01, a Thursday, gives 5, and -1.25
    // falls on 1899-12-29, which gives 6.
    const Case cases[] = {
        {At(1899, 12, 30), 7},        {At(1970, 1, 1), 5},   {At(2024, 2, 29), 5},
        {At(2000, 1, 1), 7},          {At(1, 1, 1), 2},      {At(2024, 6, 16), 1},
        {At(2024, 6, 17, 23, 59), 2}, {-1.25, 6},            {At(9999, 12, 31), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(kiv::DayOfWeek(c.value), c.weekday);
    }
}

// ---- times of day ----

TEST(EncodeTime, EveryMillisecondOfADayRoundTrips) {
    // The 997 ms step is prime, so the millisecond part runs through all 1000 values in about
    // 86,700 iterations. Each value must equal ms / 86400000.0 exactly.
    for (int ms = 0; ms < 86400000; ms += 997) {
        const int h = ms / 3600000, n = ms / 60000 % 60, s = ms / 1000 % 60, z = ms % 1000;
        TDateTime value = -1;
        ASSERT_TRUE(kiv::TryEncodeTime(h, n, s, z, value));
        ASSERT_EQ(value, ms / 86400000.0);
        int h2 = 0, n2 = 0, s2 = 0, z2 = 0;
        kiv::DecodeTime(value, h2, n2, s2, z2);
        ASSERT_TRUE(h2 == h && n2 == n && s2 == s && z2 == z) << ms;
    }
}

TEST(EncodeTime, RejectsPartsOutOfRange) {
    const int bad[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000},
                          {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
    for (const auto& p : bad) {
        TDateTime value = 123;
        EXPECT_FALSE(kiv::TryEncodeTime(p[0], p[1], p[2], p[3], value)) << p[0] << ":" << p[1] << ":" << p[2];
        EXPECT_EQ(value, 123);
        EXPECT_EQ(kiv::EncodeTime(p[0], p[1], p[2], p[3]), 0);
    }
}

TEST(DecodeTime, AFractionThatRoundsToMidnightCarriesIntoTheNextDay) {
    const TDateTime almost = At(2024, 2, 28) + 0.9999999999;  // 23:59:59.99999
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
    kiv::DecodeDate(almost, y, m, d);
    kiv::DecodeTime(almost, h, n, s, ms);
    // 0.9999999999 of a day is about 86399999.991 ms, which rounds to 86400000, so the date moves
    // to 29 February and every time part is zero.
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h + n + s + ms, 0);
}

// ---- time stamps: days with 0001-01-01 as day 1, milliseconds into the day ----

TEST(TimeStamp, DaysFromYearOneAndMillisecondsIntoTheDay) {
    struct Case {
        TDateTime value;
        int32_t date;
        int32_t time;
    };
    // Date is the day number plus 693594, so 0001-01-01 is 1, and Time counts the milliseconds
    // into the day. -1.25 gives day 693593 at 21600000 (six hours), and a fraction that rounds up
    // to a whole day moves into the next date.
    const Case cases[] = {
        {0, 693594, 0},
        {0.5, 693594, 43200000},
        {At(1, 1, 1), 1, 0},
        {At(1970, 1, 1, 0, 0, 0, 1), 693594 + 25569, 1},
        {At(2024, 2, 29, 23, 59, 59, 999), 693594 + 45351, 86399999},
        {At(9999, 12, 31, 12), 693594 + 2958465, 43200000},
        {-1.25, 693593, 21600000},
        {At(2024, 2, 28) + 0.99999999999, 693594 + 45351, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const TTimeStamp stamp = kiv::DateTimeToTimeStamp(c.value);
        EXPECT_EQ(stamp.Date, c.date);
        EXPECT_EQ(stamp.Time, c.time);
        EXPECT_EQ(kiv::DateTimeToMSecs(c.value), static_cast<int64_t>(c.date) * 86400000 + c.time);
        // Converting the stamp back to a day value and again must give both fields unchanged.
        const TTimeStamp back = kiv::DateTimeToTimeStamp(kiv::TimeStampToDateTime(stamp));
        EXPECT_EQ(back.Date, c.date);
        EXPECT_EQ(back.Time, c.time);
    }
}

TEST(TimeStamp, MillisecondsAreTheValueFromYearOneTimesADay) {
    // For dates from 1899-12-30 on: (value + 693594) x 86400000.
    for (const TDateTime value : {0.0, 0.5, 25569.0, At(2024, 6, 17, 8, 30, 15, 250), At(9999, 12, 31, 23, 59, 59)}) {
        SCOPED_TRACE(value);
        const int64_t ms = kiv::DateTimeToMSecs(value);
        EXPECT_EQ(ms, std::llround((value + kiv::DateDelta) * kiv::MSecsPerDay));
        EXPECT_EQ(kiv::MSecsToDateTime(ms), value);
    }
    // Starting at day 1 and stepping 1009 days plus 12345 ms up to day 900000, every millisecond
    // count must survive the trip through a day value.
    for (int64_t ms = 86400000; ms < 900000LL * 86400000; ms += 86400000LL * 1009 + 12345) {
        ASSERT_EQ(kiv::DateTimeToMSecs(kiv::MSecsToDateTime(ms)), ms) << ms;
    }
}

TEST(TimeStamp, HalfAMillisecondRoundsAwayFromZero) {
    // The largest double below one half, as a product: floor(x + 0.5) would give 1.
    const TDateTime tiny = std::nextafter(0.5, 0.0) / kiv::MSecsPerDay;
    ASSERT_EQ(tiny * kiv::MSecsPerDay, std::nextafter(0.5, 0.0));
    EXPECT_EQ(kiv::DateTimeToTimeStamp(tiny).Time, 0);
    // 1/2048 of a day is exactly 42187.5 milliseconds.
    EXPECT_EQ(kiv::DateTimeToTimeStamp(1.0 / 2048).Time, 42188);
    // The negative value gives the same positive milliseconds, because before day 0 the time is
    // the absolute fraction.
    EXPECT_EQ(kiv::DateTimeToTimeStamp(-1.0 / 2048).Time, 42188);
}

TEST(TimeStamp, ValuesNoDateCanHoldDoNotOverflow) {
    const TTimeStamp nan = kiv::DateTimeToTimeStamp(std::nan(""));
    // NaN becomes day 0 at midnight, which in stamp terms is Date DateDelta.
    EXPECT_EQ(nan.Date, kiv::DateDelta);
    EXPECT_EQ(nan.Time, 0);
    // Values beyond any date saturate past two billion days in their own direction instead of
    // wrapping to the other sign.
    EXPECT_GT(kiv::DateTimeToTimeStamp(1e300).Date, 2000000000);
    EXPECT_LT(kiv::DateTimeToTimeStamp(-1e300).Date, -2000000000);
    EXPECT_GT(kiv::DateTimeToTimeStamp(HUGE_VAL).Date, 2000000000);
    int y = 0, m = 0, d = 0;
    kiv::DecodeDate(std::nan(""), y, m, d);
    // A NaN decodes as 1899-12-30, packed as yyyymmdd so one comparison covers it.
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991230);
}

// ---- seconds since 1970 ----

TEST(UnixTime, SecondsSince1970) {
    struct Case {
        TDateTime value;
        int64_t seconds;
    };
    const Case cases[] = {
        {25569, 0},
        {25570, 86400},
        {At(2024, 1, 1), 1704067200},
        {At(1969, 12, 31, 23, 59, 59), -1},
        {At(1, 1, 1), -62135596800},
        {At(9999, 12, 31, 23, 59, 59), 253402300799},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(kiv::DateTimeToUnix(c.value), c.seconds);
        EXPECT_EQ(kiv::DateTimeToUnix(kiv::UnixToDateTime(c.seconds)), c.seconds);
    }
    // 1/256 of a day is exactly 337.5 seconds.
    EXPECT_EQ(kiv::DateTimeToUnix(25569 + 1.0 / 256), 338);
    // Half a second rounds away from zero on both sides of 1970: 337.5 s gives 338 and -337.5 s
    // gives -338.
    EXPECT_EQ(kiv::DateTimeToUnix(25569 - 1.0 / 256), -338);
    // NaN reads as 0 seconds, and values out of range clamp to the int64 limits.
    EXPECT_EQ(kiv::DateTimeToUnix(std::nan("")), 0);
    EXPECT_EQ(kiv::DateTimeToUnix(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(kiv::DateTimeToUnix(-1e300), std::numeric_limits<int64_t>::min());
}

// ---- the clock ----

int64_t WholeSeconds(TDateTime value) {
    // Adding a microsecond before flooring makes a value a hair below a whole second, from
    // floating error, still count as that second.
    return static_cast<int64_t>(std::floor((value - kiv::UnixDateDelta) * kiv::SecsPerDay + 1e-6));
}

TEST(Clock, UniversalAndLocalTime) {
    ScopedZone zone("EST5");  // five hours behind UTC, no daylight time
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const TDateTime utc = kiv::NowUtc();
    const TDateTime local = kiv::Now();
    const TDateTime today = kiv::Date();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(WholeSeconds(utc), before);
    EXPECT_LE(WholeSeconds(utc), after);
    // EST5 runs five hours behind, so adding 5 * 3600 brings local seconds back into the universal
    // range that time() bounds before and after.
    EXPECT_GE(WholeSeconds(local) + 5 * 3600, before);
    EXPECT_LE(WholeSeconds(local) + 5 * 3600, after);
    EXPECT_EQ(today, std::trunc(today));
    // Date() is read after Now(), so it may be one day later only if midnight passed between the
    // two calls, and that requires the seconds to have moved.
    EXPECT_TRUE(today == std::trunc(local) || (today == std::trunc(local) + 1 && before != after));
}

}  // namespace
