// Reading packets off the wire: sizes, the Length checks, byte order, keepalives, cut
// and garbage streams, and the cipher stream running on across packets.
#include <random>
#include <thread>

#include "transport_test_support.h"

namespace {

using namespace transport_test;

// A connection to a raw peer that has been accepted.
struct Link {
    RawPeer peer;
    Connection record;
    // Connects the record to the peer's port and has the peer accept it. The checks are non-fatal,
    // so construction always completes and the test's own assertions decide the outcome.
    explicit Link(const qdx_transport_settings* settings = nullptr) {
        record.reset(qdx_connect("127.0.0.1", peer.port(), settings));
        EXPECT_EQ(record->error, 0);
        EXPECT_TRUE(peer.accept_one());
    }
};

// Waits up to kWaitMs for the next queued packet and returns its bytes. An empty result means
// nothing came, and it can never equal a real packet, since even a header-only packet has a full
// header.
Bytes take(tagQDXSOCKSTRUCT* record) {
    Packet packet(qdx_recv_wait(record, kWaitMs));
    return packet ? packet_bytes(packet.get()) : Bytes();
}

TEST(TransportFraming, PacketsOfEverySizeArriveWholeAndInOrder) {
    Link link;
    // Body sizes go from none (a header-only packet) through small and large up to the largest
    // body allowed, so the last packet's Length is exactly QDX_MAX_PACKET_LENGTH.
    const size_t bodies[] = {0, 1, 11, 12, 1000, 65536, 100000, size_t(QDX_MAX_PACKET_LENGTH - QDX_HEADER_SIZE)};
    std::vector<Bytes> sent;
    int64_t total = 0;
    for (size_t n : bodies) {
        // Seq is n modulo 30000 to stay within int16_t (100000 gives 10000), and the body pattern
        // is seeded from n so no two packets look alike.
        Packet packet(make_packet(QDX_ADDITEMGROUP, int16_t(n % 30000), pattern(n, uint8_t(n))));
        sent.push_back(packet_bytes(packet.get()));
        total += int64_t(sent.back().size());
    }
    // The peer writes on its own thread, so its writes can block while the main thread takes
    // packets and drains the socket.
    std::thread sender([&] {
        for (const Bytes& bytes : sent) EXPECT_TRUE(link.peer.send_enciphered(bytes));
    });
    for (const Bytes& expected : sent) EXPECT_EQ(take(link.record.get()), expected) << expected.size() << " bytes";
    sender.join();
    EXPECT_EQ(link.record->packets_received, int(sent.size()));
    // bytes_received counts whole packets, headers included, so it must equal the sum of every
    // packet's size.
    EXPECT_EQ(link.record->bytes_received, total);
    EXPECT_EQ(qdx_status(link.record.get()), 0);
}

TEST(TransportFraming, AHeaderOnlyPacketIsReadWithoutWaitingForMore) {
    Link link;
    // Nothing follows the 12 bytes and the peer stays connected: the packet must come
    // through on its own, and the connection stay healthy.
    ASSERT_TRUE(link.peer.send_packet(QDX_GETTABLES, 42));
    const Bytes got = take(link.record.get());
    ASSERT_EQ(got.size(), size_t(QDX_HEADER_SIZE));
    EXPECT_EQ(qdx_read_header(got.data()).Seq, 42);
    EXPECT_EQ(qdx_read_header(got.data()).Opcode, QDX_GETTABLES);
    EXPECT_EQ(qdx_status(link.record.get()), 0);
    EXPECT_TRUE(link.record->flags & QDX_SOCK_ACTIVE);
    // And the stream is still in step.
    ASSERT_TRUE(link.peer.send_packet(QDX_LOGOUT, 43, {0}));
    EXPECT_EQ(take(link.record.get()).size(), size_t(QDX_HEADER_SIZE + 1));
}

TEST(TransportFraming, LengthOutsideTwelveTo524288EndsTheConnectionWithInvalidFormat) {
    struct Case {
        int64_t length;
        bool accepted;
    };
    const Case cases[] = {
        {QDX_MAX_PACKET_LENGTH, true}, {QDX_HEADER_SIZE, true},      {QDX_MAX_PACKET_LENGTH + 1, false},
        {11, false},                   {0, false},                   {-1, false},
        {0x7FFFFFFF, false},           {int64_t(0x80000000), false},
    };
    for (const Case& c : cases) {
        Link link;
        // The narrowing keeps 0x7FFFFFFF as it is and turns 0x80000000 into INT32_MIN, so the last
        // case is a negative Length as the header holds it.
        const int32_t length = static_cast<int32_t>(c.length);
        // Rejected cases send only the header, so the transport must refuse on the Length alone.
        // Accepted cases send Length minus the header size as body, so Length 12 sends no body.
        const size_t body = c.accepted ? size_t(length) - QDX_HEADER_SIZE : 0;
        // The explicit length argument overrides the Length written into the header, whatever the
        // body's real size.
        Packet packet(make_packet(QDX_ADDITEMGROUP, 7, pattern(body), QDX_HOST_ORDER, length));
        std::thread sender([&] { link.peer.send_enciphered(Bytes(packet.get(), packet.get() + QDX_HEADER_SIZE + body)); });
        Packet got(qdx_recv_wait(link.record.get(), kWaitMs));
        sender.join();
        if (c.accepted) {
            ASSERT_NE(got, nullptr) << c.length;
            EXPECT_EQ(packet_bytes(got.get()), packet_bytes(packet.get()));
            EXPECT_EQ(qdx_status(link.record.get()), 0);
        } else {
            EXPECT_EQ(got, nullptr) << c.length;
            // A refused Length ends the connection: the socket is dropped to -1, nothing counts as
            // received, and the peer sees the close.
            ASSERT_TRUE(qdx_wait_ended(link.record.get(), kWaitMs));
            EXPECT_EQ(qdx_status(link.record.get()), QDXERR_INVALIDFORMAT) << c.length;
            EXPECT_EQ(link.record->sock, -1);
            EXPECT_EQ(link.record->packets_received, 0);
            EXPECT_TRUE(link.peer.sees_close());
        }
    }
}

TEST(TransportFraming, ABigEndianPacketIsFramedByItsOwnByteOrder) {
    Link link;
    const qdx_byte_order other = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_BIG_ENDIAN : QDX_LITTLE_ENDIAN;
    // Both orders go over one link, the non-host order first, so the host-order packet also proves
    // the stream stayed aligned after the foreign one.
    for (qdx_byte_order order : {other, QDX_HOST_ORDER}) {
        // 300 bytes: its Length read in the wrong order would be far out of range.
        Packet packet(make_packet(QDX_ITEMDETAILS, 0x0102, pattern(288), order));
        ASSERT_TRUE(link.peer.send_packet(packet.get()));
        const Bytes got = take(link.record.get());
        EXPECT_EQ(got, packet_bytes(packet.get())) << "the packet is queued as it came";
    }
    EXPECT_EQ(qdx_status(link.record.get()), 0);
}

TEST(TransportFraming, KeepalivesNeverReachTheQueueButCountAsReceived) {
    ThreadWatch watch;
    const qdx_transport_settings settings = watch.settings();
    Link link(&settings);
    // A 60 s time-out; the steps below move the watched clock rather than waiting in real time.
    qdx_set_timeout(link.record.get(), 60000);
    const int64_t start = watch.now();

    // The clock is set before sending, so the receive times recorded for both packets are exactly
    // start + 50000.
    ASSERT_TRUE(watch.set(link.record.get(), start + 50000));
    ASSERT_TRUE(link.peer.send_packet(QDX_KEEPALIVE, 0));
    ASSERT_TRUE(link.peer.send_packet(QDX_LOGOUT, 5, {0}));
    const Bytes got = take(link.record.get());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[QDX_OFS_OPCODE], QDX_LOGOUT) << "the keepalive was not queued";
    EXPECT_EQ(qdx_recv(link.record.get()), nullptr);
    // The count of 2 includes the keepalive, although only the LOGOUT was queued.
    EXPECT_EQ(link.record->packets_received, 2);
    EXPECT_EQ(link.record->last_recv_ms, start + 50000);

