// The fast download, end to end, as a user runs it: qdxd's generated market on loopback
// with its history port, ten active one-minute items in two folders (the five instruments
// with one-minute bars in each), one "Fast download" through the main window's history
// thread and bar writer. It prints the months fetched and the bars stored per second.
// Beside it, measured in the same run on the same market: a regular pass of the same ten
// items on a fresh configuration (blocks of 8192), its bars stored per second, and the
// ratio of the two rates. The month limit of one-minute bars (3 months) bounds what the
// fast download fetches; the regular pass stores the whole history. The fast download runs
// twice: the first finds qdxd compressing each month, the second (the one compared) finds
// the archives kept, as a web server keeps its files.
// Timings only: nothing here is a test, and no figure decides an exit status.
//
// Run from a release build:
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON
//   cmake --build build-rel --target history_bench qdxd && build-rel/bin/history_bench
#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/vornwnd.h"
#include "bench/bench_session_support.h"
#include "metastock/ms_folder_reader.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "settings/reg.h"

namespace {

using namespace bench;

const std::vector<std::string> kInstruments = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "BRENT"};
constexpr int kFolders = 2;
constexpr int kHistoryDays = 120;
constexpr int kRunLimitMs = 20 * 60 * 1000;

struct TRate {
    int64_t bars = 0;
    double seconds = 0;
    double PerSecond(double count) const { return seconds > 0 ? count / seconds : 0; }
};

// A fresh configuration in its own home: kFolders "Morva" folders with every
// instrument's one-minute item active and never loaded, and the history server set.
void Configure(const std::string& home, int history_port) {
    platform::ForceDirectories(home);
    setenv("VORN_HOME", home.c_str(), 1);
    setenv("VORN_REGISTRY", (home + "/registry.reg").c_str(), 1);
    TDm dm;
    std::string first;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = home + "/data" + std::to_string(f + 1) + "/";
        platform::ForceDirectories(folder);
        if (first.empty()) first = folder;
        dm.TblSources.AppendRecord({true, folder, std::string("Morva")});
        dm.TblOptionsDir.EmptyTable();
        for (const std::string& name : kInstruments)
            dm.TblOptionsDir.AppendRecord({name, int64_t(60), true, name + "_M1", kiv::UnixDateDelta, kiv::TValue(),
                                           std::string("M1"), false, false});
        settings::SaveTableToTextFile(folder + "IMASTER", ';', dm.TblOptionsDir, "");
    }
    const char* key = "\\SOFTWARE\\Morva\\Vorn4";
    settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, std::string(key) + "\\Sources", dm.TblSources);
    settings::RegWriteString(settings::HKEY_CURRENT_USER, key, "MSPath", first);
    settings::RegWriteString(settings::HKEY_CURRENT_USER, key, "FAST", "127.0.0.1:" + std::to_string(history_port));
}

// Bars in the home's folders, read back from their data files.
int64_t StoredBars(const std::string& home) {
    int64_t count = 0;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = home + "/data" + std::to_string(f + 1) + "/";
        metastock::MsFolderSnapshot snapshot;
        std::string error;
        if (metastock::ReadFolderSnapshot(folder, &snapshot, &error) != metastock::MsReadResult::kOk) return -1;
        for (const auto& security : snapshot.securities) {
            std::vector<metastock::BarRecord> bars;
            if (!metastock::ReadSecurityBars(folder, security, &bars, &error)) return -1;
            count += int64_t(bars.size());
        }
    }
    return count;
}

TRate FastDownload(const std::string& home, int history_port) {
    Configure(home, history_port);
    TRate rate;
    TVornWnd wnd;
    bool ended = false, completed = false;
    QObject::connect(&wnd, &TVornWnd::HistoryRunEnded, [&](bool done) {
        ended = true;
        completed = done;
    });
    wnd.FormShow({});
    const auto begin = Clock::now();
    wnd.ItmFastDownloadClick();
    if (!WaitFor([&] { return ended; }, kRunLimitMs) || !completed) {
        rate.bars = -1;
        return rate;
    }
    rate.seconds = SecondsSince(begin);
    rate.bars = StoredBars(home);
    return rate;
}

TRate RegularPass(const std::string& home, int port, int history_port) {
    Configure(home, history_port);
    TRate rate;
    TVornWnd wnd;
    wnd.FormShow({"/u:rbench", "/p:bench", "/s:127.0.0.1:" + std::to_string(port), "/x", "/b:8192"});
    const auto begin = Clock::now();
    wnd.Timer2Timer();
    if (!WaitFor([&] { return wnd.IsClosed(); }, kRunLimitMs) || !wnd.LastPassCompleted()) {
        rate.bars = -1;
        return rate;
    }
    rate.seconds = SecondsSince(begin);
    rate.bars = StoredBars(home);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    char folder_template[] = "/tmp/vorn-history-bench-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) return 1;
    const std::string root = folder_template;
    platform::THeadlessPrompter quiet([](const std::string&) {});
    platform::TScopedPrompter prompter(quiet);
    std::ofstream(root + "/accounts") << "rbench:bench\n";

    Server server;
    if (!server.Start({"--accounts", root + "/accounts", "--history", std::to_string(kHistoryDays), "--end", "today",
                       "--key-bits", "512", "--history-port", "0", "--log", root + "/qdxd.log"}) ||
        server.history_port() <= 0) {
        std::fprintf(stderr, "qdxd did not start (is it built next to this program?)\n");
        return 1;
    }
    std::printf("history_bench: %zu one-minute items in each of %d folders, qdxd --generate (%d days) on loopback\n",
                kInstruments.size(), kFolders, kHistoryDays);
    // The first run finds the server building (compressing) each month; a history server
    // serves files it has, so the run compared is the second, with the archives kept.
    const TRate cold = FastDownload(root + "/cold", server.history_port());
    const TRate fast = FastDownload(root + "/fast", server.history_port());
    const TRate regular = RegularPass(root + "/regular", server.port(), server.history_port());
    if (cold.bars < 0 || fast.bars < 0 || regular.bars < 0) {
        std::printf("a run did not complete; see %s\n", root.c_str());
        return 1;
    }
    const int months = kFolders * int(kInstruments.size()) * history::MonthLimit(1);
    std::printf("%-26s  %10s  %8s  %10s  %10s\n", "run", "bars", "seconds", "bars/s", "months/s");
    for (const auto& [name, run] : {std::pair{"fast download, cold server", cold}, std::pair{"fast download", fast}})
        std::printf("%-26s  %10lld  %8.3f  %10.0f  %10.1f\n", name, static_cast<long long>(run.bars), run.seconds,
                    run.PerSecond(double(run.bars)), run.PerSecond(months));
    std::printf("%-26s  %10lld  %8.3f  %10.0f  %10s\n", "regular pass, /b:8192", static_cast<long long>(regular.bars),
                regular.seconds, regular.PerSecond(double(regular.bars)), "");
    std::printf("fast / regular bars per second: %.2f\n",
                fast.PerSecond(double(fast.bars)) / regular.PerSecond(double(regular.bars)));
    std::filesystem::remove_all(root);
    return 0;
}
