/*
 * Checks the qdx_reader field functions against table-driven cases. Each case holds one value
 * encoded little-endian and big-endian, plus a function that reads it and renders the result as
 * text, so values of any type compare as strings. The parameterized tests read both encodings and
 * require equal text and full consumption. They then feed every shorter prefix of the
 * little-endian bytes and expect the read to fail with position still 0. Separate tests pin exact
 * decoded values by index into kCases, and cover malformed strings, blobs and wide strings,
 * sequential reads with skipping, and empty input.
 */
#include "qdx/wire/packet_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One field encoded both ways. The two byte vectors must decode to the same text, and each must be
// exactly the bytes one read consumes.
struct ReadCase {
    const char* name;
    Bytes little;
    Bytes big;
    // Reads one field and says what it read as text, or "fail".
    std::function<std::string(qdx_reader&)> read;
};

template <typename T, typename F>
std::function<std::string(qdx_reader&)> Number(F f) {
    // The zero-initialised value is printed with std::to_string, so a double renders with six
    // decimals, which the -2.5 check in KnownValues matches by calling std::to_string too.
    return [f](qdx_reader& r) {
        T v{};
        return f(r, v) ? std::to_string(v) : std::string("fail");
    };
}

std::string ReadText(qdx_reader& r) {
    std::string s;
    // The brackets tell an empty string, "[]", apart from a failed read.
    return qdx_read_string(r, s) ? "[" + s + "]" : "fail";
}

std::string ReadBlob(qdx_reader& r) {
    std::vector<uint8_t> b;
    // An empty blob renders as "", which is still distinct from "fail".
    if (!qdx_read_blob(r, b)) return "fail";
    std::string s;
    for (uint8_t x : b) s += std::to_string(x) + ",";
    return s;
}

std::string ReadWide(qdx_reader& r) {
    std::u16string w;
    if (!qdx_read_wide_string(r, w)) return "fail";
    std::string s;
    for (char16_t c : w) s += std::to_string(int(c)) + ",";
    return s;
}

