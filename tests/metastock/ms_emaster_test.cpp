/*
 * Checks the EMASTER codecs against fixed byte layouts: a 192-byte header and 192-byte records
 * whose dates and times are IEEE singles, whose short name is cut to 16 characters, and whose full
 * name keeps up to 45 characters plus a terminator. Golden tests compare hex dumps of the
 * encoder's output and then decode the same bytes back. Further tests feed hand-corrupted bytes to
 * the decoders and out-of-range values to the encoders. Ieee builds the expected float bytes, and
 * the naming table checks which texts EmasterSecurityName and EmasterSecuritySymbol pick.
 */
#include "metastock/ms_emaster.h"

#include <gtest/gtest.h>

#include <bit>

#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

// Gives the little-endian bytes of the float's IEEE single bit pattern, so expected dates and
// times can be written as numbers; whole numbers below 2^24, such as 991231, convert exactly.
MsBytes Ieee(float v) {
    const uint32_t b = std::bit_cast<uint32_t>(v);
    return MsBytes{static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b >> 16),
                   static_cast<uint8_t>(b >> 24)};
}

TEST(EmasterHeader, GoldenBytes) {
    const MsBytes bytes =
        Encoded([](MsBytes* out) { return EncodeEmasterHeader(EmasterHeader{2, 9, 0x01020304}, out); });
    MsBytes copyright = Text("Copyright (C) 1992,98 Equis International");
    copyright.push_back(0);
    const MsBytes expected = Sparse(192, {{0, Hex("02 00 09 00")}, {49, Hex("04 03 02 01")}, {53, copyright}});
    EXPECT_EQ(Dump(bytes), Dump(expected));
}

// A name of 49 characters: cut to 16 at 32, kept to 45 at 139.
TEST(EmasterRecord, GoldenBytesWithLongName) {
    const std::string name = "Brent Crude Oil Futures ICE continuous contract X";  // 49
    // Guards the premise: a name of 45 characters or fewer would not exercise the cut at 139.
    ASSERT_GT(name.size(), 45u);
    EmasterRecord e;
    e.file_number = 12;
    e.field_count = 7;
    e.field_mask = 0xBF;
    e.symbol = "ABCDEFGHIJKLMN";
    e.name = name;
    e.period_char = 'I';
    e.interval = 15;
    e.first_date = 991231;
    e.first_time = 93000;
    e.last_date = 1000101;
    e.last_time = 171500;
    e.trading_day_start = 80000;
    e.trading_day_end = 240000;
    e.first_date_long = 19991231;
    e.auxiliary = 128;
    e.full_name = name;
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeEmasterRecord(e, out); });
    // Traced layout: 0 holds two '6' characters, 2 the file number, 6 the field count, 7–8 the
    // mask as 16-bit little-endian (BF 00) and 9 a space; 60–61 hold the period as 16 bits and
    // 62–63 the interval; 64 to 87 hold six singles; 126 holds the long first date as 32 bits,
    // 0x01310ABF = 19991231; 130 holds the auxiliary byte.
    const MsBytes expected = Sparse(192, {{0, Text("66")},
                                          {2, Hex("0C")},
                                          {6, Hex("07 BF 00 20")},
                                          {11, Text("ABCDEFGHIJKLMN")},
                                          {32, Text(name.substr(0, 16))},
                                          {60, Hex("49 00 0F 00")},
                                          {64, Ieee(991231)},
                                          {68, Ieee(93000)},
                                          {72, Ieee(1000101)},
                                          {76, Ieee(171500)},
                                          {80, Ieee(80000)},
                                          {84, Ieee(240000)},
                                          {126, Hex("BF 0A 31 01")},  // 19991231
                                          {130, Hex("80")},
                                          {139, Text(name.substr(0, 45))}});
    EXPECT_EQ(Dump(bytes), Dump(expected));
    // The IEEE singles themselves, once by hand.
    EXPECT_EQ(Ieee(991231), Hex("F0 FF 71 49"));

    // Decoding the golden bytes gives the cut texts, not the originals, and EmasterSecurityName
    // prefers the 45-character full name over the 16-character one.
    EmasterRecord back;
    ASSERT_TRUE(DecodeEmasterRecord(bytes, &back).ok());
    EXPECT_EQ(back.name, name.substr(0, 16));
    EXPECT_EQ(back.full_name, name.substr(0, 45));
    EXPECT_EQ(back.symbol, "ABCDEFGHIJKLMN");
    EXPECT_EQ(EmasterSecurityName(back), name.substr(0, 45));
}

// With 45 characters the text fills 139 to 183 and byte 184 stays NUL, so the field holds at most
// 45 characters, not 46.
TEST(EmasterRecord, FullNameOfExactly45KeepsItsTerminator) {
    EmasterRecord e;
    e.full_name = std::string(45, 'N');
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeEmasterRecord(e, out); });
    EXPECT_EQ(bytes[139 + 44], 'N');
    EXPECT_EQ(bytes[139 + 45], 0);
    EmasterRecord back;
    ASSERT_TRUE(DecodeEmasterRecord(bytes, &back).ok());
    EXPECT_EQ(back.full_name, e.full_name);
}

