// A charting program's side of the client data server for tests in the server's process:
// a non-blocking loopback socket that sends raw bytes and collects complete server
// packets while the test's event loop runs the server.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "distribution/wire/dbc_decode.h"
#include "distribution/wire/dbc_packets.h"
#include "distribution/wire/dbc_reader.h"
#include "tests/support/event_wait.h"

namespace vorn_test {

// A loopback port nobody listens on at the moment (for a server that takes its port from
// the settings).
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(fd);
    return ntohs(a.sin_port);
}

// The time the tests' prices carry.
inline const distribution::DbcCalendar kPriceTime{2026, 12, 13, 22, 41, 7};

class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to the client data server");
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Sends every byte, letting the server's loop read while the socket is full.
    void Send(std::span<const uint8_t> bytes) {
        size_t sent = 0;
        WaitFor([&] {
            while (sent < bytes.size()) {
                const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return false;
                sent += static_cast<size_t>(n);
            }
            return true;
        });
    }
    void Send(const distribution::DbcBytes& bytes) { Send(std::span<const uint8_t>(bytes)); }

    // Reads what has arrived; true when the server has closed the connection.
    bool Pump() {
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n == 0) closed_ = true;
            if (n <= 0) break;
            pending_.insert(pending_.end(), chunk, chunk + n);
        }
        for (;;) {
            const distribution::DbcFrame frame = distribution::FramePacket(pending_);
            if (frame.kind != distribution::DbcFrameKind::kHello && frame.kind != distribution::DbcFrameKind::kHeaderPacket)
                break;
            packets_.emplace_back(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frame.length));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frame.length));
        }
        return closed_;
    }

    // Waits until count packets have arrived in all; false when they did not.
    bool WaitPackets(size_t count) {
        return WaitFor([&] {
            Pump();
            return packets_.size() >= count;
        });
    }
    bool WaitClosed() { return WaitFor([&] { return Pump(); }); }

    const std::vector<distribution::DbcBytes>& Packets() const { return packets_; }
    distribution::DbcServerPacket Decoded(size_t i) const {
        distribution::DbcServerPacket p;
        std::string problem;
        if (!distribution::DecodeServerPacket(packets_.at(i), &p, &problem)) throw std::runtime_error(problem);
        return p;
    }

private:
    int fd_ = -1;
    bool closed_ = false;
    distribution::DbcBytes pending_;
    std::vector<distribution::DbcBytes> packets_;
};

}  // namespace vorn_test
