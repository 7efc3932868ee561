/*
 * Implements devsim's single-threaded server over nonblocking sockets. Each pass of Run first has
 * Produce queue the bars that have come due for every device connection. It then polls the
 * listeners and connections, reads, writes pieces that are due, drops finished or broken
 * connections, and only then accepts new clients. Produce feeds Enqueue, which may cut a line into
 * timed pieces, and Flush writes a piece only once its time has come. A ticker-list connection
 * reads one HTTP request, queues one answer and closes once that answer is written.
 */
#include "device_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "ticker_http.h"

namespace devsim {

namespace {

// The steady clock keeps bar timing unaffected by changes to the wall clock.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nonblocking, so Accept can loop until accept4 fails. SO_REUSEADDR lets a restarted simulator
// bind a port that still has connections in TIME_WAIT.
int ListenOn(const std::string& address, int port, std::string& error) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port actually bound, which is the one the system chose when 0 was asked for;
// returns an empty string for a socket that was not opened.
std::string AddressOf(int fd) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return {};
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(sa.sin_port));
}

}  // namespace

DeviceServer::DeviceServer(const Options& options, Market& market)
    : options_(options), market_(market), ticker_list_(market.TickerList()) {}

DeviceServer::~DeviceServer() {
    for (const auto& c : connections_) ::close(c->fd);
    if (device_fd_ >= 0) ::close(device_fd_);
    if (http_fd_ >= 0) ::close(http_fd_);
}

bool DeviceServer::Listen(std::string& error) {
    device_fd_ = ListenOn(options_.listen, options_.port, error);
    if (device_fd_ < 0) return false;
    // A negative http_port means no ticker port, and that still counts as success.
    if (options_.http_port >= 0) http_fd_ = ListenOn(options_.listen, options_.http_port, error);
    return options_.http_port < 0 || http_fd_ >= 0;
}

std::string DeviceServer::DeviceAddress() const { return AddressOf(device_fd_); }

std::string DeviceServer::TickerAddress() const { return AddressOf(http_fd_); }

// Accepts every pending client and stops at the first failure, including EAGAIN when none are
// left.
void DeviceServer::Accept(int listener, bool http) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // split pieces leave one by one
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->http = http;
        connections_.push_back(std::move(c));
    }
}

void DeviceServer::Enqueue(Connection& c, const std::string& bytes, long long now_ms) {
    if (options_.split <= 0) {
        c.queue.push_back({bytes, now_ms});
        return;
    }
    // A new line's pieces start no earlier than the last queued piece, so lines never overtake
    // each other. For example, with split 4 and a pause of 50 ms, a 10-byte line queued at 1000 on
    // an empty queue becomes pieces of 4, 4 and 2 bytes due at 1000, 1050 and 1100.
    long long at = c.queue.empty() ? now_ms : std::max(now_ms, c.queue.back().not_before_ms);
    for (size_t pos = 0; pos < bytes.size(); pos += static_cast<size_t>(options_.split)) {
        c.queue.push_back({bytes.substr(pos, static_cast<size_t>(options_.split)), at});
        at += options_.split_pause_ms;
    }
}

void DeviceServer::Produce(Connection& c, long long available, long long now_ms) {
    // A connection starts at bar 0, so a late client gets every bar up to available at once.
    while (!c.closing && c.next_bar < available) {
        for (int s = 0; s < market_.SymbolCount() && !c.closing; ++s) {
            // After malformed_every good lines, the next slot goes to a malformed line instead.
            // With 3: good, good, good, malformed, good, and so on.
            if (options_.malformed_every > 0 && c.good_since_malformed == options_.malformed_every) {
                Enqueue(c, market_.MalformedLine(c.malformed++), now_ms);
                c.good_since_malformed = 0;
            } else {
                Enqueue(c, market_.Line(s, c.next_bar), now_ms);
                ++c.good_since_malformed;
            }
            ++c.lines;
            // Once drop_after lines are queued, production stops, and Flush ends the connection
            // when its queue is empty.
            if (options_.drop_after > 0 && c.lines >= options_.drop_after) c.closing = true;
            // A malformed line takes no symbol's turn: the same symbol's bar comes next.
            if (c.good_since_malformed == 0) --s;
        }
        // next_bar advances even when closing stopped the symbol loop partway through a bar.
        ++c.next_bar;
    }
}

