// A one-connection TCP peer on 127.0.0.1 for the faults a real server should never play:
// it accepts one client (and stops listening), reads its request up to the first line feed, sends canned bytes
// and closes (or, held open, waits until released or destroyed). Tests see the request
// it got. Header-only; its thread ends with it.
//
//   vorn_test::CannedPeer peer("HTTP/1.1 500 Oops\r\n\r\n");
//   ... fetch from 127.0.0.1:peer.Port() ...
//   EXPECT_EQ(peer.Request(), "get http://...\n");
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorn_test {

class CannedPeer {
public:
    explicit CannedPeer(std::string answer, bool hold_open = false)
        : answer_(std::move(answer)), hold_open_(hold_open) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof where;
        if (listen_fd_ < 0 || ::pipe(wake_) != 0 ||
            ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::listen(listen_fd_, 4) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&where), &length) != 0)
            throw std::runtime_error("the canned peer cannot listen");
        port_ = ntohs(where.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CannedPeer() {
        Release();
        thread_.join();
        if (listen_fd_ >= 0) ::close(listen_fd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    CannedPeer(const CannedPeer&) = delete;
    CannedPeer& operator=(const CannedPeer&) = delete;

    uint16_t Port() const { return port_; }
    // The request line (with its line feed) once it has come; empty if the client left first.
    std::string Request() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return requested_; });
        return request_;
    }
    // Ends a held connection (and a wait for a client that never comes).
    void Release() {
        if (!released_) {
            released_ = true;
            [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
        }
    }

private:
    // Waits for fd or the release; false on the release.
    bool Wait(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return !fds[1].revents;
    }
    void Serve() {
        std::string request;
        if (Wait(listen_fd_)) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // One client only: later ones find nobody listening.
            ::close(listen_fd_);
            listen_fd_ = -1;
            char c;
            while (fd >= 0 && Wait(fd) && ::recv(fd, &c, 1, 0) == 1) {
                request.push_back(c);
                if (c == '\n') break;
            }
            Tell(request);
            if (fd >= 0) {
                for (size_t sent = 0; sent < answer_.size();) {
                    const ssize_t n = ::send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
                if (hold_open_) Wait(wake_[0]);
                ::close(fd);
            }
        }
        Tell(request);
    }
    void Tell(const std::string& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (requested_) return;
        request_ = request;
        requested_ = true;
        changed_.notify_all();
    }

    const std::string answer_;
    const bool hold_open_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    bool released_ = false;  // the test's thread alone
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;
    std::string request_;
    std::thread thread_;
};

}  // namespace vorn_test
