// Bars received by a logged-in session from qdxd on loopback, the way the download
// controller asks for them: set the start key, ask for 512 bars, and from the answer's
// "After" event ask for the next block, until an empty group ends the series. Printed
// beside a transport-only ping-pong of the same packet sizes measured in the same run
// (one request out, one answer of the group's size back, no session, no tables).
//
// Run from a release build:
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF
//   cmake --build build-rel --target qdx_session_bench qdxd && build-rel/bin/qdx_session_bench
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kiv/datetime.h"
#include "platform/prompter.h"
#include "qdx/packet_builders.h"
#include "qdx/qdxapplication.h"
#include "qdx/qdxsck.h"
#include "qdx/timetext.h"
#include "qdx/transport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlock = 512;
constexpr int kRuns = 3;
constexpr int kWaitMs = 60000;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string ProgramFolder() {
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string text(path, n > 0 ? size_t(n) : 0);
    return text.substr(0, text.rfind('/'));
}

// qdxd as a child process on a port the system picks.
class Server {
public:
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
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c = 0;
        pollfd wait_for{out[0], POLLIN, 0};
        while (poll(&wait_for, 1, kWaitMs) == 1 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        const size_t colon = line.rfind(':');
        port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        return port_ > 0;
    }
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

template <typename Condition>
bool WaitFor(Condition condition) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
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

// One pass over the series of EURUSD at one minute.
SessionRun DownloadSeries(TQDXSck& session, TQDXTableDef& bars) {
    SessionRun run;
    bool done = false;
    kiv::TDateTime start = kiv::EncodeDate(2000, 1, 1);
    kiv::TKivMemoryData& data = *bars.DataSet();
    auto ask = [&] {
        bars.PutKey(3, DateTimeText(start));
        data.EmptyTable();
        session.ProcessError(session.SendPkt(qdx_pkt_getitems(session.NextSeq(), int16_t(bars.TableID), kBlock, -1, 0)));
    };
    session.AfterAddItemGroup = [&](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int count, bool) {
        if (table != &bars) return;
        ++run.blocks;
        run.bars += count;
        if (count == 0 || data.IsEmpty()) {
            done = true;
            return;
        }
        data.Last();
        start = data.FieldByName("StaTS").AsDateTime() + 1.0 / (24 * 60);
        ask();
    };
    bars.PutKey(1, "EURUSD");
    bars.PutKey(2, "1");
    const int64_t out_before = session.BytesOut();
    const int64_t in_before = session.BytesIn();
    const auto begin = Clock::now();
    ask();
    WaitFor([&] { return done; });
    run.seconds = SecondsSince(begin);
    run.bytes_out = session.BytesOut() - out_before;
    run.bytes_in = session.BytesIn() - in_before;
    session.AfterAddItemGroup = nullptr;
    return run;
}

uint8_t* Filler(uint8_t opcode, int size) {
    auto* packet = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
    QDXPacketHeader header;
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = opcode;
    header.Length = size;
    qdx_write_header(packet, header);
    return packet;
}

// Round trips of one request out and one answer back over the transport alone; seconds.
double PingPong(int exchanges, int request_size, int answer_size) {
    qdx_listener* listener = qdx_listen("127.0.0.1", 0);
    tagQDXSOCKSTRUCT* client = qdx_connect("127.0.0.1", listener->port);
    tagQDXSOCKSTRUCT* server = nullptr;
    qdx_accept(listener, kWaitMs, &server);
    std::thread answering([&] {
        for (int i = 0; i < exchanges; ++i) {
            uint8_t* request = qdx_recv_wait(server, kWaitMs);
            if (request == nullptr) return;
            std::free(request);
            qdx_send(server, Filler(QDX_ADDITEMGROUP, answer_size));
        }
    });
    const auto begin = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
        qdx_send(client, Filler(QDX_GETITEMS, request_size));
        uint8_t* answer = qdx_recv_wait(client, kWaitMs);
        if (answer == nullptr) break;
        std::free(answer);
    }
    const double seconds = SecondsSince(begin);
    answering.join();
    qdx_close(client, false);
    qdx_close(server, false);
    qdx_listener_close(listener);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    char folder[] = "/tmp/vorn-session-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    setenv("VORN_HOME", folder, 1);
    setenv("VORN_REGISTRY", (std::string(folder) + "/registry.reg").c_str(), 1);
    std::ofstream(std::string(folder) + "/accounts") << "rbench:bench\n";
    platform::THeadlessPrompter quiet([](const std::string&) {});
    platform::TScopedPrompter prompter(quiet);

    Server server;
    if (!server.Start({"--accounts", std::string(folder) + "/accounts", "--generate", "3", "--history", "365",
                       "--key-bits", "512", "--log", std::string(folder) + "/qdxd.log"})) {
        std::fprintf(stderr, "qdxd did not start (is it built next to this program?)\n");
        return 1;
    }

    TQDXApplication app;
    app.AppCode = 10;
    app.AccessLevel = 8;
    TQDXSck session;
    session.SetQDXApp(&app);
    session.Caption = "QDX Vorn";
    session.AutoRequestItems = true;
    session.AutoRequestStructure = true;
    session.DisableFastModify = true;
    session.ServerAddress = "127.0.0.1";
    session.ServerPortNo = server.port();
    session.UserPrefix = "r";
    session.UserName = "bench";
    session.Password = "bench";
    session.NotShowMessages = true;
    if (!session.DoLogin(false) ||
        !WaitFor([&] { return session.GetDataLoaded() && session.FindTable(std::string_view("ItemsBars")); })) {
        std::fprintf(stderr, "login to qdxd failed\n");
        return 1;
    }
    TQDXTableDef* bars = session.FindTable(std::string_view("ItemsBars"));

    std::printf("qdx_session_bench: EURUSD 1-minute bars, 365 days, blocks of %d, %d runs\n", kBlock, kRuns);
    std::vector<SessionRun> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(DownloadSeries(session, *bars));
    std::sort(runs.begin(), runs.end(), [](const SessionRun& a, const SessionRun& b) { return a.seconds < b.seconds; });
    const SessionRun& median = runs[runs.size() / 2];
    const double session_rate = double(median.bars) / median.seconds;
    const int request_size = int(median.bytes_out / median.blocks);
    const int answer_size = int(median.bytes_in / median.blocks);

    std::vector<double> pings;
    for (int i = 0; i < kRuns; ++i) pings.push_back(PingPong(median.blocks, request_size, answer_size));
    std::sort(pings.begin(), pings.end());
    const double ping_seconds = pings[pings.size() / 2];
    const double ping_rate = double(median.bars) / ping_seconds;

    std::printf("session:   %lld bars in %d answers, %.3f s, %.0f bars/s, %.1f us per block\n",
                static_cast<long long>(median.bars), median.blocks, median.seconds, session_rate,
                median.seconds / median.blocks * 1e6);
    std::printf("transport: %d exchanges of %d bytes out / %d bytes in, %.3f s, %.0f bars/s equivalent\n",
                median.blocks, request_size, answer_size, ping_seconds, ping_rate);
    std::printf("ratio session / transport: %.2f\n", session_rate / ping_rate);
    std::printf("target 500000 bars/s: %s\n", session_rate >= 500000 ? "met" : "NOT met");

    session.Logout(false, false, true, true);
    std::system((std::string("rm -rf ") + folder).c_str());
    return 0;
}