    // A keepalive alone keeps the connection: 60 s after it, not before, the time-out hits.
    ASSERT_TRUE(watch.set(link.record.get(), start + 100000));
    ASSERT_TRUE(link.peer.send_packet(QDX_KEEPALIVE, 0));
    // Nothing is queued for a keepalive, so the test polls the received count instead of waiting
    // on the queue.
    ASSERT_TRUE(watch.wait_for([&] { return link.record->packets_received == 3; }));
    EXPECT_EQ(link.record->last_recv_ms, start + 100000);
    EXPECT_EQ(qdx_recv(link.record.get()), nullptr);
    // 160000 is exactly 60 s after the last receive, which is not yet past the time-out; 160001 is
    // past it.
    ASSERT_TRUE(watch.set(link.record.get(), start + 160000));
    EXPECT_EQ(qdx_status(link.record.get()), 0);
    ASSERT_TRUE(watch.set(link.record.get(), start + 160001));
    ASSERT_TRUE(qdx_wait_ended(link.record.get(), kWaitMs));
    EXPECT_EQ(qdx_status(link.record.get()), QDXERR_TIMEOUT);
}

TEST(TransportFraming, APeerClosingAtAnyPointEndsTheConnectionAfterTheWholePackets) {
    const Bytes first = [] {
        Packet p(make_packet(QDX_ADDTABLE, 1, pattern(20)));
        return packet_bytes(p.get());
    }();
    const Bytes second = [] {
        Packet p(make_packet(QDX_ADDITEMGROUP, 2, pattern(100)));
        return packet_bytes(p.get());
    }();
    // How much of the second packet goes out before the peer closes.
    const size_t cuts[] = {0, 1, 5, 11, 12, 13, 50, second.size() - 1};
    for (size_t cut : cuts) {
        Link link;
        Bytes stream = first;
        // For example, cut 12 sends the second packet's whole header with none of its body, and
        // cut 11 sends a header one byte short.
        stream.insert(stream.end(), second.begin(), second.begin() + long(cut));
        ASSERT_TRUE(link.peer.send_enciphered(stream));
        // An orderly close, whether between packets or inside one, ends with QDXERR_UNKNOWNERROR
        // once the whole first packet is queued.
        link.peer.close_connection();
        EXPECT_EQ(take(link.record.get()), first) << "cut " << cut;
        ASSERT_TRUE(qdx_wait_ended(link.record.get(), kWaitMs));
        EXPECT_EQ(qdx_recv(link.record.get()), nullptr) << "cut " << cut;
        EXPECT_EQ(qdx_status(link.record.get()), QDXERR_UNKNOWNERROR) << "cut " << cut;
        EXPECT_EQ(link.record->packets_received, 1);
        // Partial bytes still count as received: the first packet is 32 bytes, so cut 50 gives 82.
        EXPECT_EQ(link.record->bytes_received, int64_t(stream.size()));
        EXPECT_EQ(link.record->sock, -1);
    }
}

