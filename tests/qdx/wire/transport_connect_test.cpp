// Connecting, the record's state, qdx_status, qdx_set_timeout, qdx_send's refusals and
// closing.
#include <dirent.h>
#include <netdb.h>

#include <fstream>
#include <string>

#include "qdx/wire/transport_internal.h"
#include "qdx/wire/transport_log.h"
#include "transport_test_support.h"
#include "tests/support/thread_names.h"

namespace {

using namespace transport_test;

// A port nobody listens on: one the system just handed out and took back.
uint16_t closed_port() {
    Listener listener(qdx_listen("127.0.0.1", 0));
    EXPECT_EQ(listener->error, 0);
    // The listener closes when it goes out of scope on return, so the port is free only until some
    // other socket binds it. Tests use it at once.
    return listener->port;
}

// Installs itself as the transport log sink for as long as it exists and collects each line. The
// destructor clears the sink so that later log calls cannot reach a destroyed object.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        qdx_transport_set_log([](void* ctx, const std::string& line) { static_cast<LogCapture*>(ctx)->lines.push_back(line); },
                              this);
    }
    ~LogCapture() { qdx_transport_set_log(nullptr, nullptr); }
};

TEST(TransportConnect, ARefusedConnectionEndsTheRecordWithTheSocketError) {
    const uint16_t port = closed_port();
    Connection record(qdx_connect("127.0.0.1", port));
    ASSERT_NE(record, nullptr);
    // A refused connect still returns a record. It holds the socket error offset by
    // QDX_SOCKET_ERROR_BASE, sock -1, and ENDED without ACTIVE, so receive calls return null and
    // the end can be waited on with a zero wait.
    EXPECT_EQ(record->error, QDX_SOCKET_ERROR_BASE + ECONNREFUSED);
    EXPECT_EQ(record->flags, QDX_SOCK_OUTGOING | QDX_SOCK_ENDED);
    EXPECT_EQ(record->sock, -1);
    EXPECT_EQ(record->host, "127.0.0.1");
    EXPECT_EQ(record->port, port);
    EXPECT_EQ(qdx_status(record.get()), QDX_SOCKET_ERROR_BASE + ECONNREFUSED);
    EXPECT_EQ(qdx_recv(record.get()), nullptr);
    EXPECT_EQ(qdx_recv_wait(record.get(), kWaitMs), nullptr);  // returns at once: nothing can come
    EXPECT_TRUE(qdx_wait_ended(record.get(), 0));
}

TEST(TransportConnect, ConnectsByDottedAddressOrByName) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        RawPeer peer;
        Connection record(qdx_connect(host, peer.port()));
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->error, 0) << host;
        ASSERT_TRUE(peer.accept_one());
        EXPECT_EQ(record->flags & (QDX_SOCK_OUTGOING | QDX_SOCK_ACTIVE | QDX_SOCK_ENDED),
                  QDX_SOCK_OUTGOING | QDX_SOCK_ACTIVE);
        // Both the dotted address and the name must end at loopback, stored in network byte order.
        // host keeps the text exactly as it was given.
        EXPECT_EQ(record->remote_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(record->host, host);
        EXPECT_EQ(record->port, peer.port());
        EXPECT_GE(record->sock, 0);
        EXPECT_EQ(qdx_status(record.get()), 0);
        // The receive thread's name includes the socket descriptor in brackets.
        EXPECT_EQ(record->thread_name, "Recv sock handler [" + std::to_string(record->sock) + "]");
        // A new connection's key starts all zero.
        EXPECT_TRUE(std::all_of(record->key, record->key + QDX_KEY_SIZE, [](uint8_t b) { return b == 0; }));
    }
}

TEST(TransportConnect, TheConnectionThreadCarriesItsName) {
    RawPeer peer;
    Connection record(qdx_connect("127.0.0.1", peer.port()));
    ASSERT_EQ(record->error, 0);
    // The system keeps the first 15 characters.
    const std::vector<std::string> names = vorn_test::ThreadNames();
    EXPECT_NE(std::find(names.begin(), names.end(), record->thread_name.substr(0, 15)), names.end());
}

