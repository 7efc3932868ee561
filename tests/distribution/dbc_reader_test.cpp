// The per-client input buffer: complete packets only, in order, wherever the stream is
// split; malformed streams refused with the reason.
#include <gtest/gtest.h>

#include <string>

#include "distribution/wire/dbc_bytes.h"
#include "distribution/wire/dbc_packets.h"
#include "distribution/wire/dbc_reader.h"

namespace {

using namespace distribution;

// A 300-byte hello followed by three commands, whose names appear in kStreamNames in the same
// order.
DbcBytes Stream() {
    DbcBytes s = BuildHello("Omega Server", 300);
    for (const char* name : {"abcd_eq", "MESSAGE_STATUS", "QORCOMMAND_OP"}) {
        const DbcBytes c = BuildCommand(name, 1, 2);
        s.insert(s.end(), c.begin(), c.end());
    }
    return s;
}

// Take is called until it returns something other than kPacket, and that result is left in *last.
// Hello packets are prefixed "hello " to tell them from commands.
std::vector<std::string> Names(DbcInputBuffer& buffer, DbcTake* last) {
    std::vector<std::string> names;
    DbcClientPacket packet;
    std::string problem;
    while ((*last = buffer.Take(&packet, &problem)) == DbcTake::kPacket)
        names.push_back((packet.hello ? "hello " : "") + packet.name);
    return names;
}

const std::vector<std::string> kStreamNames = {"hello Omega Server", "abcd_eq", "MESSAGE_STATUS", "QORCOMMAND_OP"};

TEST(DbcInputBuffer, AllPacketsOfOneReadInOrder) {
    DbcInputBuffer buffer;
    buffer.Append(Stream());
    DbcTake last;
    EXPECT_EQ(Names(buffer, &last), kStreamNames);
    EXPECT_EQ(last, DbcTake::kNeedMore);
    // No bytes are left over once the last packet is taken.
    EXPECT_EQ(buffer.Pending(), 0u);
}

TEST(DbcInputBuffer, StreamSplitAtEveryBytePosition) {
    const DbcBytes s = Stream();
    // cut runs from 0 to the full size inclusive, so an empty first or second append is covered.
    // Even when a cut falls exactly between packets, the first drain must end in kNeedMore.
    for (size_t cut = 0; cut <= s.size(); ++cut) {
        SCOPED_TRACE(cut);
        DbcInputBuffer buffer;
        DbcTake last;
        buffer.Append(std::span<const uint8_t>(s).first(cut));
        std::vector<std::string> names = Names(buffer, &last);
        EXPECT_EQ(last, DbcTake::kNeedMore);
        buffer.Append(std::span<const uint8_t>(s).subspan(cut));
        for (auto& n : Names(buffer, &last)) names.push_back(n);
        EXPECT_EQ(names, kStreamNames);
    }
}

// Each packet must come out on the byte that completes it, with none lost or repeated across
// 1-byte appends.
TEST(DbcInputBuffer, ByteByByte) {
    const DbcBytes s = Stream();
    DbcInputBuffer buffer;
    std::vector<std::string> names;
    DbcTake last;
    for (const uint8_t b : s) {
        buffer.Append(std::span<const uint8_t>(&b, 1));
        for (auto& n : Names(buffer, &last)) names.push_back(n);
    }
    EXPECT_EQ(names, kStreamNames);
}

// The copy gets a new 32-bit length at offset at; the rest of its bytes stay the same.
DbcBytes WithLength(DbcBytes p, size_t at, uint32_t length) {
    PutU32(p, at, length);
    return p;
}

// The command's length sits at byte 8 and the hello's at 16. From the messages, the accepted range
// is 21 to 65535. Replacing the last byte removes the name's NUL terminator.
TEST(DbcInputBuffer, MalformedStreamsAreRefused) {
    const DbcBytes command = BuildCommand("ABCD", 0, 0);
    const DbcBytes hello = BuildHello("x", 64);
    DbcBytes unterminated = BuildCommand("ABCD", 0, 0);
    unterminated.back() = 'E';
    const struct {
        const char* name;
        DbcBytes bytes;
        const char* problem;
    } cases[] = {
        {"command length 0", WithLength(command, 8, 0), "packet length 0 is below 21"},
        {"command below the header", WithLength(command, 8, 19), "packet length 19 is below 21"},
        {"command above 65535", WithLength(command, 8, 65536), "packet length 65536 is above 65535"},
        {"hello length 0", WithLength(hello, 16, 0), "hello length 0 is below 21"},
        {"hello above 65535", WithLength(hello, 16, 70000), "hello length 70000 is above 65535"},
        {"garbage", DbcBytes{'G', 'E', 'T', ' ', '/'}, "the bytes begin neither a hello nor a command"},
        {"half a mark", DbcBytes{0xCD, 0x00}, "the bytes begin neither a hello nor a command"},
        {"name without NUL", unterminated, "the command's name is not NUL-terminated within 255 characters inside the packet"},
        {"name too long", BuildCommand(std::string(256, 'A'), 0, 0),
         "the command's name is not NUL-terminated within 255 characters inside the packet"},
        {"hello name too long", BuildHello(std::string(300, 'n'), 400),
         "the hello's name is not NUL-terminated within 255 characters inside the packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbcInputBuffer buffer;
        buffer.Append(c.bytes);
        DbcClientPacket packet;
        std::string problem;
        EXPECT_EQ(buffer.Take(&packet, &problem), DbcTake::kMalformed);
        EXPECT_EQ(problem, c.problem);
        // It stays refused, whatever follows.
        buffer.Append(BuildCommand("ABCD", 0, 0));
        EXPECT_EQ(buffer.Take(&packet, &problem), DbcTake::kMalformed);
    }
}

// Both bounds are inclusive: a 255-character name and a 65535-byte hello are taken, in the order
// they were appended.
TEST(DbcInputBuffer, LongestNamesAndPacketsAreTaken) {
    DbcInputBuffer buffer;
    buffer.Append(BuildCommand(std::string(255, 'A'), 0, 0));
    buffer.Append(BuildHello("big", 65535));
    DbcTake last;
    EXPECT_EQ(Names(buffer, &last), (std::vector<std::string>{std::string(255, 'A'), "hello big"}));
    EXPECT_EQ(last, DbcTake::kNeedMore);
}

}  // namespace
