// Where the readers put a fault, and what the struct holds after it: a fixed field of the
// body (nothing usable), an item of its content (the items before it usable), or a value
// (its item usable up to it). The client's dispatcher reports the first kind as a bad
// packet and leaves the others to the tables, so each answer a client reads is cut or
// bent in the places that tell them apart.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packet_test_support.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_packed.h"
#include "qdx/wire/packet_parse.h"

namespace {

using namespace packet_test;

using Body = std::vector<uint8_t>;

// Hands the builder's packet to a Packet and copies its bytes, so each case can cut or change a
// plain vector.
Body Whole(uint8_t* packet) {
    Packet owned(packet);
    const auto bytes = Bytes(owned);
    return {bytes.begin(), bytes.end()};
}

// The packet's first `size` bytes, its Length saying so.
Body Cut(Body packet, size_t size) {
    // Dropping the tail alone would leave the header claiming the old size. Rewriting Length in
    // the packet's own byte order makes the cut packet consistent, so only the body is short.
    packet.resize(size);
    qdx_set_u32(packet.data() + QDX_OFS_LENGTH, static_cast<uint32_t>(size), qdx_packet_order(packet.data()));
    return packet;
}

// Removes the last `bytes` bytes; for example, 1 drops the NUL that ends a trailing string.
Body CutBy(const Body& packet, size_t bytes) { return Cut(packet, packet.size() - bytes); }

QDXRecord TwoValues(int32_t id) {
    QDXRecord record;
    record.Id = id;
    // The string "ab" is written with a NUL, so cutting one byte from the end breaks only this
    // second value.
    record.Values = {QDXValue::Int32(9), Str("ab")};
    return record;
}

// Definitions that match TwoValues: an int32 at index 0 and a string at index 1.
const std::vector<QDXFieldDef> kTwoFields = {Field(QDX_TYPE_INT32, "Vol"), Field(QDX_TYPE_STRING, "Name")};

// A group reply for table 7 holding the given records.
Body Group(std::vector<QDXRecord> records) { return Whole(qdx_pkt_additemgroup_reply(1, 7, records, 0, 0, 0)); }

Body WithCount(Body packet, int16_t count) {
    // Offset 14 is the 12 header bytes plus the 2-byte table id, where the group's 16-bit count
    // sits. A negative count is stored as its unsigned bit pattern.
    qdx_set_u16(packet.data() + 14, static_cast<uint16_t>(count), qdx_packet_order(packet.data()));
    return packet;
}

// What a reader said, and a short account of what its struct holds afterwards.
struct Outcome {
    // The status the reader returned.
    QDXStatus status;
    // Stays empty unless the reader got through the fixed fields of the body, so a Body fault
    // always pairs with "".
    std::string held;
};

// The packet built for the case, the reader to run on it, the fault kind expected, the exact
// message, and the expected account of what is held.
struct FaultCase {
    const char* name;
    std::function<Body()> packet;
    std::function<Outcome(QDXPacketBytes)> read;
    QDXFault fault;
    const char* message;
    const char* held;
};

// Reads a full record of table 7 against kTwoFields and reports the id and how many values were
// kept.
Outcome ReadRecord(QDXPacketBytes packet) {
    QDXRecordBody body;
    Outcome out{qdx_read_pkt_additembytable_reply(packet, kTwoFields, "T", body), {}};
    if (out.status.fixed_fields_read())
        out.held = "id " + std::to_string(body.Record.Id) + ", " + std::to_string(body.Record.Values.size()) + " values";
    return out;
}

// Takes the field list as a parameter so a case can offer fewer definitions than the packet uses.
Outcome ReadPart(QDXPacketBytes packet, std::span<const QDXFieldDef> fields) {
    QDXPartialRecordBody body;
    Outcome out{qdx_read_pkt_updateitempart_reply(packet, fields, "T", body), {}};
    if (out.status.fixed_fields_read())
        out.held = "id " + std::to_string(body.Record.Id) + ", " + std::to_string(body.Record.Fields.size()) + " pairs";
    return out;
}

// Reports how many whole records the group reader kept before it stopped.
Outcome ReadGroup(QDXPacketBytes packet) {
    QDXItemGroupReply body;
    Outcome out{qdx_read_pkt_additemgroup_reply(packet, kTwoFields, "T", body), {}};
    if (out.status.fixed_fields_read()) out.held = std::to_string(body.Records.size()) + " records";
    return out;
}

// Reports the key id and name, which shows how far the key definition got.
Outcome ReadKey(QDXPacketBytes packet) {
    QDXKeyDef key;
    Outcome out{qdx_read_pkt_addkey_reply(packet, "T", key), {}};
    if (out.status.fixed_fields_read()) out.held = "key " + std::to_string(key.KeyId) + " " + key.Name;
    return out;
}

// Reports the options and the number of field definitions kept.
Outcome ReadStructure(QDXPacketBytes packet) {
    QDXStructure structure;
    Outcome out{qdx_read_pkt_getoptions_reply(packet, "T", structure), {}};
    if (out.status.fixed_fields_read())
        out.held = "'" + structure.Options + "', " + std::to_string(structure.Fields.size()) + " fields";
    return out;
}

// Table id 0 gets no fields, matching the builder's refusal of common options with fields; any
// other id gets a string field "A" and an int32 field "B".
QDXStructure Structure(int16_t table_id) {
    QDXStructure structure;
    structure.TableId = table_id;
    structure.Options = "o";
    if (table_id != 0) structure.Fields = {Field(QDX_TYPE_STRING, "A"), Field(QDX_TYPE_INT32, "B")};
    return structure;
}

const std::string kNames[] = {"Day", "Night"};
const uint8_t kModulus[] = {0xC1, 0x05, 0x07};

// The cut points are traced from the layout. RecordIdCut keeps 16 bytes: the header, the table id
// and half of the 4-byte id, so this is a Body fault. GroupRecordWithoutId announces 2 records but
// carries one, so the second id is missing and one record is kept. GroupNegativeCount reads a
// count of -1 as no records and reports no fault. The same 15-byte cut of the options is an Item
// fault for table 4 but a Body fault for common options.
const FaultCase kCases[] = {
    {"RecordIdCut", [] { return Cut(Whole(qdx_pkt_additembytable_reply(1, 7, TwoValues(5))), 16); }, ReadRecord,
     QDXFault::Body, "Invalid packet: QDX_ADDITEMBYTABLE body ends early.", ""},
    {"RecordValueCut", [] { return CutBy(Whole(qdx_pkt_additembytable_reply(1, 7, TwoValues(5))), 1); }, ReadRecord,
     QDXFault::Value, "Error in data. Table T, field Name caption", "id 5, 1 values"},
    {"PartialIdCut", [] { return Cut(Whole(qdx_pkt_updateitempart_reply(1, 7, TwoValues(5))), 17); },
     [](QDXPacketBytes p) { return ReadPart(p, kTwoFields); }, QDXFault::Body,
     "Invalid packet: QDX_UPDATEITEMPART body ends early.", ""},
    {"PartialUnknownField", [] { return Whole(qdx_pkt_updateitempart_reply(1, 7, TwoValues(5))); },
     [](QDXPacketBytes p) { return ReadPart(p, std::span(kTwoFields).first(1)); }, QDXFault::Item,
     "Error: unknown field: 1", "id 5, 1 pairs"},
    {"PartialValueCut", [] { return CutBy(Whole(qdx_pkt_updateitempart_reply(1, 7, TwoValues(5))), 1); },
     [](QDXPacketBytes p) { return ReadPart(p, kTwoFields); }, QDXFault::Value,
     "Error in data. Table T, field Name caption", "id 5, 1 pairs"},
    {"GroupCountCut", [] { return Cut(Group({TwoValues(1)}), 15); }, ReadGroup, QDXFault::Body,
     "Invalid packet: QDX_ADDITEMGROUP body ends early.", ""},
    {"GroupRecordWithoutId", [] { return WithCount(Group({TwoValues(1)}), 2); }, ReadGroup, QDXFault::Item,
     "Error in data. Table T, field _Id_", "1 records"},
    {"GroupValueCut", [] { return CutBy(Group({TwoValues(1), TwoValues(2)}), 2); }, ReadGroup, QDXFault::Value,
     "Error in data. Table T, field Name caption", "1 records"},
    {"GroupNegativeCount", [] { return WithCount(Group({TwoValues(1)}), -1); }, ReadGroup, QDXFault::None, "",
     "0 records"},
    {"KeyTypeByteCut", [] { return Cut(Whole(qdx_pkt_addkey_reply(1, StartKey(7, 5))), 16); }, ReadKey, QDXFault::Body,
     "Invalid packet: QDX_ADDKEY body ends early.", ""},
    {"KeyNameCut", [] { return Cut(Whole(qdx_pkt_addkey_reply(1, StartKey(7, 5))), 20); }, ReadKey, QDXFault::Item,
     "Error in key. Table T. Key ID 2", "key 2 "},
    {"KeyValueCut", [] { return CutBy(Whole(qdx_pkt_addkey_reply(1, StartKey(7, 5))), 1); }, ReadKey,
     QDXFault::Value, "Error in key data. Table T. Key ID 2", "key 2 Start"},
    {"KeyValueOfSetKeyValueCut", [] { return CutBy(Whole(qdx_pkt_setkeyvalue_reply(1, 7, 2, QDXValue::Int32(5))), 1); },
     [](QDXPacketBytes p) {
         QDXKeyValueBody body;
         // This reader cannot learn the value's type from the packet, so the caller passes it in
         // (int32 here).
         Outcome out{qdx_read_pkt_setkeyvalue_reply(p, QDX_TYPE_INT32, "T", body), {}};
         if (out.status.fixed_fields_read()) out.held = "key " + std::to_string(body.KeyId);
         return out;
     },
     QDXFault::Value, "Error in key data. Table T. Key ID 2", "key 2"},
    {"StructureOptionsCut", [] { return Cut(Whole(qdx_pkt_getoptions_reply(1, Structure(4))), 15); }, ReadStructure,
     QDXFault::Item, "Error: incomplete table options. Can't create table T", "'', 0 fields"},
    {"CommonOptionsCut", [] { return Cut(Whole(qdx_pkt_getoptions_reply(1, Structure(0))), 15); }, ReadStructure,
     QDXFault::Body, "Invalid packet: QDX_GETOPTIONS body ends early.", ""},
    {"StructureSecondDefinitionBad",
     [] {
         Body packet = Whole(qdx_pkt_getoptions_reply(1, Structure(4)));
         // Header, table id, "o", then type, flags, "A", "A caption" of the first field.
         packet[QDX_HEADER_SIZE + 2 + 2 + 2 + 2 + 10] = QDX_TYPE_UNUSED;
         return packet;
     },
     ReadStructure, QDXFault::Item, "Error: unknown field type: 8. Can't create table T", "'o', 1 fields"},
    {"ItemDetailsValueCut", [] { return CutBy(Whole(qdx_pkt_itemdetails_reply(1, 7, 31, Str("text"))), 1); },
     [](QDXPacketBytes p) {
         QDXItemDetailsReply body;
         Outcome out{qdx_read_pkt_itemdetails_reply(p, "T", body), {}};
         if (out.status.fixed_fields_read()) out.held = "record " + std::to_string(body.RecordId);
         return out;
     },
     QDXFault::Value, "Error in item details data. Table T", "record 31"},
    {"HandshakeModulusCut", [] { return CutBy(Whole(qdx_pkt_handshake_reply(1, {3, 2, 1}, 0, kModulus)), 1); },
     [](QDXPacketBytes p) {
         QDXHandshakeReply body;
         Outcome out{qdx_read_pkt_handshake_reply(p, body), {}};
         if (out.status.fixed_fields_read())
             out.held = "error " + std::to_string(body.Error) + ", " + qdx_version_text(body.ServerVersion);
         return out;
     },
     QDXFault::Value, "Invalid packet: QDX_HANDSHAKE body ends early.", "error 0, 3.2.1"},
    {"ProfileListUnended", [] { return CutBy(Whole(qdx_pkt_profile_reply(1, 5, kNames)), 1); },
     [](QDXPacketBytes p) {
         QDXProfileBody body;
         Outcome out{qdx_read_pkt_profile_reply(p, body), {}};
         if (out.status.fixed_fields_read())
             out.held = "kind " + std::to_string(body.Kind) + ", " + std::to_string(body.Names.size()) + " names";
         return out;
     },
     QDXFault::Value, "Invalid packet: QDX_PROFILE body ends early.", "kind 5, 2 names"},
    {"TableIdCut", [] { return Cut(Whole(qdx_pkt_deletetable_reply(1, 7)), 13); },
     [](QDXPacketBytes p) {
         int16_t table_id = 0;
         // Reads only the table id; cutting to 13 bytes leaves one of its two bytes.
         return Outcome{qdx_packet_table_id(p, table_id), {}};
     },
     QDXFault::Body, "Invalid packet: QDX_DELETETABLE body ends early.", ""},
    {"KeyIdCut", [] { return Cut(Whole(qdx_pkt_setkeyvalue_reply(1, 7, 2, QDXValue::Int32(5))), 15); },
     [](QDXPacketBytes p) {
         int16_t key_id = 0;
         // Cutting to 15 bytes keeps the whole table id but only one byte of the key id.
         return Outcome{qdx_packet_key_id(p, key_id), {}};
     },
     QDXFault::Body, "Invalid packet: QDX_SETKEYVALUE body ends early.", ""},
};

class ReaderFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReaderFault, SaysWhereItLiesAndKeepsWhatCameBefore) {
    const FaultCase& c = GetParam();
    const Body bytes = c.packet();
    // The reader works on an exact-sized copy of the bytes rather than on the vector itself.
    Packet copy = ExactCopy(bytes, bytes.size());
    const Outcome out = c.read({copy.get(), bytes.size()});
    EXPECT_EQ(out.status.fault, c.fault);
    // The status counts as ok exactly when no fault is expected; every fault uses
    // QDXERR_INVALIDFORMAT.
    EXPECT_EQ(out.status.ok(), c.fault == QDXFault::None);
    EXPECT_EQ(out.status.code, c.fault == QDXFault::None ? QDXERR_NOERROR : QDXERR_INVALIDFORMAT);
    EXPECT_EQ(out.status.message, c.message);
    EXPECT_EQ(out.held, c.held);
}

