// Whole download passes, end to end, as a user runs them: qdxd's generated market on
// loopback, ten active one-minute items in two folders (the five instruments with
// one-minute bars in each), one pass through the main window's controller and bar writer
// exactly as an unattended run does it. For a market of 90 days and one of 3 years, at 512
// and at 8192 bars per request, it prints the bars stored per second and the fsyncs made
// per 1,000 bars stored (the store's file system and the atomic file writer count them).
// Each pass runs again with every export to other trading programs on (Ensign period
// files, the TradingSolutions series, Omega with an "Omega Server" client connected),
// with its rate as a share of the pass without them. Beside them, measured in the same
// run on the same market:
//   (a) the session alone receiving the same series in blocks of 512 (no writing), and
//   (b) ms_append_bars alone appending as many bars per series to a fresh folder in
//       blocks of 512.
// Timings only: nothing here is a test, and no figure decides an exit status.
//
// Run from a release build:
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_BENCH=ON
//   cmake --build build-rel --target download_bench qdxd && build-rel/bin/download_bench
#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/vornwnd.h"
#include "bench/bench_exports_support.h"
#include "bench/bench_session_support.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_store.h"
#include "metastock/ms_version.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "settings/reg.h"

namespace {

using namespace bench;

// The generated market's instruments that have one-minute bars.
const std::vector<std::string> kInstruments = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "BRENT"};
constexpr int kFolders = 2;
// A slow pass is measured, not given up on.
constexpr int kPassLimitMs = 20 * 60 * 1000;

struct TMarket {
    const char* label;
    int history_days;
};

struct TRate {
    int64_t bars = 0;
    double seconds = 0;
    uint64_t syncs = 0;
    double PerSecond() const { return seconds > 0 ? double(bars) / seconds : 0; }
    double SyncsPerThousand() const { return bars > 0 ? 1000.0 * double(syncs) / double(bars) : 0; }
};

uint64_t Syncs() { return metastock::PosixSyncCount() + platform::AtomicWriteSyncCount(); }

// A fresh configuration in its own home: kFolders "Morva" folders, each with every
// instrument's one-minute item active and never loaded.
std::vector<std::string> Configure(const std::string& home) {
    platform::ForceDirectories(home);
    setenv("VORN_HOME", home.c_str(), 1);
    setenv("VORN_REGISTRY", (home + "/registry.reg").c_str(), 1);
    std::vector<std::string> folders;
    TDm dm;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = home + "/data" + std::to_string(f + 1) + "/";
        platform::ForceDirectories(folder);
        folders.push_back(folder);
        dm.TblSources.AppendRecord({true, folder, std::string("Morva")});
        dm.TblOptionsDir.EmptyTable();
        for (const std::string& name : kInstruments)
            dm.TblOptionsDir.AppendRecord({name, int64_t(60), true, name + "_M1", kiv::UnixDateDelta, kiv::TValue(),
                                           std::string("M1"), false, false});
        settings::SaveTableToTextFile(folder + "IMASTER", ';', dm.TblOptionsDir, "");
    }
    settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4\\Sources", dm.TblSources);
    settings::RegWriteString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4", "MSPath", folders.front());
    return folders;
}

// One unattended pass at the block size, with every export on or none; bars is -1 when
// the pass did not complete (or, with the exports, they wrote nothing).
TRate Pass(const std::string& home, int port, int block, bool with_exports) {
    Configure(home);
    std::vector<std::string> symbols;
    for (const std::string& name : kInstruments) symbols.push_back(name + "_M1");
    TExportPlaces exported;
    TRate rate;
    if (with_exports && !ConfigureExports(home, symbols, exported)) {
        rate.bars = -1;
        return rate;
    }
    TVornWnd wnd;
    // The converter itself is another program's work.
    wnd.OmegaClientConnected = with_exports;
    wnd.OmegaConverter = "/bin/true";
    wnd.FormShow(
        {"/u:rbench", "/p:bench", "/s:127.0.0.1:" + std::to_string(port), "/x", "/b:" + std::to_string(block)});
    const uint64_t syncs_before = Syncs();
    const auto begin = Clock::now();
    wnd.Timer2Timer();
    if (!WaitFor([&] { return wnd.IsClosed(); }, kPassLimitMs) || !wnd.LastPassCompleted()) {
        rate.bars = -1;
        return rate;
    }
    rate.seconds = SecondsSince(begin);
    rate.syncs = Syncs() - syncs_before;
    rate.bars = wnd.Report.BarsStored();
    if (with_exports && TradingSolutionsRows(exported, symbols.size()) <= 0) rate.bars = -1;
    return rate;
}

