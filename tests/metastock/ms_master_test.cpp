/*
 * Checks the MASTER codecs: a 53-byte header and 53-byte records. Each record holds one-byte file
 * number, record length and field count, a 16-character space-padded name, two four-byte dates,
 * the period and interval, and a 14-character symbol. Golden dumps pin the layout. Other tests
 * cover padding, text ended by a NUL, values too large for their fields, a count taken from the
 * records, and counts that disagree with the bytes present.
 */
#include "metastock/ms_master.h"

#include <gtest/gtest.h>

#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

TEST(MasterHeader, GoldenBytes) {
    // The count and 17 are little-endian 16-bit values at 0 and 2, and the 32-bit value sits at
    // 49.
    const MsBytes bytes = Encoded([](MsBytes* out) { return EncodeMasterHeader(MasterHeader{3, 17, 0xA1B2C3D4}, out); });
    const MsBytes expected = Sparse(53, {{0, Hex("03 00 11 00")}, {49, Hex("D4 C3 B2 A1")}});
    EXPECT_EQ(Dump(bytes), Dump(expected));
}

// A 14-character symbol fills 36 to 49 with no space before the two at 50 and 51; a name
// of 19 characters keeps its first 16.
TEST(MasterRecord, GoldenBytesWithFullSymbolAndLongName) {
    MasterRecord m;
    m.file_number = 7;
    m.record_length = 28;
    m.field_count = 7;
    m.name = "ABCDEFGHIJKLMNOPQRS";
    m.first_date = 991231;   // 31 December 1999
    m.last_date = 1000101;   // 1 January 2000
    m.period_char = 'I';
    m.interval = 5;
    m.symbol = "ABCDEFGHIJKLMN";
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeMasterRecord(m, out); });
    // Byte 0 is the file number, and 3–4 hold record length 28 and field count 7. The date bytes
    // at 25 and 29 differ from the IEEE single EMASTER writes for the same 991231 (F0 FF 71 49) in
    // their last byte. The interval at 34 is 16-bit little-endian.
    const MsBytes expected = Sparse(53, {{0, Hex("07 65")},
                                         {3, Hex("1C 07")},
                                         {7, Text("ABCDEFGHIJKLMNOP")},
                                         {25, Hex("F0 FF 71 94")},
                                         {29, Hex("50 2A 74 94")},
                                         {33, Text("I")},
                                         {34, Hex("05 00")},
                                         {36, Text("ABCDEFGHIJKLMN")},
                                         {50, Text("  ")}});
    EXPECT_EQ(Dump(bytes), Dump(expected));

    // The name comes back cut to 16 characters, and the dates come back as the same whole numbers.
    MasterRecord back;
    ASSERT_TRUE(DecodeMasterRecord(bytes, &back).ok());
    EXPECT_EQ(back.name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(back.symbol, "ABCDEFGHIJKLMN");
    EXPECT_EQ(back.first_date, 991231);
    EXPECT_EQ(back.last_date, 1000101);
}

TEST(MasterRecord, ShortTextsAreSpacePaddedAndReadBackWithoutThePadding) {
    MasterRecord m;
    m.name = "Oil";
    m.symbol = "X";
    m.period_char = 'D';
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeMasterRecord(m, out); });
    // The name fills 7 to 22 and the symbol fills 36 to 51, both padded with spaces. The decoder
    // strips the spaces, so the round trip is exact.
    EXPECT_EQ(MsBytes(bytes.begin() + 7, bytes.begin() + 23), Text("Oil             "));
    EXPECT_EQ(MsBytes(bytes.begin() + 36, bytes.begin() + 52), Text("X               "));
    MasterRecord back;
    ASSERT_TRUE(DecodeMasterRecord(bytes, &back).ok());
    EXPECT_EQ(back, m);
}

// A NUL inside a text ends it, as every reader of the field would see it.
TEST(MasterRecord, TextEndsAtAnEmbeddedNul) {
    MasterRecord m;
    m.name = std::string("AB\0CD", 5);
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeMasterRecord(m, out); });
    // The characters after the NUL are dropped, and the field is padded as if the name were AB.
    EXPECT_EQ(MsBytes(bytes.begin() + 7, bytes.begin() + 23), Text("AB              "));
}