// Returns false when the connection should close: a send error other than would-block or
// interrupt, or a closing connection whose queue is empty. A partial write trims the front piece
// and stops, because the socket buffer is full.
bool DeviceServer::Flush(Connection& c, long long now_ms) {
    while (!c.queue.empty() && c.queue.front().not_before_ms <= now_ms) {
        Piece& piece = c.queue.front();
        const ssize_t n = ::send(c.fd, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        piece.bytes.erase(0, static_cast<size_t>(n));
        if (!piece.bytes.empty()) return true;
        c.queue.pop_front();
        // Pieces of a split line leave in writes of their own.
        if (options_.split > 0) break;
    }
    return !(c.closing && c.queue.empty());
}

// Drains the socket until it would block. It returns false on an orderly close or a hard error,
// and discards what device clients send. An HTTP request gets one answer once it is complete or
// exceeds kMaxRequestBytes; later bytes are ignored.
bool DeviceServer::ReadFrom(Connection& c, long long now_ms) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (!c.http || c.closing) continue;  // what a device client says is not heard
        c.request.append(buffer, static_cast<size_t>(n));
        if (RequestComplete(c.request) || c.request.size() > kMaxRequestBytes) {
            c.queue.push_back({TickerAnswer(c.request, ticker_list_, options_.ticker_status), now_ms});
            c.closing = true;
        }
    }
}

void DeviceServer::Run(const volatile std::sig_atomic_t& stop) {
    const long long start_ms = NowMs();
    // With minutes at 0 or below, the number of bars is unlimited.
    const long long total = options_.minutes > 0 ? options_.minutes : std::numeric_limits<long long>::max();
    while (!stop) {
        const long long now_ms = NowMs();
        // For example, with history 60 and an interval of 1000 ms, 2500 ms after start gives
        // periods 2 and available 62.
        const long long periods = (now_ms - start_ms) / options_.interval_ms;
        const long long available = std::min(total, options_.history + periods);
        for (const auto& c : connections_)
            if (!c->http) Produce(*c, available, now_ms);

        // Waits until the next interval boundary, 500 ms in that example, or less when a queued
        // piece falls due sooner.
        long long wait_ms = options_.interval_ms - (now_ms - start_ms) % options_.interval_ms;
        std::vector<pollfd> fds = {{device_fd_, POLLIN, 0}};
        if (http_fd_ >= 0) fds.push_back({http_fd_, POLLIN, 0});
        // Connection entries follow the one or two listeners, so connection i is at
        // fds[first_connection + i]. Accept runs after the loop so new connections cannot shift
        // this mapping.
        const size_t first_connection = fds.size();
        for (const auto& c : connections_) {
            short events = POLLIN;
            if (!c->queue.empty()) {
                if (c->queue.front().not_before_ms <= now_ms) events |= POLLOUT;
                else wait_ms = std::min(wait_ms, c->queue.front().not_before_ms - now_ms);
            }
            fds.push_back({c->fd, events, 0});
        }
        // The wait is capped at 1000 ms, so stop is checked at least once a second.
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp(wait_ms, 0LL, 1000LL)));
        if (ready < 0) continue;  // a signal: the loop looks at stop

        const long long after_ms = NowMs();
        std::vector<std::unique_ptr<Connection>> kept;
        for (size_t i = 0; i < connections_.size(); ++i) {
            Connection& c = *connections_[i];
            const short revents = fds[first_connection + i].revents;
            bool alive = true;
            if (revents & POLLIN) alive = ReadFrom(c, after_ms);
            // An error or hangup without readable data ends the connection; with POLLIN,
            // ReadFrom's recv reports the close itself.
            if (alive && (revents & (POLLERR | POLLHUP)) && !(revents & POLLIN)) alive = false;
            // Flush runs even without POLLOUT: it sends only due pieces, and a full socket just
            // returns EAGAIN. Using after_ms lets pieces that came due during poll go out.
            if (alive) alive = Flush(c, after_ms);
            if (alive) kept.push_back(std::move(connections_[i]));
            else ::close(c.fd);
        }
        connections_ = std::move(kept);
        // fds[1] exists and belongs to the ticker listener only when that port is served.
        if (fds[0].revents & POLLIN) Accept(device_fd_, false);
        if (http_fd_ >= 0 && (fds[1].revents & POLLIN)) Accept(http_fd_, true);
    }
}

}  // namespace devsim