// Each getaddrinfo code maps to its own QDX code. Only EAI_SYSTEM looks at the saved errno: EMFILE
// becomes QDX_SOCKET_ERROR_BASE + EMFILE, and an errno of 0 falls back to QDX_LOOKUP_FAILED.
// qdx_socket_error with no saved errno gives QDXERR_UNKNOWNERROR.
TEST(TransportConnect, NameLookupFailuresMapAboveTheSocketRange) {
    struct Case {
        int gai;
        int saved_errno;
        int code;
    };
    const Case cases[] = {
        {0, 0, 0},
        {EAI_NONAME, 0, QDX_LOOKUP_NOT_FOUND},
        {EAI_AGAIN, 0, QDX_LOOKUP_TRY_AGAIN},
        {EAI_FAIL, 0, QDX_LOOKUP_FAILED},
        {EAI_FAMILY, 0, QDX_LOOKUP_NO_ADDRESS},
        {EAI_MEMORY, 0, QDXERR_LOWMEMORY},
        {EAI_SYSTEM, EMFILE, QDX_SOCKET_ERROR_BASE + EMFILE},
        {EAI_SYSTEM, 0, QDX_LOOKUP_FAILED},
    };
    for (const Case& c : cases) EXPECT_EQ(qdx_lookup_error(c.gai, c.saved_errno), c.code) << c.gai;
    EXPECT_EQ(qdx_socket_error(-1, 0), QDXERR_UNKNOWNERROR);
    EXPECT_EQ(qdx_socket_error(-1, ECONNRESET), QDX_SOCKET_ERROR_BASE + ECONNRESET);
}

TEST(TransportConnect, AnEmptyHostNameIsALookupFailure) {
    Connection record(qdx_connect("", 1));
    ASSERT_NE(record, nullptr);
    // Only checked to lie above QDX_SOCKET_ERROR_BASE, not against any particular lookup code.
    EXPECT_GT(record->error, QDX_SOCKET_ERROR_BASE);
    EXPECT_EQ(record->flags, QDX_SOCK_OUTGOING | QDX_SOCK_ENDED);
}

TEST(TransportConnect, StatusRules) {
    EXPECT_EQ(qdx_status(nullptr), QDXERR_INVALIDSOCKET);

    // A record that never had a socket and has no error yet gets 131 recorded.
    tagQDXSOCKSTRUCT blank;
    EXPECT_EQ(qdx_status(&blank), QDXERR_INVALIDSOCKET);
    // qdx_status writes the code it reports into the record, so later reads of error see it too.
    EXPECT_EQ(blank.error, QDXERR_INVALIDSOCKET);

    // Not active, no error recorded: 131 as well.
    tagQDXSOCKSTRUCT inactive;
    inactive.sock = 5;
    // A descriptor alone is not enough: without ACTIVE set and without a recorded error, the
    // status is QDXERR_INVALIDSOCKET.
    EXPECT_EQ(qdx_status(&inactive), QDXERR_INVALIDSOCKET);
    inactive.sock = -1;

    // A recorded error wins.
    tagQDXSOCKSTRUCT failed;
    failed.error = QDXERR_TIMEOUT;
    EXPECT_EQ(qdx_status(&failed), QDXERR_TIMEOUT);
}

TEST(TransportConnect, SetTimeoutSetsTheSocketAndTheIdleTimeout) {
    RawPeer peer;
    Connection record(qdx_connect("127.0.0.1", peer.port()));
    ASSERT_EQ(record->error, 0);
    struct Case {
        int ms;
        long socket_ms;
    };
    // A negative time-out is applied to the socket by its size, so -2500 sets 2500 ms while
    // timeout_ms keeps -2500 as passed. A value of 0 maps to QDX_SOCKET_TIMEOUT_NONE_MS.
    const Case cases[] = {{60000, 60000}, {-2500, 2500}, {0, QDX_SOCKET_TIMEOUT_NONE_MS}, {1500, 1500}};
    for (const Case& c : cases) {
        EXPECT_EQ(qdx_set_timeout(record.get(), c.ms), 0);
        EXPECT_EQ(record->timeout_ms, c.ms);
        for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
            timeval limit{};
            socklen_t size = sizeof limit;
            ASSERT_EQ(getsockopt(record->sock, SOL_SOCKET, option, &limit, &size), 0);
            // timeval splits the limit into seconds and microseconds, so 1500 ms reads back as 1 s
            // and 500000 us, which gives 1000 + 500 = 1500.
            EXPECT_EQ(limit.tv_sec * 1000 + limit.tv_usec / 1000, c.socket_ms) << c.ms;
        }
    }
}

