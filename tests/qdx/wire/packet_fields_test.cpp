// The composite fields on their own: written to a packet writer, read back, and the
// faults a reader must report.
#include "qdx/wire/packet_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packet_test_support.h"

namespace {

using namespace packet_test;
using Bytes = std::vector<uint8_t>;

struct BufferDeleter {
    // Lets a unique_ptr destroy the buffer on every return from Written, including a failed write.
    void operator()(qdx_buffer* b) const { qdx_buffer_destroy(b); }
};

// Runs the writer in the given order and returns the bytes it wrote, or nothing.
template <typename F>
bool Written(qdx_byte_order order, F write, Bytes& bytes) {
    std::unique_ptr<qdx_buffer, BufferDeleter> b(qdx_buffer_create(order));
    // On failure, bytes is left as it was, and false tells the caller the writer refused.
    if (!write(b.get())) return false;
    // Copies qdx_buffer_size bytes straight from the buffer's data pointer.
    bytes.assign(b->data, b->data + qdx_buffer_size(b.get()));
    return true;
}

// Each round trip runs once in little-endian order and once in big-endian order.
class FieldsBothOrders : public ::testing::TestWithParam<qdx_byte_order> {};

TEST_P(FieldsBothOrders, StructureRoundTrip) {
    QDXStructure structure;
    // A negative table id checks that the signed 16-bit value survives both byte orders.
    structure.TableId = -300;
    structure.Options = "sort=StaTS";
    structure.Fields = EveryTypeFields();
    Bytes bytes;
    ASSERT_TRUE(Written(GetParam(), [&](qdx_buffer* b) { return qdx_put_structure(b, structure); },
                        bytes));
    qdx_reader r = qdx_reader_over(bytes, GetParam());
    QDXStructure read;
    // "Bars" is the table name the reader puts into its fault messages.
    const QDXStatus status = qdx_read_structure(r, "Bars", read);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(read.TableId, -300);
    EXPECT_EQ(read.Options, "sort=StaTS");
    ExpectSameFields(read.Fields, structure.Fields);
    // The reader must stop exactly at the end, with no byte left unread or read beyond.
    EXPECT_TRUE(qdx_reader_at_end(r));
}

TEST_P(FieldsBothOrders, FullAndPartialRecordRoundTrip) {
    const std::vector<QDXFieldDef> fields = EveryTypeFields();
    const QDXRecord record = EveryTypeRecord(-70000);
    Bytes bytes;
    ASSERT_TRUE(Written(GetParam(), [&](qdx_buffer* b) { return qdx_put_full_record(b, record); },
                        bytes));
    // A full record is the id followed by every value, with no field indexes.
    EXPECT_EQ(bytes.size(), size_t(kEveryTypeRecordSize));
    qdx_reader r = qdx_reader_over(bytes, GetParam());
    QDXRecord read;
    ASSERT_TRUE(qdx_read_full_record(r, fields, "Bars", read).ok());
    EXPECT_EQ(read.Id, -70000);
    ExpectSameValues(read.Values, record.Values);

    // Count 4, then the indexes 15, 9, 0 and 10, in an order that is not sorted.
    const int selection[] = {4, 15, 9, 0, 10};
    ASSERT_TRUE(Written(GetParam(),
                        [&](qdx_buffer* b) { return qdx_put_partial_record(b, record, selection); },
                        bytes));
    // The 4-byte id, then for each pair 1 index byte plus its value: 2 bytes for field 15, 20 for
    // field 9, 1 for field 0 and 7 for field 10.
    EXPECT_EQ(bytes.size(), size_t(4 + (1 + 2) + (1 + 20) + (1 + 1) + (1 + 7)));
    r = qdx_reader_over(bytes, GetParam());
    QDXPartialRecord partial;
    ASSERT_TRUE(qdx_read_partial_record(r, fields, "Bars", partial).ok());
    EXPECT_EQ(partial.Id, -70000);
    ASSERT_EQ(partial.Fields.size(), 4u);
    // Pairs come back in the order they were selected, not in field order.
    const int expected[] = {15, 9, 0, 10};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(partial.Fields[i].Index, expected[i]);
        EXPECT_TRUE(partial.Fields[i].Value == record.Values[size_t(expected[i])]);
    }
}

