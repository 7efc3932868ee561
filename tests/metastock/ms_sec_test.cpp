/*
 * Checks the security file codec against fixed byte layouts and through round trips. Golden tests
 * build the expected 178-byte header or record with Sparse, so every offset is a literal number,
 * and compare hex dumps so a mismatch shows its offset. Other tests patch one field of encoded
 * bytes with PutLe16 or PutLe32 to check which copy of a doubled field the decoder reads. The rest
 * check that whole-file encoding recomputes the counts, and that corrupt or unrepresentable values
 * are refused with a given MsCode and leave no output.
 */
#include "metastock/ms_sec.h"

#include <gtest/gtest.h>

#include "ms_samples.h"
#include "ms_test_util.h"

namespace {

using namespace metastock;
using namespace mstest;

// 41 characters of text plus a terminating zero byte, which fill offsets 30 to 71 of the header in
// the golden test.
MsBytes Copyright() {
    MsBytes c = Text("Copyright (C) 1992,98 Equis International");
    c.push_back(0);
    return c;
}

TEST(SecurityHeader, GoldenBytes) {
    SecurityHeader h;
    h.version = 800;
    h.serial = 0x0BADF00D;
    h.entry_count = 5;
    h.active_count = 4;
    h.highest_file_number = 12;
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeSecurityHeader(h, out); });
    // Version 800 is 0x0320, so it appears as 20 03 at both 4 and 75. Offsets 10 and 22 both hold
    // the entry count 5, and 14 holds the active count 4. Offset 26 holds 13, one above
    // highest_file_number 12.
    const MsBytes expected = Sparse(178, {{0, Hex("5D FE 15 4D")},
                                          {4, Hex("20 03")},
                                          {6, Hex("0D F0 AD 0B")},
                                          {10, Hex("05 00 00 00")},
                                          {14, Hex("04 00 00 00")},
                                          {18, Hex("01 00 00 00")},
                                          {22, Hex("05 00 00 00")},
                                          {26, Hex("0D 00 00 00")},
                                          {30, Copyright()},
                                          {75, Hex("20 03")}});
    EXPECT_EQ(Dump(bytes), Dump(expected));
}

TEST(SecurityRecord, GoldenBytes) {
    SecurityRecord s;
    s.record_number = 3;
    s.symbol = "ABCDEFGHIJKLMNOP";  // 16: cut to 14
    s.name = std::string(50, 'n');  // cut to 45
    s.period_char = 'I';
    s.interval = 15;
    s.file_number = 12;
    s.auxiliary = 128;
    s.field_mask = 0xBF;
    s.first_date = 20050304;
    s.first_time = 930000;
    s.last_date = 20050305;
    s.last_time = 1715000;
    s.trading_day_start = 800000;
    s.trading_day_end = 2400000;
    s.deleted = true;
    s.previous_record = 2;
    s.next_record = 4;
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeSecurityRecord(s, out); });
    // The record number 3 follows the first byte as two little-endian bytes. 'I' (0x49) at 66 is
    // followed by interval 15 and file number 12 as 16-bit values, and auxiliary 128 and mask 0xBF
    // take 73 and 74. The first date is written at 108 and 112, and the last date, one more,
    // differs only in its low byte, 80 becoming 81.
    const MsBytes expected = Sparse(178, {{0, Hex("01 03 00")},
                                          {5, Text("ABCDEFGHIJKLMN")},
                                          {20, Text(std::string(45, 'n'))},
                                          {66, Hex("49 0F 00 0C 00")},
                                          {73, Hex("80 BF")},
                                          {108, Hex("80 F1 31 01")},  // 20050304
                                          {112, Hex("80 F1 31 01")},
                                          {116, Hex("D0 30 0E 00")},  // 930000
                                          {120, Hex("81 F1 31 01")},
                                          {124, Hex("38 2B 1A 00")},  // 1715000
                                          {128, Hex("00 35 0C 00")},  // 800000
                                          {132, Hex("00 9F 24 00")},  // 2400000
                                          {146, Hex("01")},
                                          {162, Hex("02 00 00 00 04 00 00 00")}});
    EXPECT_EQ(Dump(bytes), Dump(expected));
}

// The first date is written twice and read from 112.
TEST(SecurityRecord, FirstDateIsReadFromTheSecondCopy) {
    MsBytes bytes = Encoded([](MsBytes* out) { return EncodeSecurityRecord(SampleSecurityRecord(), out); });
    // Spoiling the copy at 108 leaves the decoded first date unchanged, which holds only if the
    // decoder reads 112.
    PutLe32(bytes, 108, 19000101);
    SecurityRecord s;
    ASSERT_TRUE(DecodeSecurityRecord(bytes, &s).ok());
    EXPECT_EQ(s.first_date, SampleSecurityRecord().first_date);
}

// Of the two copies of the version, the one at 4 counts.
TEST(SecurityHeader, VersionIsReadAtOffsetFour) {
    MsBytes bytes = Encoded([](MsBytes* out) { return EncodeSecurityHeader(SampleSecurityHeader(), out); });
    // The second version copy at 75 is changed to 651, yet the decoded version stays 800. The
    // highest file number, written as 13 at 26, still decodes as 12.
    PutLe16(bytes, 75, 651);
    SecurityHeader h;
    ASSERT_TRUE(DecodeSecurityHeader(bytes, &h).ok());
    EXPECT_EQ(h.version, 800);
    EXPECT_EQ(h.highest_file_number, 12);
}

