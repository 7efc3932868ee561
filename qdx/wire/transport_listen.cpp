// The listening side: a server accepts connections that then run exactly like the ones
// qdx_connect makes.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "qdx/wire/packet_header.h"
#include "qdx/wire/transport.h"
#include "qdx/wire/transport_internal.h"

namespace {

// Opens a non-blocking IPv4 listening socket on host, or on every local address when host is null
// or empty. It reports the port that was actually bound, so a port of 0 gives back the one the
// system picked. Returns 0 or a lookup or socket error code, and closes the socket itself on any
// failure.
int open_listening_socket(const char* host, uint16_t port, int* sock_out, uint16_t* port_out) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (host != nullptr && *host != '\0') {
        const int error = qdx_resolve_ipv4(host, &address.sin_addr);
        if (error != 0) return error;
    }
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) return qdx_socket_error(-1, errno);
    const int one = 1;
    // SO_REUSEADDR lets a restarted server bind a port that still has old connections winding
    // down; if setting it fails, that is ignored.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t size = sizeof address;
    // Each call runs only if the one before it succeeded, and getsockname reads back the bound
    // port. On failure the socket's pending error is preferred over errno.
    if (bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(sock, SOMAXCONN) != 0 || getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        const int error = qdx_socket_error(sock, errno);
        close(sock);
        return error;
    }
    *sock_out = sock;
    *port_out = ntohs(address.sin_port);
    return 0;
}

// The next waiting peer's socket, -1 with *error set otherwise.
int accept_peer(qdx_listener* listener, int timeout_ms, sockaddr_in* peer, int* error) {
    // A negative timeout waits without limit; the deadline is then built from 0 and never read. A
    // timeout of 0 allows one accept attempt and then returns QDXERR_TIMEOUT.
    const bool limited = timeout_ms >= 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        // This is tested before every accept, so qdx_listener_stop ends a wait at the next
        // wake-up.
        if (listener->stopped) {
            *error = QDXERR_INVALIDSOCKET;
            return -1;
        }
        socklen_t size = sizeof *peer;
        const int sock =
            accept4(listener->sock, reinterpret_cast<sockaddr*>(peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (sock >= 0) return sock;
        // A peer that gave up before we took it is no reason to stop listening.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            *error = qdx_socket_error(-1, errno);
            return -1;
        }
        // A poll timeout of -1 waits for as long as it takes.
        int left = -1;
        if (limited) {
            const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time left is clamped at zero. For example, with a 500 ms timeout and 500 ms
            // already gone, left is 0 and the call returns instead of polling with 0 and spinning.
            left = static_cast<int>(std::max<int64_t>(rest.count(), 0));
            if (left == 0) {
                *error = QDXERR_TIMEOUT;
                return -1;
            }
        }
        // Sleeps until a peer is waiting or the wake event fires. poll's result is not checked,
        // because the loop tests stopped and retries accept either way.
        pollfd wait_for[2] = {{listener->sock, POLLIN, 0}, {listener->wake_event, POLLIN, 0}};
        poll(wait_for, 2, left);
    }
}

}  // namespace

// Null only when the allocation fails; on any other failure the listener is still returned with
// error set, so the caller must check error.
qdx_listener* qdx_listen(const char* host, uint16_t port) {
    auto* listener = new (std::nothrow) qdx_listener;
    if (listener == nullptr) return nullptr;
    listener->wake_event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (listener->wake_event < 0) {
        listener->error = qdx_socket_error(-1, errno);
        return listener;
    }
    listener->error = open_listening_socket(host, port, &listener->sock, &listener->port);
    return listener;
}

int qdx_accept(qdx_listener* listener, int timeout_ms, tagQDXSOCKSTRUCT** connection,
               const qdx_transport_settings* settings) {
    if (connection != nullptr) *connection = nullptr;
    if (listener == nullptr || connection == nullptr || listener->sock < 0) return QDXERR_INVALIDSOCKET;
    sockaddr_in peer{};
    int error = 0;
    const int sock = accept_peer(listener, timeout_ms, &peer, &error);
    if (sock < 0) return error;

    tagQDXSOCKSTRUCT* record = qdx_record_create(settings);
    if (record == nullptr) {
        close(sock);
        return QDXERR_LOWMEMORY;
    }
    // Replaces the flags with INCOMING but keeps ENDED, so a record that qdx_record_create
    // returned already failed stays ended.
    record->flags = QDX_SOCK_INCOMING | (record->flags & QDX_SOCK_ENDED);
    record->remote_addr = peer.sin_addr.s_addr;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    record->host = text;
    record->port = ntohs(peer.sin_port);
    // A record that was created ended never takes over the socket, so the socket is closed here
    // instead.
    error = record->error;
    if (error == 0) error = qdx_start_connection(record, sock);
    else close(sock);
    // On any failure the record is released through qdx_close and *connection stays null.
    if (error != 0) {
        qdx_close(record, false);
        return error;
    }
    *connection = record;
    return 0;
}

void qdx_listener_stop(qdx_listener* listener) {
    if (listener == nullptr) return;
    // The flag is set before the signal, so a qdx_accept woken from poll sees it and returns
    // QDXERR_INVALIDSOCKET.
    listener->stopped = true;
    qdx_event_signal(listener->wake_event);
}

void qdx_listener_close(qdx_listener* listener) {
    if (listener == nullptr) return;
    if (listener->sock >= 0) close(listener->sock);
    if (listener->wake_event >= 0) close(listener->wake_event);
    delete listener;
}