TEST(TransportConnect, ARefusedSocketTimeoutIsLoggedAndLeavesTheIdleTimeout) {
    LogCapture log;
    // A refused connect leaves no socket, so setting the socket options fails with EBADF.
    // qdx_set_timeout still returns 0, logs exactly one line with the mapped code and keeps the
    // earlier 777.
    Connection record(qdx_connect("127.0.0.1", closed_port()));
    record->timeout_ms = 777;
    EXPECT_EQ(qdx_set_timeout(record.get(), 60000), 0);
    EXPECT_EQ(record->timeout_ms, 777);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Set socket timeout failed: " + std::to_string(QDX_SOCKET_ERROR_BASE + EBADF));
    EXPECT_EQ(qdx_set_timeout(nullptr, 5), QDXERR_INVALIDSOCKET);
}

TEST(TransportConnect, SendRefusesWithoutTakingThePacket) {
    RawPeer peer;
    Connection healthy(qdx_connect("127.0.0.1", peer.port()));
    ASSERT_EQ(healthy->error, 0);
    Connection refused(qdx_connect("127.0.0.1", closed_port()));

    struct Case {
        const char* what;
        tagQDXSOCKSTRUCT* record;
        int32_t length;
        int expected;
    };
    // Length 12 is used wherever the length is not what is being tested, while 11, one past
    // QDX_MAX_PACKET_LENGTH, and a negative value are each refused as QDXERR_INVALIDFORMAT.
    const Case cases[] = {
        {"no record", nullptr, 12, QDXERR_INVALIDSOCKET},
        {"no socket", refused.get(), 12, QDXERR_SESSIONLOST},
        {"Length 11", healthy.get(), 11, QDXERR_INVALIDFORMAT},
        {"Length 524289", healthy.get(), QDX_MAX_PACKET_LENGTH + 1, QDXERR_INVALIDFORMAT},
        {"negative Length", healthy.get(), -12, QDXERR_INVALIDFORMAT},
    };
    for (const Case& c : cases) {
        Packet packet(make_packet(QDX_GETTABLES, 3, {}, QDX_HOST_ORDER, c.length));
        EXPECT_EQ(qdx_send(c.record, packet.get()), c.expected) << c.what;
        // Still the caller's: writing to it and freeing it must be sound.
        packet.get()[QDX_OFS_OPCODE] = QDX_LOGOUT;
    }
    EXPECT_EQ(qdx_send(healthy.get(), nullptr), QDXERR_INVALIDFORMAT);
    // No refusal counted a packet or left one in the send queue.
    EXPECT_EQ(healthy->packets_queued, 0);
    EXPECT_EQ(qdx_queue_count(healthy->send_queue), 0);
}

TEST(TransportConnect, SendAfterTheEndReturnsSessionLostAndKeepsThePacketTheCallers) {
    RawPeer peer;
    Connection record(qdx_connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.accept_one());
    peer.close_connection();
    ASSERT_TRUE(qdx_wait_ended(record.get(), kWaitMs));
    // The peer's orderly close ends the record with QDXERR_UNKNOWNERROR, and a later send gets
    // QDXERR_SESSIONLOST without queuing anything.
    EXPECT_EQ(qdx_status(record.get()), QDXERR_UNKNOWNERROR);
    Packet packet(make_packet(QDX_GETTABLES, 1));
    EXPECT_EQ(qdx_send(record.get(), packet.get()), QDXERR_SESSIONLOST);
    EXPECT_EQ(qdx_queue_count(record->send_queue), 0);
    EXPECT_EQ(record->packets_queued, 0);
}

