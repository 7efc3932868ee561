// One device line as a bar: fields over the non-empty pieces, the period text, the date
// and time digit walk, faults instead of zero bars; the local time as bar time by zone.
#include "devicelink/wire/device_line.h"

#include <gtest/gtest.h>

#include <string>

#include "kiv/datetime.h"
#include "tests/support/scoped_settings.h"

namespace devicelink {
namespace {

using kiv::TDateTime;

// At builds a local TDateTime by adding the date encoding to the time-of-day encoding. Seconds and
// milliseconds are always zero, so every expected start falls on a whole minute.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0) { return kiv::EncodeDate(y, mo, d) + kiv::EncodeTime(h, mi, 0, 0); }

// The trailing carriage return is accepted. A period of 1 gives the suffix M1, joined to the
// ticker with an underscore. The pieces 20050304 and 103000 give 10:30 on the day At(2005, 3, 4)
// names.
TEST(DeviceLineTest, TheDevicesExampleLineIsOneMinuteBar) {
    TDeviceBar bar;
    ASSERT_EQ(ParseDeviceLine("ABC,1,20050304,103000,1.5,1.6,1.4,1.55,10\r", bar), TDeviceLineFault::None);
    EXPECT_EQ(bar.Symbol, "ABC_M1");
    EXPECT_EQ(kiv::DateTimeToUnix(bar.StaTS), kiv::DateTimeToUnix(At(2005, 3, 4, 10, 30)));
    EXPECT_DOUBLE_EQ(bar.Opn, 1.5);
    EXPECT_DOUBLE_EQ(bar.High, 1.6);
    EXPECT_DOUBLE_EQ(bar.Low, 1.4);
    EXPECT_DOUBLE_EQ(bar.Cls, 1.55);
    EXPECT_DOUBLE_EQ(bar.Vol, 10);
}

// Only the fault is checked for every row. symbol and start are read only when fault is None, so
// failing rows fill them with "" and 0.
struct LineCase {
    const char* name;
    const char* line;
    TDeviceLineFault fault;
    const char* symbol;  // with no fault
    TDateTime start;     // with no fault, local time
};

class DeviceLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(DeviceLineCases, ReadsOrNamesTheFault) {
    const LineCase& c = GetParam();
    TDeviceBar bar;
    // The sentinel symbol lets the failure branch show that a refused line leaves the caller's bar
    // as it was, rather than filling it with zeros.
    bar.Symbol = "untouched";
    // The streamed text parses the line a second time, only to print the fault by name next to a
    // mismatch.
    EXPECT_EQ(ParseDeviceLine(c.line, bar), c.fault) << DeviceLineFaultText(ParseDeviceLine(c.line, bar));
    if (c.fault == TDeviceLineFault::None) {
        EXPECT_EQ(bar.Symbol, c.symbol);
        EXPECT_EQ(kiv::DateTimeToUnix(bar.StaTS), kiv::DateTimeToUnix(c.start));
    } else {
        EXPECT_EQ(bar.Symbol, "untouched");  // no bar of zeros
    }
}

// kMar4 is the start every passing row expects, even rows whose seconds differ or whose day is
// written with fewer digits.
const TDateTime kMar4 = At(2005, 3, 4, 10, 30);
constexpr TDeviceLineFault kOk = TDeviceLineFault::None;

INSTANTIATE_TEST_SUITE_P(
    Lines, DeviceLineCases,
    ::testing::Values(
        // fields over the non-empty pieces
        LineCase{"RunOfCommasIsOneSeparator", "ABC,1,20050304,,103000,1.5,1.6,1.4,1.55,10", kOk, "ABC_M1", kMar4},
        LineCase{"CommasAtTheEndsIgnored", ",ABC,1,20050304,103000,1.5,1.6,1.4,1.55,10,", kOk, "ABC_M1", kMar4},
        LineCase{"BlanksAroundTheLine", "  ABC,1,20050304,103000,1.5,1.6,1.4,1.55,10 \r", kOk, "ABC_M1", kMar4},
        LineCase{"EmptyFieldShiftsTheRest", "ABC,,20050304,103000,1.5,1.6,1.4,1.55,10",
                 TDeviceLineFault::MissingFields, "", 0},
        LineCase{"EmptyLine", "", TDeviceLineFault::MissingFields, "", 0},
        LineCase{"OnlyCommas", ",,,,,,,,,", TDeviceLineFault::MissingFields, "", 0},
        // the period text
        LineCase{"SixtyMinutesIsAnHour", "ABC,60,20050304,103000,1,1,1,1,1", kOk, "ABC_H1", kMar4},
        LineCase{"ADayOfMinutes", "ABC,1440,20050304,103000,1,1,1,1,1", kOk, "ABC_D1", kMar4},
        LineCase{"FiveMinutes", "ABC,5.0,20050304,103000,1,1,1,1,1", kOk, "ABC_M5", kMar4},
        LineCase{"HalfAMinuteInSeconds", "ABC,0.5,20050304,103000,1,1,1,1,1", kOk, "ABC_30", kMar4},
        LineCase{"PeriodZero", "ABC,0,20050304,103000,1,1,1,1,1", TDeviceLineFault::BadPeriod, "", 0},
        LineCase{"PeriodNegative", "ABC,-1,20050304,103000,1,1,1,1,1", TDeviceLineFault::BadPeriod, "", 0},
        LineCase{"PeriodRoundsToNoSecond", "ABC,0.001,20050304,103000,1,1,1,1,1", TDeviceLineFault::BadPeriod, "", 0},
        LineCase{"PeriodNotANumber", "ABC,one,20050304,103000,1,1,1,1,1", TDeviceLineFault::BadPeriod, "", 0},
        LineCase{"PeriodBeyondAYear", "ABC,600000,20050304,103000,1,1,1,1,1", TDeviceLineFault::BadPeriod, "", 0},
        // the date and time digit walk
        LineCase{"SecondsAreNotUsed", "ABC,1,20050304,103059,1,1,1,1,1", kOk, "ABC_M1", kMar4},
        LineCase{"TimeWithoutSeconds", "ABC,1,20050304,1030,1,1,1,1,1", kOk, "ABC_M1", kMar4},
        LineCase{"ShortDayDigit", "ABC,1,2005034,103000,1,1,1,1,1", kOk, "ABC_M1", kMar4},
        LineCase{"NoSuchDay", "ABC,1,20050230,103000,1,1,1,1,1", TDeviceLineFault::BadDate, "", 0},
        LineCase{"MonthThirteen", "ABC,1,20051304,103000,1,1,1,1,1", TDeviceLineFault::BadDate, "", 0},
        LineCase{"DayMissing", "ABC,1,200503,103000,1,1,1,1,1", TDeviceLineFault::BadDate, "", 0},
        LineCase{"LettersInTheDate", "ABC,1,2005ab04,103000,1,1,1,1,1", TDeviceLineFault::BadDate, "", 0},
        LineCase{"YearBeforeTheCalendar", "ABC,1,18000304,103000,1,1,1,1,1", TDeviceLineFault::BadDate, "", 0},
        LineCase{"HourTwentyFive", "ABC,1,20050304,253000,1,1,1,1,1", TDeviceLineFault::BadTime, "", 0},
        LineCase{"MinuteSixtyOne", "ABC,1,20050304,106100,1,1,1,1,1", TDeviceLineFault::BadTime, "", 0},
        LineCase{"MinutesMissing", "ABC,1,20050304,10,1,1,1,1,1", TDeviceLineFault::BadTime, "", 0},
        LineCase{"SignInTheTime", "ABC,1,20050304,-13000,1,1,1,1,1", TDeviceLineFault::BadTime, "", 0},
        // prices and volume
        LineCase{"PriceNotANumber", "ABC,1,20050304,103000,1.5,x,1.4,1.55,10", TDeviceLineFault::BadNumber, "", 0},
        LineCase{"PriceWithTrailingText", "ABC,1,20050304,103000,1.5,1.6,1.4,1.55x,10", TDeviceLineFault::BadNumber,
                 "", 0},
        LineCase{"VolumeNaN", "ABC,1,20050304,103000,1.5,1.6,1.4,1.55,nan", TDeviceLineFault::BadNumber, "", 0},
        LineCase{"TickerWithUnderscore", "_ABC,1,20050304,103000,1.5,1.6,1.4,1.55,10", TDeviceLineFault::BadTicker, "", 0},
        LineCase{"PriceInfinite", "ABC,1,20050304,103000,inf,1.6,1.4,1.55,10", TDeviceLineFault::BadNumber, "", 0},
        LineCase{"DecimalComma", "ABC,1,20050304,103000,1;5,1.6,1.4,1.55,10", TDeviceLineFault::BadNumber, "", 0}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Bar time is the server's zone, UTC + 1 h + the daylight hour, whatever the computer's zone.
struct ZoneCase {
    // The zone name is handed to ScopedZone for the duration of one case.
    const char* name;
    const char* zone;
    // local is a wall-clock time in that zone. bar is the DeviceBarTime result expected for it.
    TDateTime local;
    TDateTime bar;
};

class DeviceBarTimeCases : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(DeviceBarTimeCases, LocalTimeBecomesBarTime) {
    const ZoneCase& c = GetParam();
    // zone is built from c.zone before DeviceBarTime runs and lives to the end of the test body,
    // so the conversion sees that zone.
    vorn_test::ScopedZone zone(c.zone);
    EXPECT_EQ(kiv::DateTimeToUnix(DeviceBarTime(c.local)), kiv::DateTimeToUnix(c.bar));
}

// Each row fits one rule: bar time is the local wall time, minus the zone's standard offset, plus
// one hour, in either season. New York's standard offset is −5, so 10:30 becomes 16:30 in both the
// March and July rows. Sydney's is +10, so 10:30 becomes 01:30. Berlin's +1 cancels out, and UTC
// gains the hour to 11:30.
INSTANTIATE_TEST_SUITE_P(
    Zones, DeviceBarTimeCases,
    ::testing::Values(ZoneCase{"Utc", "UTC", At(2005, 3, 4, 10, 30), At(2005, 3, 4, 11, 30)},
                      ZoneCase{"BerlinWinter", "Europe/Berlin", At(2005, 3, 4, 10, 30), At(2005, 3, 4, 10, 30)},
                      ZoneCase{"BerlinSummer", "Europe/Berlin", At(2005, 7, 4, 10, 30), At(2005, 7, 4, 10, 30)},
                      ZoneCase{"NewYorkWinter", "America/New_York", At(2005, 3, 4, 10, 30), At(2005, 3, 4, 16, 30)},
                      ZoneCase{"NewYorkSummer", "America/New_York", At(2005, 7, 4, 10, 30), At(2005, 7, 4, 16, 30)},
                      ZoneCase{"SydneySummer", "Australia/Sydney", At(2005, 3, 4, 10, 30), At(2005, 3, 4, 1, 30)},
                      ZoneCase{"SydneyWinter", "Australia/Sydney", At(2005, 7, 4, 10, 30), At(2005, 7, 4, 1, 30)}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devicelink
