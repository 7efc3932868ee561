// The connection thread "Recv sock handler [n]": service passes that read and write
// packets, the idle rules, and a poll() on the socket and send_event in between.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "qdx/wire/packet_header.h"
#include "qdx/wire/transport_internal.h"

namespace {

bool is_active(const tagQDXSOCKSTRUCT* record) { return (record->flags & QDX_SOCK_ACTIVE) != 0; }

void mark_received(tagQDXSOCKSTRUCT* record, int64_t now_ms) {
    record->last_recv_ms = now_ms;
    record->last_recv = std::time(nullptr);
}

void mark_sent(tagQDXSOCKSTRUCT* record, int64_t now_ms) {
    record->last_send_ms = now_ms;
    record->last_send = std::time(nullptr);
}

void decipher(tagQDXSOCKSTRUCT* record, uint8_t* bytes, size_t n) {
    std::lock_guard<std::mutex> hold(record->cipher_lock);
    qdx_rc4_apply(&record->recv_cipher, bytes, n);
}

void forget_partial_read(tagQDXSOCKSTRUCT* record) {
    std::free(record->read_packet);
    record->read_packet = nullptr;
    record->read_have = 0;
    record->read_started_ms = -1;
}

void tell_session(tagQDXSOCKSTRUCT* record) {
    qdx_event_signal(record->recv_event);
    std::lock_guard<std::mutex> hold(record->notify_lock);
    if (record->recv_notify != nullptr) record->recv_notify(record->recv_notify_ctx);
}

// The header is in: check Length and make the block that the body is read into. False
// when the connection has ended.
bool header_complete(tagQDXSOCKSTRUCT* record) {
    decipher(record, record->read_header, QDX_HEADER_SIZE);
    const int32_t length = qdx_packet_length(record->read_header);
    if (length < QDX_HEADER_SIZE || length > QDX_MAX_PACKET_LENGTH) {
        forget_partial_read(record);
        qdx_end_connection(record, QDXERR_INVALIDFORMAT);
        return false;
    }
    auto* packet = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    if (packet == nullptr) {
        forget_partial_read(record);
        qdx_end_connection(record, QDXERR_LOWMEMORY);
        return false;
    }
    std::memcpy(packet, record->read_header, QDX_HEADER_SIZE);
    record->read_packet = packet;
    return true;
}

void packet_complete(tagQDXSOCKSTRUCT* record) {
    uint8_t* packet = record->read_packet;
    record->read_packet = nullptr;
    record->read_have = 0;
    record->read_started_ms = -1;
    ++record->packets_received;
    // Whatever the sign of the time-out: a receive time-out counts from the last packet.
    mark_received(record, qdx_record_now_ms(record));
    if (qdx_packet_opcode(packet) == QDX_KEEPALIVE) {
        std::free(packet);
        return;
    }
    if (!qdx_queue_append(record->recv_queue, packet)) {
        std::free(packet);
        qdx_end_connection(record, QDXERR_QUEUEISFULL);
        return;
    }
    tell_session(record);
}

// Takes in what has arrived of one packet. True when anything happened.
bool read_step(tagQDXSOCKSTRUCT* record) {
    bool progress = false;
    for (;;) {
        const int sock = record->sock;
        const bool in_header = record->read_packet == nullptr;
        const int length = in_header ? QDX_HEADER_SIZE : qdx_packet_length(record->read_packet);
        uint8_t* target = (in_header ? record->read_header : record->read_packet) + record->read_have;
        const ssize_t n = recv(sock, target, static_cast<size_t>(length - record->read_have), 0);
        if (n > 0) {
            if (record->read_have == 0) record->read_started_ms = qdx_record_now_ms(record);
            record->read_have += static_cast<int>(n);
            record->bytes_received += n;
            progress = true;
            // The body is deciphered as it comes, while it is still in the cache.
            if (!in_header) decipher(record, target, static_cast<size_t>(n));
            if (record->read_have < length) continue;
            if (in_header && !header_complete(record)) return true;
            if (record->read_have == qdx_packet_length(record->read_packet)) {
                // A header-only packet is done without a further receive.
                packet_complete(record);
                return true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return progress;
        // The peer closed (0) or the socket failed.
        const int error = qdx_socket_error(sock, n < 0 ? errno : 0);
        forget_partial_read(record);
        qdx_end_connection(record, error);
        return true;
    }
}

// Hands what the socket takes of one packet to it. True when anything happened.
bool write_step(tagQDXSOCKSTRUCT* record) {
    if (record->write_packet == nullptr) {
        if (qdx_queue_count(record->send_queue) == 0) return false;
        // Pending before the queue shows empty, so qdx_flush does not return too early.
        record->write_pending = true;
        auto* packet = static_cast<uint8_t*>(qdx_queue_take_first(record->send_queue));
        if (packet == nullptr) {
            record->write_pending = false;
            qdx_notify_state(record);
            return false;
        }
        record->write_packet = packet;
        record->write_size = qdx_packet_length(packet);
        record->write_done = 0;
        record->write_started_ms = qdx_record_now_ms(record);
        std::lock_guard<std::mutex> hold(record->cipher_lock);
        qdx_rc4_apply(&record->send_cipher, packet, static_cast<size_t>(record->write_size));
        if (record->rekey_packet == packet) {
            // qdx_send_then_set_key: the answer is enciphered; what follows uses the new key.
            record->rekey_packet = nullptr;
            std::memcpy(record->key, record->rekey_key, QDX_KEY_SIZE);
            qdx_rc4_set_key(&record->recv_cipher, record->key, QDX_KEY_SIZE);
            qdx_rc4_set_key(&record->send_cipher, record->key, QDX_KEY_SIZE);
        }
    }
    bool progress = false;
    while (record->write_done < record->write_size) {
        const int sock = record->sock;
        const ssize_t n = send(sock, record->write_packet + record->write_done,
                               static_cast<size_t>(record->write_size - record->write_done), MSG_NOSIGNAL);
        if (n > 0) {
            record->write_done += static_cast<int>(n);
            record->bytes_sent += n;
            progress = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return progress;
        qdx_end_connection(record, qdx_socket_error(sock, n < 0 ? errno : 0));
        return true;
    }
    std::free(record->write_packet);
    record->write_packet = nullptr;
    mark_sent(record, qdx_record_now_ms(record));
    record->write_pending = false;
    qdx_notify_state(record);
    return true;
}

void queue_keepalive(tagQDXSOCKSTRUCT* record) {
    auto* packet = static_cast<uint8_t*>(std::malloc(QDX_HEADER_SIZE));
    if (packet == nullptr) return;
    QDXPacketHeader header;
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = QDX_KEEPALIVE;
    header.Length = QDX_HEADER_SIZE;
    qdx_write_header(packet, header);
    if (!qdx_queue_append(record->send_queue, packet)) std::free(packet);
}

int64_t magnitude(int timeout_ms) { return std::abs(int64_t(timeout_ms)); }

int64_t packet_read_limit(int timeout_ms) {
    return std::min<int64_t>(magnitude(timeout_ms), QDX_PACKET_READ_LIMIT_MS);
}

void apply_idle_rules(tagQDXSOCKSTRUCT* record, int64_t now) {
    const int timeout = record->timeout_ms;
    if (timeout > 0) {
        if (record->last_recv_ms + timeout < now) {
            qdx_end_connection(record, QDXERR_TIMEOUT);
            return;
        }
        if (record->last_send_ms + timeout / 2 < now) {
            queue_keepalive(record);
            mark_sent(record, now);
        }
    } else if (timeout < 0) {
        if (record->last_recv_ms + magnitude(timeout) < now) {
            qdx_end_connection(record, QDXERR_TIMEOUT);
            return;
        }
    } else {
        mark_received(record, now);
        mark_sent(record, now);
        return;
    }
    // A packet that trickles in or out too slowly ends the connection as a socket
    // time-out would.
    const bool slow_read =
        record->read_started_ms >= 0 && now - record->read_started_ms > packet_read_limit(timeout);
    const bool slow_write =
        record->write_packet != nullptr && now - record->write_started_ms > magnitude(timeout);
    if (slow_read || slow_write) qdx_end_connection(record, QDX_SOCKET_ERROR_BASE + ETIMEDOUT);
}

// One read and one write per round, so a burst in one direction does not starve the
// other; the idle rules run after every round, so a long burst cannot hold back a
// keepalive either.
void service_pass(tagQDXSOCKSTRUCT* record) {
    for (;;) {
        bool busy = read_step(record);
        if (!is_active(record)) return;
        busy = write_step(record) || busy;
        if (!is_active(record)) return;
        apply_idle_rules(record, qdx_record_now_ms(record));
        if (!busy || !is_active(record)) return;
    }
}

// How long the thread may sleep: the service wait, or less when an idle rule falls due
// sooner.
int wait_ms(tagQDXSOCKSTRUCT* record, int64_t now) {
    int64_t wait = record->settings.service_wait_ms;
    auto due_at = [&wait, now](int64_t deadline) { wait = std::min(wait, deadline + 1 - now); };
    const int timeout = record->timeout_ms;
    if (timeout > 0) {
        due_at(record->last_recv_ms + timeout);
        due_at(record->last_send_ms + timeout / 2);
    } else if (timeout < 0) {
        due_at(record->last_recv_ms + magnitude(timeout));
    }
    if (timeout != 0 && record->read_started_ms >= 0) due_at(record->read_started_ms + packet_read_limit(timeout));
    if (timeout != 0 && record->write_packet != nullptr) due_at(record->write_started_ms + magnitude(timeout));
    // A keepalive queued by the idle rules goes out without waiting.
    if (record->write_packet == nullptr && qdx_queue_count(record->send_queue) > 0) wait = 0;
    return static_cast<int>(std::max<int64_t>(wait, 0));
}

void wait_for_work(tagQDXSOCKSTRUCT* record) {
    pollfd wait_for[2] = {};
    wait_for[0].fd = record->send_event;
    wait_for[0].events = POLLIN;
    wait_for[1].fd = record->sock;
    wait_for[1].events = static_cast<short>(POLLIN | (record->write_packet != nullptr ? POLLOUT : 0));
    if (poll(wait_for, 2, wait_ms(record, qdx_record_now_ms(record))) > 0 && (wait_for[0].revents & POLLIN))
        qdx_event_reset(record->send_event);
}

}  // namespace

void* qdx_connection_thread(void* arg) {
    auto* record = static_cast<tagQDXSOCKSTRUCT*>(arg);
    const int64_t now = qdx_record_now_ms(record);
    mark_received(record, now);
    mark_sent(record, now);
    while (is_active(record)) {
        service_pass(record);
        if (record->settings.after_pass != nullptr) record->settings.after_pass(record->settings.after_pass_ctx);
        if (!is_active(record)) break;
        wait_for_work(record);
    }
    forget_partial_read(record);
    std::free(record->write_packet);
    record->write_packet = nullptr;
    record->write_pending = false;
    {
        std::lock_guard<std::mutex> hold(record->state_lock);
        record->flags |= QDX_SOCK_ENDED;
    }
    record->state_changed.notify_all();
    tell_session(record);
    return nullptr;
}