TEST(TransportFraming, AResetConnectionEndsWithTheSocketError) {
    Link link;
    ASSERT_TRUE(link.peer.send_enciphered(Bytes(5, 0)));
    // SO_LINGER on with a zero time makes close reset the connection instead of closing it in
    // order.
    const linger abort_on_close{1, 0};
    setsockopt(link.peer.sock(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    link.peer.close_connection();
    ASSERT_TRUE(qdx_wait_ended(link.record.get(), kWaitMs));
    // A socket error is reported as QDX_SOCKET_ERROR_BASE plus the errno.
    EXPECT_EQ(qdx_status(link.record.get()), QDX_SOCKET_ERROR_BASE + ECONNRESET);
}

// What the transport must make of bytes from the wire: packets while the deciphered
// headers hold, then 254 at the first Length out of range, else 253 once the peer closes.
struct Expectation {
    std::vector<Bytes> packets;
    // If no Length is out of range, the stream runs out and the error is the one for a peer
    // closing.
    int error = QDXERR_UNKNOWNERROR;
};

// Builds the expected outcome for a wire of bytes by framing it the way the transport reads it.
Expectation frame(const Bytes& wire) {
    qdx_rc4 cipher;
    const uint8_t zero[QDX_KEY_SIZE] = {};
    // The whole wire is deciphered as one continuous key stream, so every header after the first
    // is read at its running stream position.
    qdx_rc4_set_key(&cipher, zero, QDX_KEY_SIZE);
    Bytes plain = wire;
    qdx_rc4_apply(&cipher, plain.data(), plain.size());
    Expectation expected;
    size_t at = 0;
    // A trailing part shorter than a header just waits for more bytes, and the default error
    // stands.
    while (plain.size() - at >= size_t(QDX_HEADER_SIZE)) {
        const int32_t length = qdx_packet_length(plain.data() + at);
        // Same bounds as the transport: lengths below 12 or above QDX_MAX_PACKET_LENGTH stop
        // framing with QDXERR_INVALIDFORMAT.
        if (length < QDX_HEADER_SIZE || length > QDX_MAX_PACKET_LENGTH) {
            expected.error = QDXERR_INVALIDFORMAT;
            break;
        }
        // A valid header whose packet is not all there is left incomplete: nothing more is queued,
        // and the close decides the error.
        if (plain.size() - at < size_t(length)) break;
        // Keepalives are framed and skipped, since the transport never queues them.
        if (plain[at + QDX_OFS_OPCODE] != QDX_KEEPALIVE)
            expected.packets.emplace_back(plain.begin() + long(at), plain.begin() + long(at) + length);
        at += size_t(length);
    }
    return expected;
}

TEST(TransportFraming, GarbageOnTheWireEndsTheConnectionWithoutHarm) {
    // A fixed seed makes every round repeat the same bytes from run to run.
    std::mt19937 random(20240611);
    for (int round = 0; round < 12; ++round) {
        Bytes wire(1 + random() % 3000);
        for (uint8_t& b : wire) b = static_cast<uint8_t>(random());
        // In rounds 0, 3, 6 and 9, a good packet enciphered from stream position zero goes in
        // front of the garbage, so frame deciphers it whole and reads the garbage with the
        // continued stream.
        if (round % 3 == 0) {
            // Garbage behind a good packet: the packet still comes through.
            Packet good(make_packet(QDX_LOGOUT, 9, {0}));
            Bytes plain = packet_bytes(good.get());
            qdx_rc4 cipher;
            const uint8_t zero[QDX_KEY_SIZE] = {};
            qdx_rc4_set_key(&cipher, zero, QDX_KEY_SIZE);
            qdx_rc4_apply(&cipher, plain.data(), plain.size());
            wire.insert(wire.begin(), plain.begin(), plain.end());
        }
        const Expectation expected = frame(wire);
        Link link;
        // send_raw sends the bytes exactly as given, because they are already in wire form.
        ASSERT_TRUE(link.peer.send_raw(wire));
        // On a bad Length the transport closes by itself; otherwise the peer must close, or the
        // connection would wait for more bytes.
        if (expected.error != QDXERR_INVALIDFORMAT) link.peer.close_connection();
        for (const Bytes& packet : expected.packets) EXPECT_EQ(take(link.record.get()), packet) << "round " << round;
        ASSERT_TRUE(qdx_wait_ended(link.record.get(), kWaitMs));
        EXPECT_EQ(qdx_recv(link.record.get()), nullptr);
        EXPECT_EQ(qdx_status(link.record.get()), expected.error) << "round " << round;
    }
}

TEST(TransportFraming, TheKeyStreamRunsOnAcrossPacketsInBothDirections) {
    Link link;
    // The peer's states are continuous over everything it reads and writes; a transport
    // that started its stream afresh per packet would garble the second packet on.
    std::vector<Bytes> to_client;
    std::vector<Bytes> to_peer;
    for (int i = 0; i < 5; ++i) {
        Packet down(make_packet(QDX_ADDITEMBYTABLE, int16_t(i), pattern(size_t(7 + i * 13), uint8_t(i))));
        to_client.push_back(packet_bytes(down.get()));
        ASSERT_TRUE(link.peer.send_packet(down.get()));
        uint8_t* up = make_packet(QDX_GETITEMS, int16_t(100 + i), pattern(size_t(12 + i * 5), uint8_t(50 + i)));
        to_peer.push_back(packet_bytes(up));
        // Sends in both directions interleave, so each direction's stream position keeps growing
        // across the five packets.
        ASSERT_EQ(qdx_send(link.record.get(), up), 0);
    }
    for (const Bytes& expected : to_client) EXPECT_EQ(take(link.record.get()), expected);
    for (const Bytes& expected : to_peer) EXPECT_EQ(link.peer.read_packet(), expected);
}

TEST(TransportFraming, TheWireCarriesNoPlainText) {
    Link link;
    const Bytes marker = {'s', 'e', 'c', 'r', 'e', 't', '-', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    uint8_t* packet = make_packet(QDX_LOGIN, 1, marker);
    const Bytes plain = packet_bytes(packet);
    ASSERT_EQ(qdx_send(link.record.get(), packet), 0);
    Bytes wire(plain.size());
    ASSERT_TRUE(link.peer.read_raw(wire));
    EXPECT_NE(wire, plain);
    // Beyond differing from the plain bytes, the marker must not appear anywhere in what was sent.
    EXPECT_EQ(std::search(wire.begin(), wire.end(), marker.begin(), marker.end()), wire.end());
}

}  // namespace