TEST_P(FieldsBothOrders, KeyDefinitionRoundTrip) {
    QDXKeyDef key;
    key.TableId = 3;
    key.KeyId = -2;
    // The enumeration flag is ORed onto the string type.
    key.Type = QDX_TYPE_ENUMERATED | QDX_TYPE_STRING;
    key.Flags = QDX_FIELD_READONLY;
    key.Name = "Variant";
    key.Caption = "Price variant";
    key.Enumeration = SideEntries();
    key.Value = QDXValue::Int16(7);
    Bytes bytes;
    ASSERT_TRUE(Written(GetParam(), [&](qdx_buffer* b) { return qdx_put_key_def(b, key); }, bytes));
    // The expected total size of this key definition in bytes, the same in both byte orders.
    EXPECT_EQ(bytes.size(), 52u);
    qdx_reader r = qdx_reader_over(bytes, GetParam());
    QDXKeyDef read;
    ASSERT_TRUE(qdx_read_key_def(r, "Bars", read).ok());
    EXPECT_EQ(read.TableId, 3);
    EXPECT_EQ(read.KeyId, -2);
    EXPECT_EQ(read.Type, key.Type);
    EXPECT_EQ(read.Flags, key.Flags);
    EXPECT_EQ(read.Name, key.Name);
    EXPECT_EQ(read.Caption, key.Caption);
    ASSERT_EQ(read.Enumeration.Entries.size(), 3u);
    EXPECT_EQ(read.Enumeration.Entries[2].Code, 7);
    EXPECT_EQ(read.Enumeration.Entries[2].Value.Text(), "Trade");
    EXPECT_TRUE(read.Value == key.Value);
}

INSTANTIATE_TEST_SUITE_P(Orders, FieldsBothOrders,
                         ::testing::Values(QDX_LITTLE_ENDIAN, QDX_BIG_ENDIAN));

TEST(FieldSelection, CountFirstThenIndexes) {
    struct Row {
        std::vector<int> list;
        bool ok;
        std::vector<int> selected;
    };
    // An empty list selects every field, 0 through 2 of the 3. A count of 0 selects none. Entries
    // beyond the count are ignored. A count past the list, an index of 3 or more, a negative
    // index, or a negative count each fail.
    const Row rows[] = {
        {{}, true, {0, 1, 2}},         {{0}, true, {}},       {{2, 2, 0}, true, {2, 0}},
        {{2, 2, 0, 99}, true, {2, 0}},  // entries after the count are not looked at
        {{3, 2, 0}, false, {}},         // the count runs past the list
        {{1, 3}, false, {}},            {{1, -1}, false, {}}, {{-1}, false, {}},
    };
    for (const Row& row : rows) {
        // Starting from {42} shows that a successful selection replaces the contents rather than
        // appending to them.
        std::vector<int> selected = {42};
        EXPECT_EQ(qdx_field_selection(row.list, 3, selected), row.ok);
        if (row.ok) {
            EXPECT_EQ(selected, row.selected);
        }
    }
}

