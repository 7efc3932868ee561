// Many clients at once: each gets its own answers, a faulty client is dropped while the
// others go on, and stopping the server ends every connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "qdx/wire/rc4_cipher.h"
#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

// A plain TCP connection that writes whatever it is given, for clients that do not speak
// the protocol.
class RawSocket {
public:
    // Connects to the loopback address on `port`. If the socket or the connect fails, the failure
    // is recorded and `fd_` may stay -1.
    explicit RawSocket(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot connect";
    }
    // Closes only a descriptor that was actually opened.
    ~RawSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    void Write(const std::vector<uint8_t>& bytes) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return,
        // instead of a SIGPIPE that would end the test process.
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // True once the server has closed its end (what it wrote before is read and dropped).
    bool ClosedByServer() {
        // The deadline is fixed once, so reads that keep draining data cannot stretch the total
        // wait past kWaitMs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            // A poll time-out or error means the end was not seen closed before the deadline.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            uint8_t buffer[4096];
            // Any data read is dropped, and the loop reads again until the end of the stream.
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Both an orderly close (recv returns 0) and a reset count as closed by the server.
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
            // An interrupted recv is retried; any other error gives false.
            if (n < 0 && errno != EINTR) return false;
        }
    }

private:
    int fd_;
};

// Fills bytes from a linear congruential generator, taking bits 16 to 23 of each state. The same
// seed always gives the same bytes.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// A header the server deciphers (all-zero key, as every connection starts) to a length of
// `length`, followed by `body` enciphered the same way.
std::vector<uint8_t> EncipheredPacket(uint8_t opcode, int32_t length, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes(QDX_HEADER_SIZE + body.size());
    QDXPacketHeader header;
    // Sets the byte-order flag to match the host.
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = opcode;
    // Length is written as given, not as the buffer's real size, so a header can claim a length
    // the bytes do not have.
    header.Seq = 1;
    header.Length = length;
    qdx_write_header(bytes.data(), header);
    std::copy(body.begin(), body.end(), bytes.begin() + QDX_HEADER_SIZE);
    // One cipher pass over the whole buffer, so the body continues the key stream where the header
    // left off.
    qdx_rc4 cipher;
    const uint8_t zero_key[QDX_KEY_SIZE] = {};
    EXPECT_TRUE(qdx_rc4_set_key(&cipher, zero_key, sizeof zero_key));
    qdx_rc4_apply(&cipher, bytes.data(), bytes.size());
    return bytes;
}

class QdxdClients : public QdxdFixture {};

TEST_F(QdxdClients, SeveralClientsDownloadAtOnceAndGetTheSameBars) {
    ASSERT_TRUE(StartServer());
    constexpr int kClients = 4;
    std::vector<std::vector<QDXRecord>> results(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        // Each thread writes only its own slot of `results`. The vector is sized before any thread
        // starts, so no locking is needed.
        threads.emplace_back([this, c, &results] {
            RawClient client(server_.port());
            // A failed login leaves that slot empty, which the size checks below then report.
            if (!client.LogIn()) return;
            // Even-numbered clients read ItemsBars and odd-numbered ones FullItemsBars, so both
            // tables are compared.
            const int16_t table = client.TableId(c % 2 == 0 ? "ItemsBars" : "FullItemsBars");
            client.SetBarKeys(table, "GBPUSD", 5, 0);
            std::vector<QDXRecord>& all = results[static_cast<size_t>(c)];
            for (;;) {
                const QDXItemGroupReply group = client.Items(table, 512, -1, 0);
                if (group.Records.empty()) break;
                for (const QDXRecord& r : group.Records)
                    all.push_back({r.Id, std::vector<QDXValue>(r.Values.begin(), r.Values.begin() + 6)});
                // Moves the start to one minute after the last bar received, so the next group
                // begins with the following bar.
                client.SetKey(table, 3, QDXValue::Time32(static_cast<int32_t>(all.back().Values[0].AsInt64() + 60)));
            }
        });
    }
    // All threads are joined before any result is read.
    for (std::thread& t : threads) t.join();
    // 22 weekdays × 168 five-minute bars (14 hours × 12).
    ASSERT_EQ(results[0].size(), 22u * 168u);
    for (int c = 1; c < kClients; ++c) {
        ASSERT_EQ(results[static_cast<size_t>(c)].size(), results[0].size()) << "client " << c;
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_EQ(results[static_cast<size_t>(c)][i].Values, results[0][i].Values) << "client " << c << " bar " << i;
    }
}

