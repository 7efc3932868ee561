// What the builders refuse, and the limits they keep.
#include "qdx/wire/packet_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packet_test_support.h"
#include "qdx/wire/packet_fields.h"
#include "qdx/wire/packet_parse.h"

namespace {

using namespace packet_test;

// Builds record 5 with an int32 at index 0 and the string "x" at index 1. The selections in the
// refusal table and the partial-record test index into these two values.
QDXRecord TwoValues() {
    QDXRecord r;
    r.Id = 5;
    r.Values = {QDXValue::Int32(1), QDXValue::String("x")};
    return r;
}

// One named refusal: build runs a single builder call, and the test expects nullptr from it.
struct Refusal {
    const char* name;
    std::function<uint8_t*()> build;
};

// Selection lists give a count first and then that many indexes. A count of 0 selects no field.
const int kNothing[] = {0};
// The count says 2, but only one index follows, so the count runs past the list.
const int kPastTheList[] = {2, 0};
// Count 1 with index 2, while the record only has values at indexes 0 and 1.
const int kOutOfRange[] = {1, 2};
// An empty name placed between two valid names.
const std::string kWithEmpty[] = {"A", "", "B"};
// The explicit length 3 keeps the embedded NUL, which a plain C-string constructor would stop at.
const std::string kWithNul[] = {std::string("A\0B", 3)};

// The last case is one byte over the limit: 12 header bytes, QDX_MAX_PACKET_LENGTH - 12 characters
// and the NUL add up to the maximum plus one.
const Refusal kRefusals[] = {
    {"part of a record without values", [] { return qdx_pkt_updateitempart(1, 2, QDXRecord{}); }},
    {"part with no field selected",
     [] { return qdx_pkt_updateitempart(1, 2, TwoValues(), kNothing); }},
    {"answer part with no field selected",
     [] { return qdx_pkt_updateitempart_reply(1, 2, TwoValues(), kNothing); }},
    {"part with a bad selection",
     [] { return qdx_pkt_updateitempart(1, 2, TwoValues(), kPastTheList); }},
    {"record with an index out of range",
     [] { return qdx_pkt_additembytable(1, 2, TwoValues(), kOutOfRange); }},
    {"answer record with an index out of range",
     [] { return qdx_pkt_updateitembytable_reply(1, 2, TwoValues(), kOutOfRange); }},
    {"common options with fields",
     [] {
         // A structure given one field definition and no table id set, which the builder must
         // refuse for the common-options reply.
         QDXStructure s;
         s.Fields.push_back(Field(QDX_TYPE_INT32, "x"));
         return qdx_pkt_getoptions_reply(1, s);
     }},
    {"profile list with an empty name", [] { return qdx_pkt_profile_reply(1, 5, kWithEmpty); }},
    {"profile name with a NUL", [] { return qdx_pkt_profile_reply(1, 1, kWithNul); }},
    {"key value that is no value",
     [] { return qdx_pkt_setkeyvalue(1, 2, 3, QDXValue::FromData(8, nullptr, 0)); }},
    {"item details that is no value",
     [] { return qdx_pkt_itemdetails_reply(1, 2, 3, QDXValue::FromData(0, nullptr, 0)); }},
    {"session key above 32767 bytes",
     [] { return qdx_pkt_setencryption(1, std::vector<uint8_t>(32768, 1)); }},
    {"modulus above 32767 bytes",
     [] { return qdx_pkt_handshake_reply(1, {}, 0, std::vector<uint8_t>(40000, 1)); }},
    {"service data above 32767 bytes",
     [] { return qdx_pkt_service(1, "s", 1, std::vector<uint8_t>(32768, 1)); }},
    {"packet above 524288 bytes",
     [] { return qdx_pkt_debug(1, std::string(QDX_MAX_PACKET_LENGTH - 12, 'x').c_str()); }},
};

class BuilderRefusal : public ::testing::TestWithParam<Refusal> {};

// Every case must build nothing at all, not a shortened or partial packet.
TEST_P(BuilderRefusal, ReturnsNoPacket) { EXPECT_EQ(GetParam().build(), nullptr); }

INSTANTIATE_TEST_SUITE_P(Cases, BuilderRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) {
                             // Test names may only hold letters, digits and '_', so every other
                             // character of the case name becomes '_'.
                             std::string name = info.param.name;
                             // The cast to unsigned char is needed because isalnum is undefined
                             // for negative char values.
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The boundary that the last refusal misses by one byte: a packet of exactly the maximum length is
// still accepted.
TEST(BuilderLimits, APacketOfExactlyTheLargestLengthIsBuilt) {
    // 12 header bytes, the text and its NUL.
    const std::string text(QDX_MAX_PACKET_LENGTH - 13, 'x');
    Packet packet(qdx_pkt_debug(1, text.c_str()));
    ASSERT_NE(packet, nullptr);
    // 12 header bytes, plus QDX_MAX_PACKET_LENGTH - 13 characters, plus 1 NUL gives exactly
    // QDX_MAX_PACKET_LENGTH.
    EXPECT_EQ(qdx_packet_length(packet.get()), QDX_MAX_PACKET_LENGTH);
    QDXDebugRequest body;
    ASSERT_TRUE(qdx_read_pkt_debug(Bytes(packet), body).ok());
    // The text read back has the same size as the text sent, so the reader does not count the NUL.
    EXPECT_EQ(body.Text.size(), text.size());
}

TEST(BuilderLimits, PartOfARecordSendsOnlyTheSelectedFields) {
    // Count 1, then index 1: only the string "x" is sent, not the int32 at index 0.
    const int second[] = {1, 1};
    Packet packet(qdx_pkt_updateitempart(1, 2, TwoValues(), second));
    ASSERT_NE(packet, nullptr);
    const std::vector<QDXFieldDef> fields = {Field(QDX_TYPE_INT32, "a"),
                                             Field(QDX_TYPE_STRING, "b")};
    QDXPartialRecordBody body;
    // The reader needs both field definitions to know that index 1 holds a string.
    ASSERT_TRUE(qdx_read_pkt_updateitempart(Bytes(packet), fields, "T", body).ok());
    ASSERT_EQ(body.Record.Fields.size(), 1u);
    EXPECT_EQ(body.Record.Fields[0].Index, 1);
    EXPECT_EQ(body.Record.Fields[0].Value.Text(), "x");
}

TEST(BuilderLimits, ProfileKindsWithoutNamesSendOnlyTheKind) {
    // For each of these kinds the packet is 12 header bytes plus the kind byte, and the names "a"
    // and "b" are left out.
    for (uint8_t kind : {0, 4, 5, 6, 255}) {
        Packet packet(qdx_pkt_profile(1, kind, "a", "b"));
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(qdx_packet_length(packet.get()), 13) << int(kind);
    }
    // Kind 3 carries both texts; null pointers are written as empty texts, making 13 + 2 = 15
    // bytes.
    Packet missing_names(qdx_pkt_profile(1, 3, nullptr, nullptr));
    EXPECT_EQ(qdx_packet_length(missing_names.get()), 15);  // two absent texts, one NUL each
}

// A group the caller writes record by record is the packet the list of records makes.
TEST(GroupFromRows, MatchesTheGroupOfTheSameRecords) {
    std::vector<QDXRecord> records;
    // 600 records, each with its own id and three 4-byte values, so a group spans more than 512
    // records.
    for (int32_t i = 0; i < 600; ++i)
        records.push_back({i + 1, {QDXValue::Time32(1700000000 + 60 * i), QDXValue::Packed(0x0600000Fu + uint32_t(i)),
                                   QDXValue::Int32(-i)}});
    // 16 bytes per record: the 4-byte id and three 4-byte values.
    const size_t record_bytes = 4 + 3 * 4;
    // The counts are none, one, 512, and all 600.
    for (const size_t count : {size_t{0}, size_t{1}, size_t{512}, records.size()}) {
        SCOPED_TRACE(count);
        const std::span<const QDXRecord> taken(records.data(), count);
        // The reference packet, built from the list of records by the span builder.
        Packet expected(qdx_pkt_additemgroup_reply(7, 3, taken, 0, 0, 0));
        // Also without a size, and with a wrong one: the size only sets the room taken at once.
        for (const size_t bytes : {record_bytes, size_t{0}, size_t{1}}) {
            Packet built(qdx_pkt_additemgroup_reply_from(
                7, 3, count, bytes, [&](qdx_buffer* out, size_t i) { return qdx_put_full_record(out, taken[i]); }));
            ASSERT_NE(built, nullptr);
            ASSERT_NE(expected, nullptr);
            // Copies the whole packet, header included, so that Length and count are compared as
            // well as the records.
            const auto all = [](const Packet& packet) {
                return std::vector<uint8_t>(Bytes(packet).begin(), Bytes(packet).end());
            };
            EXPECT_EQ(all(built), all(expected));
        }
    }
}

TEST(GroupFromRows, RefusesWhatTheGroupCannotCarry) {
    // Writes one int32 per record, so each record is small and only the count matters.
    const auto put_int = [](qdx_buffer* out, size_t i) { return qdx_buffer_put_int32(out, int32_t(i)); };
    // A count of 32768 is refused before any size limit could apply.
    EXPECT_EQ(qdx_pkt_additemgroup_reply_from(1, 2, 32768, 4, put_int), nullptr) << "more than the count announces";
    // If any single callback returns false (here the one for index 1), the whole group is refused.
    EXPECT_EQ(qdx_pkt_additemgroup_reply_from(1, 2, 3, 4, [](qdx_buffer*, size_t i) { return i != 1; }), nullptr)
        << "a record that could not be written";
    // Ten strings of 64000 characters plus their NULs come to 640010 bytes, beyond the 524288-byte
    // limit.
    const std::string text(64000, 'x');
    EXPECT_EQ(qdx_pkt_additemgroup_reply_from(
                  1, 2, 10, 0, [&](qdx_buffer* out, size_t) { return qdx_buffer_put_string(out, text.c_str()); }),
              nullptr)
        << "longer than a packet may be";
}

TEST(LoginText, TrimsPrefixAndNameButNotThePassword) {
    // Spaces and tabs are stripped from the prefix and the name, which are then joined. A newline
    // follows, and the password is kept exactly as given, inner and outer spaces included.
    EXPECT_EQ(qdx_login_text(" d ", "\tbob ", " p w "), "dbob\n p w ");
    // With an empty prefix and an empty password, only the name and the newline remain.
    EXPECT_EQ(qdx_login_text("", "bob", ""), "bob\n");
}

}  // namespace
