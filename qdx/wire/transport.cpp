// The session's side of a connection: connecting, queuing, taking, waiting, closing.
#include "qdx/wire/transport.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "qdx/wire/packet_header.h"
#include "qdx/wire/transport_internal.h"
#include "qdx/wire/transport_log.h"

namespace {

// Reads the ACTIVE bit that the connection thread and qdx_close clear.
bool is_active(const tagQDXSOCKSTRUCT* record) { return (record->flags & QDX_SOCK_ACTIVE) != 0; }

// The predicate for qdx_flush and qdx_close under state_lock. Sending is over once the thread
// stops being active, or when the queue is empty and no packet is half written.
bool sending_done(tagQDXSOCKSTRUCT* record) {
    return !is_active(record) || (qdx_queue_count(record->send_queue) == 0 && !record->write_pending);
}

// Waits for the connect to finish even when a signal interrupted it.
int connect_socket(int sock, const sockaddr_in& address) {
    // Under POSIX, an interrupted connect continues in the background, so the code waits for the
    // socket to become writable and then reads the outcome from SO_ERROR.
    if (connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
    if (errno != EINTR) return qdx_socket_error(sock, errno);
    pollfd wait_for{sock, POLLOUT, 0};
    while (poll(&wait_for, 1, -1) < 0 && errno == EINTR) {
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) return qdx_socket_error(sock, errno);
    // The pending error maps to 10000 + errno, so a refusal gives 10000 + ECONNREFUSED.
    return pending == 0 ? 0 : QDX_SOCKET_ERROR_BASE + pending;
}

std::chrono::steady_clock::time_point deadline_after(int timeout_ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
}

// Milliseconds left until deadline, -1 for no deadline.
int remaining_ms(bool limited, std::chrono::steady_clock::time_point deadline) {
    if (!limited) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

}  // namespace

tagQDXSOCKSTRUCT* qdx_connect(const char* host, uint16_t port, const qdx_transport_settings* settings) {
    tagQDXSOCKSTRUCT* record = qdx_record_create(settings);
    if (record == nullptr) return nullptr;
    record->host = host != nullptr ? host : "";
    record->port = port;
    // Keeps only an ENDED bit the new record may already carry.
    record->flags = QDX_SOCK_OUTGOING | (record->flags & QDX_SOCK_ENDED);
    // When creating the record already recorded an error, no socket is attempted and the record
    // reports it.
    if (record->error != 0) return record;

    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        qdx_fail_record(record, qdx_socket_error(-1, errno));
        return record;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    int error = qdx_resolve_ipv4(host, &address.sin_addr);
    if (error == 0) {
        record->remote_addr = address.sin_addr.s_addr;
        error = connect_socket(sock, address);
    }
    // The socket is closed here on failure; the record is given a socket only through
    // qdx_start_connection.
    if (error != 0) {
        close(sock);
        qdx_fail_record(record, error);
        return record;
    }
    qdx_start_connection(record, sock);
    return record;
}

int qdx_status(tagQDXSOCKSTRUCT* record) {
    if (record == nullptr) return QDXERR_INVALIDSOCKET;
    // A missing socket or an inactive thread becomes a lasting 131. Once any error is recorded, it
    // is returned unchanged.
    if ((record->sock < 0 || !is_active(record)) && record->error == 0) {
        record->error = QDXERR_INVALIDSOCKET;
        return QDXERR_INVALIDSOCKET;
    }
    return record->error;
}

int qdx_set_timeout(tagQDXSOCKSTRUCT* record, int ms) {
    if (record == nullptr) return QDXERR_INVALIDSOCKET;
    // 0 means one hour; a negative value uses its absolute value. 2500 gives tv_sec 2 and tv_usec
    // 500000; -2500 gives the same socket limits, but stores -2500 so only the receive rule
    // applies.
    const int64_t socket_ms = ms == 0 ? QDX_SOCKET_TIMEOUT_NONE_MS : std::abs(int64_t(ms));
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(socket_ms / 1000);
    limit.tv_usec = static_cast<suseconds_t>(socket_ms % 1000 * 1000);
    int failure = 0;
    {
        // Under the lock the connection thread closes the socket with, so the number
        // cannot meanwhile name somebody else's descriptor.
        std::lock_guard<std::mutex> hold(record->state_lock);
        const int sock = record->sock;
        if (sock < 0)
            failure = qdx_socket_error(-1, EBADF);
        else if (setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
                 setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
            failure = qdx_socket_error(sock, errno);
    }
    // The failure is only logged: 0 is still returned and the idle time-out keeps its old value.
    if (failure != 0) {
        qdx_transport_log("Set socket timeout failed: " + std::to_string(failure));
        return 0;
    }
    record->timeout_ms = ms;
    qdx_event_signal(record->send_event);  // the idle rules take the new value at once
    return 0;
}

int qdx_send(tagQDXSOCKSTRUCT* record, uint8_t* packet) {
    if (record == nullptr) return QDXERR_INVALIDSOCKET;
    if (record->sock < 0) return QDXERR_SESSIONLOST;
    // A Length the peer would refuse would end the connection there; refuse it here.
    if (packet == nullptr) return QDXERR_INVALIDFORMAT;
    // Length is read in the byte order the packet's Flags name.
    const int32_t length = qdx_packet_length(packet);
    if (length < QDX_HEADER_SIZE || length > QDX_MAX_PACKET_LENGTH) return QDXERR_INVALIDFORMAT;
    // On refusal the packet stays the caller's; it is neither freed nor counted.
    if (!qdx_queue_append(record->send_queue, packet)) return QDXERR_QUEUEISFULL;
    ++record->packets_queued;
    qdx_event_signal(record->send_event);
    return 0;
}

uint8_t* qdx_recv(tagQDXSOCKSTRUCT* record) {
    if (record == nullptr) return nullptr;
    return static_cast<uint8_t*>(qdx_queue_take_first(record->recv_queue));
}

uint8_t* qdx_recv_wait(tagQDXSOCKSTRUCT* record, int timeout_ms) {
    if (record == nullptr) return nullptr;
    // A negative timeout_ms means no limit. A timeout_ms of 0 looks once and returns.
    const bool limited = timeout_ms >= 0;
    const auto deadline = deadline_after(timeout_ms);
    for (;;) {
        if (uint8_t* packet = qdx_recv(record)) return packet;
        // The thread queues a packet before it drops the active bit: one more look after
        // the end finds it.
        if (!is_active(record)) return qdx_recv(record);
        const int left = remaining_ms(limited, deadline);
        if (left == 0) return nullptr;
        pollfd wait_for{record->recv_event, POLLIN, 0};
        // The event is reset only once it has been seen readable. A wake with no packet loops back
        // to look at the queue and the deadline again.
        if (poll(&wait_for, 1, left) > 0) qdx_event_reset(record->recv_event);
    }
}

int qdx_flush(tagQDXSOCKSTRUCT* record) {
    if (record == nullptr) return QDXERR_INVALIDSOCKET;
    // Without a thread nothing is sending, so the error is returned at once.
    if (record->thread_started) {
        std::unique_lock<std::mutex> hold(record->state_lock);
        record->state_changed.wait(hold, [record] { return sending_done(record); });
    }
    return record->error;
}

int qdx_set_key(tagQDXSOCKSTRUCT* record, const uint8_t* key) {
    if (record == nullptr) return QDXERR_INVALIDSOCKET;
    // Held so the connection thread never uses a half-keyed cipher state.
    std::lock_guard<std::mutex> hold(record->cipher_lock);
    if (key != nullptr)
        std::memcpy(record->key, key, QDX_KEY_SIZE);
    else
        std::memset(record->key, 0, QDX_KEY_SIZE);
    // Both directions are keyed from the same 16 bytes and restart at position 0.
    qdx_rc4_set_key(&record->recv_cipher, record->key, QDX_KEY_SIZE);
    qdx_rc4_set_key(&record->send_cipher, record->key, QDX_KEY_SIZE);
    return 0;
}

int qdx_send_then_set_key(tagQDXSOCKSTRUCT* record, uint8_t* packet, const uint8_t* key) {
    if (record == nullptr) return QDXERR_INVALIDSOCKET;
    {
        // Marked before queuing: the connection thread may take the packet at once.
        std::lock_guard<std::mutex> hold(record->cipher_lock);
        if (key != nullptr)
            std::memcpy(record->rekey_key, key, QDX_KEY_SIZE);
        else
            std::memset(record->rekey_key, 0, QDX_KEY_SIZE);
        record->rekey_packet = packet;
    }
    const int result = qdx_send(record, packet);
    if (result != 0) {
        std::lock_guard<std::mutex> hold(record->cipher_lock);
        // Cleared only if it still names this packet, so a later call's mark is kept.
        if (record->rekey_packet == packet) record->rekey_packet = nullptr;
    }
    return result;
}

void qdx_set_recv_notify(tagQDXSOCKSTRUCT* record, qdx_recv_notify_fn fn, void* ctx) {
    if (record == nullptr) return;
    // fn and ctx are set together under notify_lock so they always stay paired.
    std::lock_guard<std::mutex> hold(record->notify_lock);
    record->recv_notify = fn;
    record->recv_notify_ctx = ctx;
}

bool qdx_wait_ended(tagQDXSOCKSTRUCT* record, int timeout_ms) {
    // A record whose thread never started counts as ended.
    if (record == nullptr || !record->thread_started) return true;
    std::unique_lock<std::mutex> hold(record->state_lock);
    auto ended = [record] { return (record->flags & QDX_SOCK_ENDED) != 0; };
    if (timeout_ms < 0) {
        record->state_changed.wait(hold, ended);
        return true;
    }
    // wait_for returns the predicate's final value, so a time-out before the end gives false.
    return record->state_changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), ended);
}

int qdx_close(tagQDXSOCKSTRUCT* record, bool graceful) {
    if (record == nullptr) return 0;
    // Wakes the connection thread and any qdx_recv_wait poller so that they see the close.
    if (is_active(record)) {
        qdx_event_signal(record->send_event);
        qdx_event_signal(record->recv_event);
    }
    if (graceful && record->thread_started) {
        // At most the time-out in 100 ms steps, plus one step.
        const int64_t timeout = std::abs(int64_t(record->timeout_ms));
        std::unique_lock<std::mutex> hold(record->state_lock);
        auto done = [record] { return sending_done(record); };
        if (timeout == 0)
            record->state_changed.wait(hold, done);
        else
            record->state_changed.wait_for(hold, std::chrono::milliseconds((timeout / 100 + 1) * 100), done);
    }
    // Clearing ACTIVE and signalling tells the thread to stop. The join comes before the free, so
    // the thread never touches freed memory.
    record->flags &= ~QDX_SOCK_ACTIVE;
    qdx_event_signal(record->send_event);
    if (record->thread_started) pthread_join(record->thread, nullptr);
    qdx_record_free(record);
    return 0;
}
