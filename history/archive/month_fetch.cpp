/*
 * Fetches one month's answer over a fresh TCP connection. Connect tries each resolved address and
 * SendAll writes the request line. The receive loop then grows the answer and asks AnswerDone
 * after every block, and once more at close, whether it is complete. WaitFor is the only place
 * that blocks: it polls the socket together with the wake descriptor, bounded by a deadline, and
 * checks Stop on every pass. Socket owns the descriptor, so every return path closes the
 * connection. The helpers report through a TFetchStatus out-parameter.
 */
#include "history/archive/month_fetch.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "history/archive/http_head.h"

namespace history {

namespace {

// Size of the stack buffer each recv fills.
constexpr size_t kReceiveBlock = 10240;
constexpr int kHttpOk = 200;
constexpr int kHttpNotFound = 404;

class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    // Closes any previous descriptor first, so each address Connect tries replaces the last failed
    // socket without leaking it.
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A null Stop pointer means a stop is never asked for.
bool StopAsked(const TFetchOptions& options) { return options.Stop && options.Stop->load(); }

enum class Wait { Ready, TimedOut, Stopped, Failed };

// Waits until the socket is ready for the events, the time runs out or a stop is asked for.
Wait WaitFor(int fd, short events, int timeout_ms, const TFetchOptions& options) {
    // The deadline is fixed once, so EINTR retries and wake-ups do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (StopAsked(options)) return Wait::Stopped;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return Wait::TimedOut;
        // With no wake descriptor, poll gets a count of 1 and the second entry is ignored.
        pollfd fds[2] = {{fd, events, 0}, {options.WakeFd, POLLIN, 0}};
        const int r = ::poll(fds, options.WakeFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Wait::Failed;
        // Any event on the socket, error or hang-up included, counts as ready; the caller's next
        // call (getsockopt, send or recv) then finds out what happened.
        if (r > 0 && fds[0].revents) return Wait::Ready;
        // The wake descriptor alone: the loop looks at the stop flag again.
        if (r > 0 && !StopAsked(options)) return Wait::Failed;
    }
}

TFetchStatus Status(TFetchResult result, std::string reason = {}) { return {result, std::move(reason)}; }

// Example: a receive wait that runs out gives the reason "waiting for the answer timed out".
TFetchStatus FromWait(Wait wait, const std::string& what) {
    if (wait == Wait::Stopped) return Status(TFetchResult::Stopped);
    return Status(TFetchResult::Failed, what + (wait == Wait::TimedOut ? " timed out" : " failed"));
}

// A connected socket, non-blocking, or a status saying why there is none.
bool Connect(const THistoryEndpoint& endpoint, const TFetchOptions& options, Socket& socket, TFetchStatus& status) {
    addrinfo hints{};
    // AF_UNSPEC lets the host resolve to IPv4 and IPv6 addresses alike; each is tried in the order
    // getaddrinfo returns.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.Port);
    const int error = ::getaddrinfo(endpoint.Host.c_str(), port.c_str(), &hints, &found);
    if (error != 0) {
        status = Status(TFetchResult::Failed, endpoint.Host + ": " + ::gai_strerror(error));
        return false;
    }
    // Set beforehand, so running out of addresses reports this message.
    status = Status(TFetchResult::Failed, "cannot connect to " + endpoint.Host + ":" + port);
    for (addrinfo* at = found; at; at = at->ai_next) {
        // Non-blocking, so connect returns EINPROGRESS and the wait for it can be stopped or timed
        // out.
        socket.Reset(::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
        if (socket.fd() < 0) continue;
        if (::connect(socket.fd(), at->ai_addr, at->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) continue;
            // Each address gets its own ConnectTimeoutMs, so a host with several addresses can
            // take several times that long.
            const Wait wait = WaitFor(socket.fd(), POLLOUT, options.ConnectTimeoutMs, options);
            if (wait == Wait::Stopped) {
                status = Status(TFetchResult::Stopped);
                // A stop ends the address loop and falls through to the cleanup below, returning
                // false with Stopped.
                break;
            }
            int so_error = 0;
            socklen_t length = sizeof so_error;
            // SO_ERROR holds the outcome of the non-blocking connect; any error moves on to the
            // next address.
            if (wait != Wait::Ready || ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &so_error, &length) != 0 ||
                so_error != 0)
                continue;
        }
        ::freeaddrinfo(found);
        return true;
    }
    ::freeaddrinfo(found);
    // Closes the last attempted socket so the caller never receives a half-open one.
    socket.Reset(-1);
    return false;
}

bool SendAll(int fd, const std::string& bytes, const TFetchOptions& options, TFetchStatus& status) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE in the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // SendTimeoutMs bounds each wait for room in the send buffer, not the whole request.
            const Wait wait = WaitFor(fd, POLLOUT, options.SendTimeoutMs, options);
            if (wait == Wait::Ready) continue;
            status = FromWait(wait, "sending the request");
            return false;
        }
        status = Status(TFetchResult::Failed, std::string("sending the request: ") + std::strerror(errno));
        return false;
    }
    return true;
}

