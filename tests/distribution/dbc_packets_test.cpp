// Byte layouts of the client data server's packets, checked against bytes written out by
// hand from the protocol's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "distribution/wire/dbc_bytes.h"
#include "distribution/wire/dbc_decode.h"
#include "distribution/wire/dbc_packets.h"

namespace {

using namespace distribution;

// Each int is cut to its low byte, so the tables can be written as plain numbers.
DbcBytes Hex(std::initializer_list<int> bytes) {
    DbcBytes out;
    for (const int b : bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// The text is copied without its terminator, then with_nuls zero bytes are added. For example,
// Text("MESSAGE_STATUS", 1) is 15 bytes.
DbcBytes Text(const char* text, size_t with_nuls = 0) {
    DbcBytes out(text, text + std::strlen(text));
    out.insert(out.end(), with_nuls, 0);
    return out;
}

DbcBytes Cat(std::initializer_list<DbcBytes> parts) {
    DbcBytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The parts add up as 12+4+4+12+8+15+6+9+12+12 = 94. Sequence 7 and time 0x12345678 appear low
// byte first. 74 and 62 are the total less 20 and less 32.
TEST(DbcPackets, StatusPacketIsTheNinetyFourBytesOfTheProtocol) {
    const DbcBytes expected = Cat({
        Hex({0xCD, 0xAB, 0, 0, 0, 0, 0, 0, 94, 0, 0, 0}),
        Hex({7, 0, 0, 0}),                   // sequence
        Hex({0x78, 0x56, 0x34, 0x12}),       // time
        Hex({0x55, 0x55, 0, 0, 74, 0, 0, 0, 1, 0, 0, 0}),
        Hex({7, 0, 62, 0, 15, 0, 1, 0}),     // type, length − 32, name size, 1
        Text("MESSAGE_STATUS", 1),
        Hex({15, 0, 1, 0, 9, 0}),
        Text("Status. ", 1),
        Hex({0, 0, 0, 0xF8, 0, 0, 2, 0, 0x43, 0x41, 0, 0}),
        DbcBytes(12, 0),
    });
    // Checking the table's own size first separates a miscounted expectation from a wrong build.
    ASSERT_EQ(expected.size(), 94u);
    EXPECT_EQ(BuildStatus(7, 0x12345678), expected);
}

TEST(DbcPackets, HelloReplyKeepsTheHelloLengthAndItsFirstTwentyBytes) {
    // Lengths run from well above to just over 20, where only the first 2 characters of the server
    // text fit after the copied 20 bytes.
    for (const size_t length : {300u, 264u, 100u, 22u}) {
        SCOPED_TRACE(length);
        DbcBytes hello = BuildHello("x", length);
        // A changed byte in the client's 20 shows they are copied from the hello, not rebuilt.
        hello[9] = 0x5A;  // bytes the client put in its first 20 come back unchanged
        const DbcBytes reply = BuildHelloReply(hello, 0x01020304);
        ASSERT_EQ(reply.size(), length);
        EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + 20, hello.begin()));
        const std::string server = "Dalmet: 4.1 (Build 79) 09/16";
        const size_t shown = std::min(server.size(), length - 20);
        EXPECT_EQ(std::string(reply.begin() + 20, reply.begin() + 20 + static_cast<long>(shown)), server.substr(0, shown));
    }
    const DbcBytes reply = BuildHelloReply(BuildHello("x", 300), 0x01020304);
    const auto text_at = [&](size_t at, size_t n) { return std::string(reply.begin() + at, reply.begin() + at + n); };
    EXPECT_EQ(GetU32(reply, 52), 0x01020304u);
    EXPECT_EQ(reply[60], 4);
    EXPECT_EQ(reply[64], 2);
    EXPECT_EQ(text_at(72, 6), std::string("Local\0", 6));
    EXPECT_EQ(text_at(122, 6), std::string("Local\0", 6));
    EXPECT_EQ(text_at(172, 10), std::string("127.0.0.1\0", 10));
    EXPECT_EQ(text_at(204, 2), std::string("%\0", 2));
    EXPECT_EQ(text_at(212, 8).find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos);
    EXPECT_EQ(GetU16(reply, 262), 828);
    // Everything else is zero.
    size_t nonzero = 0;
    for (size_t i = 20; i < reply.size(); ++i) nonzero += reply[i] != 0;
    // The count covers the 28 characters of the server text, the 4 time bytes, the two single
    // bytes at 60 and 64, "Local" twice, the address, "%", 8 hex digits and both bytes of 828. Any
    // other non-zero byte fails the check.
    EXPECT_EQ(nonzero, 28u + 4 /*time, all bytes set*/ + 2 + 5 + 5 + 9 + 1 + 8 + 2);
}

// 0x0250 in the header is 592, the reply's own size. Sequence and time follow at 12 and 16.
TEST(DbcPackets, CommandReplyIsTheFixedBlockWithSequenceAndTime) {
    const DbcBytes reply = BuildCommandReply(9, 0xA1B2C3D4);
    ASSERT_EQ(reply.size(), 592u);
    EXPECT_EQ(DbcBytes(reply.begin(), reply.begin() + 12), Hex({0xCD, 0xAB, 0, 0, 0, 0, 0, 0, 0x50, 0x02, 0, 0}));
    EXPECT_EQ(GetU32(reply, 12), 9u);
    EXPECT_EQ(GetU32(reply, 16), 0xA1B2C3D4u);
    // Reading as C strings also checks that each text ends in a NUL at the right place.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()) + 57), "QORCOMMAND_OP");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()) + 87), "NEWS,Dow Jones News Alerts");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()) + 565), "Reserved for HIST");
    EXPECT_EQ(DbcBytes(reply.end() - 8, reply.end()), Hex({0, 0, 0, 0, 8, 0, 0, 0}));
}

// −1 maps to the same code as 0, so the reverse mapping is checked only for non-negative counts.
TEST(DbcPackets, PriceScaleCodes) {
    const struct {
        int decimals;
        char code;
    } cases[] = {{0, 'k'}, {1, 'i'}, {2, 'm'}, {3, 'n'}, {4, 'o'}, {5, 'p'}, {-1, 'k'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimals);
        EXPECT_EQ(PriceScaleCode(c.decimals), c.code);
        if (c.decimals >= 0) {
            EXPECT_EQ(DecimalsOfScaleCode(static_cast<uint8_t>(c.code)), c.decimals);
        }
    }
}

DbcDataRecord SampleRecord(bool extended) {
    DbcDataRecord d;
    d.name = "EURUSD";
    d.quote = {{2026, 12, 13, 22, 41, 7}, 11234, 500, 4, 11300, 11200, 11250};
    d.extended = extended;
    d.previous = 11230;
    d.trend = {'+', '-', '=', ' '};
    return d;
}

// One field of the record: offset from the record's start, width, value in each layout.
struct RecordField {
    size_t at;
    int width;
    uint32_t basic;
    uint32_t extended;
};

TEST(DbcPackets, DataPacketInBothLayouts) {
    const RecordField fields[] = {
        {0, 4, 0xFFB01FFE, 0xF981F7FE}, {4, 4, 0x3F010000, 0x3F010000}, {8, 4, 11234, 11234},
        {20, 4, 11300, 11300},          {24, 4, 11200, 11200},          {28, 4, 11250, 11250},
        {40, 4, 11230, 11230},          {48, 4, 500, 0},                {68, 4, 0, 0x5346},
        {72, 4, 0, 0x5346},             {76, 4, 0, 0x5346},             {80, 4, 0, 0x5846},
        {84, 1, 'o', 'o'},              {85, 1, 'o', 0},                {86, 1, 'B', 'H'},
        {87, 1, 7, 7},                  {88, 1, 41, 41},                {89, 1, 22, 22},
        {90, 1, 13, 13},                {91, 1, 12, 12},                {92, 2, 2026, 2026},
        {96, 1, '+', '+'},              {97, 1, '-', '-'},              {98, 1, '=', '='},
        {99, 1, ' ', ' '},              {100, 4, 0x70006046, 791},      {104, 4, 320, 1792},
        {120, 1, 7, 7},                 {121, 1, 41, 41},               {122, 1, 22, 22},
        {123, 1, 13, 13},               {124, 1, 12, 12},               {125, 1, 'D', 'D'},
        {126, 2, 2026, 2026},
    };
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "basic");
        const DbcBytes p = BuildDataPacket(SampleRecord(extended), 3, 0x11223344);
        // The header, length fields and the 7-byte "EURUSD\0" take 47 bytes, leaving a 128-byte
        // record in the basic layout and a 202-byte record in the extended one.
        const size_t total = extended ? 249 : 175;  // a six-character name
        ASSERT_EQ(p.size(), total);
        EXPECT_EQ(DbcBytes(p.begin(), p.begin() + 2), Hex({0xCD, 0xAB}));
        EXPECT_EQ(GetU32(p, 8), total);
        EXPECT_EQ(GetU32(p, 12), 3u);
        EXPECT_EQ(GetU32(p, 16), 0x11223344u);
        EXPECT_EQ(GetU32(p, 20), 0x5555u);
        // As in the status packet, offsets 24 and 34 hold the total less 20 and less 32.
        EXPECT_EQ(GetU32(p, 24), total - 20);
        EXPECT_EQ(GetU32(p, 28), 1u);
        EXPECT_EQ(GetU16(p, 32), extended ? 10 : 1);
        EXPECT_EQ(GetU16(p, 34), total - 32);
        EXPECT_EQ(GetU16(p, 36), 7);
        EXPECT_EQ(GetU16(p, 38), 1);
        EXPECT_EQ(std::string(p.begin() + 40, p.begin() + 47), std::string("EURUSD\0", 7));
        const std::span<const uint8_t> r = std::span<const uint8_t>(p).subspan(47);
        // Every byte a listed field covers is marked, so the loop below requires all unmarked
        // record bytes to be zero.
        DbcBytes expected_marks(r.size(), 0);
        for (const RecordField& f : fields) {
            SCOPED_TRACE(f.at);
            const uint32_t want = extended ? f.extended : f.basic;
            const uint32_t got = f.width == 4 ? GetU32(r, f.at) : f.width == 2 ? GetU16(r, f.at) : GetU8(r, f.at);
            EXPECT_EQ(got, want);
            for (int i = 0; i < f.width; ++i) expected_marks[f.at + static_cast<size_t>(i)] = 1;
        }
        if (extended) {
            EXPECT_EQ(r[136], 'F');
            expected_marks[136] = 1;
        }
        for (size_t i = 0; i < r.size(); ++i)
            if (!expected_marks[i]) {
                EXPECT_EQ(r[i], 0) << "record byte " << i;
            }
        // The decoder reads back what was built.
        DbcServerPacket decoded;
        std::string problem;
        ASSERT_TRUE(DecodeServerPacket(p, &decoded, &problem)) << problem;
        EXPECT_EQ(decoded.kind, DbcServerKind::kData);
        DbcDataRecord want = SampleRecord(extended);
        // The extended layout writes 0 where the basic one holds the volume (offset 48), so the
        // decoded quote has volume 0.
        if (extended) want.quote.volume = 0;
        EXPECT_EQ(decoded.data.quote, want.quote);
        EXPECT_EQ(decoded.data.name, "EURUSD");
        EXPECT_EQ(decoded.data.trend, want.trend);
    }
}

}  // namespace
