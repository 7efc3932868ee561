// mstool as a real process for the tests: started with its arguments and its standard
// input (given at once, or held back until the test feeds it, so that several processes
// race for the same folder from the same point), then waited for or killed. A wait is bounded: a program that hangs (two
// processes each holding a lock the other waits for) is killed and fails its test
// instead of hanging the test run. The limit lies far beyond the store's own lock wait,
// so only a program that would never end reaches it.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/metastock/store_test_support.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace mstool_test {

struct ToolRun {
    int exit_code = -1;  // -1 when it did not exit normally
    bool hung = false;   // still running at the wait limit, and killed
    std::string out;
    std::string err;
};

inline constexpr int kHangLimitMs = 90000;

// Standard input held back: a pipe the test writes with Feed.
struct HeldInput {};

class MstoolProcess {
public:
    MstoolProcess(const std::vector<std::string>& args, const std::string& input = "") {
        vorn_test::WriteFile(io_ / "in", input);
        Start(args, -1);
    }
    MstoolProcess(const std::vector<std::string>& args, HeldInput) {
        // A process that ends before reading all its input must not end the test with it.
        ::signal(SIGPIPE, SIG_IGN);
        // Close-on-exec, so another process started meanwhile never holds this input open.
        int input[2] = {-1, -1};
        if (::pipe2(input, O_CLOEXEC) != 0)
            return;
        Start(args, input[0]);
        ::close(input[0]);
        input_ = input[1];
    }
    ~MstoolProcess() {
        CloseInput();
        if (pid_ > 0)
            Kill();
        if (pidfd_ >= 0)
            ::close(pidfd_);
    }
    MstoolProcess(const MstoolProcess&) = delete;
    MstoolProcess& operator=(const MstoolProcess&) = delete;

    // Waits until the process is blocked reading its standard input, having done all it
    // does before that (mstool import looks at the folder first). False when it ended or
    // did not get there within a minute.
    bool WaitUntilReadingInput() const {
        const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            if (HasEnded())
                return false;
            // "<number> <first argument> ...", "running" while it runs, or "-1" while it
            // waits outside a call (a page being read in, say).
            std::ifstream in(path);
            std::string number;
            std::string fd;
            if (!(in >> number))
                return false;  // gone
            if (number == std::to_string(SYS_read) && in >> fd && fd == "0x0")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polls the state, waits on nothing
        }
        return false;
    }

    // Writes held-back input and closes it; the process sees its end.
    void Feed(const std::string& text) {
        size_t done = 0;
        while (input_ >= 0 && done < text.size()) {
            const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;  // the process ended without reading it all
            done += static_cast<size_t>(n);
        }
        CloseInput();
    }

private:
    // input_fd: the read end of the held-back input, or -1 for the input file.
    void Start(const std::vector<std::string>& args, int input_fd) {
        std::vector<std::string> argv_text = {std::string(VORN_TEST_HELPER_DIR) + "/mstool"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input_fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, (io_ / "in").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (io_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (io_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ > 0)
            pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }

public:
    // Readable once the program has ended, for a poll beside other descriptors; -1 when
    // the system gives no such descriptor.
    int exit_fd() const { return pidfd_; }

    // Waits for the program to end, at most limit_ms; one still running then is killed.
    ToolRun Wait(int limit_ms = kHangLimitMs) {
        CloseInput();
        ToolRun run;
        if (pid_ > 0) {
            run.hung = !EndsWithin(limit_ms);
            if (run.hung)
                ::kill(pid_, SIGKILL);
            run.exit_code = Reap();
        }
        run.out = vorn_test::ReadFile(io_ / "out").value_or("");
        run.err = vorn_test::ReadFile(io_ / "err").value_or("");
        return run;
    }

    // Ends it at once, as a crash or kill -9 does.
    void Kill() {
        ::kill(pid_, SIGKILL);
        Reap();
    }

private:
    // Whether the program has ended (it may not have been collected yet).
    bool HasEnded() const {
        if (pidfd_ < 0)
            return false;
        pollfd p{pidfd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    void CloseInput() {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }
    bool EndsWithin(int limit_ms) {
        if (pidfd_ < 0)
            return true;  // no way to bound the wait: Reap waits
        pollfd p{pidfd_, POLLIN, 0};
        int r;
        while ((r = ::poll(&p, 1, limit_ms)) < 0 && errno == EINTR) {
        }
        return r > 0;
    }
    int Reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    vorn_test::TempFolder io_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;  // the held-back input's write end
};

// Runs mstool with args and input on its standard input, to its end.
inline ToolRun Mstool(const std::vector<std::string>& args, const std::string& input = "") {
    return MstoolProcess(args, input).Wait();
}

// Every file of the folder with its bytes.
inline std::map<std::string, metastock::MsBytes> Files(const vorn_test::TempFolder& dir) {
    std::map<std::string, metastock::MsBytes> files;
    for (const std::string& name : dir.Names())
        files[name] = mstore::Bytes(dir / name);
    return files;
}

// "Date,Time,Open,High,Low,Close,Volume" and count five-minute bars from start (seconds
// since 1970). A bar's prices and volume follow from its time, so that the lines of two
// blocks one after the other are the lines of one longer block.
inline std::string IntradayCsv(int64_t start, int count) {
    std::string text = "Date,Time,Open,High,Low,Close,Volume\n";
    for (int i = 0; i < count; ++i) {
        const int64_t seconds = start + int64_t{i} * 300;
        const int k = static_cast<int>(seconds / 300 % 1000);
        const time_t t = static_cast<time_t>(seconds);
        tm parts{};
        ::gmtime_r(&t, &parts);
        char line[96];
        std::snprintf(line, sizeof line, "%04d-%02d-%02d,%02d:%02d,%d.5,%d.75,%d.25,%d.5,%d\n", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, 10 + k, 11 + k, 9 + k, 10 + k,
                      1000 + k);
        text += line;
    }
    return text;
}

}  // namespace mstool_test
