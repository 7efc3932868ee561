/*
 * Checks QDXValue, the cell holding one typed value, and the type helpers around it. The type
 * table gives each type id a fixed size, a terminator size, whether it is variable and whether it
 * is valid. Enumerated types travel as int16 codes. The cell keeps a packed 13-byte layout.
 * Factories set the type, the size and the data, and long data lives outside the cell, so copies
 * own separate blocks and a moved-from cell becomes null. FromData accepts raw bytes only when
 * their size suits the type, and equality compares both the type and the bytes.
 */
#include "qdx/wire/packet_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(PacketValues, SizeTableMatchesTheWireSizes) {
    // fixed is the size of a fixed-width value, terminator is the size of the end mark of a
    // variable one, and variable and valid are what the two predicates must report. Type 0,
    // QDX_TYPE_UNUSED and the ids outside the table are invalid, although UNUSED still reports a
    // one-byte terminator and counts as variable.
    struct Row {
        uint8_t type;
        int fixed;
        int terminator;
        bool variable;
        bool valid;
    };
    const Row rows[] = {
        {0, 0, 0, false, false},
        {QDX_TYPE_NULL, 0, 0, false, true},
        {QDX_TYPE_BOOLEAN, 1, 0, false, true},
        {QDX_TYPE_INT8, 1, 0, false, true},
        {QDX_TYPE_INT16, 2, 0, false, true},
        {QDX_TYPE_INT32, 4, 0, false, true},
        {QDX_TYPE_INT64, 8, 0, false, true},
        {QDX_TYPE_DOUBLE, 8, 0, false, true},
        {QDX_TYPE_UNUSED, 0, 1, true, false},
        {QDX_TYPE_TIME32, 4, 0, false, true},
        {QDX_TYPE_TIME64, 8, 0, false, true},
        {QDX_TYPE_STRING, 0, 1, true, true},
        {QDX_TYPE_WIDESTRING, 0, 2, true, true},
        {QDX_TYPE_BLOB, 0, 0, true, true},
        {QDX_TYPE_FIXED64, 8, 0, false, true},
        {QDX_TYPE_PICTURE, 0, 0, true, true},
        {QDX_TYPE_PACKED, 4, 0, false, true},
        {17, 0, 0, false, false},
        {0x8B, 0, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type));
        EXPECT_EQ(qdx_type_size_of(row.type).fixed, row.fixed);
        EXPECT_EQ(qdx_type_size_of(row.type).terminator, row.terminator);
        EXPECT_EQ(qdx_type_is_variable(row.type), row.variable);
        EXPECT_EQ(qdx_type_is_valid(row.type), row.valid);
    }
}

TEST(PacketValues, EnumeratedTypesTravelAsInt16Codes) {
    // Whatever the underlying value type, an enumerated field goes on the wire as an int16 code.
    EXPECT_EQ(qdx_wire_type(QDX_TYPE_ENUMERATED | QDX_TYPE_STRING), QDX_TYPE_INT16);
    EXPECT_EQ(qdx_wire_type(QDX_TYPE_ENUMERATED | QDX_TYPE_INT32), QDX_TYPE_INT16);
    EXPECT_EQ(qdx_wire_type(QDX_TYPE_DOUBLE), QDX_TYPE_DOUBLE);
}

TEST(PacketValues, CellsKeepTheirPackedLayout) {
    // Thirteen bytes per cell, and a stride of 39 between cells 0 and 3 (3 × 13), so a vector of
    // cells has no padding between them.
    EXPECT_EQ(sizeof(QDXValue), 13u);
    std::vector<QDXValue> cells(4);
    EXPECT_EQ(reinterpret_cast<const char*>(&cells[3]) - reinterpret_cast<const char*>(&cells[0]),
              39);
}

TEST(PacketValues, FactoriesHoldTypeSizeAndData) {
    struct Row {
        const char* name;
        QDXValue value;
        uint8_t type;
        int32_t size;
        int64_t number;
    };
    // Size counts the terminator: "" is 1, "1234567" is 8 and "12345678" is 9. A wide string
    // counts two bytes per character plus two for its end, so u"abc" is 8 and u"abcd" is 10.
    // AsInt64 gives 0 for text and pictures. A packed value widens as unsigned, so 0xF0000000
    // stays positive.
    const Row rows[] = {
        {"null", QDXValue::Null(), QDX_TYPE_NULL, 0, 0},
        {"default", QDXValue(), QDX_TYPE_NULL, 0, 0},
        {"true", QDXValue::Boolean(true), QDX_TYPE_BOOLEAN, 1, 1},
        {"false", QDXValue::Boolean(false), QDX_TYPE_BOOLEAN, 1, 0},
        {"int8", QDXValue::Int8(-128), QDX_TYPE_INT8, 1, -128},
        {"int16", QDXValue::Int16(-32768), QDX_TYPE_INT16, 2, -32768},
        {"int32", QDXValue::Int32(-2147483647 - 1), QDX_TYPE_INT32, 4, -2147483647LL - 1},
        {"int64", QDXValue::Int64(INT64_MIN), QDX_TYPE_INT64, 8, INT64_MIN},
        {"time32", QDXValue::Time32(3661), QDX_TYPE_TIME32, 4, 3661},
        {"time64", QDXValue::Time64(-1), QDX_TYPE_TIME64, 8, -1},
        {"fixed64", QDXValue::Fixed64(15000), QDX_TYPE_FIXED64, 8, 15000},
        {"packed", QDXValue::Packed(0xF0000000u), QDX_TYPE_PACKED, 4, 0xF0000000LL},
        {"picture", QDXValue::Picture(), QDX_TYPE_PICTURE, 0, 0},
        {"empty string", QDXValue::String(""), QDX_TYPE_STRING, 1, 0},
        {"short string", QDXValue::String("1234567"), QDX_TYPE_STRING, 8, 0},
        {"long string", QDXValue::String("12345678"), QDX_TYPE_STRING, 9, 0},
        {"wide", QDXValue::WideString(u"abc"), QDX_TYPE_WIDESTRING, 8, 0},
        {"long wide", QDXValue::WideString(u"abcd"), QDX_TYPE_WIDESTRING, 10, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.value.Valid());
        EXPECT_EQ(row.value.Type(), row.type);
        EXPECT_EQ(row.value.Size(), row.size);
        EXPECT_EQ(row.value.AsInt64(), row.number);
    }
    EXPECT_EQ(QDXValue::Double(-2.5).AsDouble(), -2.5);
    EXPECT_EQ(QDXValue::String("12345678").Text(), "12345678");
    EXPECT_EQ(QDXValue::WideString(u"abcd").Wide(), u"abcd");
}

