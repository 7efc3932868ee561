// The receiving device devsim as a child process on 127.0.0.1 (see QdxdProcess, which
// starts it), and a plain client that reads its stream or asks for its ticker list.
// Reads wait on poll() with a bound, never on sleeps. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/qdxd_process.h"

namespace vorn_test {

class DevsimProcess : public QdxdProcess {
public:
    DevsimProcess() : QdxdProcess(std::string(VORN_TEST_HELPER_DIR) + "/devsim") {}

    // The ticker-list port from the first line ("… tickers on 127.0.0.1:PORT"); 0 without.
    uint16_t ticker_port() const {
        static const std::string marker = "tickers on 127.0.0.1:";
        const size_t at = first_line().find(marker);
        return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(first_line().c_str() + at + marker.size()));
    }
};

// What a client read from a stream.
struct StreamRead {
    std::string bytes;
    int reads = 0;                 // receives that brought bytes
    int reads_ending_mid_line = 0;  // of them, those whose last byte was no line feed
    bool closed = false;           // the peer closed the connection
};

inline int ConnectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads from fd until `lines` line feeds have come, the peer closes, or wait_ms pass.
inline StreamRead ReadLines(int fd, int lines, int wait_ms = 20000) {
    StreamRead read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    int feeds = 0;
    while (feeds < lines) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            read.closed = true;
            break;
        }
        read.bytes.append(buffer, static_cast<size_t>(n));
        ++read.reads;
        if (buffer[n - 1] != '\n') ++read.reads_ending_mid_line;
        for (ssize_t i = 0; i < n; ++i) feeds += buffer[i] == '\n';
    }
    return read;
}

// Connects, reads `lines` lines (or to the close) and disconnects.
inline StreamRead ReadDeviceLines(uint16_t port, int lines, int wait_ms = 20000) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return {};
    StreamRead read = ReadLines(fd, lines, wait_ms);
    ::close(fd);
    return read;
}

// Sends the request and returns everything the server answers up to its close.
inline std::string HttpExchange(uint16_t port, const std::string& request, int wait_ms = 20000) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer = ReadLines(fd, 1 << 30, wait_ms).bytes;
    ::close(fd);
    return answer;
}

}  // namespace vorn_test
