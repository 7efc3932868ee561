// The device's byte stream: lines split across reads are carried over, the carried tail is
// bounded, malformed and overlong lines are counted and give no bar.
#include "devicelink/wire/device_line_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scoped_settings.h"

namespace devicelink {
namespace {

// Three lines with CRLF and LF endings. Fields are symbol, period, date yyyymmdd and time hhmmss,
// followed by five numbers; symbol and period become names such as ABC_M1.
const std::string kStream =
    "ABC,1,20050304,103000,1.5,1.6,1.4,1.55,10\r\n"
    "XYZ,5,20050304,103500,20,21,19,20.5,3\r\n"
    "ABC,1,20050304,103100,1.55,1.7,1.5,1.6,4\n";

std::vector<std::string> Symbols(const std::vector<TDeviceBar>& bars) {
    std::vector<std::string> symbols;
    // Symbol plus start time in unix seconds, enough to compare two runs bar by bar.
    for (const TDeviceBar& bar : bars) symbols.push_back(bar.Symbol + "@" + std::to_string(kiv::DateTimeToUnix(bar.StaTS)));
    return symbols;
}

class DeviceLineReaderTest : public ::testing::Test {
protected:
    // Every test runs in Europe/Berlin, because bar start times depend on the zone.
    vorn_test::ScopedZone zone_{"Europe/Berlin"};
};

TEST_F(DeviceLineReaderTest, ALineSplitAtAnyByteIsReadWhole) {
    TDeviceLineReader whole_reader;
    std::vector<TDeviceBar> whole;
    whole_reader.Feed(kStream, whole);
    ASSERT_EQ(whole.size(), 3u);

    // The stream is cut at every offset from 0 to its full length and fed in two calls. The result
    // must match one whole feed: an unfinished line carries over to the next Feed, the counts from
    // the two calls add up to 3, and no tail is left once the stream ends in a line feed.
    for (size_t cut = 0; cut <= kStream.size(); ++cut) {
        TDeviceLineReader reader;
        std::vector<TDeviceBar> bars;
        const TDeviceLineCounts first = reader.Feed(std::string_view(kStream).substr(0, cut), bars);
        const TDeviceLineCounts second = reader.Feed(std::string_view(kStream).substr(cut), bars);
        EXPECT_EQ(Symbols(bars), Symbols(whole)) << "cut at " << cut;
        EXPECT_EQ(first.Lines + second.Lines, 3) << "cut at " << cut;
        EXPECT_EQ(reader.Counts().Malformed, 0) << "cut at " << cut;
        EXPECT_EQ(reader.TailSize(), 0u);
    }
}

TEST_F(DeviceLineReaderTest, OneByteAtATime) {
    TDeviceLineReader reader;
    std::vector<TDeviceBar> bars;
    // One byte per call, so CR and LF arrive separately and must still end a single line.
    for (char c : kStream) reader.Feed(std::string_view(&c, 1), bars);
    EXPECT_EQ(bars.size(), 3u);
    EXPECT_EQ(reader.Counts().Lines, 3);
}

TEST_F(DeviceLineReaderTest, MalformedLinesAreCountedAndSkipped) {
    TDeviceLineReader reader;
    std::vector<TDeviceBar> bars;
    // Feed returns the counts for that call alone. The blank CRLF line is not counted, so six
    // physical lines count as 5, of which 3 are malformed and 2 give bars.
    const TDeviceLineCounts read = reader.Feed(
        "ABC,1,20050304,103000,1.5,1.6,1.4,1.55,10\n"
        "ABC,1,20050230,103000,1.5,1.6,1.4,1.55,10\n"  // no such day
        "ABC,0,20050304,103000,1.5,1.6,1.4,1.55,10\n"  // period 0
        "garbage\n"
        "\r\n"                                          // blank: no line at all
        "ABC,1,20050304,103100,1.5,1.6,1.4,1.55,10\n",
        bars);
    EXPECT_EQ(bars.size(), 2u);
    EXPECT_EQ(read.Lines, 5);
    EXPECT_EQ(read.Malformed, 3);
    EXPECT_EQ(read.Overlong, 0);
}

TEST_F(DeviceLineReaderTest, AnOverlongLineIsDroppedAndTheNextOneRead) {
    TDeviceLineReader reader;
    std::vector<TDeviceBar> bars;
    // One byte longer than the bound.
    const std::string flood(TDeviceLineReader::kMaxLineBytes + 1, 'A');
    // Without a line feed the tail never holds more than the bound.
    for (int i = 0; i < 8; ++i) {
        reader.Feed(std::string_view(flood).substr(0, 1000), bars);
        EXPECT_LE(reader.TailSize(), TDeviceLineReader::kMaxLineBytes);
    }
    // The line feed closes the overlong text, and reading resumes cleanly with the ABC line after
    // it.
    reader.Feed("tail of the long line\nABC,1,20050304,103000,1.5,1.6,1.4,1.55,10\n", bars);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].Symbol, "ABC_M1");
    EXPECT_EQ(reader.Counts().Overlong, 1);
    EXPECT_EQ(reader.Counts().Malformed, 1);
    EXPECT_EQ(reader.Counts().Lines, 2);
}

