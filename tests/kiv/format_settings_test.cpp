/*
 * Checks how kiv turns numbers, dates and times into text and back under a TFormatSettings form,
 * and which form applies when a call passes none. A form holds the date, time and decimal
 * separators plus the short date and long time patterns, in which the separators take the place of
 * '/' and ':'. Calls without a form use the current one. That is the user form, unless the calling
 * thread is inside a ScopedStorageFormat, which switches only that thread to the fixed storage
 * form. The last tests cover the text comparison, trimming and case helpers.
 */
#include "kiv/format_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kiv/datetime.h"
#include "tests/support/scoped_settings.h"

namespace {

using vorn_test::ScopedUserForm;

using kiv::TDateTime;
using kiv::TFormatSettings;

// The storage form uses points in dates, colons in times and a decimal comma, with day, month and
// a four-digit year.
const TFormatSettings kStorage{'.', ':', ',', "dd/mm/yyyy", "hh:nn:ss"};
const TFormatSettings kUs{'/', ':', '.', "mm/dd/yyyy", "hh:nn:ss"};
const TFormatSettings kIso{'-', ':', '.', "yyyy/mm/dd", "hh:nn:ss"};
// Has no leading zeros and a two-digit year, as the single d, m, h and the yy ask.
const TFormatSettings kShort{'/', ':', '.', "d/m/yy", "h:nn:ss"};
// Points everywhere: the date, the time and a decimal comma.
const TFormatSettings kPoints{'.', '.', ',', "dd/mm/yyyy", "hh:nn:ss"};

TDateTime At(int year, int month, int day, int hour = 0, int min = 0, int sec = 0, int msec = 0) {
    return kiv::EncodeDate(year, month, day) + kiv::EncodeTime(hour, min, sec, msec);
}

// Gives the year of the local clock, which short date texts fill in.
int CurrentYear() {
    int y = 0, m = 0, d = 0;
    kiv::DecodeDate(kiv::Now(), y, m, d);
    return y;
}

// Forms have no equality of their own, so this compares all five fields.
bool SameForm(const TFormatSettings& a, const TFormatSettings& b) {
    return a.DateSeparator == b.DateSeparator && a.TimeSeparator == b.TimeSeparator &&
           a.DecimalSeparator == b.DecimalSeparator && a.ShortDateFormat == b.ShortDateFormat &&
           a.LongTimeFormat == b.LongTimeFormat;
}

// ---- the forms ----

TEST(FormatSettings, StorageFormIsFixed) {
    EXPECT_TRUE(SameForm(kiv::StorageFormatSettings(), kStorage));
}

// Sets LC_ALL to C only for the call, then puts back the previous value or removes the variable
// before checking, so later tests see the environment as it was.
TEST(FormatSettings, TheCLocaleGivesTheUsForm) {
    const char* old = std::getenv("LC_ALL");
    const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("LC_ALL", "C", 1);
    const TFormatSettings fs = kiv::LocaleFormatSettings();
    if (previous)
        setenv("LC_ALL", previous->c_str(), 1);
    else
        unsetenv("LC_ALL");
    EXPECT_TRUE(SameForm(fs, kUs));
}

// ---- numbers ----

TEST(FloatToStr, FifteenSignificantDigitsInGeneralForm) {
    struct Case {
        double value;
        const char* storage;
        const char* us;
    };
    // Values print with fifteen significant digits and no trailing zeros, so 0.1 + 0.2 prints 0.3.
    // The exponent form starts at 1E15 and below 0.0001, with a capital E, no plus sign and no
    // padding. Only the decimal separator differs between the two forms.
    const Case cases[] = {
        {1.5, "1,5", "1.5"},
        {0, "0", "0"},
        {-2.25, "-2,25", "-2.25"},
        {100, "100", "100"},
        {12345.678, "12345,678", "12345.678"},
        {0.1 + 0.2, "0,3", "0.3"},
        {1.0 / 3, "0,333333333333333", "0.333333333333333"},
        {2.0 / 3, "0,666666666666667", "0.666666666666667"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1e15, "1E15", "1E15"},
        {1234567890123456.0, "1,23456789012346E15", "1.23456789012346E15"},
        {0.0001, "0,0001", "0.0001"},
        {0.00001, "1E-5", "1E-5"},
        {2.5e-7, "2,5E-7", "2.5E-7"},
        {-1e-10, "-1E-10", "-1E-10"},
        {1e300, "1E300", "1E300"},
        {1.7976931348623157e308, "1,79769313486232E308", "1.79769313486232E308"},
        {std::nan(""), "NAN", "NAN"},
        {HUGE_VAL, "INF", "INF"},
        {-HUGE_VAL, "-INF", "-INF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        EXPECT_EQ(kiv::FloatToStr(c.value, kStorage), c.storage);
        EXPECT_EQ(kiv::FloatToStr(c.value, kUs), c.us);
    }
}

TEST(TryStrToFloat, AcceptsTheFormsSeparatorAndAPoint) {
    struct Case {
        const char* text;
        double value;
    };
    // The storage form accepts its comma and also a point, surrounding spaces, either sign, either
    // case of e, and a missing integer part.
    const Case storage_cases[] = {
        {"1,5", 1.5},     {"1.5", 1.5},       {" 2,5E-7 ", 2.5e-7}, {"-3", -3},
        {"+4,25", 4.25},  {"1E15", 1e15},     {"1e15", 1e15},       {"0,0001", 0.0001},
        {",5", 0.5},      {"-0,125", -0.125}, {"7", 7},
    };
    for (const Case& c : storage_cases) {
        SCOPED_TRACE(c.text);
        double value = -99;
        EXPECT_TRUE(kiv::TryStrToFloat(c.text, value, kStorage));
        EXPECT_EQ(value, c.value);
    }
    double value = -99;
    EXPECT_TRUE(kiv::TryStrToFloat("1.5", value, kUs));
    EXPECT_EQ(value, 1.5);
}

TEST(TryStrToFloat, RejectsWhatIsNoNumber) {
    struct Case {
        const TFormatSettings* form;
        const char* text;
    };
    // Empty or blank text fails, as do a second separator, trailing characters, double signs,
    // grouping spaces, hex, a bare exponent and a lone sign. The US form takes no comma, and the
    // last case ends with a byte outside ASCII.
    const Case cases[] = {
        {&kStorage, ""},      {&kStorage, " "},     {&kStorage, "abc"},   {&kStorage, "1,5,3"},
        {&kStorage, "1.5.3"}, {&kStorage, "1,5x"},  {&kStorage, "+-1"},   {&kStorage, "--1"},
        {&kStorage, "1 000"}, {&kStorage, "0x10"},  {&kStorage, "1e"},    {&kStorage, "e5"},
        {&kStorage, "+"},     {&kUs, "1,5"},        {&kUs, "1.5,"},       {&kStorage, "1,5\xe9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -99;
        EXPECT_FALSE(kiv::TryStrToFloat(c.text, value, *c.form));
        // A failed parse must leave value at -99.
        EXPECT_EQ(value, -99);
    }
}

TEST(TryStrToFloat, ReadsBackFloatToStr) {
    for (const TFormatSettings* fs : {&kStorage, &kUs}) {
        // Each value has at most fifteen significant digits, so printing it and reading it back
        // must return the same double exactly.
        for (const double v : {1.5, -2.25, 1e15, 2.5e-7, 123456.789, -0.001, 1e-300, 987654321098765.0}) {
            SCOPED_TRACE(kiv::FloatToStr(v, *fs));
            double back = 0;
            ASSERT_TRUE(kiv::TryStrToFloat(kiv::FloatToStr(v, *fs), back, *fs));
            EXPECT_EQ(back, v);
        }
    }
}

TEST(TryStrToInt, WholeNumbersInRange) {
    struct Case {
        const char* text;
        bool ok32;
        int32_t value32;
        bool ok64;
    };
    // 2147483648 is one past the int32 maximum and is accepted only as int64, while
    // 9223372036854775808 is one past the int64 maximum. A rejected int32 parse leaves its output
    // at 99.
    const Case cases[] = {
        {"42", true, 42, true},
        {" -7 ", true, -7, true},
        {"+5", true, 5, true},
        {"2147483647", true, 2147483647, true},
        {"-2147483648", true, std::numeric_limits<int32_t>::min(), true},
        {"2147483648", false, 0, true},
        {"9223372036854775808", false, 0, false},
        {"", false, 0, false},
        {"4.2", false, 0, false},
        {"+-1", false, 0, false},
        {"x", false, 0, false},
        {"12a", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t v32 = 99;
        EXPECT_EQ(kiv::TryStrToInt(c.text, v32), c.ok32);
        EXPECT_EQ(v32, c.ok32 ? c.value32 : 99);
        int64_t v64 = 99;
        EXPECT_EQ(kiv::TryStrToInt64(c.text, v64), c.ok64);
    }
    int64_t big = 0;
    // The int64 minimum parses even though its magnitude alone exceeds the maximum.
    ASSERT_TRUE(kiv::TryStrToInt64("-9223372036854775808", big));
    EXPECT_EQ(big, std::numeric_limits<int64_t>::min());
}

// ---- dates and times ----

TEST(DateTimeToStr, FollowsTheForm) {
    struct Case {
        const TFormatSettings* form;
        TDateTime value;
        const char* date;
        const char* time;
        const char* both;
    };
    // The slashes in the date pattern become the form's date separator, and its letters set the
    // order and padding. DateTimeToStr leaves out a midnight time so the date stands alone, and
    // year 1 is padded to four digits.
    const Case cases[] = {
        {&kStorage, At(2024, 3, 5, 14, 7, 9), "05.03.2024", "14:07:09", "05.03.2024 14:07:09"},
        {&kStorage, At(2024, 3, 5), "05.03.2024", "00:00:00", "05.03.2024"},
        {&kUs, At(2024, 3, 5, 14, 7, 9), "03/05/2024", "14:07:09", "03/05/2024 14:07:09"},
        {&kIso, At(2024, 3, 5, 0, 0, 1), "2024-03-05", "00:00:01", "2024-03-05 00:00:01"},
        {&kShort, At(2024, 3, 5, 4, 7, 9), "5/3/24", "4:07:09", "5/3/24 4:07:09"},
        {&kPoints, At(1999, 12, 31, 23, 59, 59), "31.12.1999", "23.59.59", "31.12.1999 23.59.59"},
        {&kStorage, At(1, 1, 1), "01.01.0001", "00:00:00", "01.01.0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.both);
        EXPECT_EQ(kiv::DateToStr(c.value, *c.form), c.date);
        EXPECT_EQ(kiv::TimeToStr(c.value, *c.form), c.time);
        EXPECT_EQ(kiv::DateTimeToStr(c.value, *c.form), c.both);
    }
}

TEST(TryStrToDate, OrderAndSeparatorOfTheForm) {
    struct Case {
        const TFormatSettings* form;
        const char* text;
        TDateTime value;
    };
    // Parts follow the order and separator of the form's pattern. Leading zeros are optional and
    // surrounding spaces are trimmed.
    const Case cases[] = {
        {&kStorage, "05.03.2024", At(2024, 3, 5)},
        {&kStorage, "5.3.2024", At(2024, 3, 5)},
        {&kStorage, " 29.02.2024 ", At(2024, 2, 29)},
        {&kUs, "03/05/2024", At(2024, 3, 5)},
        {&kUs, "12/31/1999", At(1999, 12, 31)},
        {&kIso, "2024-03-05", At(2024, 3, 5)},
        {&kStorage, "01.01.0001", At(1, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime value = -99;
        EXPECT_TRUE(kiv::TryStrToDate(c.text, value, *c.form));
        EXPECT_EQ(value, c.value);
    }
}

TEST(TryStrToDate, ShortFormsUseTheCurrentYearAndCentury) {
    const int year = CurrentYear();
    TDateTime value = 0;
    // A missing year becomes the current one.
    ASSERT_TRUE(kiv::TryStrToDate("05.03", value, kStorage));
    EXPECT_EQ(value, At(year, 3, 5));
    ASSERT_TRUE(kiv::TryStrToDate("03/05", value, kUs));
    EXPECT_EQ(value, At(year, 3, 5));
    // Two-digit years lie within fifty years of this one.
    const int soon = year + 10, long_ago = year - 40;
    // Adding 100 and dropping the first character gives two digits with a leading zero: a
    // remainder of 35 gives 135 and then 35, and 5 gives 105 and then 05.
    const std::string soon_text = "05.03." + std::to_string(soon % 100 + 100).substr(1);
    const std::string long_ago_text = "05.03." + std::to_string(long_ago % 100 + 100).substr(1);
    // Ten years ahead and forty years back lie on either side of the current year, so the century
    // is checked in both directions.
    ASSERT_TRUE(kiv::TryStrToDate(soon_text, value, kStorage));
    EXPECT_EQ(value, At(soon, 3, 5));
    ASSERT_TRUE(kiv::TryStrToDate(long_ago_text, value, kStorage));
    EXPECT_EQ(value, At(long_ago, 3, 5));
}

TEST(TryStrToDate, RejectsWhatIsNoDate) {
    struct Case {
        const TFormatSettings* form;
        const char* text;
    };
    // The rejected texts are an impossible day, the wrong separator, an extra or empty part, a
    // number too large for a day part, US month 13, a sign, a five-digit year and a trailing time.
    const Case cases[] = {
        {&kStorage, "31.04.2024"}, {&kStorage, "29.02.2023"}, {&kStorage, "05-03-2024"},
        {&kStorage, "05.03.2024.1"}, {&kStorage, ""},         {&kStorage, "a.b.c"},
        {&kStorage, "05..2024"},   {&kStorage, "1234567890.1.2024"}, {&kStorage, "5"},
        {&kUs, "13/05/2024"},      {&kUs, "05.03.2024"},      {&kStorage, "-5.3.2024"},
        {&kStorage, "05.03.10000"}, {&kStorage, "05.03.2024 12:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime value = -99;
        EXPECT_FALSE(kiv::TryStrToDate(c.text, value, *c.form));
        EXPECT_EQ(value, -99);
    }
}

TEST(TryStrToTime, HoursMinutesSecondsAndMilliseconds) {
    struct Case {
        const TFormatSettings* form;
        const char* text;
        int64_t ms;
    };
    // An hour alone or with minutes is enough, so 14:07 is 14 × 3600000 + 7 × 60000 = 50820000 ms.
    // AM and PM may follow with or without a space and in either case, with 12 AM as midnight and
    // 12 PM as noon. Seconds may carry up to three fraction digits after the form's decimal
    // separator, so ,25 is 250 ms.
    const Case cases[] = {
        {&kStorage, "14:07:09", 50829000},
        {&kStorage, "14:07", 50820000},
        {&kStorage, "14", 50400000},
        {&kStorage, " 0:00:00 ", 0},
        {&kStorage, "23:59:59", 86399000},
        {&kUs, "2:07:09 PM", 50829000},
        {&kUs, "2:07:09pm", 50829000},
        {&kUs, "12:00 AM", 0},
        {&kUs, "12:30 PM", 45000000},
        {&kUs, "11:59 AM", 43140000},
        {&kUs, "14:07:09.5", 50829500},
        {&kUs, "14:07:09.123", 50829123},
        {&kStorage, "14:07:09,25", 50829250},
        {&kPoints, "14.07.09", 50829000},
        {&kPoints, "14.07.09,5", 50829500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime value = -99;
        ASSERT_TRUE(kiv::TryStrToTime(c.text, value, *c.form));
        // Comparing rounded milliseconds avoids demanding an exact double for a fraction of a day.
        EXPECT_EQ(std::llround(value * kiv::MSecsPerDay), c.ms);
    }
}

TEST(TryStrToTime, RejectsWhatIsNoTime) {
    struct Case {
        const TFormatSettings* form;
        const char* text;
    };
    // Hours run to 23 and minutes and seconds to 59, and with AM or PM the hour must be 1 to 12.
    // Also rejected are four fraction digits, a bad or empty fraction, a fourth part, an empty
    // part, a sign, a lone PM, and a point in place of the storage form's colon.
    const Case cases[] = {
        {&kStorage, "24:00"},      {&kUs, "13:00 PM"},          {&kUs, "0:00 AM"},
        {&kStorage, "14:60"},      {&kStorage, "14:07:60"},     {&kStorage, "14:07:09.1234"},
        {&kStorage, "14:07:09.x"}, {&kStorage, ""},             {&kStorage, "1:2:3:4"},
        {&kStorage, "-1:00"},      {&kStorage, "14:07:09.\xe9"}, {&kStorage, "14:07:09."},
        {&kStorage, "PM"},         {&kStorage, "14::09"},       {&kStorage, "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime value = -99;
        EXPECT_FALSE(kiv::TryStrToTime(c.text, value, *c.form));
        EXPECT_EQ(value, -99);
    }
}

TEST(TryStrToDateTime, ReadsBackDateTimeToStrInEveryForm) {
    const TFormatSettings* forms[] = {&kStorage, &kUs, &kIso, &kPoints};
    for (const TFormatSettings* fs : forms) {
        // Every 7 hours 13 minutes 17 seconds over three years, leap day included.
        const TDateTime start = At(2023, 1, 1);
        // Steps of 7 h 13 min 17 s land on ever-changing times of day. kPoints uses points in both
        // date and time, so the parser must tell the parts apart by position. Only whole
        // milliseconds must agree, not the doubles.
        for (TDateTime v = start; v < start + 3 * 366; v += (7 * 3600 + 13 * 60 + 17) / kiv::SecsPerDay) {
            const std::string text = kiv::DateTimeToStr(v, *fs);
            TDateTime back = -99;
            ASSERT_TRUE(kiv::TryStrToDateTime(text, back, *fs)) << text;
            ASSERT_EQ(kiv::DateTimeToMSecs(back), kiv::DateTimeToMSecs(v)) << text;
        }
    }
}

TEST(TryStrToDateTime, DateWithOrWithoutTime) {
    TDateTime value = -99;
    ASSERT_TRUE(kiv::TryStrToDateTime("05.03.2024", value, kStorage));
    EXPECT_EQ(value, At(2024, 3, 5));
    ASSERT_TRUE(kiv::TryStrToDateTime("05.03.2024   14:07", value, kStorage));
    EXPECT_EQ(value, At(2024, 3, 5, 14, 7));
    // 12/29/1899 is day -1 and 6 PM is a fraction of 0.75, which gives -1.75.
    ASSERT_TRUE(kiv::TryStrToDateTime("12/29/1899 6:00 PM", value, kUs));
    EXPECT_EQ(value, -1.75);  // before 1899-12-30 the time counts away from zero
    value = -99;
    // A time without a date, trailing junk and empty text all fail, and none of them writes value.
    EXPECT_FALSE(kiv::TryStrToDateTime("14:07", value, kStorage));
    EXPECT_FALSE(kiv::TryStrToDateTime("05.03.2024 x", value, kStorage));
    EXPECT_FALSE(kiv::TryStrToDateTime("", value, kStorage));
    EXPECT_EQ(value, -99);
}

// ---- the form in force ----

TEST(ScopedStorageFormat, SwitchesTheCallingThreadAndRestores) {
    // The user form is US here, and the calls below pass no form, so they follow the current one.
    ScopedUserForm user(kUs);
    const TDateTime v = At(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(kiv::FloatToStr(1.5), "1.5");
    EXPECT_EQ(kiv::DateTimeToStr(v), "03/05/2024 14:07:09");
    {
        kiv::ScopedStorageFormat storage;
        // Inside the scope the current form is the storage object itself, not a copy.
        EXPECT_EQ(&kiv::CurrentFormatSettings(), &kiv::StorageFormatSettings());
        EXPECT_EQ(kiv::FloatToStr(1.5), "1,5");
        EXPECT_EQ(kiv::DateTimeToStr(v), "05.03.2024 14:07:09");
        double d = 0;
        EXPECT_TRUE(kiv::TryStrToFloat("2,5", d));
        EXPECT_EQ(d, 2.5);
        TDateTime parsed = 0;
        EXPECT_TRUE(kiv::TryStrToDateTime("05.03.2024 14:07:09", parsed));
        EXPECT_EQ(parsed, v);
        {
            // Leaving a nested scope keeps the storage form, because the outer scope is still
            // open.
            kiv::ScopedStorageFormat nested;
            EXPECT_EQ(kiv::FloatToStr(1.5), "1,5");
        }
        EXPECT_EQ(kiv::FloatToStr(1.5), "1,5");
    }
    EXPECT_EQ(kiv::FloatToStr(1.5), "1.5");
    EXPECT_EQ(kiv::DateToStr(v), "03/05/2024");
    double d = 0;
    // Back in the user form, a decimal comma no longer makes a number.
    EXPECT_FALSE(kiv::TryStrToFloat("2,5", d));
}

TEST(ScopedStorageFormat, OtherThreadsKeepTheUsersForm) {
    ScopedUserForm user(kUs);
    {
        kiv::ScopedStorageFormat storage;
        std::string seen;
        // The switch is per thread: a thread started inside the scope still prints with the user
        // form.
        std::thread other([&] { seen = kiv::FloatToStr(1.5); });
        other.join();
        EXPECT_EQ(seen, "1.5");
        EXPECT_EQ(kiv::FloatToStr(1.5), "1,5");
    }
    // The other way round: a thread inside its scope while this one is not.
    std::promise<void> entered, release;
    std::future<void> released = release.get_future();
    std::string inside;
    std::thread other([&] {
        kiv::ScopedStorageFormat storage;
        entered.set_value();
        released.wait();
        inside = kiv::FloatToStr(1.5);
    });
    entered.get_future().wait();
    EXPECT_EQ(kiv::FloatToStr(1.5), "1.5");
    release.set_value();
    other.join();
    EXPECT_EQ(inside, "1,5");
}

TEST(UserFormatSettings, AChangeReachesThreadsAlreadyRunning) {
    ScopedUserForm user(kUs);
    std::promise<std::string> first, second;
    std::promise<void> changed;
    std::future<void> change_done = changed.get_future();
    // change_done holds the second print until SetUserFormatSettings has returned, so the thread
    // already running must see the new form on its next call.
    std::thread other([&] {
        first.set_value(kiv::FloatToStr(1.5));
        change_done.wait();
        second.set_value(kiv::FloatToStr(1.5));
    });
    EXPECT_EQ(first.get_future().get(), "1.5");
    kiv::SetUserFormatSettings(kStorage);
    changed.set_value();
    EXPECT_EQ(second.get_future().get(), "1,5");
    other.join();
    EXPECT_TRUE(SameForm(kiv::UserFormatSettings(), kStorage));
}

// ---- texts ----

TEST(AnsiCompareStr, AlphabeticalFirstThenLowerCaseBeforeCapital) {
    // Letters compare alphabetically regardless of case, and ties go to the first case difference,
    // with lower case first. The empty string comes first, and a prefix comes before its
    // extensions.
    std::vector<std::string> words = {"B", "AB", "b", "Ab", "aB", "ab", "A", "a", "abc", "Z", "z", ""};
    std::sort(words.begin(), words.end(),
              [](const std::string& x, const std::string& y) { return kiv::AnsiCompareStr(x, y) < 0; });
    const std::vector<std::string> expected = {"", "a", "A", "ab", "aB", "Ab", "AB", "abc", "b", "B", "z", "Z"};
    EXPECT_EQ(words, expected);
}

TEST(AnsiCompareStr, SignOfEachComparison) {
    struct Case {
        const char* a;
        const char* b;
        int str_sign;
        int text_sign;
    };
    // AnsiCompareText ignores case and SameText agrees with it. For Abc against abD the letters c
    // and D decide before any case difference, so both comparisons give -1.
    const Case cases[] = {
        {"abc", "abc", 0, 0},   {"abc", "ABC", -1, 0},  {"ABC", "abc", 1, 0},   {"a", "B", -1, -1},
        {"B", "a", 1, 1},       {"b", "A", 1, 1},       {"ab", "abc", -1, -1},  {"Abc", "abD", -1, -1},
        {"", "a", -1, -1},      {"x1", "x2", -1, -1},   {"EURUSD", "eurusd", 1, 0},
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sign(kiv::AnsiCompareStr(c.a, c.b)), c.str_sign);
        EXPECT_EQ(sign(kiv::AnsiCompareStr(c.b, c.a)), -c.str_sign);
        EXPECT_EQ(sign(kiv::AnsiCompareText(c.a, c.b)), c.text_sign);
        EXPECT_EQ(kiv::SameText(c.a, c.b), c.text_sign == 0);
    }
}

TEST(TextHelpers, TrimAndCase) {
    // Trim removes spaces, tabs, CR and LF at both ends and keeps inner spaces. The case changes
    // leave digits and underscores alone.
    EXPECT_EQ(kiv::Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(kiv::Trim(""), "");
    EXPECT_EQ(kiv::Trim(" \t "), "");
    EXPECT_EQ(kiv::Trim("x"), "x");
    EXPECT_EQ(kiv::LowerCase("EurUSD_1"), "eurusd_1");
    EXPECT_EQ(kiv::UpperCase("EurUSD_1"), "EURUSD_1");
}

}  // namespace
