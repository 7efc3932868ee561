// The connection record's life: creation, taking over a socket, ending, freeing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

#include "qdx/wire/packet_header.h"
#include "qdx/wire/transport_internal.h"
#include "qdx/wire/transport_log.h"

// A pending error of p becomes QDX_SOCKET_ERROR_BASE + p. The socket's own error is preferred
// because errno may come from an unrelated call.
int qdx_socket_error(int sock, int last_errno) {
    int pending = 0;
    socklen_t size = sizeof pending;
    if (sock >= 0 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending != 0)
        return QDX_SOCKET_ERROR_BASE + pending;
    if (last_errno != 0) return QDX_SOCKET_ERROR_BASE + last_errno;
    return QDXERR_UNKNOWNERROR;
}

// Unknown getaddrinfo codes become QDX_LOOKUP_NO_ADDRESS. EAI_SYSTEM carries its real cause in
// errno, which the caller must save right after the call.
int qdx_lookup_error(int gai_result, int saved_errno) {
    switch (gai_result) {
    case 0:
        return 0;
    case EAI_NONAME:
        return QDX_LOOKUP_NOT_FOUND;
    case EAI_AGAIN:
        return QDX_LOOKUP_TRY_AGAIN;
    case EAI_FAIL:
        return QDX_LOOKUP_FAILED;
    case EAI_MEMORY:
        return QDXERR_LOWMEMORY;
    case EAI_SYSTEM:
        return saved_errno != 0 ? QDX_SOCKET_ERROR_BASE + saved_errno : QDX_LOOKUP_FAILED;
    default:
        return QDX_LOOKUP_NO_ADDRESS;
    }
}