TEST(PacketValues, LongDataLivesOnTheHeapAndCopiesAreIndependent) {
    const std::string text(1000, 'x');
    QDXValue original = QDXValue::String(text);
    // The copy gets its own block (a different Data pointer) with equal contents.
    QDXValue copy = original;
    EXPECT_NE(copy.Data(), original.Data());
    EXPECT_TRUE(copy == original);
    // Reassigning the original frees its old block, so the copy only survives if it never shared
    // that block.
    original = QDXValue::Int32(5);  // frees the old block; the copy must not care
    EXPECT_EQ(copy.Text(), text);

    // A move takes the data and leaves the source a null cell of size 0.
    QDXValue moved = std::move(copy);
    EXPECT_EQ(moved.Text(), text);
    EXPECT_EQ(copy.Type(), QDX_TYPE_NULL);  // NOLINT: a moved-from cell is null
    EXPECT_EQ(copy.Size(), 0);

    std::vector<QDXValue> cells;
    // As the vector grows it relocates the cells, and each heap string must keep its own length of
    // 20 + i through every move.
    for (int i = 0; i < 100; ++i)
        cells.push_back(QDXValue::String(std::string(size_t(20 + i), char('a' + i % 26))));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(cells[i].Text().size(), size_t(20 + i));
}

TEST(PacketValues, BlobKeepsEveryByte) {
    // The zeros inside the blob must not end it: all 11 bytes must survive.
    const std::vector<uint8_t> bytes = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    const QDXValue blob = QDXValue::Blob(bytes);
    EXPECT_EQ(blob.Size(), 11);
    EXPECT_EQ(std::vector<uint8_t>(blob.Bytes().begin(), blob.Bytes().end()), bytes);
    // An empty blob is still valid.
    EXPECT_TRUE(QDXValue::Blob({}).Valid());
}

TEST(PacketValues, FromDataRefusesSizesThatDoNotSuitTheType) {
    const int32_t four = 4;
    const char unterminated[] = {'a', 'b'};
    const char16_t wide[] = {u'a', 0};
    struct Row {
        const char* name;
        uint8_t type;
        const void* data;
        int32_t size;
        bool valid;
    };
    // An int32 needs exactly 4 bytes. A string needs a terminating NUL, so two bare characters or
    // no data at all are refused. A wide string needs an even size. A negative size, null data
    // with a non-zero size, and a picture carrying data are all invalid.
    const Row rows[] = {
        {"int32 of 4", QDX_TYPE_INT32, &four, 4, true},
        {"int32 of 2", QDX_TYPE_INT32, &four, 2, false},
        {"type 8", QDX_TYPE_UNUSED, nullptr, 0, false},
        {"type 0", 0, nullptr, 0, false},
        {"type 17", 17, &four, 4, false},
        {"string without NUL", QDX_TYPE_STRING, unterminated, 2, false},
        {"string of nothing", QDX_TYPE_STRING, nullptr, 0, false},
        {"wide of odd size", QDX_TYPE_WIDESTRING, wide, 3, false},
        {"wide", QDX_TYPE_WIDESTRING, wide, 4, true},
        {"negative size", QDX_TYPE_BLOB, &four, -1, false},
        {"null data with size", QDX_TYPE_BLOB, nullptr, 3, false},
        {"picture with data", QDX_TYPE_PICTURE, &four, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QDXValue::FromData(row.type, row.data, row.size).Valid(), row.valid);
    }
    // An invalid cell stays invalid when copied.
    const QDXValue invalid = QDXValue::FromData(QDX_TYPE_UNUSED, nullptr, 0);
    const QDXValue copy = invalid;
    EXPECT_FALSE(copy.Valid());
}

TEST(PacketValues, EqualityComparesTypeAndBytes) {
    EXPECT_TRUE(QDXValue::Int32(7) == QDXValue::Int32(7));
    // The bytes are the same here, but the types differ, so the values are not equal.
    EXPECT_FALSE(QDXValue::Int32(7) == QDXValue::Time32(7));
    EXPECT_FALSE(QDXValue::Int32(7) == QDXValue::Int32(8));
    EXPECT_FALSE(QDXValue::String("abc") == QDXValue::String("abd"));
}

TEST(PacketValues, VersionTextPutsTheFirstComponentFirst) {
    // The components appear in order, in decimal, joined by dots; 255 shows in full.
    EXPECT_EQ(qdx_version_text({3, 2, 1}), "3.2.1");
    EXPECT_EQ(qdx_version_text({255, 0, 10}), "255.0.10");
}

}  // namespace
