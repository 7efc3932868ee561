// Forked helpers for tests where several processes share a file: a child runs a function
// and exits with its result; a gate lets children start together.
#pragma once

#include <cerrno>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_test {

// One process waits at the gate (or asks whether it is open yet) until another opens it.
// After a fork each side keeps its part: the waiting side calls WillNotOpen() first, so
// that the gate opens when the opener alone closes it.
class Gate {
public:
    Gate() {
        if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    }
    ~Gate() {
        CloseWrite();
        if (fds_[0] >= 0) ::close(fds_[0]);
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void WillNotOpen() { CloseWrite(); }
    void Wait() {
        char c;
        while (::read(fds_[0], &c, 1) < 0 && errno == EINTR) {
        }
    }
    bool IsOpen() {
        pollfd p{fds_[0], POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;  // POLLHUP once every opener has closed
    }
    void Open() { CloseWrite(); }

private:
    void CloseWrite() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }
    int fds_[2] = {-1, -1};
};

// Forks; the child runs body and exits with its result without running the parent's
// exit handlers.
inline pid_t Spawn(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    return pid;
}

// The child's exit code, or -1 when it did not exit normally.
inline int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the child has ended; its exit code then in code.
inline bool HasEnded(pid_t pid, int& code) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r != pid) return false;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

}  // namespace vorn_test
