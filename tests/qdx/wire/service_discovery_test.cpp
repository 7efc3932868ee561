// Discovery datagrams: answers read back, queries told from answers, and anything short,
// cut or of another opcode ignored.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/service_discovery.h"

namespace {

// Copies a packet that must be released with std::free into a vector of exactly qdx_packet_length
// bytes, taken from the packet's own header, and then frees the original.
std::vector<uint8_t> Owned(uint8_t* packet) {
    std::vector<uint8_t> bytes(packet, packet + qdx_packet_length(packet));
    std::free(packet);
    return bytes;
}

TEST(ServiceDiscovery, AnAnswerReadsBackWithPortValueAndName) {
    const std::vector<uint8_t> answer = qdx_service_answer(40123, -7, "QDX");
    QDXFoundService found;
    ASSERT_TRUE(qdx_read_service_answer(answer, found));
    EXPECT_EQ(found.Port, 40123);
    EXPECT_EQ(found.ServerValue, -7);
    EXPECT_EQ(found.Name, "QDX");
    // Trailing bytes past the packet's length do not matter.
    std::vector<uint8_t> padded = answer;
    // Nine 0xEE bytes past the length given in the header must not stop the answer from being
    // read.
    padded.resize(answer.size() + 9, 0xEE);
    EXPECT_TRUE(qdx_read_service_answer(padded, found));
}

TEST(ServiceDiscovery, OnlyWholeAnswersCount) {
    const std::vector<uint8_t> answer = qdx_service_answer(2000, 0, "QDX");
    const std::vector<uint8_t> query = Owned(qdx_pkt_service(0, "ANY"));
    const std::vector<uint8_t> other = Owned(qdx_pkt_logout(0));
    std::vector<uint8_t> lying = answer;  // a length beyond the datagram
    QDXPacketHeader header = qdx_read_header(lying.data());
    // Only the header's Length grows, by 40, so the header claims more bytes than the vector
    // actually holds.
    header.Length += 40;
    qdx_write_header(lying.data(), header);
    const struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"four bytes", {0, 0, 0, 0}},
        {"a header alone", std::vector<uint8_t>(answer.begin(), answer.begin() + QDX_HEADER_SIZE)},
        {"cut in the name", std::vector<uint8_t>(answer.begin(), answer.begin() + 18)},
        {"another client's query", query},
        {"another opcode", other},
        {"a length past the end", lying},
    };
    // Each case gets a fresh QDXFoundService, so a failure in one case cannot pass on a result
    // that an earlier case filled in.
    for (const Case& c : cases) {
        QDXFoundService found;
        EXPECT_FALSE(qdx_read_service_answer(c.bytes, found)) << c.what;
    }
}

TEST(ServiceDiscovery, AServerAnswersQueriesForItsNameOrAny) {
    const struct Case {
        const char* asked;
        bool answered;
    } cases[] = {{"ANY", true}, {"QDX", true}, {"OTHER", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(qdx_service_query_matches(Owned(qdx_pkt_service(0, c.asked)), "QDX"), c.answered) << c.asked;
    // An answer seen on the group is no query.
    EXPECT_FALSE(qdx_service_query_matches(qdx_service_answer(2000, 0, "QDX"), "QDX"));
    // Thirteen bytes of 0x01 are not taken for a query either, so malformed datagrams on the group
    // go unanswered.
    EXPECT_FALSE(qdx_service_query_matches(std::vector<uint8_t>(13, 1), "QDX"));
}

}  // namespace
