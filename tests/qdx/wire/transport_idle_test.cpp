// The idle rules, run on a clock the test moves: keepalives after half the time-out
// without sending, the end after the full time-out without receiving, and the slow packet
// limit.
#include "transport_test_support.h"

namespace {

using namespace transport_test;

struct WatchedLink {
    ThreadWatch watch;
    qdx_transport_settings settings = watch.settings();
    RawPeer peer;
    Connection record;
    int64_t start = 0;

    // With a send buffer limit, the peer's receive buffer is held as small.
    explicit WatchedLink(int timeout_ms, int buffer_limit = 0) {
        if (buffer_limit > 0) peer.limit_receive_buffer(buffer_limit);
        record.reset(qdx_connect("127.0.0.1", peer.port(), &settings));
        if (buffer_limit > 0) {
            EXPECT_EQ(setsockopt(record->sock, SOL_SOCKET, SO_SNDBUF, &buffer_limit, sizeof buffer_limit), 0);
        }
        EXPECT_EQ(record->error, 0);
        EXPECT_TRUE(peer.accept_one());
        qdx_set_timeout(record.get(), timeout_ms);
        start = watch.now();
        EXPECT_TRUE(at(0));
    }
    // Moves the clock to start + ms and lets the thread look at it.
    bool at(int64_t ms) { return watch.set(record.get(), start + ms); }

