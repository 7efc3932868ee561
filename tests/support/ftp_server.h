// A real FTP server for tests: Debian's pyftpdlib, anonymous and read-only, serving a
// folder on a free loopback port. Started in the constructor, ready once it accepts a
// connection (the port is polled, bounded), stopped and reaped in the destructor.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/support/dbc_raw_client.h"  // FreeLoopbackPort

namespace vorn_test {

class FtpServer {
public:
    explicit FtpServer(const std::string& folder) : port_(FreeLoopbackPort()) {
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            const std::string port = std::to_string(port_);
            // The server's own log of every session would bury the test's output.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execl("/usr/bin/python3", "python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port.c_str(), "-d",
                    folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (!WaitUntilListening()) {
            Stop();
            throw std::runtime_error("the FTP server did not start (is python3-pyftpdlib installed?)");
        }
    }
    ~FtpServer() { Stop(); }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int Port() const { return port_; }
    std::string Location(const std::string& folder = "") const {
        return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + folder;
    }

private:
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    // Polls the port until the server answers, the server ends, or 20 s have passed.
    bool WaitUntilListening() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Accepts()) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            ::poll(nullptr, 0, 20);  // the next attempt
        }
        return false;
    }

    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    int port_;
    pid_t pid_ = -1;
};

}  // namespace vorn_test
