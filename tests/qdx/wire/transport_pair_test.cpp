// Both ends built on the transport: the listening side accepts, the connecting side
// connects, and packets, keys and notices travel between them.
#include <sys/eventfd.h>

#include <thread>

#include "qdx/wire/session_key.h"
#include "transport_test_support.h"

namespace {

using namespace transport_test;

struct Pair {
    Listener listener{qdx_listen("127.0.0.1", 0)};
    Connection client;
    Connection server;

    Pair() {
        EXPECT_EQ(listener->error, 0);
        client.reset(qdx_connect("127.0.0.1", listener->port));
        EXPECT_EQ(client->error, 0);
        tagQDXSOCKSTRUCT* accepted = nullptr;
        EXPECT_EQ(qdx_accept(listener.get(), kWaitMs, &accepted), 0);
        server.reset(accepted);
    }
};

Bytes take(tagQDXSOCKSTRUCT* record) {
    Packet packet(qdx_recv_wait(record, kWaitMs));
    return packet ? packet_bytes(packet.get()) : Bytes();
}

// Sends a fresh packet from one end and returns what the other end took.
Bytes exchange(tagQDXSOCKSTRUCT* from, tagQDXSOCKSTRUCT* to, uint8_t opcode, int16_t seq, size_t body, Bytes* sent) {
    uint8_t* packet = make_packet(opcode, seq, pattern(body, uint8_t(seq)));
    *sent = packet_bytes(packet);
    if (qdx_send(from, packet) != 0) {
        std::free(packet);
        return {};
    }
    return take(to);
}

TEST(TransportPair, TheAcceptedSideRunsLikeTheConnectingSide) {
    Pair pair;
    ASSERT_NE(pair.server, nullptr);
    EXPECT_EQ(pair.server->flags & (QDX_SOCK_INCOMING | QDX_SOCK_OUTGOING | QDX_SOCK_ACTIVE | QDX_SOCK_ENDED),
              QDX_SOCK_INCOMING | QDX_SOCK_ACTIVE);
    EXPECT_EQ(pair.server->remote_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(pair.server->host, "127.0.0.1");
    EXPECT_NE(pair.server->port, 0);
    EXPECT_EQ(pair.server->thread_name, "Recv sock handler [" + std::to_string(pair.server->sock) + "]");
    EXPECT_EQ(qdx_status(pair.server.get()), 0);

    Bytes sent;
    for (int16_t seq = 1; seq <= 4; ++seq) {
        EXPECT_EQ(exchange(pair.client.get(), pair.server.get(), QDX_GETITEMS, seq, size_t(seq) * 300, &sent), sent);
        EXPECT_EQ(exchange(pair.server.get(), pair.client.get(), QDX_ADDITEMGROUP, seq, size_t(seq) * 5000, &sent), sent);
    }
    // Sent counts are settled once each side's last write is done.
    EXPECT_EQ(qdx_flush(pair.client.get()), 0);
    EXPECT_EQ(qdx_flush(pair.server.get()), 0);
    EXPECT_EQ(pair.client->bytes_sent, pair.server->bytes_received);
    EXPECT_EQ(pair.server->bytes_sent, pair.client->bytes_received);
}

TEST(TransportPair, ReKeyingRestartsBothStreamsOnBothSides) {
    Pair pair;
    Bytes sent;
    // Run both streams some way under the all-zero key.
    ASSERT_EQ(exchange(pair.client.get(), pair.server.get(), QDX_SETENCRYPTION, 1, 130, &sent), sent);
    ASSERT_EQ(exchange(pair.server.get(), pair.client.get(), QDX_SETENCRYPTION, 1, 1, &sent), sent);

    // Nothing is in flight now, as after the handshake: both ends switch to the session key.
    uint8_t key[QDX_KEY_SIZE];
    ASSERT_EQ(qdx_make_session_key(key), 0);
    EXPECT_EQ(qdx_set_key(pair.client.get(), key), 0);
    EXPECT_EQ(qdx_set_key(pair.server.get(), key), 0);
    EXPECT_TRUE(std::equal(key, key + QDX_KEY_SIZE, pair.client->key));
    for (int16_t seq = 2; seq < 6; ++seq) {
        EXPECT_EQ(exchange(pair.client.get(), pair.server.get(), QDX_LOGIN, seq, 40, &sent), sent);
        EXPECT_EQ(exchange(pair.server.get(), pair.client.get(), QDX_LOGIN, seq, 1, &sent), sent);
    }
    EXPECT_EQ(qdx_set_key(nullptr, key), QDXERR_INVALIDSOCKET);
}

TEST(TransportPair, ReKeyingStartsTheKeyStreamFromPositionZero) {
    // A raw peer with fresh states under the new key reads and writes in step with the
    // transport only when its streams start over too.
    for (bool zero_key : {false, true}) {
        RawPeer peer;
        Connection record(qdx_connect("127.0.0.1", peer.port()));
        ASSERT_TRUE(peer.accept_one());
        ASSERT_TRUE(peer.send_packet(QDX_HANDSHAKE, 0, pattern(150)));
        ASSERT_FALSE(take(record.get()).empty());
        ASSERT_EQ(qdx_send(record.get(), make_packet(QDX_SETENCRYPTION, 1, pattern(131))), 0);
        ASSERT_FALSE(peer.read_packet().empty());

        uint8_t key[QDX_KEY_SIZE] = {};
        if (!zero_key) qdx_make_session_key(key);
        qdx_set_key(record.get(), zero_key ? nullptr : key);
        peer.rekey(key);

        Packet up(make_packet(QDX_LOGIN, 2, pattern(33)));
        const Bytes expected_up = packet_bytes(up.get());
        ASSERT_EQ(qdx_send(record.get(), up.release()), 0);
        EXPECT_EQ(peer.read_packet(), expected_up) << (zero_key ? "zero key" : "session key");
        Packet down(make_packet(QDX_LOGIN, 2, {0}));
        ASSERT_TRUE(peer.send_packet(down.get()));
        EXPECT_EQ(take(record.get()), packet_bytes(down.get())) << (zero_key ? "zero key" : "session key");
    }
}

TEST(TransportPair, AnAnswerSentThenReKeyedLeavesUnderTheOldKeyAndEverythingAfterUnderTheNew) {
    // The server side of the key exchange: its answer must go out under the old key,
    // and a login the client sends at once must already be read under the new one.
    RawPeer peer;
    Connection record(qdx_connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.accept_one());

    uint8_t key[QDX_KEY_SIZE] = {};
    qdx_make_session_key(key);
    Packet answer(make_packet(QDX_SETENCRYPTION, 1, {0}));
    const Bytes expected_answer = packet_bytes(answer.get());
    ASSERT_EQ(qdx_send_then_set_key(record.get(), answer.release(), key), 0);
    EXPECT_EQ(peer.read_packet(), expected_answer);

    peer.rekey(key);
    Packet login(make_packet(QDX_LOGIN, 2, pattern(40)));
    ASSERT_TRUE(peer.send_packet(login.get()));
    EXPECT_EQ(take(record.get()), packet_bytes(login.get()));

    Packet reply(make_packet(QDX_LOGIN, 2, {0}));
    const Bytes expected_reply = packet_bytes(reply.get());
    ASSERT_EQ(qdx_send(record.get(), reply.release()), 0);
    EXPECT_EQ(peer.read_packet(), expected_reply);
}

TEST(TransportPair, TheSessionIsToldOfEveryQueuedPacketAndOfTheEnd) {
    struct Notices {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
        bool wait_for(int n) {
            std::unique_lock<std::mutex> hold(mutex);
            return changed.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] { return count >= n; });
        }
    } notices;
    auto notify = [](void* ctx) {
        auto* n = static_cast<Notices*>(ctx);
        {
            std::lock_guard<std::mutex> hold(n->mutex);
            ++n->count;
        }
        n->changed.notify_all();
    };