    // Sends a packet from the client and has the peer read it; returns once the thread has
    // also noted the time of sending.
    Bytes round_up(int16_t seq) {
        if (qdx_send(record.get(), make_packet(QDX_GETITEMS, seq, pattern(12))) != 0) return {};
        Bytes packet = peer.read_packet();
        if (!watch.settle(record.get())) return {};
        return packet;
    }
    // Sends a packet from the peer and has the client take it.
    bool round_down(int16_t seq) {
        if (!peer.send_packet(QDX_LOGOUT, seq, {0})) return false;
        Packet packet(qdx_recv_wait(record.get(), kWaitMs));
        return packet != nullptr;
    }
    bool ended_with(int error) {
        return qdx_wait_ended(record.get(), kWaitMs) && qdx_status(record.get()) == error && peer.sees_close();
    }
};

bool is_keepalive(const Bytes& packet) {
    if (packet.size() != size_t(QDX_HEADER_SIZE)) return false;
    const QDXPacketHeader header = qdx_read_header(packet.data());
    return header.Opcode == QDX_KEEPALIVE && header.Seq == 0 && header.Length == QDX_HEADER_SIZE &&
           (header.Flags & QDX_FLAG_LITTLE_ENDIAN) == (QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? 1 : 0);
}

TEST(TransportIdle, AKeepaliveGoesOutAfterMoreThanHalfTheTimeoutWithoutSending) {
    WatchedLink link(60000);
    ASSERT_TRUE(link.at(30000));
    EXPECT_EQ(link.record->last_send_ms, link.start) << "exactly half: no keepalive yet";
    ASSERT_TRUE(link.at(30001));
    EXPECT_TRUE(is_keepalive(link.peer.read_packet()));
    EXPECT_EQ(link.record->last_send_ms, link.start + 30001);

    // A packet of the client's own counts as sending: the next keepalive is 30 s after it.
    ASSERT_TRUE(link.at(50000));
    ASSERT_TRUE(link.round_down(1));  // keeps the receive time-out away
    EXPECT_EQ(link.round_up(2)[QDX_OFS_OPCODE], QDX_GETITEMS) << "no keepalive in between";
    ASSERT_TRUE(link.at(80000));
    EXPECT_EQ(link.record->last_send_ms, link.start + 50000);
    ASSERT_TRUE(link.at(80001));
    EXPECT_TRUE(is_keepalive(link.peer.read_packet()));
    EXPECT_EQ(link.record->packets_queued, 1) << "keepalives are the transport's own";
    EXPECT_EQ(qdx_queue_count(link.record->recv_queue), 0);
    EXPECT_EQ(qdx_status(link.record.get()), 0);
}

TEST(TransportIdle, ASilentServerEndsTheConnectionEvenWhileTheClientKeepsSending) {
    WatchedLink link(60000);
    for (int64_t t = 10000; t <= 60000; t += 10000) {
        ASSERT_TRUE(link.at(t));
        const Bytes up = link.round_up(int16_t(t / 1000));
        ASSERT_FALSE(up.empty()) << t;
        EXPECT_FALSE(is_keepalive(up)) << "the client sends; it needs no keepalive";
    }
    EXPECT_EQ(qdx_status(link.record.get()), 0) << "60 s exactly is not yet more than the time-out";
    ASSERT_TRUE(link.at(60001));
    EXPECT_TRUE(link.ended_with(QDXERR_TIMEOUT));
    EXPECT_EQ(link.record->sock, -1);
}

TEST(TransportIdle, KeepalivesDoNotStopTheReceiveTimeout) {
    WatchedLink link(4000);
    // Nobody sends anything: keepalives go out every 2 s, yet the end comes at 4 s.
    ASSERT_TRUE(link.at(2001));
    EXPECT_TRUE(is_keepalive(link.peer.read_packet()));
    ASSERT_TRUE(link.at(4000));
    EXPECT_EQ(qdx_status(link.record.get()), 0);
    ASSERT_TRUE(link.at(4001));
    EXPECT_TRUE(link.ended_with(QDXERR_TIMEOUT));
}

TEST(TransportIdle, ANegativeTimeoutIsAReceiveTimeoutWithoutKeepalives) {
    WatchedLink link(-5000);
    // A peer that speaks within the time-out keeps the connection, however long it lasts.
    for (int64_t t = 4000; t <= 40000; t += 4000) {
        ASSERT_TRUE(link.at(t));
        ASSERT_TRUE(link.round_down(int16_t(t / 1000))) << t;
    }
    EXPECT_EQ(link.record->last_recv_ms, link.start + 40000);
    // No keepalive was ever sent: the first thing the peer reads is the client's packet.
    EXPECT_EQ(link.round_up(1)[QDX_OFS_OPCODE], QDX_GETITEMS);
    ASSERT_TRUE(link.at(45000));
    EXPECT_EQ(qdx_status(link.record.get()), 0);
    ASSERT_TRUE(link.at(45001));
    EXPECT_TRUE(link.ended_with(QDXERR_TIMEOUT));
}

TEST(TransportIdle, NoTimeoutMeansNoKeepalivesAndNoEnd) {
    WatchedLink link(0);
    ASSERT_TRUE(link.at(int64_t(24) * 3600 * 1000));
    EXPECT_EQ(qdx_status(link.record.get()), 0);
    EXPECT_EQ(link.round_up(1)[QDX_OFS_OPCODE], QDX_GETITEMS);
    EXPECT_EQ(link.record->last_recv_ms, link.start + int64_t(24) * 3600 * 1000);
}

TEST(TransportIdle, AnewTimeoutCountsFromTheLastActivity) {
    WatchedLink link(0);
    // Under no time-out the times follow the clock, so switching one on later does not end
    // the connection at once.
    ASSERT_TRUE(link.at(500000));
    qdx_set_timeout(link.record.get(), 60000);
    ASSERT_TRUE(link.at(560000));
    EXPECT_EQ(qdx_status(link.record.get()), 0);
    ASSERT_TRUE(link.at(560001));
    EXPECT_TRUE(link.ended_with(QDXERR_TIMEOUT));
}

TEST(TransportIdle, APacketThatTricklesInEndsTheConnectionAfterFiveMinutes) {
    // A ten-minute time-out, so the read limit of 300 s is the shorter one.
    WatchedLink link(600000);
    ASSERT_TRUE(link.at(1000));
    Packet packet(make_packet(QDX_ADDITEMGROUP, 1, pattern(100)));
    ASSERT_TRUE(link.peer.send_enciphered(Bytes(packet.get(), packet.get() + 20)));
    // The bytes are taken in while the clock stands at 1 s: the packet started then.
    ASSERT_TRUE(link.watch.wait_for([&] { return link.record->bytes_received == 20; }));
    ASSERT_TRUE(link.at(1000 + QDX_PACKET_READ_LIMIT_MS));
    EXPECT_EQ(qdx_status(link.record.get()), 0);
    ASSERT_TRUE(link.at(1000 + QDX_PACKET_READ_LIMIT_MS + 1));
    EXPECT_TRUE(link.ended_with(QDX_SOCKET_ERROR_BASE + ETIMEDOUT));
}

TEST(TransportIdle, APeerThatStopsReadingEndsTheConnectionAfterTheTimeoutWhileReadingGoesOn) {
    // Buffers of some 64 KB each way, so the first of these packets can never be written
    // whole while the peer reads nothing.
    WatchedLink link(60000, 65536);
    const Bytes body = pattern(size_t(QDX_MAX_PACKET_LENGTH - QDX_HEADER_SIZE));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(qdx_send(link.record.get(), make_packet(QDX_ADDITEMGROUP, int16_t(i), body)), 0);
    ASSERT_TRUE(link.watch.wait_for([&] { return link.record->bytes_sent > 0; }));  // begun at the start
    // Reading still works meanwhile, and keeps the receive time-out away.
    for (int64_t t = 20000; t <= 60000; t += 20000) {
        ASSERT_TRUE(link.at(t));
        ASSERT_TRUE(link.round_down(int16_t(t / 1000))) << t;
    }
    EXPECT_EQ(qdx_status(link.record.get()), 0);
    EXPECT_EQ(link.record->write_started_ms, link.start);
    ASSERT_TRUE(link.at(60001));
    ASSERT_TRUE(qdx_wait_ended(link.record.get(), kWaitMs));
    EXPECT_EQ(qdx_status(link.record.get()), QDX_SOCKET_ERROR_BASE + ETIMEDOUT);
    EXPECT_GT(link.record->bytes_sent, 0);
    EXPECT_LT(link.record->bytes_sent, int64_t(QDX_MAX_PACKET_LENGTH));
}

}  // namespace
