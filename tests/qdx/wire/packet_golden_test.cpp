// Packets byte for byte, and packets of the other byte order built by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "packet_test_support.h"
#include "qdx/wire/buffer.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_parse.h"

namespace {

using namespace packet_test;
using ByteList = std::vector<uint8_t>;

// Copies the packet's bytes into a vector, so EXPECT_EQ can compare them with the expected lists
// and print both when they differ.
ByteList All(const Packet& p) {
    const auto bytes = Bytes(p);
    return ByteList(bytes.begin(), bytes.end());
}

// One golden case: the display name, a callback that builds the packet under whatever byte order
// the test has set, and the exact bytes expected in each order.
struct Golden {
    const char* name;
    std::function<uint8_t*()> build;
    ByteList little;
    ByteList big;
};

// The header bytes of a packet: flags, opcode, Seq and Length in the given order, 0s.
ByteList Header(bool little, uint8_t opcode, uint16_t seq, uint32_t length) {
    // The flag byte is 1 for little-endian and 0 for big-endian; the opcode is one byte, so
    // neither depends on order. With seq 0x0102, little-endian writes 02 01 and big-endian writes
    // 01 02; the length 12 comes out as 0C 00 00 00 or 00 00 00 0C.
    ByteList h = {uint8_t(little ? 1 : 0), opcode};
    const uint8_t s[2] = {uint8_t(seq), uint8_t(seq >> 8)};
    const uint8_t l[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                          uint8_t(length >> 24)};
    if (little) {
        h.insert(h.end(), {s[0], s[1], l[0], l[1], l[2], l[3]});
    } else {
        h.insert(h.end(), {s[1], s[0], l[3], l[2], l[1], l[0]});
    }
    // Four trailing zero bytes complete a 12-byte header (2 + 2 + 4 + 4), which is why header-only
    // packets carry Length 12.
    h.insert(h.end(), {0, 0, 0, 0});
    return h;
}

// The first list is taken by value, so the appended result is returned without touching the
// caller's list.
ByteList Join(ByteList a, const ByteList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// These modulus bytes are copied as they are, so they appear in the same order in both expected
// byte lists.
const uint8_t kModulus[] = {0xC3, 0x05, 0x11};

// Each Length is 12 header bytes plus the payload. For login that is 12 + 2 for the 16-bit field +
// 8 for "dbob\npw" and its NUL = 22. Single bytes, such as the version parts (written last part
// first) and the one-byte acknowledgement code, read the same in both orders. Wider fields swap:
// 512 becomes 00 02 little-endian and 02 00 big-endian. A sequence number of -1 truncates to
// 0xFFFF.
const Golden kGolden[] = {
    {"header-only packet", [] { return qdx_pkt_gettables(0x0102); },
     Header(true, QDX_GETTABLES, 0x0102, 12), Header(false, QDX_GETTABLES, 0x0102, 12)},
    {"keepalive", [] { return qdx_pkt_keepalive(0); }, Header(true, QDX_KEEPALIVE, 0, 12),
     Header(false, QDX_KEEPALIVE, 0, 12)},
    {"absent string is one NUL", [] { return qdx_pkt_debug(1, nullptr); },
     Join(Header(true, QDX_DEBUG, 1, 13), {0}), Join(Header(false, QDX_DEBUG, 1, 13), {0})},
    {"empty string is one NUL", [] { return qdx_pkt_debug(1, ""); },
     Join(Header(true, QDX_DEBUG, 1, 13), {0}), Join(Header(false, QDX_DEBUG, 1, 13), {0})},
    {"version 3.2.1 as 1, 2, 3", [] { return qdx_pkt_handshake(0, {3, 2, 1}, 5); },
     Join(Header(true, QDX_HANDSHAKE, 0, 16), {1, 2, 3, 5}),
     Join(Header(false, QDX_HANDSHAKE, 0, 16), {1, 2, 3, 5})},
    {"handshake answer", [] { return qdx_pkt_handshake_reply(0, {4, 1, 7}, 0, kModulus); },
     Join(Header(true, QDX_HANDSHAKE, 0, 21), {7, 1, 4, 0, 3, 0, 0xC3, 0x05, 0x11}),
     Join(Header(false, QDX_HANDSHAKE, 0, 21), {7, 1, 4, 0, 0, 3, 0xC3, 0x05, 0x11})},
    {"login", [] { return qdx_pkt_login(9999, 1, "dbob\npw"); },
     Join(Header(true, QDX_LOGIN, 9999, 22), {1, 0, 'd', 'b', 'o', 'b', '\n', 'p', 'w', 0}),
     Join(Header(false, QDX_LOGIN, 9999, 22), {0, 1, 'd', 'b', 'o', 'b', '\n', 'p', 'w', 0})},
    {"getitems for the keys' selection", [] { return qdx_pkt_getitems(5, 3, 512, -1, 0); },
     Join(Header(true, QDX_GETITEMS, 5, 24),
          {3, 0, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
     Join(Header(false, QDX_GETITEMS, 5, 24),
          {0, 3, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})},
    {"profile list of no names", [] { return qdx_pkt_profile_reply(9999, 5, {}); },
     Join(Header(true, QDX_PROFILE, 9999, 14), {5, 0}),
     Join(Header(false, QDX_PROFILE, 9999, 14), {5, 0})},
    {"acknowledgement", [] { return qdx_pkt_setencryption_reply(-1, 24); },
     Join(Header(true, QDX_ACKNOWLEDGE, 0xFFFF, 13), {24}),
     Join(Header(false, QDX_ACKNOWLEDGE, 0xFFFF, 13), {24})},
    {"set key value int64",
     [] { return qdx_pkt_setkeyvalue(2, 1, 2, QDXValue::Time64(0x0102030405060708LL)); },
     Join(Header(true, QDX_SETKEYVALUE, 2, 24), {1, 0, 2, 0, 8, 7, 6, 5, 4, 3, 2, 1}),
     Join(Header(false, QDX_SETKEYVALUE, 2, 24), {0, 1, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8})},
    {"partial record", [] {
         // Length 30 = 12 + 2 (the 4) + 4 (id 9) + 1 + 2 (-2) + 1 + 8 (1.0). A single byte, 0 then
         // 1, sits before each value, and both orders keep it unswapped.
         QDXRecord r;
         r.Id = 9;
         r.Values = {QDXValue::Int16(-2), QDXValue::Double(1.0)};
         return qdx_pkt_updateitempart(3, 4, r);
     },
     Join(Header(true, QDX_UPDATEITEMPART, 3, 30),
          {4, 0, 9, 0, 0, 0, 0, 0xFE, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
     Join(Header(false, QDX_UPDATEITEMPART, 3, 30),
          {0, 4, 0, 0, 0, 9, 0, 0xFF, 0xFE, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
};

// Every golden case runs once per byte order.
class GoldenBytes : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenBytes, LittleEndian) {
    // Holding this object for the test makes the build callback write little-endian, whatever the
    // host's order is.
    QDXBuilderByteOrder order(QDX_LITTLE_ENDIAN);
    // Packet takes ownership of the builder's pointer. The ASSERT stops the test on null before
    // any byte is read.
    Packet p(GetParam().build());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(All(p), GetParam().little);
}

TEST_P(GoldenBytes, BigEndian) {
    QDXBuilderByteOrder order(QDX_BIG_ENDIAN);
    Packet p(GetParam().build());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(All(p), GetParam().big);
}

// Test names may contain only letters, digits and underscores, so "header-only packet" becomes
// "header_only_packet". The unsigned char cast keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Packets, GoldenBytes, ::testing::ValuesIn(kGolden), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// With no QDXBuilderByteOrder in scope, the flag byte follows the host's order: 1 on a
// little-endian host.
TEST(GoldenBytes, BuildersWriteTheHostOrder) {
    Packet p(qdx_pkt_gettables(1));
    EXPECT_EQ(p.get()[0], QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? 1 : 0);
}

// A packet from a big-endian machine, written field by field with a big-endian writer.
TEST(BigEndianPacket, RecordGroupIsReadBySwappingEveryField) {
    // The reader takes each value's type from this list in order, so the writer loop below must
    // emit the fields in exactly this sequence.
    const std::vector<QDXFieldDef> fields = {
        Field(QDX_TYPE_TIME32, "StaTS"), Field(QDX_TYPE_DOUBLE, "Opn"),
        Field(QDX_TYPE_INT64, "Vol"),    Field(QDX_TYPE_WIDESTRING, "Note"),
        Field(QDX_TYPE_PACKED, "Cls"),   Field(QDX_TYPE_INT16, "Flags"),
    };
    // The deleter frees the buffer on every way out of the test, including a failed ASSERT.
    std::unique_ptr<qdx_buffer, void (*)(qdx_buffer*)> b(qdx_buffer_create(QDX_BIG_ENDIAN),
                                                         qdx_buffer_destroy);
    qdx_buffer* w = b.get();
    // Leaves 12 bytes for the header. The header is filled in after the body because its Length
    // field needs the final size.
    ASSERT_EQ(qdx_buffer_seek(w, 12, 0, true), 12);
    qdx_buffer_put_int16(w, 0x0203);  // table
    qdx_buffer_put_int16(w, 2);       // count
    // Every byte of these ids is distinct, so a field read without swapping gives a different
    // value; id & 0xFF makes the int64 multiplier 1, then 2.
    for (int32_t id : {0x01000001, 0x01000002}) {
        qdx_buffer_put_int32(w, id);
        qdx_buffer_put_int32(w, 1700000000 + id);
        qdx_buffer_put_double(w, 1234.5 + id);
        qdx_buffer_put_int64(w, 0x0102030405060708LL * (id & 0xFF));
        qdx_buffer_put_wide_string(w, u"\u20acx");
        qdx_buffer_put_int32(w, static_cast<int32_t>(0x25000000u | 1234u));
        qdx_buffer_put_int16(w, -3);
    }
    // The size counts from offset 0, so the length includes the 12 header bytes.
    const int length = qdx_buffer_size(w);
    w->data[0] = 0;  // bit 0x01 clear: big-endian
    w->data[1] = QDX_ADDITEMGROUP;
    // The header is written by hand in big-endian order: seq 0x1234 high byte first, then the
    // length with its most significant byte first.
    w->data[2] = 0x12;
    w->data[3] = 0x34;
    w->data[4] = uint8_t(length >> 24);
    w->data[5] = uint8_t(length >> 16);
    w->data[6] = uint8_t(length >> 8);
    w->data[7] = uint8_t(length);

    QDXItemGroupReply group;
    // The reader gets exactly length bytes and must pick the byte order from the flag byte alone.
    const QDXStatus status =
        qdx_read_pkt_additemgroup_reply({w->data, size_t(length)}, fields, "Bars", group);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(qdx_read_header(w->data).Seq, 0x1234);
    EXPECT_EQ(group.TableId, 0x0203);
    ASSERT_EQ(group.Records.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const QDXRecord& r = group.Records[size_t(i)];
        const int32_t id = 0x01000001 + i;
        EXPECT_EQ(r.Id, id);
        EXPECT_EQ(r.Values[0].AsInt64(), 1700000000 + id);
        EXPECT_EQ(r.Values[1].AsDouble(), 1234.5 + id);
        EXPECT_EQ(r.Values[2].AsInt64(), 0x0102030405060708LL * (id & 0xFF));
        EXPECT_EQ(r.Values[3].Wide(), u"\u20acx");
        EXPECT_EQ(r.Values[4].AsInt64(), 0x25000000 | 1234);
        EXPECT_EQ(r.Values[5].AsInt64(), -3);
    }
}

// Flag 0 means big-endian. Opcode 1 is QDX_HANDSHAKE, seq is 0x0007 and the length is 0x15 = 21 =
// 12 + 9. In the payload the version bytes 01 02 03 read as 3.2.1, then come the error byte 0, the
// 16-bit count 00 03 and three modulus bytes.
TEST(BigEndianPacket, HandshakeAnswerFromLiteralBytes) {
    const ByteList bytes = {0x00, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0x15, 0, 0, 0, 0,
                            0x01, 0x02, 0x03, 0x00, 0x00, 0x03, 0xAA, 0xBB, 0xCC};
    QDXHandshakeReply reply;
    ASSERT_TRUE(qdx_read_pkt_handshake_reply(bytes, reply).ok());
    EXPECT_EQ(reply.ServerVersion, (QDXVersion{3, 2, 1}));
    EXPECT_EQ(reply.Error, 0);
    EXPECT_EQ(reply.Modulus, (ByteList{0xAA, 0xBB, 0xCC}));
}

}  // namespace