// (a): every instrument's one-minute series through a bare session; bars per series in counts.
TRate SessionAlone(int port, std::vector<int64_t>& counts) {
    TRate rate;
    TQDXApplication app;
    TQDXSck session;
    if (!LogIn(app, session, port, "bench", "bench")) {
        rate.bars = -1;
        return rate;
    }
    TQDXTableDef& bars = *session.FindTable(std::string_view("ItemsBars"));
    for (const std::string& name : kInstruments) {
        const SessionRun run = DownloadSeries(session, bars, name, "1");
        rate.seconds += run.seconds;
        rate.bars += run.bars;
        counts.push_back(run.bars);
    }
    session.Logout({.FireEvents = false});
    return rate;
}

// Weekday minutes from 2021-01-04 on, 08:00 to 22:00, a walk on a 0.0001 grid.
std::vector<metastock::MsBar> Series(int item, int64_t count) {
    std::vector<metastock::MsBar> bars;
    bars.reserve(size_t(count));
    kiv::TDateTime day = kiv::EncodeDate(2021, 1, 4);
    int minute = 8 * 60;
    int64_t price = 10000 + item * 500;
    uint32_t state = 12345u + uint32_t(item);
    while (int64_t(bars.size()) < count) {
        const int weekday = kiv::DayOfWeek(day);
        if (weekday != 1 && weekday != 7) {
            state = state * 1103515245u + 12345u;
            price += int64_t((state >> 16) % 7) - 3;
            metastock::MsBar bar;
            // Stored at the bar's end.
            bar.time = int64_t(std::llround((day - kiv::UnixDateDelta) * 86400)) + (minute + 1) * 60;
            bar.open = price * 0.0001;
            bar.close = (price + 1) * 0.0001;
            bar.high = bar.close + 0.0002;
            bar.low = bar.open - 0.0002;
            bar.volume = 10 + (state >> 20) % 90;
            bars.push_back(bar);
        }
        if (++minute == 22 * 60) {
            minute = 8 * 60;
            day += 1;
        }
    }
    return bars;
}

// (b): as many bars per series as the session received, for every item of every folder,
// appended to fresh folders in blocks of 512; bars is -1 when the store fails.
TRate StoreAlone(const std::string& home, const std::vector<int64_t>& counts) {
    TRate rate;
    std::vector<std::vector<metastock::MsBar>> series;
    for (size_t i = 0; i < counts.size(); ++i) series.push_back(Series(int(i), counts[i]));
    std::vector<metastock::MsSecurity> entries(kInstruments.size());
    for (size_t i = 0; i < kInstruments.size(); ++i) {
        entries[i].symbol = kInstruments[i] + "_M1";
        entries[i].name = "M1_" + kInstruments[i];
        entries[i].period_char = 'I';
        entries[i].interval = 1;
        entries[i].field_mask = 0x3F | 0x80;
    }
    const uint64_t syncs_before = Syncs();
    const auto begin = Clock::now();
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = home + "/append" + std::to_string(f + 1) + "/";
        platform::ForceDirectories(folder);
        metastock::MsFolderPtr store;
        if (!metastock::ms_create_folder(folder, metastock::MetaStockVersion(), int(entries.size()), entries.data())
                 .ok() ||
            !metastock::ms_open_folder(folder, metastock::MetaStockVersion(), "QDX Vorn", "bench", &store).ok())
            return {-1, 0, 0};
        for (size_t i = 0; i < series.size(); ++i) {
            metastock::MsSecurity* security = metastock::ms_find_security(store.get(), entries[i].symbol);
            for (size_t at = 0; at < series[i].size(); at += kBlock) {
                const int count = int(std::min<size_t>(kBlock, series[i].size() - at));
                if (!metastock::ms_append_bars(store.get(), security, series[i].data() + at, count).ok())
                    return {-1, 0, 0};
                rate.bars += count;
            }
        }
    }
    rate.seconds = SecondsSince(begin);
    rate.syncs = Syncs() - syncs_before;
    return rate;
}

