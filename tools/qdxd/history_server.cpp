/*
 * Answers one archive request per connection. Listen opens the socket and an eventfd, and Run
 * accepts on its caller's thread and starts one Worker thread per connection. Each worker reads
 * the request, gets the archive bytes and sends the answer. Every wait goes through WaitFor, which
 * also watches the eventfd, so a single write by Stop wakes the accept loop and all workers at
 * once. Finished workers are joined by Reap on the accepting thread, and the rest when Run ends.
 */
#include "history_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "history_request.h"

namespace qdxd {

namespace {

constexpr int kRequestTimeoutMs = 10000;
constexpr int kSendTimeoutMs = 30000;
constexpr size_t kMaxRequest = 8192;

// Error answers pass an empty body, so they carry Content-Length 0.
std::string HttpAnswer(int status, const char* reason, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/zip\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

HistoryServer::HistoryServer(const Market& market, ServerLog& log, std::vector<HistoryMonth> gaps)
    : market_(market), log_(log), gaps_(std::move(gaps)) {}

// Stop comes first so that any thread still waiting returns. The join loop covers workers that Run
// has not joined.
HistoryServer::~HistoryServer() {
    Stop();
    for (Worker& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool HistoryServer::Listen(const std::string& address, int port, std::string& error) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton returns 1 only for a dotted IPv4 address, so a host name such as "localhost" is
    // refused here.
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error = "history port: '" + address + "' is no IPv4 address";
        return false;
    }
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (wake_fd_ < 0 || listen_fd_ < 0 || ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listen_fd_, 64) != 0) {
        error = "history port: cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // With port 0 the system picks a free port; reading it back lets Address() report the real
    // one.
    socklen_t length = sizeof where;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&where), &length);
    address_ = address + ":" + std::to_string(ntohs(where.sin_port));
    return true;
}

void HistoryServer::Run() {
    int number = 0;
    while (WaitFor(listen_fd_, POLLIN, -1)) {
        // Reap runs after each accept, whether or not the accept succeeded. The new socket is
        // non-blocking, so ReadRequest and SendAll wait through WaitFor and its time-outs.
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        Reap();
        if (fd < 0) continue;
        // Workers live in a std::list, so the reference the thread captures stays valid while
        // other nodes are added and removed.
        Worker& worker = workers_.emplace_back();
        worker.thread = std::thread([this, fd, n = ++number, &worker] {
            Serve(fd, n);
            worker.done = true;
        });
    }
    for (Worker& worker : workers_) worker.thread.join();
    workers_.clear();
}

void HistoryServer::Reap() {
    workers_.remove_if([](Worker& worker) {
        if (!worker.done) return false;
        worker.thread.join();
        return true;
    });
}

void HistoryServer::Stop() {
    // exchange lets only the first call write. Without a wake fd, the flag alone stops the loops.
    // The eventfd is never read, so it stays readable and every later poll returns at once.
    if (stopping_.exchange(true) || wake_fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

bool HistoryServer::WaitFor(int fd, short events, int timeout_ms) {
    for (;;) {
        if (stopping_) return false;
        pollfd fds[2] = {{fd, events, 0}, {wake_fd_, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        // Returns false on a time-out (r == 0), on an error, when only the eventfd woke the poll,
        // or when Stop came during the wait.
        return r > 0 && fds[0].revents && !stopping_;
    }
}

bool HistoryServer::ReadRequest(int fd, std::string& line) {
    std::string head;
    char block[1024];
    for (;;) {
        const size_t end = head.find('\n');
        if (end != std::string::npos) {
            line = head.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // For a raw line, the first line feed ends the request. For HTTP, the head ends at the
            // first empty line, found as "\n\r\n" or "\n\n" from the request line's own line feed
            // on.
            const bool http = ParseHistoryRequest(line).http;
            // An HTTP client sends its headers after the line: read them, so closing
            // the connection does not throw its answer away with a reset.
            if (!http || head.find("\n\r\n", end) != std::string::npos || head.find("\n\n", end) != std::string::npos)
                return true;
        }
        // The size check comes after the search, so a head can grow to about kMaxRequest plus one
        // block before it is refused.
        if (head.size() > kMaxRequest || !WaitFor(fd, POLLIN, kRequestTimeoutMs)) return false;
        const ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        head.append(block, static_cast<size_t>(n));
    }
}

bool HistoryServer::SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE. A return of 0 or any
        // error other than EINTR or EAGAIN gives up.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd, POLLOUT, kSendTimeoutMs)) return false;
        } else {
            return false;
        }
    }
    return true;
}

void HistoryServer::Serve(int fd, int number) {
    const std::string tag = "history [" + std::to_string(number) + "]: ";
    std::string line;
    if (!ReadRequest(fd, line)) {
        log_.Write(tag + "no request");
        ::close(fd);
        return;
    }
    const HistoryRequest request = ParseHistoryRequest(line);
    std::string answer;
    std::string outcome;
    if (!request.valid) {
        outcome = "unreadable";
        if (request.http) answer = HttpAnswer(400, "Bad Request", {});
    } else {
        const std::shared_ptr<const std::string> kept =
            archives_.Get(request, [&] { return MonthArchiveBytes(market_, request, gaps_); });
        const std::string& archive = *kept;
        // Empty bytes mean there is no month to serve; a raw request then gets no bytes, only the
        // closed connection.
        outcome = archive.empty() ? "no such month" : std::to_string(archive.size()) + " bytes";
        if (request.http)
            answer = archive.empty() ? HttpAnswer(404, "Not Found", {}) : HttpAnswer(200, "OK", archive);
        else
            answer = archive;
    }
    log_.Write(tag + Printable(line) + ": " + outcome);
    // A failed send is only logged. Either way the socket is shut down for writing and then
    // closed.
    if (!SendAll(fd, answer)) log_.Write(tag + "the answer could not be sent");
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace qdxd