TEST_F(DeviceLineReaderTest, ALineOfExactlyTheBoundIsKept) {
    std::string line = "ABC,1,20050304,103000,1.5,1.6,1.4,1.55,10";
    // Trailing spaces pad the line to exactly kMaxLineBytes before its line feed. That length
    // still parses, while one more space makes it overlong, and then it gives no bar.
    line.append(TDeviceLineReader::kMaxLineBytes - line.size(), ' ');
    for (const bool longer : {false, true}) {
        TDeviceLineReader reader;
        std::vector<TDeviceBar> bars;
        reader.Feed(line + (longer ? " \n" : "\n"), bars);
        EXPECT_EQ(bars.size(), longer ? 0u : 1u);
        EXPECT_EQ(reader.Counts().Overlong, longer ? 1 : 0);
    }
}

TEST_F(DeviceLineReaderTest, ResetDropsTheTailOfTheLastConnection) {
    TDeviceLineReader reader;
    std::vector<TDeviceBar> bars;
    reader.Feed("ABC,1,20050304,103000,1.5", bars);
    // Reset discards the partial line. The continuation fed next then starts a fresh line that
    // cannot parse, so it counts as malformed, and only the second line gives a bar.
    reader.Reset();
    EXPECT_EQ(reader.TailSize(), 0u);
    reader.Feed(",1.6,1.4,1.55,10\nABC,1,20050304,103100,1.5,1.6,1.4,1.55,10\n", bars);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(reader.Counts().Lines, 2);
    EXPECT_EQ(reader.Counts().Malformed, 1);
}

TEST_F(DeviceLineReaderTest, BarsComeInBarTime) {
    TDeviceLineReader reader;
    std::vector<TDeviceBar> bars;
    reader.Feed("ABC,1,20050704,103000,1.5,1.6,1.4,1.55,10\n", bars);
    ASSERT_EQ(bars.size(), 1u);
    // The start comes from DeviceBarTime applied to the line's local date and time; it is compared
    // in whole unix seconds.
    EXPECT_EQ(kiv::DateTimeToUnix(bars[0].StaTS), kiv::DateTimeToUnix(DeviceBarTime(
                                                      kiv::EncodeDate(2005, 7, 4) + kiv::EncodeTime(10, 30, 0, 0))));
}

// Every minute of a day with a change of the zone's offset, as the device sends them, in
// the bar time a lookup of each minute on its own gives.
struct ZoneDayCase {
    const char* name;
    const char* zone;
    const char* date;  // yyyymmdd
};

class DeviceLineReaderZoneDays : public ::testing::TestWithParam<ZoneDayCase> {};

TEST_P(DeviceLineReaderZoneDays, EveryMinuteAsItsOwnLookupGivesIt) {
    vorn_test::ScopedZone zone(GetParam().zone);
    std::string stream;
    for (int minute = 0; minute < 1440; ++minute) {
        char line[64];
        // One line per minute of the date, with the time written as hhmm00.
        std::snprintf(line, sizeof line, "ABC,1,%s,%02d%02d00,1,1,1,1,1\n", GetParam().date, minute / 60, minute % 60);
        stream += line;
    }
    TDeviceLineReader reader;
    std::vector<TDeviceBar> bars;
    reader.Feed(stream, bars);
    ASSERT_EQ(bars.size(), 1440u);
    const std::string date = GetParam().date;
    const kiv::TDateTime day =
        kiv::EncodeDate(std::stoi(date.substr(0, 4)), std::stoi(date.substr(4, 2)), std::stoi(date.substr(6, 2)));
    for (int minute = 0; minute < 1440; ++minute) {
        const kiv::TDateTime local = day + kiv::EncodeTime(minute / 60, minute % 60, 0, 0);
        // Compared in whole minutes through llround(days * 1440), so floating error under half a
        // minute is ignored. Each bar must match DeviceBarTime for the same local minute,
        // including minutes in a skipped or repeated stretch.
        ASSERT_EQ(std::llround(bars[size_t(minute)].StaTS * 1440), std::llround(DeviceBarTime(local) * 1440))
            << "minute " << minute;
    }
}

// Covers a zone without changes, hour-long forward and back changes in two zones, and a zone whose
// change is half an hour.
INSTANTIATE_TEST_SUITE_P(
    Zones, DeviceLineReaderZoneDays,
    ::testing::Values(ZoneDayCase{"Utc", "UTC", "20050327"},
                      ZoneDayCase{"BerlinSpringForward", "Europe/Berlin", "20050327"},
                      ZoneDayCase{"BerlinFallBack", "Europe/Berlin", "20051030"},
                      ZoneDayCase{"NewYorkSpringForward", "America/New_York", "20050403"},
                      ZoneDayCase{"LordHoweHalfHourForward", "Australia/Lord_Howe", "20051030"},
                      ZoneDayCase{"LordHoweHalfHourBack", "Australia/Lord_Howe", "20050327"}),
    [](const ::testing::TestParamInfo<ZoneDayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devicelink
