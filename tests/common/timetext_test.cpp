/*
 * Tests the helpers declared in common/timetext.h. They convert protocol seconds and milliseconds
 * to and from day-based TDateTime values, swapping byte order where asked, rounding and
 * saturating. They also format and parse durations, date-times and period codes such as M5 or D1,
 * route message boxes, handle daylight time and UTC in time zones, and turn server names into a
 * canonical form. Tests that depend on the user's date format or the time zone set them through
 * ScopedUserForm or ScopedZone objects held for the scope of the check. MessageCapture installs a
 * handler that records every box, so a test can require exactly one error for bad input and none
 * for good input. Tests built on ZoneTest skip themselves when the zoneinfo files are not
 * installed.
 */
#include "common/timetext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kiv/datetime.h"
#include "kiv/format_settings.h"
#include "tests/support/scoped_settings.h"

namespace {

using vorn_test::ScopedZone;
using vorn_test::ScopedUserForm;

using kiv::TDateTime;

// ---- helpers ----

struct Shown {
    // One box as it reached the handler; MessageCapture appends these in the order they were
    // shown.
    TMsgBoxKind kind;
    std::string text;
};

// Catches every box shown while alive, then puts the previous handler back.
class MessageCapture {
public:
    // Installs a lambda that appends to shown and keeps the handler that SetMessageBoxHandler
    // returns. Nested captures therefore chain. The lambda holds this, so the object must stay
    // where it is while its handler is installed.
    MessageCapture()
        : previous_(SetMessageBoxHandler(
              [this](TMsgBoxKind kind, const std::string& text) { shown.push_back({kind, text}); })) {}
    // Puts back the handler saved at construction, so captures have to end in reverse order of
    // creation, which block scoping gives.
    ~MessageCapture() { SetMessageBoxHandler(previous_); }
    std::vector<Shown> shown;

private:
    // Handler that was in force before this capture, as returned by SetMessageBoxHandler.
    TMessageBoxHandler previous_;
};

// Day-first form: the DateTimeText cases below show 5 March 2024 as 05.03.2024.
const kiv::TFormatSettings kDottedForm{'.', ':', ',', "dd/mm/yyyy", "hh:nn:ss"};
// Month-first form: the same day shows as 03/05/2024.
const kiv::TFormatSettings kUsForm{'/', ':', '.', "mm/dd/yyyy", "hh:nn:ss"};

// Adds the date's whole-day number to the time's day fraction; e.g. At(2024, 3, 5, 12) is
// EncodeDate(2024, 3, 5) + 0.5.
TDateTime At(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
    return kiv::EncodeDate(year, month, day) + kiv::EncodeTime(hour, min, sec, 0);
}

template <typename Int>
Int Reversed(Int value) {
    // Copies the integer into a byte array, reverses it and copies it back, giving the value as
    // the opposite byte order stores it; e.g. 0x01020304 becomes 0x04030201.
    unsigned char bytes[sizeof(Int)];
    std::memcpy(bytes, &value, sizeof bytes);
    std::reverse(std::begin(bytes), std::end(bytes));
    std::memcpy(&value, bytes, sizeof bytes);
    return value;
}

// The order the host does not use, so a value reversed with Reversed and tagged with this order
// must read back like the native value.
TTimeByteOrder OtherOrder() {
    return HostTimeByteOrder() == TTimeByteOrder::LittleEndian ? TTimeByteOrder::BigEndian
                                                                        : TTimeByteOrder::LittleEndian;
}

// ---- epoch and protocol times ----

TEST(TimeTextEpoch, IsFirstOfJanuary1970) {
    // Epoch is the day number of 1 January 1970 on the scale EncodeDate uses, so unix-style counts
    // are added onto it.
    EXPECT_EQ(Epoch, 25569.0);
    EXPECT_EQ(Epoch, kiv::EncodeDate(1970, 1, 1));
}

// A point in time counts days from Epoch, while a duration counts from zero. So 86400 seconds is
// Epoch + 1 as a point but 1.0 as a duration, and -21600 seconds is -0.25 of a day. Naming the
// host's own order must match the two-argument call, because no swap happens then.
TEST(SecondsToDays, PointsInTimeAndDurations) {
    struct Case {
        int32_t seconds;
        bool duration;
        TDateTime expected;
    };
    const Case cases[] = {
        {0, false, At(1970, 1, 1)},
        {86400, false, At(1970, 1, 2)},
        {1704067200, false, At(2024, 1, 1)},
        {-86400, false, At(1969, 12, 31)},
        {0, true, 0.0},
        {43200, true, 0.5},
        {-21600, true, -0.25},
        {864000, true, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_DOUBLE_EQ(SecondsToDays(c.seconds, c.duration), c.expected);
        EXPECT_DOUBLE_EQ(SecondsToDays(c.seconds, c.duration, HostTimeByteOrder()), c.expected);
    }
    // A time of day that is not midnight also has to come back whole through the library's own
    // unix conversion.
    EXPECT_EQ(kiv::DateTimeToUnix(SecondsToDays(1718454645, false)), 1718454645);
}

TEST(SecondsToDays, SwapsValuesOfTheOtherByteOrder) {
    // The values include an asymmetric byte pattern and a single set top bit, so a missing or
    // doubled swap would show. -1 has all bytes equal and must pass through unchanged.
    const int32_t values[] = {3600, 1, -1, 1704067200, std::numeric_limits<int32_t>::min(), 0x01020304};
    for (const int32_t v : values) {
        SCOPED_TRACE(v);
        for (const bool duration : {false, true}) {
            EXPECT_EQ(SecondsToDays(Reversed(v), duration, OtherOrder()), SecondsToDays(v, duration));
        }
    }
    // An hour sent most significant byte first, read on a host of either order.
    const unsigned char wire[4] = {0x00, 0x00, 0x0E, 0x10};
    // memcpy gives the host's own reading of the wire bytes. With BigEndian named, SecondsToDays
    // has to reinterpret them on any host, giving 3600 seconds, which is 1/24 of a day.
    int32_t raw = 0;
    std::memcpy(&raw, wire, sizeof raw);
    EXPECT_DOUBLE_EQ(SecondsToDays(raw, true, TTimeByteOrder::BigEndian), 1.0 / 24);
}

TEST(MillisecondsToDays, SwapsValuesOfTheOtherByteOrder) {
    const int64_t values[] = {1000, -1, 1704067200123LL, 0x0102030405060708LL};
    for (const int64_t v : values) {
        SCOPED_TRACE(v);
        for (const bool duration : {false, true}) {
            EXPECT_EQ(MillisecondsToDays(Reversed(v), duration, OtherOrder()),
                      MillisecondsToDays(v, duration));
        }
    }
    const unsigned char wire[8] = {0x00, 0x00, 0x00, 0x00, 0x05, 0x26, 0x5C, 0x00};  // 86400000
    int64_t raw = 0;
    std::memcpy(&raw, wire, sizeof raw);
    // Read as a point in time, 86400000 ms is one day after Epoch; read as a duration, it is
    // exactly 1.0.
    EXPECT_DOUBLE_EQ(MillisecondsToDays(raw, false, TTimeByteOrder::BigEndian), Epoch + 1);
    EXPECT_DOUBLE_EQ(MillisecondsToDays(raw, true, TTimeByteOrder::BigEndian), 1.0);
}

TEST(DaysToSeconds, RoundTripsEverySecondsValue) {
    // Both int32 limits are included, so SecondsToDays must produce a double close enough to whole
    // seconds for DaysToSeconds' rounding to give back the starting value.
    const int32_t values[] = {0,         1,       -1,         59,          86399,
                              86400,     3661,    1704067200, 1718454645,  -1000000000,
                              999999999, 2000000000, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min()};
    for (const int32_t v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(DaysToSeconds(SecondsToDays(v, false), false), v);
        EXPECT_EQ(DaysToSeconds(SecondsToDays(v, true), true), v);
    }
}

TEST(DaysToMilliseconds, RoundTripsEveryMillisecondsValue) {
    // The values reach year 9999 and go back to year 1, so the day value must keep sub-millisecond
    // precision over that whole range.
    const int64_t values[] = {0,
                              1,
                              -1,
                              999,
                              86399999,
                              1704067200123LL,
                              1718454645999LL,
                              -2208988800000LL,   // 1900-01-01
                              253402300799999LL,  // 9999-12-31 23:59:59.999
                              -62135596800000LL}; // 0001-01-01
    for (const int64_t v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(DaysToMilliseconds(MillisecondsToDays(v, false), false), v);
        EXPECT_EQ(DaysToMilliseconds(MillisecondsToDays(v, true), true), v);
    }
}

TEST(DaysToSeconds, RoundsHalfAwayFromZero) {
    // 1/256 of a day is exactly 337.5 seconds, 1/2048 exactly 42187.5 milliseconds.
    struct Case {
        TDateTime days;
        bool duration;
        int32_t seconds;
    };
    // Exact halves round away from zero for both signs: 337.5 s gives 338 and -338, and 3/256 of a
    // day, which is 1012.5 s, gives 1013. Epoch ± 1/256 as points behave like ±1/256 as durations.
    // The values just either side of a half check ordinary rounding, and -0.4 s must give 0, not
    // -1.
    const Case cases[] = {
        {1.0 / 256, true, 338},
        {-1.0 / 256, true, -338},
        {3.0 / 256, true, 1013},
        {-3.0 / 256, true, -1013},
        {Epoch + 1.0 / 256, false, 338},
        {Epoch - 1.0 / 256, false, -338},
        {337.49 / 86400, true, 337},
        {-337.49 / 86400, true, -337},
        {337.51 / 86400, true, 338},
        {0.4 / 86400, true, 0},
        {-0.4 / 86400, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(DaysToSeconds(c.days, c.duration), c.seconds);
    }
}

TEST(DaysToMilliseconds, RoundsHalfAwayFromZero) {
    struct Case {
        TDateTime days;
        bool duration;
        int64_t milliseconds;
    };
    // 1/2048 of a day is 42187.5 ms and rounds to 42188. 1.51 ms gives ±2 and 0.49 ms gives 0.
    const Case cases[] = {
        {1.0 / 2048, true, 42188},
        {-1.0 / 2048, true, -42188},
        {Epoch + 1.0 / 2048, false, 42188},
        {Epoch - 1.0 / 2048, false, -42188},
        {0.49 / 86400000, true, 0},
        {1.51 / 86400000, true, 2},
        {-1.51 / 86400000, true, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(DaysToMilliseconds(c.days, c.duration), c.milliseconds);
    }
}

TEST(DaysToSeconds, SaturatesInsteadOfOverflowing) {
    // Values out of range clamp to the integer type's limits instead of wrapping. 1e10 days is far
    // beyond INT32_MAX seconds, and so is Epoch + 30000 days as a point in time. NaN gives 0, and
    // infinity clamps like a large finite value.
    EXPECT_EQ(DaysToSeconds(1e10, true), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(DaysToSeconds(-1e10, true), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(DaysToSeconds(Epoch + 30000, false), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(DaysToSeconds(std::nan(""), false), 0);
    EXPECT_EQ(DaysToSeconds(HUGE_VAL, true), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(DaysToMilliseconds(1e300, true), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(DaysToMilliseconds(-1e300, true), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(DaysToMilliseconds(std::nan(""), true), 0);
}

// ---- durations ----

TEST(DurationText, HoursMinutesSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded before being split, so 3599.6 carries into the hour while 3599.4 stays
    // at 0:59:59. Hours do not wrap at 24 and may have more than two digits. Negative values get a
    // leading minus, but -0.2 s rounds to zero and shows without a sign.
    const Case cases[] = {
        {0, "0:00:00"},
        {3599.6, "1:00:00"},
        {3599.4, "0:59:59"},
        {3661, "1:01:01"},
        {59.6, "0:01:00"},
        {3599.99, "1:00:00"},
        {86400, "24:00:00"},
        {360000 + 59 * 60 + 9, "100:59:09"},
        {-5, "-0:00:05"},
        {-3661, "-1:01:01"},
        {-0.2, "0:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DurationText(c.seconds / 86400), c.text);
    }
    // 337.5 seconds exactly: only a fraction above one half counts.
    EXPECT_EQ(DurationText(1.0 / 256), "0:05:37");
    // NaN prints as zero instead of failing.
    EXPECT_EQ(DurationText(std::nan("")), "0:00:00");
}

TEST(ParseDuration, PartsAreHoursMinutesSeconds) {
    // Parts are read as hours, minutes and seconds from the left, separated by ':' or runs of
    // spaces, so a lone "2" is 7200000 ms. A minute part above 59 is kept (0:90 is 90 minutes).
    // Under kUsForm, "0:00:01.5" is 1.5 seconds. Only a leading minus is accepted. Everything else
    // gives 0, and the capture checks that no box appears even then.
    ScopedUserForm form(kUsForm);
    struct Case {
        const char* text;
        int64_t milliseconds;
    };
    const Case cases[] = {
        {"", 0},
        {"1:30:15", 5415000},
        {"1:30", 5400000},
        {"2", 7200000},
        {"1 30 15", 5415000},
        {"1  30", 5400000},
        {" 0:00:05 ", 5000},
        {"0:90", 5400000},
        {"0:00:01.5", 1500},
        {"-1:30:00", -5400000},
        {"1: 30", 5400000},
        // Not a duration: silently 0.
        {"x", 0},
        {"1:x:00", 0},
        {"1:-5", 0},
        {"1:2:3:4", 0},
        {"1::3", 0},
        {"1:", 0},
        {"nan", 0},
        {"inf", 0},
        {"-", 0},
    };
    MessageCapture boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DaysToMilliseconds(ParseDuration(c.text), true), c.milliseconds);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(ParseDuration, ReadsBackDurationText) {
    // Parsing DurationText's own output gives the same text back, including hours above 24 and
    // negative values.
    for (const char* text : {"0:00:00", "1:01:01", "123:59:59", "-2:00:01", "24:00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DurationText(ParseDuration(text)), text);
    }
}

// ---- date-time text ----

TEST(DateTimeText, DateAndTimeInTheUserForm) {
    struct Case {
        const kiv::TFormatSettings* form;
        TDateTime value;
        const char* text;
    };
    // Whole-day values print only the date, and values with a zero day part print only the time;
    // 0.0 prints as 00:00:00. At(1899, 12, 30, 6, 0, 1) prints as a bare time, which shows that
    // date is day zero of the scale.
    const Case cases[] = {
        {&kDottedForm, At(2024, 3, 5, 14, 7, 9), "05.03.2024 14:07:09"},
        {&kDottedForm, At(2024, 3, 5), "05.03.2024"},
        {&kDottedForm, Epoch, "01.01.1970"},
        {&kDottedForm, 0.5, "12:00:00"},
        {&kDottedForm, 0.0, "00:00:00"},
        {&kDottedForm, At(1899, 12, 30, 6, 0, 1), "06:00:01"},
        {&kUsForm, At(2024, 3, 5, 14, 7, 9), "03/05/2024 14:07:09"},
        {&kUsForm, At(2000, 12, 31), "12/31/2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedUserForm form(*c.form);
        EXPECT_EQ(DateTimeText(c.value), c.text);
    }
}

TEST(ParseDateTime, DateAndTimeThenDateThenTime) {
    struct Case {
        const kiv::TFormatSettings* form;
        const char* text;
        TDateTime value;
    };
    // Text is tried as date and time, then as a date, then as a time. A bare time lands on day
    // zero. Under kUsForm a 12-hour time with PM is accepted. Empty text gives Epoch with no box,
    // not 0.
    const Case cases[] = {
        {&kDottedForm, "05.03.2024 14:07:09", At(2024, 3, 5, 14, 7, 9)},
        {&kDottedForm, "05.03.2024", At(2024, 3, 5)},
        {&kDottedForm, "14:07", At(1899, 12, 30, 14, 7)},
        {&kDottedForm, "29.02.2024 23:59:59", At(2024, 2, 29, 23, 59, 59)},
        {&kUsForm, "03/05/2024 2:07:09 PM", At(2024, 3, 5, 14, 7, 9)},
        {&kUsForm, "12/31/1999", At(1999, 12, 31)},
        {&kUsForm, "", Epoch},
        {&kDottedForm, "", Epoch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedUserForm form(*c.form);
        MessageCapture boxes;
        EXPECT_DOUBLE_EQ(ParseDateTime(c.text), c.value);
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST(ParseDateTime, RejectsWhatIsNoDateOrTime) {
    ScopedUserForm form(kDottedForm);
    // Impossible dates, hours 25 and 24, a date written with the other form's separator and a lone
    // space all give 0.0 and exactly one error box that quotes the input. Empty text, by contrast,
    // is accepted.
    for (const char* text : {"garbage", "31.02.2024", "05.03.2024 25:00", "24:00", "05/03/2024", " "}) {
        SCOPED_TRACE(text);
        MessageCapture boxes;
        EXPECT_EQ(ParseDateTime(text), 0.0);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, TMsgBoxKind::mbError);
        EXPECT_EQ(boxes.shown[0].text, "'" + std::string(text) + "' is not valid date/time.");
    }
}

TEST(ParseDateTime, ReadsBackDateTimeText) {
    const TDateTime values[] = {At(2024, 3, 5, 14, 7, 9), At(1970, 1, 1), At(2000, 2, 29, 0, 0, 1),
                                At(9999, 12, 31, 23, 59, 59), At(1900, 3, 1, 12)};
    for (const kiv::TFormatSettings* f : {&kDottedForm, &kUsForm}) {
        ScopedUserForm form(*f);
        for (const TDateTime v : values) {
            SCOPED_TRACE(DateTimeText(v));
            // Comparing through DateTimeToMSecs allows for the double that parsing builds
            // differing slightly from the original. The values include a leap day, the last second
            // of year 9999 and a date in 1900.
            EXPECT_EQ(kiv::DateTimeToMSecs(ParseDateTime(DateTimeText(v))), kiv::DateTimeToMSecs(v));
        }
    }
}

// ---- periods ----

TEST(PeriodToSeconds, LettersCountsAndPlainSeconds) {
    struct Case {
        const char* text;
        int32_t seconds;
    };
    // Letter codes ignore case: M is minutes, H hours and D days. N and Y ignore their count and
    // give the fixed codes -60 and -720. A bare number is plain seconds and may be negative, and
    // surrounding spaces are trimmed. D24855 is the largest day count whose seconds still fit in
    // int32 (2147472000).
    const Case cases[] = {
        {"", 0},         {"M5", 300},   {"m5", 300},     {"M0", 0},      {"H1", 3600},
        {"h2", 7200},    {"D1", 86400}, {"d7", 604800},  {"N1", -60},    {"N3", -60},
        {"n12", -60},    {"Y1", -720},  {"y5", -720},    {"90", 90},     {"-60", -60},
        {" M5 ", 300},   {"D24855", 24855 * 86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MessageCapture boxes;
        // The sentinel shows that seconds is written on success; the rejection test shows it stays
        // untouched on failure.
        int32_t seconds = 12345;
        EXPECT_TRUE(PeriodToSeconds(c.text, seconds));
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST(PeriodToSeconds, RejectsTextsThatAreNoPeriod) {
    // "D24856" is more seconds than the protocol's 32 bits hold; a negative count would
    // read as the month or year code.
    for (const char* text : {"X", "X5", "Mx", "M", "N", "Nx", "D-1", "M-1", "D24856", "abc", "5x", "1.5", "M 5x"}) {
        SCOPED_TRACE(text);
        MessageCapture boxes;
        int32_t seconds = 12345;
        // On rejection the function returns false, leaves the output alone and shows one error
        // box. N needs a readable count too, even though a valid count is then ignored.
        EXPECT_FALSE(PeriodToSeconds(text, seconds));
        EXPECT_EQ(seconds, 12345);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, TMsgBoxKind::mbError);
        EXPECT_EQ(boxes.shown[0].text, "Invalid period: '" + std::string(text) + "'.");
    }
}

TEST(SecondsToPeriod, LargestWholeUnit) {
    struct Case {
        int32_t seconds;
        const char* text;
    };
    // Uses the largest of D, H and M whose unit divides the value exactly, so 5400 is M90, 90000
    // is H25 and 0 is M0. -60 and -720 map back to N1 and Y1. Other negative values and values
    // that are not whole minutes stay plain numbers. Every result parses back to the same seconds.
    const Case cases[] = {
        {300, "M5"},   {3600, "H1"},     {86400, "D1"},       {90, "90"},   {0, "M0"},
        {-60, "N1"},   {-720, "Y1"},     {604800, "D7"},      {7200, "H2"}, {5400, "M90"},
        {1, "1"},      {-120, "-120"},   {-86400, "-86400"},  {90000, "H25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SecondsToPeriod(c.seconds), c.text);
        int32_t back = 0;
        EXPECT_TRUE(PeriodToSeconds(SecondsToPeriod(c.seconds), back));
        EXPECT_EQ(back, c.seconds);
    }
}

TEST(PeriodDescription, CountAndUnit) {
    struct Case {
        const char* period;
        const char* text;
    };
    // A valid letter code expands to its count and unit name. A bare letter, an unknown letter,
    // plain seconds and empty text come back unchanged.
    const Case cases[] = {
        {"D5", "5 day(s) period."},       {"H1", "1 hour(s) period."},  {"M15", "15 minute(s) period."},
        {"N1", "1 month(s) period."},     {"Y2", "2 year(s) period."},  {"m5", "5 minute(s) period."},
        {"d1", "1 day(s) period."},       {"D", "D"},                   {"", ""},
        {"X5", "X5"},                     {"90", "90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(PeriodDescription(c.period), c.text);
    }
}

TEST(PeriodKind, IntradayDailyWeeklyMonthly) {
    struct Case {
        const char* period;
        char kind;
    };
    // D7 and d14 give W while D1, D5 and D codes without a readable count give D. N and Y give M,
    // and all other text, including plain seconds and empty text, gives I.
    const Case cases[] = {
        {"D7", 'W'}, {"D5", 'D'}, {"Y1", 'M'}, {"M1", 'I'}, {"N1", 'M'}, {"H4", 'I'}, {"d14", 'W'},
        {"D1", 'D'}, {"D", 'D'},  {"Dx", 'D'}, {"n3", 'M'}, {"", 'I'},   {"90", 'I'}, {"X", 'I'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(PeriodKind(c.period), c.kind);
    }
}

TEST(PeriodMinutes, LargestStepDividingTheCount) {
    struct Case {
        const char* period;
        int minutes;
    };
    // Minute codes give the largest step that divides the count in these cases: M45 gives 15, M40
    // gives 20, M12 gives 6 and M7 gives 1. Hour codes give 60, and any other text, including a
    // minute code with no count, gives 1.
    const Case cases[] = {
        {"M45", 15}, {"M7", 1},   {"H4", 60},  {"h1", 60}, {"M120", 60}, {"M30", 30}, {"M40", 20},
        {"M12", 6},  {"M25", 5},  {"M50", 10}, {"m15", 15}, {"M60", 60}, {"M1", 1},   {"Mx", 1},
        {"M", 1},    {"D1", 1},   {"", 1},     {"300", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(PeriodMinutes(c.period), c.minutes);
    }
}

// ---- message boxes ----

TEST(MessageBoxes, GoToTheInstalledHandler) {
    // ShowInfo and ShowError reach the installed handler at once, in call order, each with its own
    // kind.
    MessageCapture boxes;
    ShowInfo("Done.");
    ShowError("Failed.");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].kind, TMsgBoxKind::mbInformation);
    EXPECT_EQ(boxes.shown[0].text, "Done.");
    EXPECT_EQ(boxes.shown[1].kind, TMsgBoxKind::mbError);
    EXPECT_EQ(boxes.shown[1].text, "Failed.");
}

TEST(MessageBoxes, SettingAHandlerHandsBackThePreviousOne) {
    MessageCapture outer;
    {
        // When this inner capture ends it puts back the outer lambda, so the later box lands only
        // in outer.
        MessageCapture inner;
        ShowInfo("inner");
        ASSERT_EQ(inner.shown.size(), 1u);
    }
    ShowInfo("outer");
    ASSERT_EQ(outer.shown.size(), 1u);
    EXPECT_EQ(outer.shown[0].text, "outer");
}

TEST(MessageBoxes, WithoutHandlerTheTextGoesToStandardError) {
    // With the handler cleared, the text and a newline go to standard error. The previous handler
    // is put back before the check so that later tests get it again.
    const TMessageBoxHandler previous = SetMessageBoxHandler(nullptr);
    testing::internal::CaptureStderr();
    ShowError("Invalid period: 'Q'.");
    const std::string written = testing::internal::GetCapturedStderr();
    SetMessageBoxHandler(previous);
    EXPECT_EQ(written, "Invalid period: 'Q'.\n");
}

// ---- time zones ----

// Zones with daylight time on both hemispheres, one whose tables mark winter as the
// daylight period, one on daylight time all year, and one written as a rule with no
// zone file behind it.
constexpr const char* kBerlin = "Europe/Berlin";
constexpr const char* kCetRule = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kSydney = "Australia/Sydney";
constexpr const char* kDublin = "Europe/Dublin";
constexpr const char* kNewYork = "America/New_York";
constexpr const char* kAlwaysDaylight = "AAA3BBB,J1/0,J365/25";

// Opens each of the four zone files under /usr/share/zoneinfo and returns false at the first one
// that cannot be opened. The rule strings need no file.
bool ZoneFilesPresent() {
    for (const char* zone : {kBerlin, kSydney, kDublin, kNewYork}) {
        const std::string path = std::string("/usr/share/zoneinfo/") + zone;
        if (FILE* f = std::fopen(path.c_str(), "rb"))
            std::fclose(f);
        else
            return false;
    }
    return true;
}

class ZoneTest : public testing::Test {
protected:
    void SetUp() override {
        // Skips the whole test, not a single case, when any file is missing.
        if (!ZoneFilesPresent()) GTEST_SKIP() << "time-zone files are not installed";
    }
};

struct DaylightCase {
    const char* zone;
    TDateTime local;
    double hours;
};

TEST_F(ZoneTest, DaylightHoursFollowTheZonesRules) {
    // Expected daylight shift in hours for a local reading. In the spring gap, 02:30 does not
    // exist yet counts as daylight. In the autumn overlap, 02:30 counts as daylight and 03:00 does
    // not. Sydney's seasons are reversed, Dublin gives 1 in July, and the always-daylight rule
    // gives 1 in every month.
    const DaylightCase cases[] = {
        {kBerlin, At(2024, 7, 1, 12), 1},
        {kBerlin, At(2024, 1, 15, 12), 0},
        // Around the change in spring (02:00 -> 03:00 on 31 March 2024) ...
        {kBerlin, At(2024, 3, 31, 1, 59, 59), 0},
        {kBerlin, At(2024, 3, 31, 2, 30), 1},
        {kBerlin, At(2024, 3, 31, 3, 0), 1},
        // ... and in autumn (03:00 -> 02:00 on 27 October 2024).
        {kBerlin, At(2024, 10, 27, 1, 59, 59), 1},
        {kBerlin, At(2024, 10, 27, 2, 30), 1},
        {kBerlin, At(2024, 10, 27, 3, 0), 0},
        {kBerlin, At(1985, 7, 1), 1},
        {kBerlin, At(1975, 7, 1), 0},  // no daylight time in West Germany then
        {kCetRule, At(2024, 7, 1, 12), 1},
        {kCetRule, At(2024, 12, 1, 12), 0},
        {"UTC", At(2024, 7, 1, 12), 0},
        {"UTC", At(2024, 1, 15, 12), 0},
        {kSydney, At(2024, 1, 15, 12), 1},
        {kSydney, At(2024, 7, 1, 12), 0},
        {kDublin, At(2024, 7, 1, 12), 1},
        {kDublin, At(2024, 1, 15, 12), 0},
        {kNewYork, At(2024, 7, 1, 12), 1},
        {kNewYork, At(2024, 1, 15, 12), 0},
        {kAlwaysDaylight, At(2024, 1, 15, 12), 1},
        {kAlwaysDaylight, At(2024, 7, 1, 12), 1},
    };
    for (const DaylightCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + kiv::DateTimeToStr(c.local, kDottedForm));
        // The case's zone is in force only for this iteration.
        ScopedZone zone(c.zone);
        EXPECT_EQ(DaylightHours(c.local), c.hours);
    }
}

TEST_F(ZoneTest, DaylightHoursNoticeAChangeOfZoneWithinTheSameYear) {
    // Asks about the same July day under three zones in a row; each answer must follow the zone in
    // force, not one asked earlier in that year.
    const TDateTime summer = At(2024, 7, 1, 12);
    {
        ScopedZone zone(kBerlin);
        EXPECT_EQ(DaylightHours(summer), 1);
    }
    {
        ScopedZone zone("UTC");
        EXPECT_EQ(DaylightHours(summer), 0);
    }
    {
        ScopedZone zone(kSydney);
        EXPECT_EQ(DaylightHours(summer), 0);
        EXPECT_EQ(DaylightHours(At(2024, 12, 1)), 1);
    }
}

TEST_F(ZoneTest, AZoneSetWithoutTzsetIsSeenToo) {
    // UTC is set through ScopedZone here, while the later zones are set with bare setenv calls and
    // no tzset.
    ScopedZone restore("UTC");
    const TDateTime summer = At(2024, 7, 1, 12);
    EXPECT_EQ(DaylightHours(summer), 0);
    EXPECT_FALSE(IsDaylightTime());
    // The C library reads TZ again only when asked; each helper asks.
    setenv("TZ", kBerlin, 1);
    // Berlin in July is UTC+2, so 12:00 local is 10:00 UTC.
    EXPECT_EQ(kiv::DateTimeToUnix(LocalToUtc(summer)), kiv::DateTimeToUnix(At(2024, 7, 1, 10)));
    setenv("TZ", kSydney, 1);
    EXPECT_EQ(DaylightHours(At(2024, 1, 15, 12)), 1);
    setenv("TZ", kAlwaysDaylight, 1);
    EXPECT_TRUE(IsDaylightTime());
}

TEST_F(ZoneTest, DaylightHoursOfValuesOutsideTheCalendarAreZero) {
    ScopedZone zone(kBerlin);
    // NaN, infinities and day numbers beyond any calendar date all give 0 instead of failing.
    for (const TDateTime v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e12, -1e12}) EXPECT_EQ(DaylightHours(v), 0);
}

TEST_F(ZoneTest, LocalToUtcTakesOffTheWholeOffset) {
    struct Case {
        const char* zone;
        TDateTime local;
        TDateTime utc;
        int standard_difference;  // UTC minus local standard time, seconds
    };
    // The expected UTC takes off the standard difference and also the daylight hour where it
    // applies. Autumn 02:30 in Berlin maps to 00:30, the earlier instant. New York's 22:00 on 31
    // December crosses into the next year. Dublin has a difference of 0 yet still goes back one
    // hour in July.
    const Case cases[] = {
        {kBerlin, At(2024, 7, 1, 12), At(2024, 7, 1, 10), -3600},
        {kBerlin, At(2024, 1, 15, 12), At(2024, 1, 15, 11), -3600},
        {kBerlin, At(2024, 1, 1, 0, 30), At(2023, 12, 31, 23, 30), -3600},
        {kBerlin, At(2024, 10, 27, 2, 30), At(2024, 10, 27, 0, 30), -3600},
        {kBerlin, At(2024, 10, 27, 3, 0), At(2024, 10, 27, 2, 0), -3600},
        {kCetRule, At(2024, 7, 1, 12), At(2024, 7, 1, 10), -3600},
        {"UTC", At(2024, 7, 1, 12), At(2024, 7, 1, 12), 0},
        {kNewYork, At(2024, 1, 15, 12), At(2024, 1, 15, 17), 18000},
        {kNewYork, At(2024, 7, 1, 12), At(2024, 7, 1, 16), 18000},
        {kNewYork, At(2024, 12, 31, 22), At(2025, 1, 1, 3), 18000},
        {kSydney, At(2024, 1, 15, 12), At(2024, 1, 15, 1), -36000},
        {kSydney, At(2024, 7, 1, 12), At(2024, 7, 1, 2), -36000},
        {kDublin, At(2024, 1, 15, 12), At(2024, 1, 15, 12), 0},
        {kDublin, At(2024, 7, 1, 12), At(2024, 7, 1, 11), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + kiv::DateTimeToStr(c.local, kDottedForm));
        ScopedZone zone(c.zone);
        const TDateTime utc = LocalToUtc(c.local);
        EXPECT_EQ(kiv::DateTimeToUnix(utc), kiv::DateTimeToUnix(c.utc));
        // The same as the standard difference less the daylight shift.
        const TDateTime by_parts =
            c.local + (c.standard_difference / 3600.0 - DaylightHours(c.local)) / 24;
        EXPECT_EQ(kiv::DateTimeToUnix(utc), kiv::DateTimeToUnix(by_parts));
    }
}

TEST_F(ZoneTest, LocalToUtcUndoesTheLocalClock) {
    // Every hour of a year read off the local clock converts back to its own instant.
    for (const char* name : {kBerlin, kSydney, kNewYork, kDublin}) {
        ScopedZone zone(name);
        // Steps hourly through 366 days from 1 January 2023. localtime_r turns each instant into a
        // local reading, and LocalToUtc must give that instant back.
        const int64_t start = kiv::DateTimeToUnix(At(2023, 1, 1));
        for (int64_t t = start; t < start + 366 * 86400LL; t += 3600) {
            const time_t instant = static_cast<time_t>(t);
            std::tm parts{};
            ASSERT_NE(localtime_r(&instant, &parts), nullptr);
            const TDateTime local = At(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                                       parts.tm_min, parts.tm_sec);
            // A reading seen twice in autumn names the earlier instant.
            const int64_t back = kiv::DateTimeToUnix(LocalToUtc(local));
            // The one mismatch allowed is the second pass through a repeated autumn hour. That
            // reading maps to the instant an hour earlier and must count as daylight.
            if (back != t) {
                ASSERT_EQ(back, t - 3600) << name << " " << t;
                ASSERT_EQ(DaylightHours(local), 1) << name << " " << t;
            }
        }
    }
}

TEST_F(ZoneTest, ServerZoneIsUtcPlusOneAndTheDaylightHour) {
    struct Case {
        const char* zone;
        TDateTime value;
        TDateTime server;
    };
    // The result is one hour plus the zone's daylight hour: Berlin at 10:00 in July gives 12:00,
    // in January 11:00, and UTC always adds 1. The late-December case crosses midnight into the
    // next year.
    const Case cases[] = {
        {kBerlin, At(2024, 7, 1, 10), At(2024, 7, 1, 12)},
        {kBerlin, At(2024, 1, 15, 10), At(2024, 1, 15, 11)},
        {kBerlin, At(2024, 12, 31, 23, 30), At(2025, 1, 1, 0, 30)},
        {"UTC", At(2024, 7, 1, 10), At(2024, 7, 1, 11)},
        {"UTC", At(2024, 1, 15, 10), At(2024, 1, 15, 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + kiv::DateTimeToStr(c.value, kDottedForm));
        ScopedZone zone(c.zone);
        EXPECT_EQ(kiv::DateTimeToUnix(UtcPlusOneWithDaylight(c.value)), kiv::DateTimeToUnix(c.server));
    }
}

TEST(IsDaylightTime, FollowsTheZone) {
    {
        // False for zones without a daylight rule (UTC, EST5) and true under the rule that is
        // daylight all year.
        ScopedZone zone("UTC");
        EXPECT_FALSE(IsDaylightTime());
    }
    {
        ScopedZone zone("EST5");
        EXPECT_FALSE(IsDaylightTime());
    }
    {
        ScopedZone zone(kAlwaysDaylight);
        EXPECT_TRUE(IsDaylightTime());
    }
}

// ---- server names ----

TEST(CanonicalServerName, LoopbackByAddressAndByName) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"127.0.0.1:2189", "localhost:2189"},
        {"localhost:2189", "localhost:2189"},
        {"localhost:x", "localhost:0"},
        {"localhost:", "localhost:0"},
        {"localhost:70000", "localhost:0"},
        {"localhost:-1", "localhost:0"},
        {"localhost:21:89", "localhost:0"},
        {"localhost", "localhost:0"},
        {"127.0.0.1", "localhost:0"},
        // Nothing to look up: the text stays as it was.
        {":2189", ":2189"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CanonicalServerName(c.text), c.name);
    }
}

TEST(CanonicalServerName, TextWithANulIsNotLookedUp) {
    // Length 21 keeps the embedded NUL and the text after it in the string; the whole text must
    // come back unchanged instead of being looked up as the part before the NUL.
    const std::string text("localhost\0.example:80", 21);
    EXPECT_EQ(CanonicalServerName(text), text);
}

}  // namespace