struct GarbageCase {
    const char* name;
    // Built only when the test runs. The capture-free lambdas below convert to this function
    // pointer.
    std::vector<uint8_t> (*bytes)();
};

class QdxdGarbage : public QdxdFixture, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(QdxdGarbage, TheFaultyClientIsDroppedAndTheOthersGoOn) {
    // A packet that never completes ends after the time-out at the latest. The good client
    // keeps its side alive with keepalives of its own.
    ASSERT_TRUE(StartServer({"--timeout", "1000"}));
    RawClient good(server_.port());
    // The good client keeps its own time-out at the server's value, so its keepalives hold its
    // connection open through the wait.
    qdx_set_timeout(good.record(), 1000);
    ASSERT_TRUE(good.LogIn());
    const int16_t items = good.TableId("Items");
    // The Items table answers a count of 0 with all 8 of its records.
    ASSERT_EQ(good.Items(items, 0, 0, 0).Records.size(), 8u);

    RawSocket bad(server_.port());
    bad.Write(GetParam().bytes());
    // Served while the faulty connection is still open.
    EXPECT_EQ(good.Items(items, 2, 0, 0).Records.size(), 2u);
    // The faulty connection must be closed within kWaitMs.
    EXPECT_TRUE(bad.ClosedByServer());
    EXPECT_EQ(good.Items(items, 3, 0, 0).Records.size(), 3u);
    // The good client saw no error at any point.
    EXPECT_EQ(good.record()->error, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QdxdGarbage,
    ::testing::Values(
        GarbageCase{"RandomBytes", [] { return Pattern(4096, 7); }},
        GarbageCase{"PlainHeaderNotEnciphered",
                    [] {
                        // A well-formed header that was never enciphered, so the server's decipher
                        // step turns it into other bytes.
                        std::vector<uint8_t> plain(QDX_HEADER_SIZE);
                        QDXPacketHeader header;
                        header.Flags = QDX_FLAG_LITTLE_ENDIAN;
                        header.Opcode = QDX_HANDSHAKE;
                        header.Length = QDX_HEADER_SIZE;
                        qdx_write_header(plain.data(), header);
                        std::vector<uint8_t> more = Pattern(600, 3);
                        plain.insert(plain.end(), more.begin(), more.end());
                        return plain;
                    }},
        GarbageCase{"LengthTooLarge", [] { return EncipheredPacket(QDX_HANDSHAKE, QDX_MAX_PACKET_LENGTH + 1, {}); }},
        GarbageCase{"LengthTooSmall", [] { return EncipheredPacket(QDX_HANDSHAKE, 11, {}); }},
        GarbageCase{"HandshakeWithAShortBody", [] { return EncipheredPacket(QDX_HANDSHAKE, 14, {4, 0}); }},
        GarbageCase{"UnknownOpcodeFirst", [] { return EncipheredPacket(99, 12, {}); }},
        GarbageCase{"HalfAHeaderThenNothing", [] { return std::vector<uint8_t>{1, 2, 3, 4, 5, 6}; }}),
    [](const ::testing::TestParamInfo<GarbageCase>& info) { return std::string(info.param.name); });

// Malformed bodies after login: answered with QDX_LOGOUT and the connection closed.
struct MalformedCase {
    const char* name;
    uint8_t opcode;
    std::vector<uint8_t> body;
};

class QdxdMalformed : public QdxdFixture, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(QdxdMalformed, EndsOnlyThatConnection) {
    ASSERT_TRUE(StartServer());
    RawClient other(server_.port());
    ASSERT_TRUE(other.LogIn());
    RawClient client(server_.port());
    ASSERT_TRUE(client.LogIn());
    const MalformedCase& c = GetParam();
    const size_t size = QDX_HEADER_SIZE + c.body.size();
    auto* packet = static_cast<uint8_t*>(std::malloc(size));
    QDXPacketHeader header;
    header.Flags = QDX_FLAG_LITTLE_ENDIAN;  // as the bodies below are written
    header.Opcode = c.opcode;
    // A correct sequence number and length, so only the body is at fault.
    header.Seq = client.NextSeq();
    header.Length = static_cast<int32_t>(size);
    qdx_write_header(packet, header);
    std::copy(c.body.begin(), c.body.end(), packet + QDX_HEADER_SIZE);
    client.Send(packet);
    QDXErrorBody answer;
    // Decodes the error carried by the logout reply, if one arrives.
    if (Packet p = client.Expect(QDX_LOGOUT)) {
        ASSERT_TRUE(qdx_read_pkt_logout_reply(Bytes(p), answer).ok());
    }
    EXPECT_EQ(answer.Error, QDXERR_INVALIDPACKET);
    // After the logout the server closes the connection.
    EXPECT_EQ(client.WaitEnded(), QDXERR_UNKNOWNERROR);
    // The other logged-in client is still served.
    EXPECT_EQ(other.Tables().size(), kServedTables);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, QdxdMalformed,
    ::testing::Values(MalformedCase{"GetItemsCut", QDX_GETITEMS, {1, 0, 0}},
                      MalformedCase{"GetOptionsEmpty", QDX_GETOPTIONS, {}},
                      MalformedCase{"SetKeyValueWithoutValue", QDX_SETKEYVALUE, {4, 0, 1, 0, 'E', 'U'}},
                      MalformedCase{"SetKeyWithoutKeyId", QDX_SETKEYVALUE, {4}},
                      MalformedCase{"ProfileNameWithoutEnd", QDX_PROFILE, {1, 'a', 'b'}},
                      MalformedCase{"EditWithoutTable", QDX_ADDITEMBYTABLE, {}}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST_F(QdxdClients, ClientsBeyondTheLimitAreClosedAtOnce) {
    // Allows at most two connections at once.
    ASSERT_TRUE(StartServer({"--max-clients", "2"}));
    RawClient first(server_.port());
    ASSERT_TRUE(first.LogIn());
    RawClient second(server_.port());
    ASSERT_TRUE(second.LogIn());
    RawClient third(server_.port());
    // The third connection is closed without any exchange, so nothing can be received on it.
    EXPECT_EQ(third.WaitEnded(), QDXERR_UNKNOWNERROR);
    EXPECT_EQ(third.Receive(0), nullptr);
    EXPECT_EQ(first.Tables().size(), kServedTables);
    EXPECT_EQ(second.Tables().size(), kServedTables);
}

class QdxdStop : public QdxdFixture, public ::testing::WithParamInterface<int> {};

TEST_P(QdxdStop, ASignalStopsTheServerCleanlyWithClientsConnected) {
    ASSERT_TRUE(StartServer());
    RawClient logged_in(server_.port());
    ASSERT_TRUE(logged_in.LogIn());
    RawClient connecting(server_.port());
    // This client has only finished the handshake and has not logged in.
    ASSERT_EQ(connecting.Handshake().Error, 0);
    // Stopping with the signal must still give exit status 0.
    EXPECT_EQ(server_.Stop(GetParam()), 0);
    EXPECT_NE(logged_in.WaitEnded(), 0);
    EXPECT_NE(connecting.WaitEnded(), 0);
}

// Runs the stop test once with SIGTERM and once with SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, QdxdStop, ::testing::Values(SIGTERM, SIGINT));

}  // namespace
}  // namespace qdxd_test
