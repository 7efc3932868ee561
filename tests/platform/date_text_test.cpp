// The user's date format: the locale's short date with the whole year and its time of
// day; what is printed reads back as the same moment, and text that is no date in that
// format is refused.
#include <gtest/gtest.h>

#include <string>

#include "kiv/datetime.h"
#include "platform/date_text.h"
#include "tests/support/scoped_locale.h"

namespace {

using platform::DateTimeText;
using platform::ParseDateTimeText;

// The text with the narrow spaces some locale data puts before "AM" as plain ones.
std::string Plain(const QString& text) {
    // Copies first because QString::replace changes the string in place and the argument is const.
    // Only U+202F is swapped, so every other character passes through unchanged.
    QString plain = text;
    return plain.replace(QChar(0x202F), QLatin1Char(' ')).toStdString();
}

// Builds a moment as a date part plus a time-of-day part with zero milliseconds. The defaults make
// At(2024, 3, 15) midnight, which is the case printed as a date alone.
kiv::TDateTime At(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
    return kiv::EncodeDate(year, month, day) + kiv::EncodeTime(hour, min, sec, 0);
}

// One locale's expected texts for the same three moments. They are compared after Plain, so a
// narrow space before "AM" matches the plain space written here.
struct LocaleCase {
    const char* name;
    QLocale locale;
    std::string with_time;    // 15 March 2024 10:30
    std::string with_seconds; // 15 March 2024 10:30:45
    std::string day_only;     // 15 March 2024
};

// The four locales differ in field order (day first, month first, year first), in separator and in
// 12 versus 24 hour clock. The American row has no leading zero on the month, yet every row
// carries a four-digit year.
const LocaleCase kLocales[] = {
    {"German", QLocale(QLocale::German, QLocale::Germany), "15.03.2024 10:30", "15.03.2024 10:30:45", "15.03.2024"},
    {"British", QLocale(QLocale::English, QLocale::UnitedKingdom), "15/03/2024 10:30", "15/03/2024 10:30:45",
     "15/03/2024"},
    {"American", QLocale(QLocale::English, QLocale::UnitedStates), "3/15/2024 10:30 AM",
     "3/15/2024 10:30:45 AM", "3/15/2024"},
    {"Japanese", QLocale(QLocale::Japanese, QLocale::Japan), "2024/03/15 10:30", "2024/03/15 10:30:45", "2024/03/15"},
};

// ScopedLocale sets the locale for one loop pass only. The format must contain "yyyy", midnight
// prints as the date alone, and seconds appear only when they are not zero: 10:30:45 keeps ":45",
// but 10:30 prints none.
TEST(DateText, PrintsTheLocalesShortDateWithTheWholeYearAndItsTime) {
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.name);
        vorn_test::ScopedLocale locale(c.locale);
        EXPECT_TRUE(platform::DateFormatText().contains("yyyy")) << platform::DateFormatText().toStdString();
        EXPECT_EQ(Plain(DateTimeText(At(2024, 3, 15, 10, 30))), c.with_time);
        EXPECT_EQ(Plain(DateTimeText(At(2024, 3, 15, 10, 30, 45))), c.with_seconds);
        EXPECT_EQ(Plain(DateTimeText(At(2024, 3, 15))), c.day_only);
    }
}

// The moments include midnight, the last second of a year and one second after midnight. Together
// they read back dropped seconds and printed seconds, and times on both sides of noon.
TEST(DateText, WhatIsPrintedReadsBackAsTheSameMoment) {
    const kiv::TDateTime moments[] = {At(2024, 3, 15, 10, 30), At(2024, 3, 15, 10, 30, 45), At(2024, 3, 15),
                                      At(1999, 12, 31, 23, 59, 59), At(2031, 1, 2, 0, 0, 1)};
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.name);
        vorn_test::ScopedLocale locale(c.locale);
        for (kiv::TDateTime moment : moments) {
            const QString text = DateTimeText(moment);
            const std::optional<kiv::TDateTime> read = ParseDateTimeText(text);
            ASSERT_TRUE(read.has_value()) << text.toStdString();
            // The value read back is compared within 1e-8 rather than exactly, because TDateTime
            // is compared as a floating-point number here.
            EXPECT_NEAR(*read, moment, 1e-8) << text.toStdString();
        }
    }
}

TEST(DateText, TextThatIsNoDateInTheFormatIsRefused) {
    vorn_test::ScopedLocale locale(QLocale(QLocale::German, QLocale::Germany));
    // In the German format these are refused: empty or blank text, a date without a year, day 32,
    // month 13, year-first order, hour 25, extra text after the time, and a lone number.
    for (const char* text : {"", "   ", "abc", "15.03.", "32.03.2024", "15.13.2024", "2024-03-15", "15.03.2024 25:00",
                             "15.03.2024 10:30 x", "0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseDateTimeText(QString::fromUtf8(text)).has_value());
    }
}

}  // namespace
