// A forked process that works on a folder through the store as another program would:
// the test sends it one command per line over a pipe and reads one answer per line, so
// every step of several processes happens in an order the test fixes, with no sleeping.
//
// Commands: "open", "close", "slot", "add SYM", "find SYM", "lock SYM",
// "append SYM COUNT START", "burst SYM TIMES COUNT START" (TIMES appends one after the
// other), "stall SYM COUNT START" (an append that stops before its header write and
// answers "stalled" there; it never goes on), "exit".
#pragma once

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "metastock/ms_store.h"
#include "store_test_support.h"
#include "tests/support/child_process.h"

namespace mstore {

class StoreAgent {
public:
    StoreAgent(std::string folder, std::string user, std::string owner)
        : folder_(std::move(folder)), user_(std::move(user)), owner_(std::move(owner)) {
        int down[2];
        int up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = vorn_test::Spawn([&] {
            ::close(down[1]);
            ::close(up[0]);
            return Serve(down[0], up[1]);
        });
        ::close(down[0]);
        ::close(up[1]);
        to_child_ = down[1];
        from_child_ = up[0];
    }
    ~StoreAgent() {
        if (pid_ > 0)
            Kill();
        ::close(to_child_);
        ::close(from_child_);
    }
    StoreAgent(const StoreAgent&) = delete;
    StoreAgent& operator=(const StoreAgent&) = delete;

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("agent gone");
    }
    // The next answer; empty when the agent has ended.
    std::string Reply() { return ReadLine(from_child_); }
    std::string Ask(const std::string& line) {
        Send(line);
        return Reply();
    }
    // Ends it as a crash would: nothing of it runs any more.
    void Kill() {
        ::kill(pid_, SIGKILL);
        vorn_test::WaitFor(pid_);
        pid_ = -1;
    }
    int Finish() {
        Send("exit");
        const int code = vorn_test::WaitFor(pid_);
        pid_ = -1;
        return code;
    }

private:
    static std::string ReadLine(int fd) {
        std::string line;
        char c;
        while (true) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || c == '\n')
                return line;
            line += c;
        }
    }

    int Serve(int in, int out) {
        FaultyFileSystem fs;
        MsFolderPtr opened;
        MsFolder* folder = nullptr;
        const auto answer = [out](const std::string& text) {
            const std::string line = text + "\n";
            return ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        };
        while (true) {
            std::istringstream command(ReadLine(in));
            std::string verb, symbol;
            command >> verb >> symbol;
            MsSecurity* s = folder && !symbol.empty() ? ms_find_security(folder, symbol) : nullptr;
            std::string result;
            if (verb.empty() || verb == "exit") {
                opened.reset();
                return 0;
            } else if (verb == "open") {
                const MsStatus status = ms_open_folder(folder_, kVersion, user_, owner_, &opened, &fs);
                folder = opened.get();
                result = status.ok() ? "ok" : "null " + status.ToString();
            } else if (verb == "close") {
                opened.reset();
                folder = nullptr;
                result = "ok";
            } else if (verb == "slot") {
                result = std::to_string(folder ? folder->own_slot : -2);
            } else if (verb == "add") {
                result = folder ? (ms_add_security(folder, Security(symbol)).ok() ? "1" : "0") : "-2";
            } else if (verb == "find") {
                result = s ? "1" : "0";
            } else if (verb == "lock") {
                result = std::to_string(s ? ms_lock_state(folder, s) : -2);
            } else if (verb == "append" || verb == "burst" || verb == "stall") {
                int times = 1, count = 0;
                int64_t start = 0;
                if (verb == "burst")
                    command >> times;
                command >> count >> start;
                if (verb == "stall") {
                    fs.before_write = [&](const std::string& name, int64_t offset, size_t size) {
                        if (name.rfind("F", 0) == 0 && offset == 0 && size == 4) {
                            answer("stalled");
                            ReadLine(in);  // never answered: the test kills this process
                            std::_Exit(3);
                        }
                    };
                }
                int total = 0;
                for (int t = 0; t < times && total >= 0; ++t) {
                    const auto bars = Bars(start + int64_t{t} * count * 60, count, 60);
                    const int n = s ? AppendBars(folder, s, bars.data(), count) : -2;
                    total = n < 0 ? n : total + n;
                }
                result = std::to_string(total);
            } else {
                result = "unknown " + verb;
            }
            if (!answer(result))
                return 1;
        }
    }

    std::string folder_;
    std::string user_;
    std::string owner_;
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

}  // namespace mstore
