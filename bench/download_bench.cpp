// A whole download pass, end to end: 20 active one-minute items of 50,000 bars each from
// qdxd on loopback into a fresh MetaStock folder, through the main window's controller
// and bar writer exactly as an unattended run does it. Printed beside two baselines
// measured in the same run on the same bars:
//   (a) the session alone receiving the same series in blocks of 512 (no writing), and
//   (b) ms_append_bars alone appending the same bars to a fresh folder in blocks of 512.
//
// Run from a release build:
//   cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF
//   cmake --build build-rel --target download_bench qdxd && build-rel/bin/download_bench
#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/vornwnd.h"
#include "bench/bench_session_support.h"
#include "settings/reg.h"
#include "metastock/ms_folder_reader.h"
#include "metastock/ms_store.h"
#include "metastock/ms_version.h"
#include "platform/paths.h"
#include "platform/prompter.h"

namespace {

using namespace bench;

constexpr int kItems = 20;
constexpr int kBarsPerItem = 50000;

std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "INS%02d", i + 1);
    return name;
}

// Weekday minutes from 2024-01-01 on, 08:00 to 22:00, a walk on a 0.0001 grid.
std::vector<metastock::MsBar> Series(int item) {
    std::vector<metastock::MsBar> bars;
    bars.reserve(kBarsPerItem);
    kiv::TDateTime day = kiv::EncodeDate(2024, 1, 1);
    int minute = 8 * 60;
    int64_t price = 10000 + item * 500;
    uint32_t state = 12345u + item;
    while (int(bars.size()) < kBarsPerItem) {
        const int weekday = kiv::DayOfWeek(day);
        if (weekday != 1 && weekday != 7) {
            state = state * 1103515245u + 12345u;
            price += int64_t((state >> 16) % 7) - 3;
            const double open = price * 0.0001;
            const double close = (price + 1) * 0.0001;
            metastock::MsBar bar;
            // Stored at the bar's end.
            bar.time = int64_t(std::llround((day - kiv::UnixDateDelta) * 86400)) + (minute + 1) * 60;
            bar.open = open;
            bar.high = close + 0.0002;
            bar.low = open - 0.0002;
            bar.close = close;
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

void WriteCsv(const std::string& path, const std::vector<metastock::MsBar>& bars) {
    FILE* out = std::fopen(path.c_str(), "w");
    for (const metastock::MsBar& bar : bars) {
        const int64_t start = bar.time - 60;
        const int64_t days = start / 86400;
        int y, m, d;
        kiv::DecodeDate(kiv::UnixDateDelta + double(days), y, m, d);
        const int64_t seconds = start % 86400;
        std::fprintf(out, "%04d-%02d-%02d,%02d:%02d,%.4f,%.4f,%.4f,%.4f,%.0f\n", y, m, d, int(seconds / 3600),
                     int(seconds / 60 % 60), bar.open, bar.high, bar.low, bar.close, bar.volume);
    }
    std::fclose(out);
}

int64_t StoredBars(const std::string& folder) {
    metastock::MsFolderSnapshot snapshot;
    std::string error;
    if (metastock::ReadFolderSnapshot(folder, &snapshot, &error) != metastock::MsReadResult::kOk) return -1;
    int64_t total = 0;
    for (const auto& s : snapshot.securities) total += s.bar_count;
    return total;
}

// (b): the same bars appended to a fresh folder, blocks of 512; seconds, or -1 when the store fails.
double AppendOnly(const std::string& folder, const std::vector<std::vector<metastock::MsBar>>& series) {
    platform::ForceDirectories(folder);
    std::vector<metastock::MsSecurity> entries(kItems);
    for (int i = 0; i < kItems; ++i) {
        entries[i].symbol = Name(i) + "_M1";
        entries[i].name = "M1_" + Name(i);
        entries[i].period_char = 'I';
        entries[i].interval = 1;
        entries[i].field_mask = 0x3F | 0x80;
    }
    if (!metastock::ms_create_folder(folder, metastock::MetaStockVersion(), kItems, entries.data()).ok()) return -1;
    const auto begin = Clock::now();
    metastock::MsFolderPtr store;
    if (!metastock::ms_open_folder(folder, metastock::MetaStockVersion(), "QDX Vorn", "bench", &store).ok()) return -1;
    for (int i = 0; i < kItems; ++i) {
        metastock::MsSecurity* security = metastock::ms_find_security(store.get(), Name(i) + "_M1");
        for (size_t at = 0; at < series[i].size(); at += kBlock)
            if (!metastock::ms_append_bars(store.get(), security, series[i].data() + at,
                                           int(std::min<size_t>(kBlock, series[i].size() - at)))
                     .ok())
                return -1;
    }
    store.reset();
    return SecondsSince(begin);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    char folder_template[] = "/tmp/vorn-download-bench-XXXXXX";
    if (mkdtemp(folder_template) == nullptr) return 1;
    const std::string home = folder_template;
    setenv("VORN_HOME", home.c_str(), 1);
    setenv("VORN_REGISTRY", (home + "/registry.reg").c_str(), 1);
    platform::THeadlessPrompter quiet([](const std::string&) {});
    platform::TScopedPrompter prompter(quiet);

    // The market: one CSV file per instrument.
    const std::string market = home + "/market";
    platform::ForceDirectories(market);
    std::vector<std::vector<metastock::MsBar>> series;
    std::ofstream items(market + "/items.csv");
    for (int i = 0; i < kItems; ++i) {
        series.push_back(Series(i));
        WriteCsv(market + "/" + Name(i) + "_M1.csv", series.back());
        items << Name(i) << ",Instrument " << i + 1 << ",0.0001\n";
    }
    items.close();
    std::ofstream(home + "/accounts") << "rbench:bench\n";
    Server server;
    if (!server.Start({"--accounts", home + "/accounts", "--data", market, "--key-bits", "512", "--log",
                       home + "/qdxd.log"})) {
        std::fprintf(stderr, "qdxd did not start (is it built next to this program?)\n");
        return 1;
    }

    // A fresh configuration: one folder fed from the server, every item active.
    const std::string folder = home + "/data/";
    platform::ForceDirectories(folder);
    settings::RegWriteString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4", "MSPath", folder);
    {
        TDm dm;
        dm.TblSources.AppendRecord({true, folder, std::string("Morva")});
        settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn4\\Sources", dm.TblSources);
        for (int i = 0; i < kItems; ++i)
            dm.TblOptionsDir.AppendRecord({Name(i), int64_t(60), true, Name(i) + "_M1", kiv::UnixDateDelta,
                                           kiv::TValue(), std::string("M1"), false, false});
        settings::SaveTableToTextFile(folder + "IMASTER", ';', dm.TblOptionsDir, "");
    }

    std::printf("download_bench: %d one-minute items of %d bars, blocks of %d\n", kItems, kBarsPerItem, kBlock);
    double pass_seconds = 0;
    int64_t stored = 0;
    {
        TVornWnd wnd;
        wnd.FormShow({"/u:rbench", "/p:bench", "/s:127.0.0.1:" + std::to_string(server.port()), "/x"});
        const auto begin = Clock::now();
        wnd.Timer2Timer();
        if (!WaitFor([&] { return wnd.IsClosed(); }) || !wnd.LastPassCompleted()) {
            std::fprintf(stderr, "the pass did not complete; see %s\n", home.c_str());
            return 1;
        }
        pass_seconds = SecondsSince(begin);
        stored = StoredBars(folder);
    }

    // (a) the session alone.
    double receive_seconds = 0;
    int64_t received = 0;
    {
        TQDXApplication app;
        TQDXSck session;
        if (!LogIn(app, session, server.port(), "bench", "bench")) {
            std::fprintf(stderr, "login to qdxd failed\n");
            return 1;
        }
        TQDXTableDef& bars = *session.FindTable(std::string_view("ItemsBars"));
        for (int i = 0; i < kItems; ++i) {
            const SessionRun run = DownloadSeries(session, bars, Name(i), "1");
            receive_seconds += run.seconds;
            received += run.bars;
        }
        session.Logout({.FireEvents = false});
    }

    // (b) the store alone.
    const double append_seconds = AppendOnly(home + "/append/", series);
    if (append_seconds < 0) {
        std::fprintf(stderr, "the store alone failed; see %s\n", home.c_str());
        return 1;
    }

    const double total = double(kItems) * kBarsPerItem;
    const double end_to_end = double(stored) / pass_seconds;
    const double receive_rate = double(received) / receive_seconds;
    const double append_rate = total / append_seconds;
    std::printf("end to end:    %lld bars stored in %.3f s, %.0f bars/s (login and table load included)\n",
                static_cast<long long>(stored), pass_seconds, end_to_end);
    std::printf("session alone: %lld bars received in %.3f s, %.0f bars/s\n", static_cast<long long>(received),
                receive_seconds, receive_rate);
    std::printf("store alone:   %.0f bars appended in %.3f s, %.0f bars/s\n", total, append_seconds, append_rate);
    std::printf("ratio end to end / session alone: %.2f\n", end_to_end / receive_rate);
    std::printf("ratio end to end / store alone:   %.2f\n", end_to_end / append_rate);
    std::printf("target 200000 bars/s stored end to end: %s\n", end_to_end >= 200000 ? "met" : "NOT met");
    if (stored != int64_t(total)) std::printf("WARNING: %lld bars stored, %.0f expected\n", (long long)stored, total);

    std::system(("rm -rf " + home).c_str());
    return 0;
}
