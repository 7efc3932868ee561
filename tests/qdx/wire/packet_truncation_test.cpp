// Every cut of a packet is refused cleanly: with Length rewritten to the cut (a packet
// that is short in itself) and with Length left as it was (fewer bytes than it says).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packet_test_support.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_parse.h"

namespace {

using namespace packet_test;

// build makes the packet, and read parses a byte span as that kind of packet and returns the
// status.
struct CutCase {
    const char* name;
    std::function<uint8_t*()> build;
    std::function<QDXStatus(QDXPacketBytes)> read;
};

// Built once and shared. It is the layout that EveryTypeRecord fills, so the record cases parse
// with the fields they were written with.
const std::vector<QDXFieldDef>& Fields() {
    static const std::vector<QDXFieldDef> fields = EveryTypeFields();
    return fields;
}

// An enumerated string key with the Side entries. Its value is the int16 code 1, since enumerated
// values travel as int16 codes.
QDXKeyDef IntKey() {
    QDXKeyDef key;
    key.TableId = 1;
    key.KeyId = 2;
    key.Type = QDX_TYPE_ENUMERATED | QDX_TYPE_STRING;
    key.Name = "Start";
    key.Caption = "Start time";
    key.Enumeration = SideEntries();
    key.Value = QDXValue::Int16(1);
    return key;
}

// Sixteen bytes used both as the handshake modulus and as the session key.
const uint8_t kKey[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The same two names serve both profile kinds, 3 and 5, whose bodies are read differently.
const std::string kRename[] = {"Old", "New"};

// Each builder is paired with the reader of its own packet kind. Readers that need a table name
// get "T", and record readers get the Fields layout.
const CutCase kCases[] = {
    {"handshake answer", [] { return qdx_pkt_handshake_reply(0, {1, 2, 3}, 0, kKey); },
     [](QDXPacketBytes p) {
         QDXHandshakeReply b;
         return qdx_read_pkt_handshake_reply(p, b);
     }},
    {"login", [] { return qdx_pkt_login(1, 1, "duser\nsecret"); },
     [](QDXPacketBytes p) {
         QDXLoginRequest b;
         return qdx_read_pkt_login(p, b);
     }},
    {"table announcement", [] { return qdx_pkt_addtable_reply(1, 2, "Items", "Items", "List"); },
     [](QDXPacketBytes p) {
         QDXAddTableReply b;
         return qdx_read_pkt_addtable_reply(p, b);
     }},
    {"record group", [] {
         const std::vector<QDXRecord> group = {EveryTypeRecord(1), EveryTypeRecord(2)};
         return qdx_pkt_additemgroup_reply(1, 2, group, 0, 0, 0);
     },
     [](QDXPacketBytes p) {
         QDXItemGroupReply b;
         return qdx_read_pkt_additemgroup_reply(p, Fields(), "T", b);
     }},
    {"record", [] { return qdx_pkt_updateitembytable(1, 2, EveryTypeRecord(3)); },
     [](QDXPacketBytes p) {
         QDXRecordBody b;
         return qdx_read_pkt_updateitembytable(p, Fields(), "T", b);
     }},
    {"key definition", [] { return qdx_pkt_addkey_reply(1, IntKey()); },
     [](QDXPacketBytes p) {
         QDXKeyDef b;
         return qdx_read_pkt_addkey_reply(p, "T", b);
     }},
    {"item details", [] { return qdx_pkt_itemdetails_reply(1, 2, 3, QDXValue::String("text")); },
     [](QDXPacketBytes p) {
         QDXItemDetailsReply b;
         return qdx_read_pkt_itemdetails_reply(p, "T", b);
     }},
    {"profile rename", [] { return qdx_pkt_profile_reply(1, 3, kRename); },
     [](QDXPacketBytes p) {
         QDXProfileBody b;
         return qdx_read_pkt_profile_reply(p, b);
     }},
    {"profile list", [] { return qdx_pkt_profile_reply(1, 5, kRename); },
     [](QDXPacketBytes p) {
         QDXProfileBody b;
         return qdx_read_pkt_profile_reply(p, b);
     }},
    {"session key", [] { return qdx_pkt_setencryption(1, kKey); },
     [](QDXPacketBytes p) {
         QDXSetEncryptionRequest b;
         return qdx_read_pkt_setencryption(p, b);
     }},
    {"item range", [] { return qdx_pkt_getitems(1, 2, 3, 4, 5); },
     [](QDXPacketBytes p) {
         QDXItemRangeBody b;
         return qdx_read_pkt_getitems(p, b);
     }},
    {"key value", [] { return qdx_pkt_setkeyvalue(1, 2, 3, QDXValue::Double(1.5)); },
     [](QDXPacketBytes p) {
         QDXKeyValueBody b;
         return qdx_read_pkt_setkeyvalue(p, QDX_TYPE_DOUBLE, "T", b);
     }},
};

class Truncation : public ::testing::TestWithParam<CutCase> {};

// The whole packet must read first, otherwise every refusal below would prove nothing.
TEST_P(Truncation, WholePacketReads) {
    Packet packet(GetParam().build());
    ASSERT_NE(packet, nullptr);
    const QDXStatus status = GetParam().read(Bytes(packet));
    EXPECT_TRUE(status.ok()) << status.message;
}

TEST_P(Truncation, EveryShorterBodyIsRefused) {
    Packet packet(GetParam().build());
    ASSERT_NE(packet, nullptr);
    const auto whole = Bytes(packet);
    // Length is rewritten to the cut, so only the body is short. Each cut must fail as
    // QDXERR_INVALIDFORMAT with a message, and any read past the cut trips the sanitizer because
    // of ExactCopy.
    for (size_t cut = QDX_HEADER_SIZE; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Packet copy = ExactCopy(whole, cut);
        QDXPacketHeader header = qdx_read_header(copy.get());
        header.Length = int32_t(cut);
        qdx_write_header(copy.get(), header);
        const QDXStatus status = GetParam().read({copy.get(), cut});
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.code, QDXERR_INVALIDFORMAT);
        EXPECT_FALSE(status.message.empty());
    }
}

TEST_P(Truncation, FewerBytesThanTheLengthSaysAreRefused) {
    Packet packet(GetParam().build());
    ASSERT_NE(packet, nullptr);
    const auto whole = Bytes(packet);
    // Length keeps its full value and the cut starts at 0, so even the header may be incomplete.
    // Only failure is required here, not a particular code.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Packet copy = ExactCopy(whole, cut);
        const QDXStatus status = GetParam().read({copy.get(), cut});
        EXPECT_FALSE(status.ok());
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, Truncation, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

// The sixteen EveryTypeFields definitions in an options reply. A cut may still parse if it falls
// where a shorter list of definitions ends, so success is allowed, but only with a prefix of the
// original fields.
TEST(StructureTruncation, EveryCutFailsOrReadsTheFirstFields) {
    QDXStructure structure;
    structure.TableId = 4;
    structure.Options = "o";
    structure.Fields = Fields();
    Packet packet(qdx_pkt_getoptions_reply(1, structure));
    ASSERT_NE(packet, nullptr);
    const auto whole = Bytes(packet);
    size_t readable = 0;
    for (size_t cut = QDX_HEADER_SIZE; cut < whole.size(); ++cut) {
        Packet copy = ExactCopy(whole, cut);
        QDXPacketHeader header = qdx_read_header(copy.get());
        header.Length = int32_t(cut);
        qdx_write_header(copy.get(), header);
        QDXStructure read;
        if (!qdx_read_pkt_getoptions_reply({copy.get(), cut}, "T", read).ok()) continue;
        // A cut between two definitions is a shorter table, never a different one.
        ++readable;
        // The loop stops before the full length, so any successful read must have fewer fields
        // than were sent.
        ASSERT_LT(read.Fields.size(), structure.Fields.size());
        const auto first = structure.Fields.begin();
        ExpectSameFields(read.Fields,
                         std::vector<QDXFieldDef>(first, first + long(read.Fields.size())));
    }
    // Readable: right after the text and one byte later (too short for a definition),
    // and at each of the 15 boundaries between definitions.
    EXPECT_EQ(readable, 2 + structure.Fields.size() - 1);
}

TEST(LengthField, OutsideTheBytesOrBelowTheHeaderIsRefused) {
    Packet packet(qdx_pkt_getkeys(1, 2));
    // The getkeys packet here is 14 bytes. -1 and 0 are not lengths, 11 is below the 12-byte
    // header, and 15 and 1 << 30 exceed the 14 bytes given. The header is rewritten in the same
    // buffer on each round.
    for (int32_t length : {-1, 0, 11, 15, 1 << 30}) {
        QDXPacketHeader header = qdx_read_header(packet.get());
        header.Length = length;
        qdx_write_header(packet.get(), header);
        QDXTableBody b;
        EXPECT_FALSE(qdx_read_pkt_getkeys({packet.get(), 14}, b).ok()) << length;
        // qdx_check_packet refuses the same lengths as the reader, so both must hold the header to
        // the bytes it is given.
        EXPECT_FALSE(qdx_check_packet({packet.get(), 14}).ok());
    }
}

TEST(LengthField, BytesAfterTheLengthAreNotRead) {
    // A Length shorter than the bytes given ends the body there.
    Packet packet(qdx_pkt_getkeys(1, 2));
    QDXPacketHeader header = qdx_read_header(packet.get());
    header.Length = 13;
    qdx_write_header(packet.get(), header);
    QDXTableBody b;
    // The 14th byte is present but lies past Length, so the reader sees a body one byte short and
    // must refuse it.
    EXPECT_FALSE(qdx_read_pkt_getkeys({packet.get(), 14}, b).ok());
}

}  // namespace