INSTANTIATE_TEST_SUITE_P(ClientAnswers, ReaderFault, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GroupCursor, ReadsRecordByRecordIntoOneRecord) {
    // The last record's string loses its NUL, so the cursor's third read is expected to fail.
    const Body packet = CutBy(Group({TwoValues(1), EveryTypeRecord(2), TwoValues(3)}), 1);
    QDXItemGroupCursor group;
    // Reading the group into a cursor takes only the table id and the count; the records are then
    // read one per call.
    ASSERT_TRUE(qdx_read_pkt_additemgroup_reply(packet, group).ok());
    EXPECT_EQ(group.TableId, 7);
    ASSERT_EQ(group.Count, 3);
    // One record throughout, as a table reads a group; the middle one is read with a
    // wider layout, so its cells change type and size and come back.
    QDXRecord record;
    // Every call reads the next record into the same record object and replaces what it held.
    ASSERT_TRUE(qdx_read_group_record(group, kTwoFields, "T", record).ok());
    EXPECT_EQ(record.Id, 1);
    ASSERT_EQ(record.Values.size(), 2u);
    EXPECT_EQ(record.Values[1].Text(), "ab");
    const std::vector<QDXFieldDef> every = EveryTypeFields();
    // The same cursor with the wider every-type layout. Each value must match, so the cells left
    // over from the two-field record cannot leak into this one.
    ASSERT_TRUE(qdx_read_group_record(group, every, "T", record).ok());
    EXPECT_EQ(record.Id, 2);
    ASSERT_EQ(record.Values.size(), every.size());
    for (size_t i = 0; i < every.size(); ++i)
        EXPECT_TRUE(record.Values[i] == EveryTypeRecord(2).Values[i]) << every[i].Name;
    // The cut string gives a Value fault; the id and the int32 read before it stay in the record.
    const QDXStatus last = qdx_read_group_record(group, kTwoFields, "T", record);
    EXPECT_EQ(last.fault, QDXFault::Value);
    EXPECT_EQ(record.Id, 3);
    ASSERT_EQ(record.Values.size(), 1u) << "the values before the cut";
    EXPECT_EQ(record.Values[0].AsInt64(), 9);
}

