// The news file's codec: texts cut to their fields as UTF-8, the header and records both
// ways, memo blocks, and what the decoders say about bytes that cannot be a news table.

#include <gtest/gtest.h>

#include "news/dbf/dbf_codec.h"

namespace {

using namespace newsdbf;

struct FitCase {
    const char* name;
    std::string text;
    size_t width;
    std::string expected;
};

class FitTextTest : public ::testing::TestWithParam<FitCase> {};

// FitText is expected to count the width in bytes and never split a multi-byte character. NUL and
// 0x1A become blanks. Each invalid sequence becomes the three-byte replacement character, and that
// replacement also counts against the width.
TEST_P(FitTextTest, KeepsWholeCharactersWithinTheWidth) {
    EXPECT_EQ(FitText(GetParam().text, GetParam().width), GetParam().expected);
}

// For four_byte_dropped, "a" plus a four-byte character needs 5 bytes, which exceeds 4, so only
// "a" is kept. For overlong_replaced, each of the two bytes is replaced, giving 6 bytes within 10.
// For replacement_too_wide, the 3-byte replacement cannot fit in 2, so nothing is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitTextTest,
    ::testing::Values(FitCase{"fits", "Oil up", 10, "Oil up"}, FitCase{"cut", "abcdef", 3, "abc"},
                      // Cyrillic letters are two bytes: five bytes hold two of them.
                      FitCase{"two_byte_cut", "\xD0\x9D\xD0\xB5\xD1\x84", 5, "\xD0\x9D\xD0\xB5"},
                      FitCase{"four_byte_dropped", "a\xF0\x9F\x93\x88", 4, "a"},
                      FitCase{"nul_blank", std::string("a\0b", 3), 10, "a b"},
                      FitCase{"memo_end_blank", "a\x1A" "b", 10, "a b"},
                      FitCase{"invalid_replaced", "a\xFF" "b", 10, "a\xEF\xBF\xBD" "b"},
                      FitCase{"overlong_replaced", "\xC0\x80", 10, "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      FitCase{"surrogate_replaced", "\xED\xA0\x80", 3, "\xEF\xBF\xBD"},
                      FitCase{"replacement_too_wide", "\xFF", 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The head mixes ASCII with two-byte letters, so the round trip must keep UTF-8 intact. The
// deleted flag is left at its default, and the decoder must report it false.
NewsRecord SampleRecord() {
    NewsRecord r;
    r.id = 4711;
    r.date = "14.12.2026 09:30:00";
    r.mainkey = "OIL";
    r.head = "Brent \xD0\xBD\xD0\xB5\xD1\x84\xD1\x82\xD1\x8C up";
    r.body_block = 12;
    r.body_len = 2048;
    return r;
}

// Byte 0 is the record's flag, a blank for a live record. The id fills bytes 1 to 10,
// right-aligned. The memo block number is right-aligned in the BODY field, which runs from kBody
// up to kBodyLen.
TEST(DbfCodecTest, RecordRoundTrips) {
    NewsRecordBytes bytes{};
    ASSERT_TRUE(EncodeNewsRecord(SampleRecord(), &bytes).ok());
    EXPECT_EQ(bytes[0], ' ');
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 11), "      4711");
    EXPECT_EQ(std::string(bytes.begin() + layout::news::kBody, bytes.begin() + layout::news::kBodyLen), "        12");
    NewsRecord back;
    ASSERT_TRUE(DecodeNewsRecord(bytes, &back).ok());
    const NewsRecord sent = SampleRecord();
    EXPECT_EQ(back.id, sent.id);
    EXPECT_EQ(back.date, sent.date);
    EXPECT_EQ(back.mainkey, sent.mainkey);
    EXPECT_EQ(back.head, sent.head);
    EXPECT_EQ(back.body_block, sent.body_block);
    EXPECT_EQ(back.body_len, sent.body_len);
    EXPECT_FALSE(back.deleted);
}

// Numeric fields are ten characters wide. 12345678901 has eleven digits and is refused with
// kOutOfRange. -999999999 needs exactly ten characters including its sign, so it is accepted.
TEST(DbfCodecTest, NumbersBeyondTenDigitsAreRefused) {
    NewsRecord r = SampleRecord();
    r.id = 12345678901;
    NewsRecordBytes bytes{};
    EXPECT_EQ(EncodeNewsRecord(r, &bytes).code(), metastock::MsCode::kOutOfRange);
    r.id = -999999999;
    EXPECT_TRUE(EncodeNewsRecord(r, &bytes).ok());
}

// Each damaged copy starts from a good encoding, so only one byte differs: an unknown flag, or a
// letter inside the numeric BODY field. Both are reported as kMalformed.
TEST(DbfCodecTest, RecordWithAnUnknownFlagOrNumberIsMalformed) {
    NewsRecordBytes bytes{};
    ASSERT_TRUE(EncodeNewsRecord(SampleRecord(), &bytes).ok());
    NewsRecord back;
    NewsRecordBytes bad = bytes;
    bad[0] = 'X';
    EXPECT_EQ(DecodeNewsRecord(bad, &back).code(), metastock::MsCode::kMalformed);
    bad = bytes;
    bad[layout::news::kBody + 3] = 'z';
    EXPECT_EQ(DecodeNewsRecord(bad, &back).code(), metastock::MsCode::kMalformed);
}

// The header encodes 3 records and a change date. Its size must equal kHeaderSize, and it must
// decode to seven fields, with the fifth being the memo field BODY of type 'M'.
TEST(DbfCodecTest, HeaderRoundTripsAndIsTheNewsLayout) {
    const DbfBytes bytes = EncodeNewsHeader(3, {2026, 12, 14});
    ASSERT_EQ(bytes.size(), layout::news::kHeaderSize);
    DbfHeader header;
    ASSERT_TRUE(DecodeHeader(bytes, &header).ok());
    EXPECT_EQ(header.version, 0x83);
    EXPECT_EQ(header.record_count, 3u);
    EXPECT_EQ(header.changed.year, 2026);
    EXPECT_EQ(header.changed.day, 14);
    ASSERT_EQ(header.fields.size(), 7u);
    EXPECT_EQ(header.fields[4].name, "BODY");
    EXPECT_EQ(header.fields[4].type, 'M');
    EXPECT_TRUE(CheckNewsLayout(header).ok());
}

// Each case either overwrites one header byte or truncates the header, and names the status code
// the decoder or layout check must return.
struct HeaderDamage {
    const char* name;
    size_t offset;  // byte changed, or the length kept when cut is set
    uint8_t value;
    bool cut;
    metastock::MsCode expected;
};

class HeaderDamageTest : public ::testing::TestWithParam<HeaderDamage> {};

// The layout is checked only when DecodeHeader succeeds, so the expected code comes from whichever
// step fails first.
TEST_P(HeaderDamageTest, IsReported) {
    const HeaderDamage& d = GetParam();
    DbfBytes bytes = EncodeNewsHeader(0, {2026, 1, 1});
    if (d.cut)
        bytes.resize(d.offset);
    else
        bytes[d.offset] = d.value;
    DbfHeader header;
    DbfStatus status = DecodeHeader(bytes, &header);
    if (status.ok())
        status = CheckNewsLayout(header);
    EXPECT_EQ(status.code(), d.expected) << status.ToString();
}

// A 32-byte header is followed by one 32-byte descriptor per field. So 32+4*32+11 is byte 11 of
// the fifth descriptor (BODY's type), and 32+1 is the second character of the first field's name.
// Truncating at 20 or at 100 must give kTooShort, not kMalformed.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderDamageTest,
    ::testing::Values(HeaderDamage{"version", 0, 0x30, false, metastock::MsCode::kMalformed},
                      HeaderDamage{"cut_in_header", 20, 0, true, metastock::MsCode::kTooShort},
                      HeaderDamage{"cut_in_fields", 100, 0, true, metastock::MsCode::kTooShort},
                      // HEAD's width: 250 becomes 200.
                      HeaderDamage{"field_width", 32 + 3 * 32 + 16, 200, false, metastock::MsCode::kMalformed},
                      HeaderDamage{"field_type", 32 + 4 * 32 + 11, 'C', false, metastock::MsCode::kMalformed},
                      HeaderDamage{"field_name", 32 + 1, 'X', false, metastock::MsCode::kMalformed},
                      HeaderDamage{"no_header_end", 256, ' ', false, metastock::MsCode::kMalformed},
                      HeaderDamage{"header_size", 9, 0, false, metastock::MsCode::kMalformed}),
    [](const auto& info) { return std::string(info.param.name); });

// 510 bytes plus the two 0x1A end marks fill exactly one 512-byte block. One more byte pushes the
// marks into a second block, giving 1024 bytes. A 200-byte slice holds no marks, so DecodeMemo
// reports kTooShort.
TEST(DbfCodecTest, MemoTakesWholeBlocksAndEndsWithItsMarks) {
    const std::string body(510, 'x');
    const DbfBytes one = EncodeMemo(body);
    EXPECT_EQ(one.size(), 512u);
    EXPECT_EQ(one[510], 0x1A);
    EXPECT_EQ(one[511], 0x1A);
    EXPECT_EQ(EncodeMemo(body + "y").size(), 1024u);
    EXPECT_EQ(MemoBlockCount(body + "y"), 2u);
    std::string back;
    ASSERT_TRUE(DecodeMemo(one, &back).ok());
    EXPECT_EQ(back, body);
    EXPECT_EQ(DecodeMemo(std::span(one).first(200), &back).code(), metastock::MsCode::kTooShort);
}

// The pointer is a ten-character field. Block 0 means the record has no memo and is written as all
// blanks.
TEST(DbfCodecTest, MemoPointerIsRightAlignedOrBlank) {
    const auto blank = EncodeMemoPointer(0);
    EXPECT_EQ(std::string(blank.begin(), blank.end()), "          ");
    const auto set = EncodeMemoPointer(305);
    EXPECT_EQ(std::string(set.begin(), set.end()), "       305");
}

}  // namespace