TEST(TransportConnect, AGracefulCloseWithAnEmptyQueueReturnsAtOnce) {
    RawPeer peer;
    tagQDXSOCKSTRUCT* record = qdx_connect("127.0.0.1", peer.port());
    ASSERT_EQ(record->error, 0);
    ASSERT_TRUE(peer.accept_one());
    // A minute-long time-out would make a close that waits out its steps obvious.
    qdx_set_timeout(record, 60000);
    const auto start = std::chrono::steady_clock::now();
    // true asks for a graceful close. With nothing queued it must finish well within kWaitMs even
    // though the socket time-out is a minute.
    EXPECT_EQ(qdx_close(record, true), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(kWaitMs));
    EXPECT_TRUE(peer.sees_close());
}

TEST(TransportConnect, AGracefulCloseDeliversEveryQueuedPacketFirst) {
    RawPeer peer;
    tagQDXSOCKSTRUCT* record = qdx_connect("127.0.0.1", peer.port());
    ASSERT_EQ(record->error, 0);
    ASSERT_TRUE(peer.accept_one());
    qdx_set_timeout(record, 60000);
    std::vector<Bytes> sent;
    // More than the socket buffers hold, so the queue cannot be empty yet when close starts.
    for (int i = 0; i < 40; ++i) {
        // Each payload has a different length, so a dropped, reordered or merged packet shows up
        // in the comparison.
        uint8_t* packet = make_packet(QDX_GETITEMS, int16_t(i), pattern(200000 + size_t(i), uint8_t(i)));
        // The bytes are copied before sending because a successful qdx_send takes the packet, and
        // it is freed with the record.
        sent.push_back(packet_bytes(packet));
        ASSERT_EQ(qdx_send(record, packet), 0);
    }
    // The peer reads alongside, as a server would, while close waits for the queue.
    std::vector<Bytes> received;
    std::thread reader([&] {
        // received is only read after join, so the reader thread needs no lock.
        for (size_t i = 0; i < sent.size(); ++i) received.push_back(peer.read_packet());
    });
    EXPECT_EQ(qdx_close(record, true), 0);
    reader.join();
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(peer.sees_close());
}

TEST(TransportConnect, CloseFreesWhatIsStillQueued) {
    RawPeer peer;
    tagQDXSOCKSTRUCT* record = qdx_connect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.accept_one());
    peer.send_packet(QDX_LOGOUT, 1, {0});
    uint8_t* kept = qdx_recv_wait(record, kWaitMs);  // one taken, more left queued below
    ASSERT_NE(kept, nullptr);
    std::free(kept);
    for (int i = 0; i < 3; ++i) peer.send_packet(QDX_LOGOUT, int16_t(i), {0});
    // Return values are ignored here. Whatever the record still holds is left for
    // qdx_close(record, false) to free: the three unread incoming packets and any outgoing ones
    // not yet sent.
    for (int i = 0; i < 200; ++i) qdx_send(record, make_packet(QDX_GETITEMS, 1, pattern(30000)));
    // The sanitizer's leak check tells whether the packets went with the record.
    EXPECT_EQ(qdx_close(record, false), 0);
    // Closing a null record returns 0.
    EXPECT_EQ(qdx_close(nullptr, true), 0);
}

TEST(TransportConnect, FlushWaitsUntilEverythingIsHandedToTheSocket) {
    RawPeer peer;
    Connection record(qdx_connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.accept_one());
    int64_t total = 0;
    std::thread reader([&] {
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(peer.read_packet().empty());
    });
    // The reader drains the peer alongside this loop, so the writes are not stalled by full socket
    // buffers while flush waits.
    for (int i = 0; i < 20; ++i) {
        uint8_t* packet = make_packet(QDX_GETITEMS, int16_t(i), pattern(60000));
        // total adds each packet's full length, header included, and must equal bytes_sent once
        // flush returns.
        total += qdx_packet_length(packet);
        ASSERT_EQ(qdx_send(record.get(), packet), 0);
    }
    EXPECT_EQ(qdx_flush(record.get()), 0);
    EXPECT_EQ(qdx_queue_count(record->send_queue), 0);
    EXPECT_EQ(record->bytes_sent, total);
    // packets_queued counts every packet accepted so far, not those still waiting: it reads 20
    // while the queue is empty.
    EXPECT_EQ(record->packets_queued, 20);
    reader.join();
    EXPECT_EQ(qdx_flush(nullptr), QDXERR_INVALIDSOCKET);
}

}  // namespace
