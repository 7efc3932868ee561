// Starts the reference server qdxd as a child process on 127.0.0.1 with a port the system
// picks, reads the port from the server's first line on standard output, and stops it with
// SIGTERM. Header-only; the program's folder comes from VORN_TEST_HELPER_DIR.
//
//   vorn_test::QdxdProcess server;
//   ASSERT_TRUE(server.Start({"--generate", "7", "--accounts", accounts_path})) << server.error();
//   tagQDXSOCKSTRUCT* c = qdx_connect("127.0.0.1", server.port());
//   ...
//   EXPECT_EQ(server.Stop(), 0);  // the destructor stops it too
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifndef VORN_TEST_HELPER_DIR
#error "VORN_TEST_HELPER_DIR must name the folder that holds qdxd"
#endif

namespace vorn_test {

class QdxdProcess {
public:
    // How long Start waits for the "listening on" line, and Stop for the exit.
    static constexpr int kStartWaitMs = 20000;
    static constexpr int kStopWaitMs = 20000;

    QdxdProcess() = default;
    // Another server program of ours that takes the same options and prints the same
    // first line (devsim), by its path.
    explicit QdxdProcess(std::string program) : program_(std::move(program)) {}
    ~QdxdProcess() { Stop(); }
    QdxdProcess(const QdxdProcess&) = delete;
    QdxdProcess& operator=(const QdxdProcess&) = delete;

    static std::string BinaryPath() { return std::string(VORN_TEST_HELPER_DIR) + "/qdxd"; }

    // Runs qdxd with "--listen 127.0.0.1 --port 0" followed by args (a later --listen or
    // --port in args wins). stderr_path, when not empty, receives the server's standard
    // error (created or truncated); otherwise it shares the test's. True once the server
    // has printed the port; otherwise error() says why and no process is left behind.
    bool Start(const std::vector<std::string>& args, const std::string& stderr_path = {}) {
        Stop();
        error_.clear();
        exit_code_ = -2;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return Fail("pipe failed");
        const std::string program = program_;
        std::vector<std::string> argv_text = {program, "--listen", "127.0.0.1", "--port", "0"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(out[0]);
            ::close(out[1]);
            return Fail("fork failed");
        }
        if (pid == 0) {
            // The server must not outlive a test program that dies without stopping it. (The
            // signal follows the calling thread's end, so start servers from a thread that
            // outlives them, such as the test's own.)
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], STDOUT_FILENO);
            if (!stderr_path.empty()) {
                const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (err >= 0) ::dup2(err, STDERR_FILENO);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        pid_ = pid;
        stdout_fd_ = out[0];

        std::string line;
        if (!ReadLine(kStartWaitMs, line)) {
            Stop();
            return Fail("qdxd printed no first line: " + program + (line.empty() ? "" : " (got '" + line + "')"));
        }
        first_line_ = line;
        static const std::string prefix = "listening on 127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) {
            Stop();
            return Fail("unexpected first line: '" + line + "'");
        }
        const long port = std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        if (port <= 0 || port > 65535) {
            Stop();
            return Fail("bad port in '" + line + "'");
        }
        port_ = static_cast<uint16_t>(port);
        return true;
    }

    // Sends the signal (SIGTERM unless given) and waits for the exit; a server that has
    // not ended after kStopWaitMs is killed. The exit code (0 for a clean stop), -1 when
    // the server died of a signal or had to be killed, -2 when none was running. A server
    // that ended by itself (a failed Start) is collected the same way.
    int Stop(int signal_number = SIGTERM) {
        if (stdout_fd_ >= 0) {
            ::close(stdout_fd_);
            stdout_fd_ = -1;
        }
        if (pid_ <= 0) return -2;
        ::kill(pid_, signal_number);
        int code = WaitExit(kStopWaitMs);
        if (code == kStillRunning) {
            ::kill(pid_, SIGKILL);
            WaitExit(-1);
            code = -1;
        }
        pid_ = -1;
        port_ = 0;
        exit_code_ = code;
        return code;
    }

    // The next line the server prints after the first (such as "history on ..."), waiting
    // at most wait_ms; false when none came.
    bool NextLine(std::string& line, int wait_ms = kStartWaitMs) {
        line.clear();
        return stdout_fd_ >= 0 && ReadLine(wait_ms, line);
    }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    uint16_t port() const { return port_; }
    const std::string& first_line() const { return first_line_; }
    const std::string& error() const { return error_; }
    // What the last Stop returned; after a failed Start, how the server ended.
    int exit_code() const { return exit_code_; }

private:
    static constexpr int kStillRunning = -3;

    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }

    // Reads up to the first line feed, waiting at most wait_ms in all.
    bool ReadLine(int wait_ms, std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{stdout_fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            char c;
            const ssize_t n = ::read(stdout_fd_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // the server ended before printing its port
            if (c == '\n') return true;
            line.push_back(c);
        }
    }

    // The exit code, -1 for a death by signal, kStillRunning when wait_ms ran out
    // (wait_ms < 0 waits without limit). Waits on a process descriptor, so the exit is
    // seen as soon as it happens.
    int WaitExit(int wait_ms) {
        if (wait_ms >= 0) {
            const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
            if (pidfd >= 0) {
                pollfd p{pidfd, POLLIN, 0};
                int r;
                do {
                    r = ::poll(&p, 1, wait_ms);
                } while (r < 0 && errno == EINTR);
                ::close(pidfd);
                if (r == 0) return kStillRunning;
            }
        }
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, 0);
            if (r == pid_) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (r < 0 && errno != EINTR) return -1;
        }
    }

    std::string program_ = BinaryPath();
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    uint16_t port_ = 0;
    std::string first_line_;
    std::string error_;
    int exit_code_ = -2;
};

}  // namespace vorn_test