void PrintRow(const char* market, const char* what, const TRate& rate) {
    std::printf("%-8s  %-22s  %10lld  %8.3f  %10.0f  %8.2f\n", market, what, static_cast<long long>(rate.bars),
                rate.seconds, rate.PerSecond(), rate.SyncsPerThousand());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured, also into a file
    char folder_template[] = "/tmp/vorn-download-bench-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) return 1;
    const std::string root = folder_template;
    platform::THeadlessPrompter quiet([](const std::string&) {});
    platform::TScopedPrompter prompter(quiet);
    std::ofstream(root + "/accounts") << "rbench:bench\n";

    const TMarket markets[] = {{"90 days", 90}, {"3 years", 3 * 365 + 1}};
    const int blocks[] = {512, 8192};
    std::printf("download_bench: %zu one-minute items in each of %d folders, qdxd --generate on loopback\n",
                kInstruments.size(), kFolders);
    std::printf("%-8s  %-22s  %10s  %8s  %10s  %8s\n", "market", "run", "bars", "seconds", "bars/s", "fsync/1k");
    int failures = 0;
    for (const TMarket& market : markets) {
        Server server;
        const std::string tag = std::to_string(market.history_days);
        if (!server.Start({"--accounts", root + "/accounts", "--history", tag, "--key-bits", "512", "--log",
                           root + "/qdxd-" + tag + ".log"})) {
            std::fprintf(stderr, "qdxd did not start (is it built next to this program?)\n");
            return 1;
        }
        // The session first: it also makes the server generate its series before any pass.
        std::vector<int64_t> counts;
        const TRate session = SessionAlone(server.port(), counts);
        if (session.bars < 0) {
            std::fprintf(stderr, "login to qdxd failed\n");
            return 1;
        }
        for (const int block : blocks) {
            TRate without;
            for (const bool with_exports : {false, true}) {
                const std::string home =
                    root + "/pass-" + tag + "-" + std::to_string(block) + (with_exports ? "-exports" : "");
                const TRate pass = Pass(home, server.port(), block, with_exports);
                const std::string what =
                    (with_exports ? "exports on, /b:" : "end to end, /b:") + std::to_string(block);
                if (pass.bars < 0) {
                    std::printf("%-8s  %-22s  the pass did not complete; see %s\n", market.label, what.c_str(),
                                home.c_str());
                    ++failures;
                    continue;
                }
                PrintRow(market.label, what.c_str(), pass);
                if (!with_exports)
                    without = pass;
                else if (without.PerSecond() > 0)
                    std::printf("%-8s  %-22s  %.2f of the rate without exports\n", market.label, "",
                                pass.PerSecond() / without.PerSecond());
            }
        }
        PrintRow(market.label, "session alone, 512", session);
        const TRate store = StoreAlone(root + "/store-" + tag, counts);
        if (store.bars < 0) {
            std::printf("%-8s  the store alone failed; see %s\n", market.label, root.c_str());
            ++failures;
            continue;
        }
        PrintRow(market.label, "store alone, 512", store);
    }
    if (failures == 0) std::system(("rm -rf " + root).c_str());
    return failures == 0 ? 0 : 1;
}