// Another program may leave the full name without a terminator; it is read to 45
// characters and no further.
TEST(EmasterRecord, UnterminatedFullNameStopsAt45) {
    // Fills 139 up to the record's last byte, 191, with 53 letters and no NUL.
    MsBytes bytes = Encoded([](MsBytes* out) { return EncodeEmasterRecord(EmasterRecord{}, out); });
    for (size_t i = 139; i < 192; ++i)
        bytes[i] = 'Z';
    EmasterRecord back;
    ASSERT_TRUE(DecodeEmasterRecord(bytes, &back).ok());
    EXPECT_EQ(back.full_name, std::string(45, 'Z'));
}

// On decode only the low byte of the 16-bit mask and of the period field counts, so garbage at 8
// and 61 changes neither value.
TEST(EmasterRecord, OnlyTheLowBytesOfMaskAndPeriodCount) {
    MsBytes bytes = Encoded([](MsBytes* out) { return EncodeEmasterRecord(SampleEmasterRecord(), out); });
    bytes[8] = 0x12;   // high byte of the mask
    bytes[61] = 0x34;  // high byte of the period character
    EmasterRecord back;
    ASSERT_TRUE(DecodeEmasterRecord(bytes, &back).ok());
    EXPECT_EQ(back.field_mask, 0xBF);
    EXPECT_EQ(back.period_char, 'I');
}

// One row of the naming table: the three texts stored in a record, then the name and symbol
// expected back.
struct NameCase {
    const char* name;
    const char* full_name;
    const char* symbol;
    const char* security_name;
    const char* security_symbol;
};

class EmasterNaming : public ::testing::TestWithParam<NameCase> {};

TEST_P(EmasterNaming, FullNameFirstAndTrimmed) {
    EmasterRecord e;
    e.name = GetParam().name;
    e.full_name = GetParam().full_name;
    e.symbol = GetParam().symbol;
    EXPECT_EQ(EmasterSecurityName(e), GetParam().security_name);
    EXPECT_EQ(EmasterSecuritySymbol(e), GetParam().security_symbol);
}

// The rows trace the rules: a non-blank full name wins and is trimmed; an empty or all-space full
// name falls back to the trimmed short name; the symbol is trimmed on both sides; all empty gives
// empty.
INSTANTIATE_TEST_SUITE_P(Names, EmasterNaming,
                         ::testing::Values(NameCase{"Short", "Full name", "SYM", "Full name", "SYM"},
                                           NameCase{"Short", "", "SYM", "Short", "SYM"},
                                           NameCase{"  Short  ", "", " SYM  ", "Short", "SYM"},
                                           NameCase{"Short", "  Full  ", "SYM", "Full", "SYM"},
                                           NameCase{"Short", "   ", "SYM", "Short", "SYM"},
                                           NameCase{"", "", "", "", ""}));

// Counts are little-endian 16-bit values read as signed. A count above the records present, up to
// 0x7FFF, is kTooShort. 0x8001 as the count, or 0xFFFF at 2, is negative and therefore kMalformed.
TEST(EmasterFile, CorruptCountsAreRefused) {
    const std::vector<EmasterRecord> records = {SampleEmasterRecord(0), SampleEmasterRecord(1)};
    const MsBytes good = Encoded([&](MsBytes* out) { return EncodeEmaster(EmasterHeader{}, records, out); });
    ASSERT_EQ(good.size(), 3u * 192);
    struct Case {
        size_t at;
        uint16_t value;
        MsCode code;
    };
    for (const Case& c : {Case{0, 3, MsCode::kTooShort}, Case{0, 0x7FFF, MsCode::kTooShort},
                          Case{0, 0x8001, MsCode::kMalformed}, Case{2, 0xFFFF, MsCode::kMalformed}}) {
        MsBytes bad = good;
        PutLe16(bad, c.at, c.value);
        EmasterFile f;
        EXPECT_EQ(DecodeEmaster(bad, &f).code(), c.code) << c.at << " " << c.value;
    }
    EmasterFile f;
    ASSERT_TRUE(DecodeEmaster(good, &f).ok());
    EXPECT_EQ(f.records, records);
    // The header passed in was default, yet 2 comes back, because the encoder writes the count
    // from the records.
    EXPECT_EQ(f.header.record_count, 2);
}

TEST(EmasterRecord, RefusesValuesTheFieldsCannotHold) {
    // The unary plus turns each captureless lambda into a plain function pointer, so the braced
    // list has one element type. Each change oversteps a field: 256 needs more than one byte, -1
    // is below the field count's range, and -40000 is below a 16-bit interval.
    for (auto change : {+[](EmasterRecord& e) { e.file_number = 256; }, +[](EmasterRecord& e) { e.field_count = -1; },
                        +[](EmasterRecord& e) { e.interval = -40000; }}) {
        EmasterRecord e = SampleEmasterRecord();
        change(e);
        MsBytes out;
        EXPECT_EQ(EncodeEmasterRecord(e, &out).code(), MsCode::kOutOfRange);
        // A refused encode appends nothing to the output.
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
