// The program itself as a child process, the way a scheduler starts it: its standard
// error and output in files, its exit status.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace app_test {

// vorn --headless as a child process with its standard error in a file (or where the
// caller says).
class VornProcess {
public:
    ~VornProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            vorn_test::WaitFor(pid_);
        }
    }
    void Start(const std::vector<std::string>& args, const std::string& stderr_path) {
        Launch(args, [&] {
            const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
            const int out = ::open((stderr_path + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out >= 0) ::dup2(out, STDOUT_FILENO);
        });
    }
    // With standard error on the caller's descriptor (a terminal, a pipe), output discarded.
    void StartWithErrorOn(const std::vector<std::string>& args, int err_fd) {
        Launch(args, [&] {
            ::dup2(err_fd, STDERR_FILENO);
            const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (out >= 0) ::dup2(out, STDOUT_FILENO);
        });
    }
    void Signal(int signal_number) {
        if (pid_ > 0) ::kill(pid_, signal_number);
    }
    bool Ended(int& code) {
        if (pid_ <= 0) return true;
        if (!vorn_test::HasEnded(pid_, code)) return false;
        pid_ = -1;
        code_ = code;
        return true;
    }
    // The exit status, waiting at most limit_ms; -2 when it did not end in time.
    int Wait(int limit_ms = 120000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        int code = -1;
        while (!Ended(code)) {
            if (std::chrono::steady_clock::now() > end) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling a child's end
        }
        return code_;
    }

private:
    // Starts the program; `redirect` points its standard streams in the child.
    void Launch(const std::vector<std::string>& args, const std::function<void()>& redirect) {
        std::vector<std::string> argv_text = {std::string(VORN_TEST_HELPER_DIR) + "/vorn"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        pid_ = vorn_test::Spawn([&] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            redirect();
            std::vector<char*> argv;
            for (std::string& a : argv_text) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            return 127;
        });
    }

    pid_t pid_ = -1;
    int code_ = -1;
};

// One unattended run to its end: "--headless" before the arguments and "--start-now"
// after them ("/g" would wait ten seconds before it logs in). The exit status.
inline int RunHeadless(std::vector<std::string> args, const std::string& stderr_path) {
    args.insert(args.begin(), "--headless");
    args.push_back("--start-now");
    VornProcess vorn;
    vorn.Start(args, stderr_path);
    return vorn.Wait();
}

inline std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Whether the file holds the text, waiting at most limit_ms for it to appear.
inline bool WaitForText(const std::string& path, const std::string& text, int limit_ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (ReadText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polling another process's log
    }
    return true;
}

}  // namespace app_test