TEST(MasterRecord, RefusesValuesTheFieldsCannotHold) {
    struct Case {
        const char* what;
        void (*change)(MasterRecord&);
    };
    // Each case oversteps one field: file number and record length are single bytes, 300 exceeds a
    // byte, and 40000 is past the signed 16-bit limit of 32767.
    for (const Case& c : {Case{"file number 256", [](MasterRecord& m) { m.file_number = 256; }},
                          Case{"file number -1", [](MasterRecord& m) { m.file_number = -1; }},
                          Case{"record length 256", [](MasterRecord& m) { m.record_length = 256; }},
                          Case{"field count 300", [](MasterRecord& m) { m.field_count = 300; }},
                          Case{"interval 40000", [](MasterRecord& m) { m.interval = 40000; }}}) {
        MasterRecord m = SampleMasterRecord();
        c.change(m);
        // Seeding the output with one byte catches a partial append as well as a cleared buffer.
        MsBytes out{0xEE};
        const MsStatus s = EncodeMasterRecord(m, &out);
        EXPECT_EQ(s.code(), MsCode::kOutOfRange) << c.what;
        EXPECT_EQ(out, MsBytes{0xEE}) << c.what << ": nothing may be appended";
    }
    MsBytes out;
    // The header's two counts are signed 16-bit, so -1 and 40000 are both out of range.
    EXPECT_EQ(EncodeMasterHeader(MasterHeader{-1, 0, 0}, &out).code(), MsCode::kOutOfRange);
    EXPECT_EQ(EncodeMasterHeader(MasterHeader{0, 40000, 0}, &out).code(), MsCode::kOutOfRange);
    EXPECT_TRUE(out.empty());
}

TEST(MasterFile, CountIsTakenFromTheRecords) {
    // The header's 99 is ignored: bytes 0–1 read 2, the decoded header reports 2, and the header's
    // other fields pass through.
    MasterHeader h = SampleMasterHeader();
    h.record_count = 99;
    const std::vector<MasterRecord> records = {SampleMasterRecord(0), SampleMasterRecord(1)};
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeMaster(h, records, out); });
    ASSERT_EQ(bytes.size(), 3u * 53);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0);
    MasterFile f;
    ASSERT_TRUE(DecodeMaster(bytes, &f).ok());
    EXPECT_EQ(f.records, records);
    EXPECT_EQ(f.header.record_count, 2);
    EXPECT_EQ(f.header.highest_file_number, h.highest_file_number);
}

TEST(MasterFile, EmptyFolderIsJustTheHeader) {
    // With no records the output is just the 53-byte header, and it still decodes.
    const MsBytes bytes = Encoded([](MsBytes* out) { return EncodeMaster(MasterHeader{0, 0, 5}, {}, out); });
    ASSERT_EQ(bytes.size(), 53u);
    MasterFile f;
    ASSERT_TRUE(DecodeMaster(bytes, &f).ok());
    EXPECT_TRUE(f.records.empty());
}

// One corruption: the header offset, the 16-bit value written there, and the refusal expected.
struct CorruptCount {
    const char* what;
    size_t at;
    uint16_t value;
    MsCode code;
};

class MasterCorruptCounts : public ::testing::TestWithParam<CorruptCount> {};

TEST_P(MasterCorruptCounts, AreRefused) {
    const CorruptCount& c = GetParam();
    const std::vector<MasterRecord> records = {SampleMasterRecord(0), SampleMasterRecord(1)};
    MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeMaster(SampleMasterHeader(), records, out); });
    PutLe16(bytes, c.at, c.value);
    MasterFile f;
    EXPECT_EQ(DecodeMaster(bytes, &f).code(), c.code) << c.what;
    EXPECT_TRUE(f.records.empty());
}

// Counts up to 0x7FFF that exceed the two records present are kTooShort. Values with the top bit
// set are negative as signed 16-bit and kMalformed, both for the count at 0 and for the file
// number at 2.
INSTANTIATE_TEST_SUITE_P(Header, MasterCorruptCounts,
                         ::testing::Values(CorruptCount{"one record more than there are", 0, 3, MsCode::kTooShort},
                                           CorruptCount{"a count of 32767", 0, 0x7FFF, MsCode::kTooShort},
                                           CorruptCount{"a negative count", 0, 0x8000, MsCode::kMalformed},
                                           CorruptCount{"count -1", 0, 0xFFFF, MsCode::kMalformed},
                                           CorruptCount{"a negative file number", 2, 0xFFFE, MsCode::kMalformed}));

TEST(MasterFile, FewerCountedRecordsThanPresentReadsOnlyThose) {
    const std::vector<MasterRecord> records = {SampleMasterRecord(0), SampleMasterRecord(1)};
    MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeMaster(SampleMasterHeader(), records, out); });
    // A count of 1 over two records: the second record is ignored like any trailing bytes.
    PutLe16(bytes, 0, 1);
    MasterFile f;
    ASSERT_TRUE(DecodeMaster(bytes, &f).ok());
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0], records[0]);
}

}  // namespace