TEST(ValueCell, SetNumberTakesOnlyTheSizeOfItsType) {
    // Starts from a long text cell, so the numbers must replace it and not keep its size.
    QDXValue cell = Str("a text longer than a cell");
    ASSERT_TRUE(cell.SetNumber(QDX_TYPE_INT32, int32_t{-7}));
    EXPECT_TRUE(cell == QDXValue::Int32(-7));
    ASSERT_TRUE(cell.SetNumber(QDX_TYPE_PACKED, uint32_t{0x05000123u}));
    EXPECT_EQ(cell.AsInt64(), 0x05000123);
    ASSERT_TRUE(cell.SetNumber(QDX_TYPE_DOUBLE, 2.5));
    EXPECT_EQ(cell.AsDouble(), 2.5);
    // Of the types tried, only INT32, PACKED and DOUBLE accept a number. Each type in this list is
    // refused and leaves the cell invalid.
    for (const uint8_t type : {uint8_t{QDX_TYPE_INT16}, uint8_t{QDX_TYPE_INT64}, uint8_t{QDX_TYPE_UNUSED},
                               uint8_t{QDX_TYPE_NULL}, uint8_t{0}, uint8_t{17}}) {
        QDXValue wrong = QDXValue::Int32(1);
        EXPECT_FALSE(wrong.SetNumber(type, int32_t{5})) << int(type);
        EXPECT_FALSE(wrong.Valid()) << int(type);
    }
    // The length 9 covers the 8 letters and the NUL; Text() gives back the 8 letters.
    ASSERT_TRUE(cell.Set(QDX_TYPE_STRING, "replaced", 9));
    EXPECT_EQ(cell.Text(), "replaced");
}

TEST(PackedText, IntoAStringReplacesWhatItHeld) {
    std::string text = "something much longer than a price";
    // For each word, the form that writes into an existing string must produce the same text as
    // the form that returns one, replacing the longer old contents.
    for (const uint32_t word : {0u, QDX_PACKED_NAN, 5u, 0x05000000u | 123456u, 0x05000000u | 5u | (1u << 24),
                                0x02000000u | 7u | (3u << 28) | (1u << 31)}) {
        qdx_packed_text(word, '.', text);
        EXPECT_EQ(text, qdx_packed_text(word)) << std::hex << word;
    }
    // With four places and ',' as the separator, 15 comes out as "0,0015".
    qdx_packed_text(0x08000000u | 15u, ',', text);  // four places
    EXPECT_EQ(text, "0,0015");
}

}  // namespace
