/*
 * Checks qdx_trace_packet, which turns a packet's bytes and its direction into one log line: the
 * opcode name, seq and length, then the body fields of that packet kind. Each test builds a packet
 * with the builders, wraps the malloc'ed bytes in Packet, and compares the line or searches it.
 * The login tests require that no part of the password reach the line, whether the packet is
 * whole, cut short or traced in the other direction. The rest pin the body of each packet kind,
 * unknown opcodes, headers too short to read, and long texts cut to 60 characters with "...".
 */
#include "qdx/wire/packet_trace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packet_test_support.h"
#include "qdx/wire/packet_builders.h"

namespace {

using namespace packet_test;

// Its prefix "Zx9" is what the cut-login test searches for.
const char kPassword[] = "Zx9!secret";

Packet Login(const std::string& password) {
    // Sequence 3 and level 1. The login text joins "d" and "trader" and puts the password after a
    // newline, which the trace shows as "dtrader\n******".
    return Packet(qdx_pkt_login(3, 1, qdx_login_text("d", "trader", password).c_str()));
}

TEST(PacketTrace, LoginMasksThePassword) {
    Packet packet = Login(kPassword);
    const std::string line = qdx_trace_packet(Bytes(packet), QDX_TO_SERVER);
    EXPECT_EQ(line, "QDX_LOGIN seq=3 length=33 level 1, login \"dtrader\\n******\"");
}

TEST(PacketTrace, NoPartOfThePasswordShowsInAnyForm) {
    // "a" and the empty string are too short to search for, and "******" is the mask itself, so
    // those three are left out of the search at 457. The 200-character password checks that the
    // mask does not grow with its length.
    const std::vector<std::string> passwords = {kPassword, "a",    "******",
                                                "x\ny",    "",     std::string(200, 'p')};
    for (const std::string& password : passwords) {
        Packet packet = Login(password);
        for (qdx_direction direction : {QDX_TO_SERVER, QDX_TO_CLIENT}) {
            const std::string line = qdx_trace_packet(Bytes(packet), direction);
            if (password.size() > 1 && password != "******") {
                EXPECT_EQ(line.find(password), std::string::npos) << line;
            }
            // Whatever the password, the trace of the request has the same shape.
            if (direction == QDX_TO_SERVER) {
                // The traced line differs only in the packet length, which grows with the
                // password; the mask stays six stars.
                EXPECT_EQ(line, "QDX_LOGIN seq=3 length=" +
                                    std::to_string(qdx_packet_length(packet.get())) +
                                    " level 1, login \"dtrader\\n******\"");
            }
        }
    }
}

TEST(PacketTrace, ATruncatedLoginShowsNoTextAtAll) {
    Packet packet = Login(kPassword);
    const auto whole = Bytes(packet);
    // Each cut keeps the whole header and rewrites Length to the cut, so the header agrees with
    // the bytes and only the body is short. ExactCopy lets the sanitizer catch a read past the
    // cut.
    for (size_t cut = QDX_HEADER_SIZE; cut < whole.size(); ++cut) {
        Packet copy = ExactCopy(whole, cut);
        QDXPacketHeader header = qdx_read_header(copy.get());
        header.Length = int32_t(cut);
        qdx_write_header(copy.get(), header);
        const std::string line = qdx_trace_packet({copy.get(), cut}, QDX_TO_SERVER);
        EXPECT_NE(line.find("malformed body"), std::string::npos) << line;
        EXPECT_EQ(line.find("Zx9"), std::string::npos) << line;
    }
}

// build returns a raw malloc'ed packet, or null, which the test takes ownership of through Packet
// before checking it.
struct TraceCase {
    const char* name;
    std::function<uint8_t*()> build;
    qdx_direction direction;
    const char* line;
};

// Only its size appears in the traces ("key 128 bytes", "modulus 128 bytes"), never its bytes.
const uint8_t kKey[128] = {1, 2, 3};

// The table case shows how texts are escaped: a quote becomes \" and a tab becomes \x09.
const TraceCase kCases[] = {
    {"getitems", [] { return qdx_pkt_getitems(5, 3, 512, -1, 0); }, QDX_TO_SERVER,
     "QDX_GETITEMS seq=5 length=24 table 3, count 512, first -1, last 0"},
    {"gettables", [] { return qdx_pkt_gettables(6); }, QDX_TO_SERVER,
     "QDX_GETTABLES seq=6 length=12"},
    {"session key by size", [] { return qdx_pkt_setencryption(1, kKey); }, QDX_TO_SERVER,
     "QDX_SETENCRYPTION seq=1 length=143 mode 1, key 128 bytes"},
    {"handshake", [] { return qdx_pkt_handshake(0, {4, 1, 2}, 7); }, QDX_TO_SERVER,
     "QDX_HANDSHAKE seq=0 length=16 version 4.1.2, application 7"},
    {"handshake answer", [] { return qdx_pkt_handshake_reply(0, {4, 1, 2}, 0, kKey); },
     QDX_TO_CLIENT, "QDX_HANDSHAKE seq=0 length=146 version 4.1.2, error 0, modulus 128 bytes"},
    {"table", [] { return qdx_pkt_addtable_reply(2, 9, "Items", "It\"ems", "A\tB"); },
     QDX_TO_CLIENT,
     "QDX_ADDTABLE seq=2 length=31 table 9, class \"Items\", name \"It\\\"ems\", "
     "caption \"A\\x09B\""},
    {"record group", [] { return qdx_pkt_additemgroup_reply(7, 3, {}, 0, 0, 0); }, QDX_TO_CLIENT,
     "QDX_ADDITEMGROUP seq=7 length=16 table 3, count 0"},
    {"acknowledgement", [] { return qdx_pkt_setencryption_reply(8, 24); }, QDX_TO_CLIENT,
     "QDX_SETENCRYPTION seq=8 length=13 error 24"},
    {"profiles", [] {
         const std::string names[] = {"A", "B"};
         return qdx_pkt_profile_reply(9999, 5, names);
     },
     QDX_TO_CLIENT, "QDX_PROFILE seq=9999 length=18 kind 5, 2 names"},
};

class TraceLines : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceLines, DescribeThePacket) {
    Packet packet(GetParam().build());
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(qdx_trace_packet(Bytes(packet), GetParam().direction), GetParam().line);
}

