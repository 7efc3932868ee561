// Ensign's records byte for byte, the period file names and the decimals codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "distribution/exports/ensign_layout.h"

namespace {

using exports::EnsRecord;

// The text is read as pairs of hex digits separated by single blanks, one byte for every three
// characters.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 3) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(EnsignRecord, EncodesEveryFieldLittleEndian) {
    struct Case {
        EnsRecord record;
        const char* bytes;
    };
    const Case cases[] = {
        // 15.03.2024 10:05, 1.2345 as 12345.0
        {{1240315, 12345.0f, 12350.0f, 12340.0f, 12348.0f, 7, 1005},
         "fb ec 12 00 00 e4 40 46 00 f8 40 46 00 d0 40 46 00 f0 40 46 07 00 00 00 ed 03 00 00"},
        {{700101, 1.5f, 2.5f, 0.25f, 1.0f, 0, 0},
         "c5 ae 0a 00 00 00 c0 3f 00 00 20 40 00 00 80 3e 00 00 80 3f 00 00 00 00 00 00 00 00"},
        {{991231, -1.0f, 0.0f, 3e7f, 1e-4f, INT32_MIN, 2359},
         "ff 1f 0f 00 00 00 80 bf 00 00 00 00 c0 e1 e4 4b 17 b7 d1 38 00 00 00 80 37 09 00 00"},
    };
    for (const Case& c : cases) {
        // Each case checks both directions: the record encodes to exactly the listed bytes, and
        // those bytes decode back to an equal record.
        const exports::EnsRecordBytes bytes = exports::EncodeEnsRecord(c.record);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Hex(c.bytes)) << c.bytes;
        EXPECT_EQ(exports::DecodeEnsRecord(bytes), c.record) << c.bytes;
    }
}

TEST(EnsignRecord, DateAndTimeFromTheBarTime) {
    struct Case {
        kiv::TDateTime time;
        int32_t date;
        int32_t hhmm;
    };
    // The date field is (year - 1900) * 10000 + month * 100 + day, so 15.03.2024 gives 1240315,
    // 31.12.1999 gives 991231 and 01.01.2000 gives 1000101; the time is hours * 100 + minutes.
    const Case cases[] = {
        {kiv::EncodeDate(2024, 3, 15) + kiv::EncodeTime(10, 5, 0, 0), 1240315, 1005},
        // a stored time a hair before the minute is that minute
        {kiv::EncodeDate(2024, 3, 15) + kiv::EncodeTime(10, 4, 59, 999), 1240315, 1005},
        {kiv::EncodeDate(1999, 12, 31) + kiv::EncodeTime(23, 59, 0, 0), 991231, 2359},
        {kiv::EncodeDate(2000, 1, 1), 1000101, 0},
        {kiv::EncodeDate(1970, 1, 1) + kiv::EncodeTime(0, 1, 0, 0), 700101, 1},
    };
    for (const Case& c : cases) {
        EnsRecord record;
        exports::SetEnsRecordTime(record, c.time);
        EXPECT_EQ(record.Date, c.date);
        EXPECT_EQ(record.Time, c.hhmm);
        // Converting back must land within half a second of the bar time; the case at 10:04:59.999
        // comes back as 10:05.
        EXPECT_NEAR(exports::EnsRecordTime(record), c.time, 0.5 / 86400);
    }
}

TEST(EnsignRecord, AnInvalidDateOrTimeCountsAsTheFirstOf1970) {
    const kiv::TDateTime epoch = kiv::EncodeDate(1970, 1, 1);
    // With the date layout above these are month 13, 30 February, hour 24, minute 60, a negative
    // date and a negative time, and each must decode to 01.01.1970.
    const std::pair<int32_t, int32_t> invalid[] = {{1241315, 1005}, {1240230, 1005}, {1240315, 2400},
                                                   {1240315, 1060}, {-5, 0},         {1240315, -1}};
    for (auto [date, hhmm] : invalid) {
        EnsRecord record;
        record.Date = date;
        record.Time = hhmm;
        EXPECT_EQ(exports::EnsRecordTime(record), epoch) << date << " " << hhmm;
    }
}

TEST(EnsignPeriodFile, NameAndSubfolderFromThePeriodText) {
    struct Case {
        const char* period;
        const char* subfolder;
        const char* file;
    };
    // Minute and hour periods go to "tick" with their length in minutes, so H4 becomes ".240". D1
    // goes to "hist" and D7 and D14 both go to "week". Any other text yields empty names, which
    // means there is no file.
    const Case cases[] = {
        {"M5", "tick", "ABCD.5"},   {"M1", "tick", "ABCD.1"},   {"M30", "tick", "ABCD.30"},
        {"H1", "tick", "ABCD.60"},  {"H4", "tick", "ABCD.240"}, {"D1", "hist", "ABCD.d"},
        {"D7", "week", "ABCD.w"},   {"D14", "week", "ABCD.w"},  {"N1", "month", "ABCD.m"},
        {"D2", "", ""},             {"N3", "", ""},             {"Y1", "", ""},
        {"300", "", ""},            {"", "", ""},               {"Mx", "", ""},
    };
    for (const Case& c : cases) {
        const exports::EnsPeriodFileName name = exports::EnsPeriodFileFor("ABCD", c.period);
        EXPECT_EQ(name.Subfolder, c.subfolder) << c.period;
        EXPECT_EQ(name.File, c.file) << c.period;
    }
    // The symbol is used as it stands, hyphen included.
    EXPECT_EQ(exports::EnsPeriodFileFor("EURUSD-ASK", "M15").File, "EURUSD-ASK.15");
}

TEST(EnsignSymbols, DecimalsCodeFromTheTickSize) {
    // In this table a tick size of 0 or below gets the same code as 0.0001, and 0.0005 the same as
    // 0.001.
    const std::pair<double, uint8_t> cases[] = {{0.1, 3},    {0.01, 4}, {0.001, 7}, {0.0001, 9}, {0.00001, 10},
                                                {1, 0},      {10, 3},   {1e-6, 0},  {0, 9},      {-1, 9},
                                                {0.0005, 7}, {0.25, 3}};
    for (auto [tick_size, code] : cases)
        EXPECT_EQ(exports::EnsDecimalsCode(exports::EnsDecimals(tick_size)), code) << tick_size;
}

TEST(EnsignSymbols, RecordIsZeroButGroupNameDecimalsAndSessionMinutes) {
    // The bytes the record must hold at the given offsets: the group at 4, the name from 5, the
    // decimals code at 64 and two fixed bytes at 94 and 95; every other byte must be 0.
    std::map<size_t, uint8_t> set = {{4, 8}, {64, 9}, {94, 0xA0}, {95, 0x05}};
    const std::string name = "EURUSD";
    for (size_t i = 0; i < name.size(); ++i) set[5 + i] = static_cast<uint8_t>(name[i]);
    const exports::EnsSymbolBytes bytes = exports::EncodeEnsSymbol(name, 9);
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], set.count(i) ? set[i] : 0) << "byte " << i;
    EXPECT_EQ(exports::EnsSymbolName(bytes), name);

    // A name longer than the field is cut, and the NUL before the decimals byte stays.
    const exports::EnsSymbolBytes long_name = exports::EncodeEnsSymbol(std::string(80, 'X'), 4);
    // The name field holds at most 58 characters, bytes 5 to 62, so byte 63 stays 0 and the
    // decimals code at 64 is untouched.
    EXPECT_EQ(exports::EnsSymbolName(long_name), std::string(58, 'X'));
    EXPECT_EQ(long_name[63], 0);
    EXPECT_EQ(long_name[64], 4);
}

}  // namespace