int qdx_resolve_ipv4(const char* host, in_addr* address) {
    // A dotted literal is used without any lookup.
    if (host != nullptr && inet_pton(AF_INET, host, address) == 1) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // With a null host and no service, getaddrinfo fails with EAI_NONAME, which becomes
    // QDX_LOOKUP_NOT_FOUND.
    const int result = getaddrinfo(host != nullptr && *host != '\0' ? host : nullptr, nullptr, &hints, &found);
    const int saved_errno = errno;
    if (result != 0) return qdx_lookup_error(result, saved_errno);
    // Only the first address found is used.
    if (found == nullptr) return QDX_LOOKUP_NO_ADDRESS;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

// Each signal adds 1 to the eventfd counter. EINTR is retried; any other write error is ignored.
void qdx_event_signal(int fd) {
    const uint64_t one = 1;
    if (fd >= 0) {
        while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

// One read empties the whole counter, so many signals are cleared by one reset. On an empty
// counter the non-blocking read fails and that is ignored.
void qdx_event_reset(int fd) {
    uint64_t count = 0;
    if (fd >= 0) {
        while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
}

// When clock_ms is set it replaces the monotonic clock for every idle rule. For example, tv_sec 12
// and tv_nsec 345678901 give 12345 ms.
int64_t qdx_record_now_ms(const tagQDXSOCKSTRUCT* record) {
    if (record->settings.clock_ms != nullptr) return record->settings.clock_ms(record->settings.clock_ctx);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void qdx_notify_state(tagQDXSOCKSTRUCT* record) {
    // Taking the lock orders the change before the wake-up, so a waiter that has just
    // tested its condition cannot miss it.
    { std::lock_guard<std::mutex> hold(record->state_lock); }
    record->state_changed.notify_all();
}

void qdx_fail_record(tagQDXSOCKSTRUCT* record, int error) {
    record->error = error != 0 ? error : int(QDXERR_UNKNOWNERROR);
    record->flags = (record->flags & ~QDX_SOCK_ACTIVE) | QDX_SOCK_ENDED;
}

tagQDXSOCKSTRUCT* qdx_record_create(const qdx_transport_settings* settings) {
    auto* record = new (std::nothrow) tagQDXSOCKSTRUCT;
    if (record == nullptr) return nullptr;
    if (settings != nullptr) record->settings = *settings;
    // Keeps the service wait positive, so wait_ms never lets poll spin with 0 or wait forever with
    // -1.
    if (record->settings.service_wait_ms < 1) record->settings.service_wait_ms = 1;

    // The RC4 check is logged once per process, not once per record.
    static std::once_flag reported;
    std::call_once(reported, [] {
        if (!qdx_rc4_library_available())
            qdx_transport_log("RC4 of the crypto library is not available; the built-in RC4 is used.");
    });
    qdx_set_key(record, nullptr);

    record->recv_queue = qdx_queue_create_standard();
    record->send_queue = qdx_queue_create_standard();
    record->recv_event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // errno is captured at once, because the second eventfd call could overwrite it.
    const int event_errno = record->recv_event < 0 ? errno : 0;
    record->send_event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // A queue failure is reported before an event failure. Either way the record is returned ended
    // rather than freed.
    if (record->recv_queue == nullptr || record->send_queue == nullptr)
        qdx_fail_record(record, QDXERR_LOWMEMORY);
    else if (record->recv_event < 0 || record->send_event < 0)
        qdx_fail_record(record, qdx_socket_error(-1, event_errno != 0 ? event_errno : errno));
    return record;
}

void qdx_record_free(tagQDXSOCKSTRUCT* record) {
    qdx_queue_destroy_with_items(record->recv_queue);
    qdx_queue_destroy_with_items(record->send_queue);
    if (record->recv_event >= 0) close(record->recv_event);
    if (record->send_event >= 0) close(record->send_event);
    // The exchange hands the descriptor to a single closer, so this cannot close it a second time
    // after qdx_end_connection.
    const int sock = record->sock.exchange(-1);
    if (sock >= 0) close(sock);
    std::free(record->read_packet);
    std::free(record->write_packet);
    delete record;
}

// The record owns sock on every path: after a failure the socket is already closed.
int qdx_start_connection(tagQDXSOCKSTRUCT* record, int sock) {
    // The thread never blocks in a socket call: it waits in poll() on the socket and
    // send_event, so a large packet going out never stops one coming in.
    const int fl = fcntl(sock, F_GETFL);
    const int one = 1;
    if (fl < 0 || fcntl(sock, F_SETFL, fl | O_NONBLOCK) < 0) {
        const int error = qdx_socket_error(sock, errno);
        close(sock);
        qdx_fail_record(record, error);
        return error;
    }
    // Small requests go out at once instead of waiting for the answer to the last one.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    record->sock = sock;
    record->thread_name = "Recv sock handler [" + std::to_string(sock) + "]";
    // Every connection starts both ciphers from the default key, whatever key was set before.
    qdx_set_key(record, nullptr);
    // The active bit is set before the thread starts, because the thread's loop exits at once if
    // the bit is clear.
    record->flags |= QDX_SOCK_ACTIVE;
    if (pthread_create(&record->thread, nullptr, qdx_connection_thread, record) != 0) {
        // Undoes the takeover: the socket leaves the record, is closed, and the record is marked
        // ended.
        record->sock = -1;
        close(sock);
        qdx_fail_record(record, QDXERR_THREADCREATEFAILED);
        return QDXERR_THREADCREATEFAILED;
    }
    record->thread_started = true;
    // Named before the caller sees the record; the system keeps 15 characters.
    pthread_setname_np(record->thread, record->thread_name.substr(0, 15).c_str());
    return 0;
}

void qdx_end_connection(tagQDXSOCKSTRUCT* record, int error) {
    // The error goes in before the active bit goes out, so qdx_status never sees an ended
    // connection without its reason.
    record->error = error != 0 ? error : int(QDXERR_UNKNOWNERROR);
    record->flags &= ~QDX_SOCK_ACTIVE;
    {
        // The socket is cleared and closed under state_lock, so a waiter woken on state_changed
        // finds it already gone.
        std::lock_guard<std::mutex> hold(record->state_lock);
        const int sock = record->sock.exchange(-1);
        if (sock >= 0) close(sock);
    }
    record->state_changed.notify_all();
}