    Pair pair;
    qdx_set_recv_notify(pair.client.get(), notify, &notices);
    for (int16_t seq = 1; seq <= 3; ++seq) ASSERT_EQ(qdx_send(pair.server.get(), make_packet(QDX_ADDTABLE, seq, pattern(10))), 0);
    ASSERT_EQ(qdx_send(pair.server.get(), make_packet(QDX_KEEPALIVE, 0)), 0);  // not queued, so no notice
    ASSERT_EQ(qdx_send(pair.server.get(), make_packet(QDX_ADDTABLE, 4, pattern(10))), 0);
    ASSERT_TRUE(notices.wait_for(4));
    EXPECT_EQ(qdx_queue_count(pair.client->recv_queue), 4);
    EXPECT_EQ(notices.count, 4);

    // recv_event shows the same: readable now, reset by reading.
    pollfd event{pair.client->recv_event, POLLIN, 0};
    EXPECT_EQ(poll(&event, 1, 0), 1);
    eventfd_t value = 0;
    EXPECT_EQ(eventfd_read(pair.client->recv_event, &value), 0);
    EXPECT_EQ(poll(&event, 1, 0), 0);

    pair.server.reset();  // the peer goes away
    ASSERT_TRUE(notices.wait_for(5));
    EXPECT_TRUE(qdx_wait_ended(pair.client.get(), kWaitMs));
    EXPECT_EQ(poll(&event, 1, 0), 1);
    // Packets queued before the end are still there to take.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(take(pair.client.get()).empty());
    EXPECT_EQ(qdx_recv_wait(pair.client.get(), kWaitMs), nullptr);

