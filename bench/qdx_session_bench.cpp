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
#include "qdx/wire/packet_builders.h"
#include "qdx/session/qdxapplication.h"
#include "qdx/session/qdxsck.h"
#include "common/timetext.h"
#include "qdx/wire/transport.h"
#include "bench/bench_session_support.h"

namespace {

using namespace bench;

constexpr int kRuns = 3;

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
    TQDXSck session;
    if (!LogIn(app, session, server.port(), "bench", "bench")) {
        std::fprintf(stderr, "login to qdxd failed\n");
        return 1;
    }
    TQDXTableDef* bars = session.FindTable(std::string_view("ItemsBars"));

    std::printf("qdx_session_bench: EURUSD 1-minute bars, 365 days, blocks of %d, %d runs\n", kBlock, kRuns);
    std::vector<SessionRun> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(DownloadSeries(session, *bars, "EURUSD", "1"));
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

    session.Logout({.FireEvents = false});
    std::system((std::string("rm -rf ") + folder).c_str());
    return 0;
}
