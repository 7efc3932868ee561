// What the session benchmarks share: qdxd as a child process, waiting on the event loop,
// and a series downloaded through a logged-in session the way the controller asks.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "kiv/datetime.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/session/qdxapplication.h"
#include "qdx/session/qdxsck.h"
#include "qdx/session/qdxsck_probe.h"
#include "common/timetext.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Bars asked for per request: the count in each getitems packet.
inline constexpr int kBlock = 512;
// Default limit in milliseconds for each wait on qdxd's output and for WaitFor.
inline constexpr int kWaitMs = 60000;

inline double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The running executable's folder, read from /proc/self/exe, so qdxd is found beside the
// benchmark; a failed readlink gives an empty text, and substr then returns it empty.
inline std::string ProgramFolder() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string text(path, n > 0 ? size_t(n) : 0);
    return text.substr(0, text.rfind('/'));
}

// qdxd as a child process on a port the system picks.
class Server {
public:
    // True when qdxd printed a usable port. The pipe is close-on-exec, but dup2 clears that flag
    // on the copy, so only the child's stdout stays open across execv.
    bool Start(const std::vector<std::string>& extra) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<std::string> args = {ProgramFolder() + "/qdxd", "--listen", "127.0.0.1", "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            // _exit(127) when execv fails, so the forked child never returns into the benchmark's
            // code.
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c = 0;
        pollfd wait_for{out[0], POLLIN, 0};
        while (poll(&wait_for, 1, kWaitMs) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        // Bytes are read one at a time up to the newline, each read waiting at most kWaitMs; a
        // line ending in ":40123" gives port 40123.
        port_ = PortOf(line);
        // With --history-port the second line names the history port.
        if (std::find(extra.begin(), extra.end(), "--history-port") != extra.end()) {
            line.clear();
            while (poll(&wait_for, 1, kWaitMs) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
            history_port_ = PortOf(line);
        }
        close(out[0]);
        return port_ > 0;
    }
    // Stops and reaps qdxd; when fork never ran or failed, pid_ stays -1 and nothing is killed.
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    int history_port() const { return history_port_; }

private:
    static int PortOf(const std::string& line) {
        const size_t colon = line.rfind(':');
        // The digits after the last colon; no colon gives 0, which Start reports as failure.
        return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    }

    pid_t pid_ = -1;
    int port_ = 0;
    int history_port_ = 0;
};

// A local event loop keeps sockets and timers running while waiting. The condition is polled every
// millisecond and checked once more after the loop, so the result is its state at return, even
// when the limit ran out.
template <typename Condition>
inline bool WaitFor(Condition condition, int limit_ms = kWaitMs) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return condition();
}

struct SessionRun {
    int64_t bars = 0;
    int blocks = 0;  // answered requests, the empty one included
    double seconds = 0;
    int64_t bytes_out = 0;
    int64_t bytes_in = 0;
};

// One series (instrument and period in minutes) from its start on, the way the download
// controller asks: set the start key, ask for a block, ask again from the answer.
inline SessionRun DownloadSeries(TQDXSck& session, TQDXTableDef& bars, const std::string& name,
                                 const std::string& minutes, kiv::TDateTime from = kiv::EncodeDate(2000, 1, 1)) {
    SessionRun run;
    bool done = false;
    kiv::TDateTime start = from;
    kiv::TKivMemoryData& data = *bars.DataSet();
    auto ask = [&] {
        bars.PutKey(3, DateTimeText(start));
        // Emptied before each request so the handler sees only the new block's rows.
        data.EmptyTable();
        session.ProcessError(session.SendPkt(qdx_pkt_getitems(session.NextSeq(), int16_t(bars.TableID), kBlock, -1, 0)));
    };
    session.AfterAddItemGroup = [&](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int count, bool) {
        // Groups for any other table are ignored.
        if (table != &bars) return;
        ++run.blocks;
        run.bars += count;
        // An empty answer ends the download and is still counted, which is why blocks includes it.
        if (count == 0 || data.IsEmpty()) {
            done = true;
            return;
        }
        data.Last();
        // Next request starts one minute (1/1440 of a day) after the last bar's StaTS: a last bar
        // at 10:05 asks from 10:06.
        start = data.FieldByName("StaTS").AsDateTime() + 1.0 / (24 * 60);
        ask();
    };
    // Keys 1 and 2 stay fixed for the whole series; only key 3, the start, changes per request.
    bars.PutKey(1, name);
    bars.PutKey(2, minutes);
    // Counters read before and after, so the run reports only its own traffic.
    const TQDXSckProbe probe(session);
    const int64_t out_before = probe.BytesOut();
    const int64_t in_before = probe.BytesIn();
    const auto begin = Clock::now();
    ask();
    WaitFor([&] { return done; });
    run.seconds = SecondsSince(begin);
    run.bytes_out = probe.BytesOut() - out_before;
    run.bytes_in = probe.BytesIn() - in_before;
    // Cleared before returning because the handler captures this function's locals by reference.
    session.AfterAddItemGroup = nullptr;
    return run;
}

// Logs a bare session in to qdxd on loopback and waits until its tables have loaded.
inline bool LogIn(TQDXApplication& app, TQDXSck& session, int port, const std::string& user,
                  const std::string& password) {
    app.AppCode = 10;
    app.AccessLevel = 8;
    // Settings are filled in before DoLogin, which is the call that uses them.
    session.SetQDXApp(&app);
    session.Settings.Caption = "QDX Vorn";
    session.Settings.AutoRequestItems = true;
    session.Settings.AutoRequestStructure = true;
    session.Settings.DisableFastModify = true;
    session.Settings.ServerAddress = "127.0.0.1";
    session.Settings.ServerPortNo = port;
    session.Settings.UserPrefix = "r";
    session.Settings.UserName = user;
    session.Settings.Password = password;
    session.Settings.NotShowMessages = true;
    // Login alone is not enough: true only once data has loaded and the ItemsBars table exists,
    // within WaitFor's limit.
    return session.DoLogin(false) &&
           WaitFor([&] { return session.GetDataLoaded() && session.FindTable(std::string_view("ItemsBars")); });
}

}  // namespace bench