TEST(FieldWriters, RefuseWhatTheReaderWouldGetWrong) {
    QDXRecord with_nul;
    with_nul.Values.push_back(QDXValue::String(std::string("a\0b", 3)));
    QDXRecord with_wide_nul;
    with_wide_nul.Values.push_back(QDXValue::WideString(std::u16string(u"a\0b", 3)));
    QDXRecord big_blob;
    big_blob.Values.push_back(QDXValue::Blob(std::vector<uint8_t>(32768, 1)));
    QDXRecord invalid;
    invalid.Values.push_back(QDXValue::FromData(QDX_TYPE_UNUSED, nullptr, 0));
    QDXRecord wide_index;
    // Index 256 exists among the 300 values, so the only reason for refusal is that an index must
    // fit in one byte.
    wide_index.Values.resize(300);
    // Count 1, then index 256.
    const int index_256[] = {1, 256};

    QDXFieldDef unknown = Field(QDX_TYPE_UNUSED, "x");
    QDXFieldDef code_too_big = Field(QDX_TYPE_ENUMERATED | QDX_TYPE_STRING, "x");
    // The code 40000 does not fit in int16.
    code_too_big.Enumeration.Entries.push_back({40000, QDXValue::String("a")});
    QDXFieldDef wrong_entry_type = Field(QDX_TYPE_ENUMERATED | QDX_TYPE_STRING, "x");
    // An int32 entry in an enumeration of strings.
    wrong_entry_type.Enumeration.Entries.push_back({1, QDXValue::Int32(1)});
    QDXFieldDef name_with_nul = Field(QDX_TYPE_INT32, "x");
    name_with_nul.Name = std::string("a\0b", 3);
    QDXKeyDef key_value_type;
    key_value_type.Type = QDX_TYPE_INT32;
    // A key of type int32 whose value is an int16.
    key_value_type.Value = QDXValue::Int16(1);

    struct Row {
        const char* name;
        std::function<bool(qdx_buffer*)> write;
    };
    const Row rows[] = {
        {"string with a NUL", [&](qdx_buffer* b) { return qdx_put_full_record(b, with_nul); }},
        {"wide string with a NUL",
         [&](qdx_buffer* b) { return qdx_put_full_record(b, with_wide_nul); }},
        {"blob over 32767", [&](qdx_buffer* b) { return qdx_put_full_record(b, big_blob); }},
        {"invalid cell", [&](qdx_buffer* b) { return qdx_put_full_record(b, invalid); }},
        {"invalid typed value",
         [&](qdx_buffer* b) { return qdx_put_typed_value(b, invalid.Values[0]); }},
        {"index above 255",
         [&](qdx_buffer* b) { return qdx_put_partial_record(b, wide_index, index_256); }},
        {"field of type 8", [&](qdx_buffer* b) { return qdx_put_field_def(b, unknown); }},
        {"code outside int16", [&](qdx_buffer* b) { return qdx_put_field_def(b, code_too_big); }},
        {"entry of another type",
         [&](qdx_buffer* b) { return qdx_put_field_def(b, wrong_entry_type); }},
        {"name with a NUL", [&](qdx_buffer* b) { return qdx_put_field_def(b, name_with_nul); }},
        {"key value of another type",
         [&](qdx_buffer* b) { return qdx_put_key_def(b, key_value_type); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes;
        // Each writer must return false; Written then reports the refusal.
        EXPECT_FALSE(Written(QDX_LITTLE_ENDIAN, row.write, bytes));
    }
}

// ---- faults the readers report ----

struct FaultCase {
    const char* name;
    // The bytes of a reader's input, not a whole packet.
    Bytes bytes;  // little-endian
    std::function<QDXStatus(qdx_reader&)> read;
    const char* message;
};

QDXStatus ReadStructure(qdx_reader& r) {
    QDXStructure s;
    return qdx_read_structure(r, "Bars", s);
}

QDXStatus ReadKey(qdx_reader& r) {
    QDXKeyDef k;
    return qdx_read_key_def(r, "Bars", k);
}

std::vector<QDXFieldDef> TwoFields() {
    return {Field(QDX_TYPE_INT32, "Vol"), Field(QDX_TYPE_STRING, "Name")};
}

QDXStatus ReadFull(qdx_reader& r) {
    QDXRecord record;
    return qdx_read_full_record(r, TwoFields(), "Bars", record);
}

QDXStatus ReadPartial(qdx_reader& r) {
    QDXPartialRecord record;
    return qdx_read_partial_record(r, TwoFields(), "Bars", record);
}

// A structure starts with the 2-byte table id, then the options text, then each field's type,
// flags, name and caption. An enumerated type puts a 2-byte entry count right after the type byte.
// In the enumeration cases, 0xE8 0x03 announces 1000 entries with only a few bytes left, and 0xFF
// 0xFF is a count of -1. A key starts with the table id and the key id, so "key without id" holds
// only one of the key id's two bytes. A record starts with its 4-byte id; a partial record follows
// it with index and value pairs.
const FaultCase kFaults[] = {
    {"type 8", {1, 0, 0, QDX_TYPE_UNUSED, 0, 'a', 0, 'b', 0}, ReadStructure,
     "Error: unknown field type: 8. Can't create table Bars"},
    {"type 0", {1, 0, 0, 0, 0, 'a', 0, 'b', 0}, ReadStructure,
     "Error: unknown field type: 0. Can't create table Bars"},
    {"type 17", {1, 0, 0, 17, 0, 'a', 0, 'b', 0}, ReadStructure,
     "Error: unknown field type: 17. Can't create table Bars"},
    {"enumeration of type 8", {1, 0, 0, 0x88, 0, 0, 0, 'a', 0, 'b', 0}, ReadStructure,
     "Error: unknown field type: 136. Can't create table Bars"},
    {"second field unknown", {1, 0, 0, 5, 0, 'a', 0, 0, 99, 0, 'b', 0, 0}, ReadStructure,
     "Error: unknown field type: 99. Can't create table Bars"},
    {"enumeration count beyond the body", {1, 0, 0, 0x8B, 0xE8, 0x03, 1, 0, 'a', 0}, ReadStructure,
     "Error in enumeration. Table Bars"},
    {"negative enumeration count", {1, 0, 0, 0x8B, 0xFF, 0xFF, 0, 0, 0, 0}, ReadStructure,
     "Error in enumeration. Table Bars"},
    {"enumeration text without NUL", {1, 0, 0, 0x8B, 1, 0, 1, 0, 'a', 'b'}, ReadStructure,
     "Error in enumeration. Table Bars"},
    {"name without NUL", {1, 0, 0, 5, 0, 'a', 'b'}, ReadStructure,
     "Error: incomplete field definition. Can't create table Bars"},
    {"options without NUL", {1, 0, 'o', 'p'}, ReadStructure,
     "Error: incomplete table options. Can't create table Bars"},
    {"no table id", {1}, ReadStructure, "Error: incomplete table options. Can't create table Bars"},
    {"key enumeration beyond the body", {1, 0, 2, 0, 0x8B, 9, 0, 1, 0}, ReadKey,
     "Error in key. Table Bars. Key ID 2"},
    {"key name without NUL", {1, 0, 2, 0, 5, 0, 'k'}, ReadKey,
     "Error in key. Table Bars. Key ID 2"},
    {"key of type 8", {1, 0, 2, 0, 8, 0, 'k', 0, 'c', 0}, ReadKey,
     "Error in key. Table Bars. Key ID 2"},
    {"key value short", {1, 0, 2, 0, 5, 0, 'k', 0, 'c', 0, 1, 2, 3}, ReadKey,
     "Error in key data. Table Bars. Key ID 2"},
    {"key without id", {1, 0, 2}, ReadKey, "Error in key. Table Bars"},
    {"record id short", {1, 2, 3}, ReadFull, "Error in data. Table Bars, field _Id_"},
    {"record value short", {1, 0, 0, 0, 5, 0, 0}, ReadFull,
     "Error in data. Table Bars, field Vol caption"},
    {"record text without NUL", {1, 0, 0, 0, 5, 0, 0, 0, 'x'}, ReadFull,
     "Error in data. Table Bars, field Name caption"},
    {"partial unknown field", {1, 0, 0, 0, 1, 'x', 0, 2, 0}, ReadPartial,
     "Error: unknown field: 2"},
    {"partial value short", {1, 0, 0, 0, 0, 5, 0}, ReadPartial,
     "Error in data. Table Bars, field Vol caption"},
};

class ReaderFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReaderFaults, ReportTheLineToLog) {
    const FaultCase& c = GetParam();
    Packet copy = ExactCopy(c.bytes, c.bytes.size());
    // Every fault row is written in little-endian order.
    qdx_reader r = qdx_reader_over({copy.get(), c.bytes.size()}, QDX_LITTLE_ENDIAN);
    const QDXStatus status = c.read(r);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code, QDXERR_INVALIDFORMAT);
    EXPECT_EQ(status.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderFaults, ::testing::ValuesIn(kFaults), [](const auto& info) {
    std::string name = info.param.name;
    // Case names hold only letters and spaces, so replacing spaces is enough to make valid test
    // names.
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

TEST(StructureReader, CommonOptionsCarryNoFields) {
    // Table id 0 ends after the options "a=1"; the bytes that follow are not read as field
    // definitions.
    const Bytes bytes = {0, 0, 'a', '=', '1', 0, 5, 0, 'x', 0, 'y', 0};
    qdx_reader r = qdx_reader_over(bytes, QDX_LITTLE_ENDIAN);
    QDXStructure s;
    ASSERT_TRUE(qdx_read_structure(r, "", s).ok());
    EXPECT_EQ(s.TableId, 0);
    EXPECT_EQ(s.Options, "a=1");
    EXPECT_TRUE(s.Fields.empty());
}

TEST(StructureReader, ATailTooShortForADefinitionMakesNoFields) {
    // Tails of zero bytes or one byte after the options are too short for any definition, and both
    // give an empty field list with no fault.
    for (const Bytes& bytes : {Bytes{3, 0, 'o', 0}, Bytes{3, 0, 'o', 0, 5}}) {
        qdx_reader r = qdx_reader_over(bytes, QDX_LITTLE_ENDIAN);
        QDXStructure s;
        ASSERT_TRUE(qdx_read_structure(r, "Bars", s).ok());
        EXPECT_TRUE(s.Fields.empty());
    }
}

TEST(ValueReader, UnknownTypesAndShortDataFail) {
    const Bytes four = {1, 2, 3, 4};
    // Unknown types, 0x85 among them, fail without moving the reader and without changing the
    // value.
    for (uint8_t type : {0, 8, 17, 0x85}) {
        qdx_reader r = qdx_reader_over(four, QDX_LITTLE_ENDIAN);
        QDXValue v = QDXValue::Int32(9);
        EXPECT_FALSE(qdx_read_value(r, type, v)) << int(type);
        EXPECT_EQ(r.position, 0u);
        EXPECT_EQ(v.AsInt64(), 9);
    }
    qdx_reader r = qdx_reader_over(four, QDX_LITTLE_ENDIAN);
    QDXValue v;
    // An int64 needs 8 bytes and only 4 are there. The failed read consumes nothing, so the packed
    // read that follows still gets all four bytes, in little-endian order.
    EXPECT_FALSE(qdx_read_value(r, QDX_TYPE_INT64, v));
    EXPECT_TRUE(qdx_read_value(r, QDX_TYPE_PACKED, v));
    EXPECT_EQ(v.AsInt64(), 0x04030201);
    // NULL and PICTURE succeed even with no bytes left, and PICTURE still sets the cell's type.
    EXPECT_TRUE(qdx_read_value(r, QDX_TYPE_NULL, v));
    EXPECT_TRUE(qdx_read_value(r, QDX_TYPE_PICTURE, v));
    EXPECT_EQ(v.Type(), QDX_TYPE_PICTURE);
}

TEST(VersionBytes, LeastSignificantComponentFirst) {
    Bytes bytes;
    // The buffer is big-endian, yet 3.2.1 is written as 1, 2, 3, so the byte order does not affect
    // versions.
    ASSERT_TRUE(Written(QDX_BIG_ENDIAN, [](qdx_buffer* b) { return qdx_put_version(b, {3, 2, 1}); },
                        bytes));
    EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
    qdx_reader r = qdx_reader_over(bytes, QDX_LITTLE_ENDIAN);
    QDXVersion v;
    ASSERT_TRUE(qdx_read_version(r, v));
    EXPECT_EQ(v, (QDXVersion{3, 2, 1}));
    // Two bytes are too few for the three version components.
    qdx_reader short_reader = qdx_reader_over(std::span(bytes).first(2), QDX_LITTLE_ENDIAN);
    EXPECT_FALSE(qdx_read_version(short_reader, v));
}

}  // namespace