// KnownValues picks rows by index, so inserting a row shifts those checks. Strings are single
// bytes ending in a zero, blobs lead with a 2-byte length in stream order, and wide strings use
// 2-byte units ending in a zero unit.
const ReadCase kCases[] = {
    {"byte", {0xA5}, {0xA5}, Number<uint8_t>(qdx_read_byte)},
    {"int8", {0xFE}, {0xFE}, Number<int8_t>(qdx_read_int8)},
    {"int16", {0x34, 0x12}, {0x12, 0x34}, Number<int16_t>(qdx_read_int16)},
    {"negative int16", {0xFE, 0xFF}, {0xFF, 0xFE}, Number<int16_t>(qdx_read_int16)},
    {"uint16", {0xFE, 0xFF}, {0xFF, 0xFE}, Number<uint16_t>(qdx_read_uint16)},
    {"int32", {0x04, 0x03, 0x02, 0x01}, {0x01, 0x02, 0x03, 0x04}, Number<int32_t>(qdx_read_int32)},
    {"negative int32", {0x00, 0xFE, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFE, 0x00},
     Number<int32_t>(qdx_read_int32)},
    {"int64", {8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8}, Number<int64_t>(qdx_read_int64)},
    {"negative int64", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, Number<int64_t>(qdx_read_int64)},
    {"double", {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, {0xC0, 0x04, 0, 0, 0, 0, 0, 0},
     Number<double>(qdx_read_double)},
    {"string", {'A', 'B', 0}, {'A', 'B', 0}, ReadText},
    {"empty string", {0}, {0}, ReadText},
    {"blob", {3, 0, 1, 2, 0xFE}, {0, 3, 1, 2, 0xFE}, ReadBlob},
    {"empty blob", {0, 0}, {0, 0}, ReadBlob},
    {"wide string", {0x41, 0, 0xAC, 0x20, 0, 0}, {0, 0x41, 0x20, 0xAC, 0, 0}, ReadWide},
};

class ReaderField : public ::testing::TestWithParam<ReadCase> {};

std::string Expected(const ReadCase& c) {
    qdx_reader r = qdx_reader_over(c.little, QDX_LITTLE_ENDIAN);
    return c.read(r);
}

TEST_P(ReaderField, BothOrdersReadTheSameValueAndUseEveryByte) {
    const ReadCase& c = GetParam();
    qdx_reader little = qdx_reader_over(c.little, QDX_LITTLE_ENDIAN);
    qdx_reader big = qdx_reader_over(c.big, QDX_BIG_ENDIAN);
    const std::string from_little = c.read(little);
    EXPECT_NE(from_little, "fail");
    EXPECT_EQ(c.read(big), from_little);
    // Both at-end checks prove that each read consumes every byte it was given and no more.
    EXPECT_TRUE(qdx_reader_at_end(little));
    EXPECT_TRUE(qdx_reader_at_end(big));
}

TEST_P(ReaderField, EveryShorterInputFailsWithoutMoving) {
    const ReadCase& c = GetParam();
    for (size_t n = 0; n < c.little.size(); ++n) {
        // A heap copy of exactly n bytes: reading one more is caught by the sanitizer.
        std::vector<uint8_t> cut(c.little.begin(), c.little.begin() + long(n));
        cut.shrink_to_fit();
        qdx_reader r = qdx_reader_over(cut, QDX_LITTLE_ENDIAN);
        EXPECT_EQ(c.read(r), "fail") << n << " bytes";
        // A failed read leaves position at 0, so a partial field never advances the reader.
        EXPECT_EQ(r.position, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, ReaderField, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

TEST(Reader, KnownValues) {
    // Traced from the rows: 0x34,0x12 little-endian is 0x1234 = 4660, and 0xFE,0xFF gives 0xFFFE,
    // which is -2 as an int16.
    EXPECT_EQ(Expected(kCases[2]), "4660");
    EXPECT_EQ(Expected(kCases[3]), "-2");
    EXPECT_EQ(Expected(kCases[5]), "16909060");
    EXPECT_EQ(Expected(kCases[7]), "72623859790382856");
    EXPECT_EQ(Expected(kCases[9]), std::to_string(-2.5));
    // The blob has length 3, then bytes 1, 2, 0xFE. The wide string holds units 0x0041 = 65 and
    // 0x20AC = 8364.
    EXPECT_EQ(Expected(kCases[12]), "1,2,254,");
    EXPECT_EQ(Expected(kCases[14]), "65,8364,");
}

TEST(Reader, StringWithoutItsNulFails) {
    const Bytes bytes = {'a', 'b', 'c'};
    qdx_reader r = qdx_reader_over(bytes, QDX_LITTLE_ENDIAN);
    std::string s = "kept";
    EXPECT_FALSE(qdx_read_string(r, s));
    // On failure the output string keeps its old value.
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(r.position, 0u);
}

TEST(Reader, BlobLengthBeyondTheEndOrNegativeFails) {
    // Each row's length, as noted beside it, is either negative or larger than the bytes that
    // follow, and each must fail without moving.
    const Bytes rows[] = {
        {5, 0, 1, 2, 3, 4},      // one byte short
        {0xFF, 0xFF, 1, 2, 3},   // -1
        {0x00, 0x80},            // -32768
        {0xFF, 0x7F, 0, 0, 0},   // 32767
    };
    for (const Bytes& bytes : rows) {
        qdx_reader r = qdx_reader_over(bytes, QDX_LITTLE_ENDIAN);
        std::vector<uint8_t> blob;
        EXPECT_FALSE(qdx_read_blob(r, blob));
        EXPECT_EQ(r.position, 0u);
    }
}

TEST(Reader, WideStringWithAnOddTailFails) {
    // One whole unit, then half a unit, with no zero unit to end the string.
    const Bytes bytes = {0x41, 0, 0x42};
    qdx_reader r = qdx_reader_over(bytes, QDX_LITTLE_ENDIAN);
    std::u16string w;
    EXPECT_FALSE(qdx_read_wide_string(r, w));
    EXPECT_EQ(r.position, 0u);
}

TEST(Reader, ReadsInSequenceAndSkips) {
    // Big-endian layout: byte 1, then int16 0x02,0x01 = 0x0201, then "x" and its zero, leaving the
    // single byte 9.
    const Bytes bytes = {1, 0x02, 0x01, 'x', 0, 9};
    qdx_reader r = qdx_reader_over(bytes, QDX_BIG_ENDIAN);
    uint8_t b;
    int16_t s;
    std::string text;
    ASSERT_TRUE(qdx_read_byte(r, b));
    ASSERT_TRUE(qdx_read_int16(r, s));
    ASSERT_TRUE(qdx_read_string(r, text));
    EXPECT_EQ(b, 1);
    EXPECT_EQ(s, 0x0201);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(qdx_reader_remaining(r), 1u);
    EXPECT_EQ(qdx_reader_rest(r).size(), 1u);
    // Skipping more than remains fails. After that, skipping exactly 1 reaches the end.
    EXPECT_FALSE(qdx_read_skip(r, 2));
    EXPECT_TRUE(qdx_read_skip(r, 1));
    EXPECT_TRUE(qdx_reader_at_end(r));
    EXPECT_TRUE(qdx_reader_rest(r).empty());
}

TEST(Reader, EmptyInputReadsNothing) {
    qdx_reader r = qdx_reader_over({}, QDX_LITTLE_ENDIAN);
    uint8_t b;
    std::string s;
    std::vector<uint8_t> blob;
    std::u16string w;
    EXPECT_FALSE(qdx_read_byte(r, b));
    EXPECT_FALSE(qdx_read_string(r, s));
    EXPECT_FALSE(qdx_read_blob(r, blob));
    EXPECT_FALSE(qdx_read_wide_string(r, w));
    EXPECT_TRUE(qdx_reader_at_end(r));
}

}  // namespace