    qdx_set_recv_notify(pair.client.get(), nullptr, nullptr);
    EXPECT_EQ(notices.count, 5);
}

TEST(TransportPair, LargePacketsBothWaysAtOnceDoNotDeadlock) {
    // Both ends write more than the socket buffers hold while the other end writes too: a
    // side stuck in a send would never read, and the pair would hang.
    Pair pair;
    constexpr int kPackets = 24;
    const Bytes body = pattern(size_t(QDX_MAX_PACKET_LENGTH - QDX_HEADER_SIZE));
    for (int i = 0; i < kPackets; ++i) {
        ASSERT_EQ(qdx_send(pair.client.get(), make_packet(QDX_ADDITEMGROUP, int16_t(i), body)), 0);
        ASSERT_EQ(qdx_send(pair.server.get(), make_packet(QDX_ADDITEMGROUP, int16_t(i), body)), 0);
    }
    for (int i = 0; i < kPackets; ++i) {
        for (tagQDXSOCKSTRUCT* side : {pair.client.get(), pair.server.get()}) {
            const Bytes got = take(side);
            ASSERT_EQ(got.size(), size_t(QDX_MAX_PACKET_LENGTH)) << "packet " << i;
            EXPECT_EQ(qdx_read_header(got.data()).Seq, i);
            EXPECT_TRUE(std::equal(body.begin(), body.end(), got.begin() + QDX_HEADER_SIZE));
        }
    }
    EXPECT_EQ(qdx_status(pair.client.get()), 0);
    EXPECT_EQ(qdx_status(pair.server.get()), 0);
}

TEST(TransportPair, ClosingOneEndEndsTheOther) {
    Pair pair;
    tagQDXSOCKSTRUCT* client = pair.client.release();
    ASSERT_EQ(qdx_send(client, make_packet(QDX_LOGOUT, 3, {0})), 0);
    EXPECT_EQ(qdx_close(client, true), 0);
    const Bytes last = take(pair.server.get());
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[QDX_OFS_OPCODE], QDX_LOGOUT);
    ASSERT_TRUE(qdx_wait_ended(pair.server.get(), kWaitMs));
    EXPECT_EQ(qdx_status(pair.server.get()), QDXERR_UNKNOWNERROR);
    EXPECT_EQ(pair.server->flags & (QDX_SOCK_ACTIVE | QDX_SOCK_ENDED), QDX_SOCK_ENDED);
}

}  // namespace