TEST(SecurityFile, CountsComeFromTheRecordsAndRecordsLieAt178TimesTheirNumber) {
    SecurityHeader h = SampleSecurityHeader();
    // Both counts start out wrong. The encoder writes 4, the number of records, and 3, the records
    // not deleted.
    h.entry_count = 0;
    h.active_count = 99;  // corrected on writing
    std::vector<SecurityRecord> records;
    for (int i = 0; i < 4; ++i)
        records.push_back(SampleSecurityRecord(i));  // record 2 (i = 1) deleted
    const MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeSecurityFile(h, records, out); });
    // Five slots of 178 bytes: the header takes slot 0 and record n starts at 178 * n, so records
    // 1 to 4 need 890 bytes.
    ASSERT_EQ(bytes.size(), 5u * 178);
    EXPECT_EQ(MsBytes(bytes.begin() + 10, bytes.begin() + 18), Hex("04 00 00 00 03 00 00 00"));
    EXPECT_EQ(MsBytes(bytes.begin() + 22, bytes.begin() + 26), Hex("04 00 00 00"));
    for (const SecurityRecord& s : records) {
        const MsBytes one = Encoded([&](MsBytes* out) { return EncodeSecurityRecord(s, out); });
        const int64_t at = SecurityRecordOffset(s.record_number);
        ASSERT_EQ(MsBytes(bytes.begin() + at, bytes.begin() + at + 178), one) << s.record_number;
    }
    SecurityFile f;
    ASSERT_TRUE(DecodeSecurityFile(bytes, &f).ok());
    EXPECT_EQ(f.records, records);
    EXPECT_EQ(f.header.entry_count, 4);
    EXPECT_EQ(f.header.active_count, 3);
}

// A 32-bit little-endian value written at an offset, and the status code the decoder must return
// for it.
struct Corrupt {
    const char* what;
    size_t at;
    uint32_t value;
    MsCode code;
};

class SecurityCorrupt : public ::testing::TestWithParam<Corrupt> {};

TEST_P(SecurityCorrupt, IsRefused) {
    const Corrupt& c = GetParam();
    const std::vector<SecurityRecord> records = {SampleSecurityRecord(0), SampleSecurityRecord(1),
                                                 SampleSecurityRecord(2)};
    MsBytes bytes = Encoded([&](MsBytes* out) { return EncodeSecurityFile(SampleSecurityHeader(), records, out); });
    // The file is valid before this patch. After it, decoding must fail with c.code and leave
    // f.records empty, not partly filled.
    PutLe32(bytes, c.at, c.value);
    SecurityFile f;
    EXPECT_EQ(DecodeSecurityFile(bytes, &f).code(), c.code) << c.what;
    EXPECT_TRUE(f.records.empty());
}

// With three records, an entry count of 4 or 0x7FFFFFFF needs more bytes than the file has, giving
// kTooShort. 0xFFFFFFFF and 0x80000000 read as negative 32-bit counts and give kMalformed.
INSTANTIATE_TEST_SUITE_P(
    Header, SecurityCorrupt,
    ::testing::Values(Corrupt{"another file's magic", 0, 0x4D1DFE5D, MsCode::kMalformed},
                      Corrupt{"no magic", 0, 0, MsCode::kMalformed},
                      Corrupt{"one entry more than there are", 10, 4, MsCode::kTooShort},
                      Corrupt{"a huge entry count", 10, 0x7FFFFFFF, MsCode::kTooShort},
                      Corrupt{"a negative entry count", 10, 0xFFFFFFFF, MsCode::kMalformed},
                      Corrupt{"more active than entries", 14, 4, MsCode::kMalformed},
                      Corrupt{"a negative active count", 14, 0x80000000, MsCode::kMalformed},
                      Corrupt{"next file number 0", 26, 0, MsCode::kMalformed},
                      Corrupt{"a negative next file number", 26, 0xFFFFFFF0, MsCode::kMalformed}));

TEST(SecurityHeader, RefusesValuesTheFieldsCannotHold) {
    struct Case {
        const char* what;
        void (*change)(SecurityHeader&);
    };
    // Version 70000 does not fit the two bytes it gets at 4 and 75. INT32_MAX is refused because
    // the header stores highest_file_number plus one.
    for (const Case& c : {Case{"version", [](SecurityHeader& h) { h.version = 70000; }},
                          Case{"entries", [](SecurityHeader& h) { h.entry_count = -1; }},
                          Case{"active above entries", [](SecurityHeader& h) { h.active_count = 4; }},
                          Case{"highest file number", [](SecurityHeader& h) { h.highest_file_number = -1; }},
                          Case{"highest + 1 overflows", [](SecurityHeader& h) { h.highest_file_number = INT32_MAX; }}}) {
        SecurityHeader h = SampleSecurityHeader();
        c.change(h);
        MsBytes out;
        EXPECT_EQ(EncodeSecurityHeader(h, &out).code(), MsCode::kOutOfRange) << c.what;
        EXPECT_TRUE(out.empty());
    }
    SecurityRecord s = SampleSecurityRecord();
    // The encoder refuses 40000 for the two bytes the record number gets, though it is below
    // 65536.
    s.record_number = 40000;
    MsBytes out;
    EXPECT_EQ(EncodeSecurityRecord(s, &out).code(), MsCode::kOutOfRange);
}

}  // namespace
