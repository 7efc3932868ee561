// Running the real mstool from the tests: one run to its end, or several at once whose
// standard input is held back until the test releases it, so that they race for the
// same folder from the same point.
#pragma once

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <signal.h>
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
    int exit_code = -1;
    std::string out;
    std::string err;
};

// One mstool process. It starts at once; what it reads from standard input waits until
// Feed. Destroying it before Finish still ends and collects the process.
class MstoolProcess {
public:
    explicit MstoolProcess(const std::vector<std::string>& args) {
        std::vector<std::string> argv_text = {std::string(VORN_TEST_HELPER_DIR) + "/mstool"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // A process that ends before reading all its input must not end the test with it.
        ::signal(SIGPIPE, SIG_IGN);
        int input[2] = {-1, -1};
        // Close-on-exec, so another process started meanwhile never holds this input open.
        if (::pipe2(input, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, (io_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (io_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        input_ = input[1];
    }
    ~MstoolProcess() { Finish(); }
    MstoolProcess(const MstoolProcess&) = delete;
    MstoolProcess& operator=(const MstoolProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Waits until the process is blocked reading its standard input, having done all it
    // does before that (mstool import looks at the folder first). False when it ended or
    // did not get there within a minute.
    bool WaitUntilReadingInput() const {
        const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            // "<number> <first argument> ...", or "running" while it runs.
            std::ifstream in(path);
            std::string number;
            std::string fd;
            if (!(in >> number) || number == "-1")
                return false;  // ended: a zombie makes no calls
            if (number == std::to_string(SYS_read) && in >> fd && fd == "0x0")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // polls the state, waits on nothing
        }
        return false;
    }

    // Writes the input and closes it; the process sees its end.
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

    // Waits for the process and gives what it said.
    ToolRun Finish() {
        CloseInput();
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            run_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run_.out = vorn_test::ReadFile(io_ / "out").value_or("");
            run_.err = vorn_test::ReadFile(io_ / "err").value_or("");
            pid_ = -1;
        }
        return run_;
    }

private:
    void CloseInput() {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }

    vorn_test::TempFolder io_;
    pid_t pid_ = -1;
    int input_ = -1;
    ToolRun run_;
};

// Runs mstool with args and input on its standard input, to its end.
inline ToolRun Mstool(const std::vector<std::string>& args, const std::string& input = "") {
    MstoolProcess process(args);
    process.Feed(input);
    return process.Finish();
}

// Every file of the folder with its bytes.
inline std::map<std::string, metastock::MsBytes> Files(const vorn_test::TempFolder& dir) {
    std::map<std::string, metastock::MsBytes> files;
    for (const std::string& name : dir.Names())
        files[name] = mstore::Bytes(dir / name);
    return files;
}

}  // namespace mstool_test