// Case names here hold only letters and spaces, so only spaces are replaced.
INSTANTIATE_TEST_SUITE_P(Packets, TraceLines, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

TEST(PacketTrace, UnknownOpcodesAndBrokenHeaders) {
    Packet packet(qdx_pkt_keepalive(4));
    // Byte 1 holds the opcode the trace reads. 0 and 29 have no name, so the header fields show
    // after UNKNOWN(n) in either direction.
    packet.get()[1] = 0;
    EXPECT_EQ(qdx_trace_packet(Bytes(packet), QDX_TO_CLIENT), "UNKNOWN(0) seq=4 length=12");
    packet.get()[1] = 29;
    EXPECT_EQ(qdx_trace_packet(Bytes(packet), QDX_TO_SERVER), "UNKNOWN(29) seq=4 length=12");
    // Five bytes cannot hold a header, so the line gives only the byte count.
    EXPECT_EQ(qdx_trace_packet({packet.get(), 5}, QDX_TO_SERVER),
              "packet of 5 bytes with a broken header");
}

TEST(PacketTrace, LongTextsAreCut) {
    Packet packet(qdx_pkt_debug(1, std::string(100, 'x').c_str()));
    // 113 is the 12-byte header plus 101 bytes for the text. Only the first 60 characters are
    // shown, followed by "...".
    EXPECT_EQ(qdx_trace_packet(Bytes(packet), QDX_TO_SERVER),
              "QDX_DEBUG seq=1 length=113 text \"" + std::string(60, 'x') + "...\"");
}

}  // namespace
