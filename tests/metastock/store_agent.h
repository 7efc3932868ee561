// A forked process that works on a folder through the store as another program would:
// the test sends it one command per line over a pipe and reads one answer per line, so
// every step of several processes happens in an order the test fixes, with no sleeping.
//
// Commands: "open", "close", "slot", "add SYM", "find SYM", "lock SYM",
// "append SYM COUNT START", "burst SYM TIMES COUNT START" (TIMES appends one after the
// other, going on past refused ones; answers "APPENDED REFUSED", or "-1" at the first
// that fails otherwise), "stall SYM COUNT START [FILE]" (an append that stops before its
// header write, or its first write to FILE, and answers "stalled" there; it never goes
// on), "pause SYM COUNT START" (the same, answering "paused", then going on at the next
// line the test sends), "rewrite SYM TIMES" (the data file rewritten whole under its lock
// and renamed over the old one, as a compacting program does), "exit".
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
            } else if (verb == "append" || verb == "stall" || verb == "pause") {
                int count = 0;
                int64_t start = 0;
                std::string file;
                command >> count >> start >> file;
                bool stopped = false;
                if (verb != "append") {
                    const bool pause = verb == "pause";
                    fs.before_write = [&, pause](const std::string& name, int64_t offset, size_t size) {
                        if (stopped)
                            return;
                        if (file.empty() ? name.rfind("F", 0) == 0 && offset == 0 && size == 4 : name == file) {
                            stopped = true;
                            answer(pause ? "paused" : "stalled");
                            ReadLine(in);
                            if (!pause)
                                std::_Exit(3);  // never reached: the test kills this process
                        }
                    };
                }
                const auto bars = Bars(start, count, 60);
                result = std::to_string(s ? AppendBars(folder, s, bars.data(), count) : -2);
                fs.before_write = nullptr;
            } else if (verb == "burst") {
                int times = 0, count = 0;
                int64_t start = 0;
                command >> times >> count >> start;
                int appended = 0, refused = 0;
                for (int t = 0; t < times && s; ++t) {
                    const auto bars = Bars(start + int64_t{t} * count * 60, count, 60);
                    const MsStatus status = ms_append_bars(folder, s, bars.data(), count);
                    if (status.code() == MsCode::kRefused)
                        ++refused;
                    else if (status.ok())
                        appended += count;
                    else
                        s = nullptr;
                }
                result = s ? std::to_string(appended) + " " + std::to_string(refused) : "-1";
            } else if (verb == "rewrite") {
                int times = 0;
                command >> times;
                bool ok = s != nullptr;
                for (int t = 0; t < times && ok; ++t)
                    ok = RewriteDataFile(folder_ + "/" + DataFileName(s->file_number));
                result = ok ? "ok" : "failed";
            } else {
                result = "unknown " + verb;
            }
            if (!answer(result))
                return 1;
        }
    }

    // What a compacting program does: the file read whole under its lock and replaced by
    // a copy, so that a writer waiting for the lock finds a new file behind the name.
    static bool RewriteDataFile(const std::string& path) {
        MsFileSystem& fs = PosixFileSystem();
        const int handle = fs.Open(path, MsOpenMode::kReadWrite);
        if (handle < 0)
            return false;
        bool ok = fs.Lock(handle, MsLockMode::kExclusive, fs.LockWaitLimit()) == MsLockResult::kLocked;
        const auto bytes = ok ? vorn_test::ReadFile(path) : std::nullopt;
        ok = bytes.has_value();
        if (ok) {
            vorn_test::WriteFile(path + ".tmp", *bytes);
            ok = fs.Rename(path + ".tmp", path);
        }
        fs.Close(handle);
        return ok;
    }

    std::string folder_;
    std::string user_;
    std::string owner_;
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
};

}  // namespace mstore
