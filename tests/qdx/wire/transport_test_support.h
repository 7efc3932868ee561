// Helpers for the transport tests: packets built in code, a raw loopback peer that speaks
// the enciphered stream with its own RC4 states, a clock the test moves, and a counter of
// the connection thread's service passes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "qdx/wire/packet_header.h"
#include "qdx/wire/rc4_cipher.h"
#include "qdx/wire/transport.h"

namespace transport_test {

// Every wait in these tests is bounded by this; a healthy run never comes near it.
inline constexpr int kWaitMs = 5000;

using Bytes = std::vector<uint8_t>;

// A packet as one malloc'ed block: header in the given order, then the body.
// Length is the true size unless given.
inline uint8_t* make_packet(uint8_t opcode, int16_t seq, const Bytes& body = {},
                            qdx_byte_order order = QDX_HOST_ORDER, std::optional<int32_t> length = std::nullopt) {
    const size_t size = QDX_HEADER_SIZE + body.size();
    auto* packet = static_cast<uint8_t*>(std::malloc(size));
    QDXPacketHeader header;
    header.Flags = order == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = opcode;
    header.Seq = seq;
    header.Length = length.value_or(static_cast<int32_t>(size));
    qdx_write_header(packet, header);
    if (!body.empty()) std::memcpy(packet + QDX_HEADER_SIZE, body.data(), body.size());
    return packet;
}

inline Bytes packet_bytes(const uint8_t* packet) {
    return Bytes(packet, packet + qdx_packet_length(packet));
}

// A body of n bytes that differ from position to position.
inline Bytes pattern(size_t n, uint8_t seed = 1) {
    Bytes body(n);
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return body;
}

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Packet = std::unique_ptr<uint8_t, FreeDeleter>;

struct CloseDeleter {
    void operator()(tagQDXSOCKSTRUCT* record) const { qdx_close(record, false); }
};
using Connection = std::unique_ptr<tagQDXSOCKSTRUCT, CloseDeleter>;

struct ListenerDeleter {
    void operator()(qdx_listener* listener) const { qdx_listener_close(listener); }
};
using Listener = std::unique_ptr<qdx_listener, ListenerDeleter>;

// The other end of a connection, built on plain sockets: enciphers and deciphers with RC4
// states of its own, starting from the all-zero key like the transport.
class RawPeer {
public:
    RawPeer() {
        listen_sock_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(listen_sock_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listen_sock_, 4), 0);
        EXPECT_EQ(getsockname(listen_sock_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
        rekey(nullptr);
    }
    ~RawPeer() {
        close_connection();
        if (listen_sock_ >= 0) close(listen_sock_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    uint16_t port() const { return port_; }

    // A small, fixed receive buffer for the connection still to come, so that what the
    // peer does not read soon stops the other end's writing.
    void limit_receive_buffer(int bytes) {
        EXPECT_EQ(setsockopt(listen_sock_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes), 0);
    }

    // Takes the connection that qdx_connect made (the system has already completed it).
    bool accept_one() {
        pollfd wait_for{listen_sock_, POLLIN, 0};
        if (poll(&wait_for, 1, kWaitMs) != 1) return false;
        sock_ = accept4(listen_sock_, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock_ < 0) return false;
        timeval limit{kWaitMs / 1000, 0};
        setsockopt(sock_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(sock_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const int one = 1;
        setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    void rekey(const uint8_t* key) {
        uint8_t zero[QDX_KEY_SIZE] = {};
        const uint8_t* k = key != nullptr ? key : zero;
        qdx_rc4_set_key(&send_, k, QDX_KEY_SIZE);
        qdx_rc4_set_key(&recv_, k, QDX_KEY_SIZE);
    }

    // Enciphers and sends bytes as they are (they may be a packet, part of one, or noise).
    bool send_enciphered(Bytes bytes) {
        qdx_rc4_apply(&send_, bytes.data(), bytes.size());
        return send_raw(bytes);
    }
    bool send_packet(const uint8_t* packet) { return send_enciphered(packet_bytes(packet)); }
    bool send_packet(uint8_t opcode, int16_t seq, const Bytes& body = {}) {
        Packet packet(make_packet(opcode, seq, body));
        return send_packet(packet.get());
    }

    // Reads one whole packet and deciphers it; empty when none arrives in time.
    Bytes read_packet() {
        Bytes header(QDX_HEADER_SIZE);
        if (!read_exact(header.data(), header.size())) return {};
        qdx_rc4_apply(&recv_, header.data(), header.size());
        const int32_t length = qdx_packet_length(header.data());
        if (length < QDX_HEADER_SIZE || length > QDX_MAX_PACKET_LENGTH) return {};
        Bytes packet = header;
        packet.resize(static_cast<size_t>(length));
        if (!read_exact(packet.data() + QDX_HEADER_SIZE, packet.size() - QDX_HEADER_SIZE)) return {};
        qdx_rc4_apply(&recv_, packet.data() + QDX_HEADER_SIZE, packet.size() - QDX_HEADER_SIZE);
        return packet;
    }

    // True when the transport closed its end (read returns 0 or fails) within the wait.
    bool sees_close() {
        uint8_t byte = 0;
        for (;;) {
            const ssize_t n = recv(sock_, &byte, 1, 0);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
            qdx_rc4_apply(&recv_, &byte, 1);  // keep the stream in step with what arrived
        }
    }

    void close_connection() {
        if (sock_ >= 0) close(sock_);
        sock_ = -1;
    }

    int sock() const { return sock_; }

    // Bytes straight onto the wire, past the cipher.
    bool send_raw(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(sock_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Bytes straight off the wire, as they travel.
    bool read_raw(Bytes& out) { return read_exact(out.data(), out.size()); }

private:
    bool read_exact(uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = recv(sock_, out + done, n - done, 0);
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    int listen_sock_ = -1;
    int sock_ = -1;
    uint16_t port_ = 0;
    qdx_rc4 send_;
    qdx_rc4 recv_;
};

// A clock that moves only when the test moves it, and a count of the connection thread's
// service passes, so a test can wait until the thread has looked at the new time.
class ThreadWatch {
public:
    explicit ThreadWatch(int64_t start_ms = 1000000) : now_ms_(start_ms) {}

    qdx_transport_settings settings(int service_wait_ms = 5) {
        qdx_transport_settings s;
        s.service_wait_ms = service_wait_ms;
        s.clock_ms = [](void* ctx) { return static_cast<ThreadWatch*>(ctx)->now_ms_.load(); };
        s.clock_ctx = this;
        s.after_pass = [](void* ctx) { static_cast<ThreadWatch*>(ctx)->pass_done(); };
        s.after_pass_ctx = this;
        return s;
    }

    int64_t now() const { return now_ms_; }

    // Moves the clock, wakes the thread and waits until it has run two whole passes, so at
    // least one of them has seen the new time.
    bool set(tagQDXSOCKSTRUCT* record, int64_t ms) {
        now_ms_ = ms;
        return settle(record);
    }
    bool advance(tagQDXSOCKSTRUCT* record, int64_t ms) { return set(record, now_ms_ + ms); }

    bool settle(tagQDXSOCKSTRUCT* record) {
        std::unique_lock<std::mutex> hold(mutex_);
        // A pass under way may have read the old time; the one after it cannot have.
        const uint64_t target = passes_ + 2;
        const uint64_t one = 1;
        if (write(record->send_event, &one, sizeof one) < 0) return false;
        return changed_.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] {
            return passes_ >= target || (record->flags & QDX_SOCK_ACTIVE) == 0;
        });
    }

    // Waits until condition holds after a service pass.
    template <typename Condition>
    bool wait_for(Condition condition) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::milliseconds(kWaitMs), condition);
    }

private:
    void pass_done() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ++passes_;
        }
        changed_.notify_all();
    }

    std::atomic<int64_t> now_ms_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t passes_ = 0;
};

}  // namespace transport_test