// What the answer so far says: done (with status set) or wanting more.
bool AnswerDone(const std::string& answer, bool closed, std::string& body, TFetchStatus& status) {
    // Raw answers are complete only when the peer closes; then everything received is the body,
    // and a connection closed with nothing sent reads as Empty, a month that is not there.
    if (!LooksLikeHttp(answer) || answer.empty()) {
        if (!closed) return false;
        body = answer;
        status = Status(body.empty() ? TFetchResult::Empty : TFetchResult::Received);
        return true;
    }
    THttpHead head;
    const THttpHeadResult result = ParseHttpHead(answer, head);
    // An unfinished head on an open connection just means reading more.
    if (result == THttpHeadResult::NeedMore && !closed) return false;
    if (result != THttpHeadResult::Complete) {
        // A raw archive starting "HTTP/" is no archive; a broken head is no answer.
        status = Status(TFetchResult::Failed, closed && answer.size() < 5 ? "connection closed in the answer"
                                                                           : "malformed HTTP answer");
        return true;
    }
    if (head.Status == kHttpNotFound) {
        // Empty rather than Failed, so a 404 counts as a missing month rather than a fetch
        // failure.
        status = Status(TFetchResult::Empty, "HTTP 404");
        return true;
    }
    if (head.Status != kHttpOk) {
        status = Status(TFetchResult::Failed, "HTTP status " + std::to_string(head.Status));
        return true;
    }
    if (head.Chunked) {
        status = Status(TFetchResult::Failed, "chunked HTTP answers are not read");
        return true;
    }
    const uint64_t received = answer.size() - head.BodyOffset;
    // Example: Content-Length 1000 with 600 body bytes so far reads on while open and fails if the
    // peer closes.
    if (head.ContentLength && received < *head.ContentLength) {
        if (!closed) return false;
        status = Status(TFetchResult::Failed, "connection closed before the whole answer came");
        return true;
    }
    // Without Content-Length the body is everything up to the close.
    if (!head.ContentLength && !closed) return false;
    // Bytes past Content-Length are dropped.
    body = answer.substr(head.BodyOffset, head.ContentLength ? *head.ContentLength : std::string::npos);
    status = Status(body.empty() ? TFetchResult::Empty : TFetchResult::Received);
    return true;
}

}  // namespace

std::string MonthRequest(const std::string& url) { return "get " + url + "\n"; }

TFetchStatus FetchMonth(const THistoryEndpoint& endpoint, const std::string& url, std::string& body,
                        const TFetchOptions& options) {
    // Cleared first so that body holds bytes only when the result is Received.
    body.clear();
    if (!endpoint.Valid) return Status(TFetchResult::Failed, "no history server set");
    Socket socket;
    TFetchStatus status;
    if (!Connect(endpoint, options, socket, status)) return status;
    if (!SendAll(socket.fd(), MonthRequest(url), options, status)) return status;

    std::string answer;
    char block[kReceiveBlock];
    for (;;) {
        const ssize_t n = ::recv(socket.fd(), block, sizeof block, 0);
        if (n > 0) {
            answer.append(block, static_cast<size_t>(n));
            // The cap counts the whole answer, headers included, and is checked as it grows,
            // before any parsing.
            if (answer.size() > options.MaxBytes) return Status(TFetchResult::Failed, "the answer is too large");
            // Asked after every block, so an HTTP answer with Content-Length ends without waiting
            // for the peer to close.
            if (AnswerDone(answer, false, body, status)) return status;
            continue;
        }
        if (n == 0) {
            // The peer closed, so AnswerDone always reaches a verdict here.
            AnswerDone(answer, true, body, status);
            return status;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Status(TFetchResult::Failed, std::string("connection lost: ") + std::strerror(errno));
        // A fresh wait after each drained read makes ReceiveTimeoutMs the longest silence, not a
        // limit on the whole transfer.
        const Wait wait = WaitFor(socket.fd(), POLLIN, options.ReceiveTimeoutMs, options);
        if (wait != Wait::Ready) return FromWait(wait, "waiting for the answer");
    }
}

}  // namespace history
