// Timings of the MetaStock store on a real folder in the temporary directory:
// - ms_append_bars of 49,151 one-minute bars into each of 100 new securities, beside
//   writing the same bytes into 100 files with plain write() calls in the same run (one
//   call per record, and one call per file);
// - ms_open_folder + ms_close_folder on a folder of 255 securities.
// Wall-clock time (the work is file I/O), best of a few runs.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "metastock/ms_names.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_bars.h"

namespace {

using namespace metastock;

constexpr int kSecurities = 100;
// Each security gets the largest count one append call accepts, so one ms_append_bars call per
// security is enough. The timed loop checks that every bar was appended.
constexpr int kBars = kMsMaxBarsPerAppend;
constexpr int kRuns = 3;
constexpr int kFolderSecurities = kMsMaxSecurities;
// Forty open-and-release cycles per timed run. The printed figure divides by kCycles to give the
// time per cycle.
constexpr int kCycles = 40;

// CLOCK_MONOTONIC gives wall time that clock changes cannot move, which suits work that waits on
// file I/O.
double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double BestMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        prepare();
        const double start = NowMs();
        work();
        const double ms = NowMs() - start;
        if (ms < best)
            best = ms;
    }
    return best;
}

class Folder {
public:
    // TMPDIR is used unless it is unset or empty, in which case /tmp is used. mkdtemp replaces the
    // XXXXXX in place in the string's buffer. Failure ends the program.
    Folder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ms-store-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
    }
    // rmdir removes only an empty directory, so the folder is emptied first.
    ~Folder() { Empty(); rmdir(path_.c_str()); }
    const std::string& path() const { return path_; }
    void Empty() {
        // FTW_DEPTH visits entries before the directories holding them, so each directory is
        // already empty when removed. level > 0 keeps the folder itself. FTW_PHYS stops symbolic
        // links from being followed, and up to 16 descriptors are used.
        nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW* f) {
            return f->level > 0 ? remove(p) : 0;
        }, 16, FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string path_;
};

MsSecurity Intraday(int i) {
    MsSecurity s;
    s.symbol = "SYM" + std::to_string(i);
    s.name = "M1_SYM" + std::to_string(i);
    s.period_char = 'I';
    s.interval = 1;
    s.field_mask = 0xBF;
    // The first and last bar dates start equal because the security begins with no bars.
    s.first_bar = MsDateTime{{1970, 1, 1}, {}};
    s.last_bar = s.first_bar;
    return s;
}

// Times are 60 seconds apart. The open repeats every 997 bars, and high is above open, low below
// it and close between them. For example, bar 0 has open 1.1, high 1.1012, low 1.0991 and close
// 1.1003. The volume ranges from 100 to 410.
std::vector<MsBar> MinuteBars() {
    std::vector<MsBar> bars(kBars);
    const int64_t start = 1704186000;  // 2024-01-02 09:00
    for (int i = 0; i < kBars; ++i) {
        MsBar& b = bars[static_cast<size_t>(i)];
        b.time = start + 60 * i;
        b.open = 1.1 + (i % 997) * 0.0001;
        b.high = b.open + 0.0012;
        b.low = b.open - 0.0009;
        b.close = b.open + 0.0003;
        b.volume = 100 + i % 311;
    }
    return bars;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

void Check(const MsStatus& status, const char* what) {
    if (!status.ok()) {
        std::fprintf(stderr, "failed: %s (%s)\n", what, status.ToString().c_str());
        std::exit(1);
    }
}

// write may take only part of the buffer, so the loop continues from where it stopped. A return of
// zero or less ends the program.
void WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        Check(n > 0, "write");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

int main() {
    Folder dir;
    const std::vector<MsBar> bars = MinuteBars();
    std::vector<MsSecurity> securities;
    for (int i = 0; i < kSecurities; ++i)
        securities.push_back(Intraday(i));

    // The store.
    MsFolderPtr folder;
    const double store_ms = BestMs(
        kRuns,
        [&] {
            // The previous run's handle is released before its files are deleted. The folder is
            // then created and opened anew, so every timed run appends into empty securities.
            folder.reset();
            dir.Empty();
            Check(ms_create_folder(dir.path(), 651, kSecurities, securities.data()), "create");
            Check(ms_open_folder(dir.path(), 651, "bench", "bench", &folder), "open");
        },
        [&] {
            for (int i = 0; i < kSecurities; ++i) {
                MsSecurity* s = ms_find_security(folder.get(), securities[static_cast<size_t>(i)].symbol);
                int appended = 0;
                Check(ms_append_bars(folder.get(), s, bars.data(), kBars, &appended), "append");
                Check(appended == kBars, "append all");
            }
        });
    // Released before the plain writes reuse the same directory.
    folder.reset();

    // The same bytes with plain write() calls.
    MsBytes records;
    // The records use the same field mask as the securities. These are the bytes the plain writes
    // copy.
    Check(EncodeBarsForStore(0xBF, bars.data(), kBars, &records), "encode");
    MsBytes header(28, 0);
    // The 28-byte header holds kBars + 1 in bytes 2 and 3, low byte first. For example, 49,152 is
    // 0xC000, giving 0x00 then 0xC0.
    header[2] = static_cast<uint8_t>((kBars + 1) & 0xFF);
    header[3] = static_cast<uint8_t>((kBars + 1) >> 8);
    const auto plain = [&](bool per_record) {
        for (int i = 0; i < kSecurities; ++i) {
            // The files are named P1.DAT to P100.DAT, one per security.
            const std::string path = dir.path() + "/P" + std::to_string(i + 1) + ".DAT";
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            Check(fd >= 0, "open plain file");
            WriteAll(fd, header.data(), header.size());
            // The per-record variant makes one write call for each 28 bytes. The other variant
            // writes all records in one call.
            if (per_record)
                for (size_t at = 0; at < records.size(); at += 28)
                    WriteAll(fd, records.data() + at, 28);
            else
                WriteAll(fd, records.data(), records.size());
            close(fd);
        }
    };
    const double per_record_ms = BestMs(kRuns, [&] { dir.Empty(); }, [&] { plain(true); });
    const double per_file_ms = BestMs(kRuns, [&] { dir.Empty(); }, [&] { plain(false); });

    const double total_bars = static_cast<double>(kSecurities) * kBars;
    // Bars per second over all securities: for example, 4,915,100 bars in 2,000 ms gives about
    // 2.46 million.
    const auto rate = [&](double ms) { return total_bars / (ms / 1e3); };
    std::printf("ms_append_bars, %d bars into each of %d new securities (%.1f MB)\n", kBars, kSecurities,
                static_cast<double>(records.size() + header.size()) * kSecurities / 1e6);
    std::printf("  store                          %9.1f ms  %12.0f bars/s\n", store_ms, rate(store_ms));
    // The ratio is the plain time over the store time, so a value above 1 means the store was
    // faster.
    std::printf("  write() per record (baseline)  %9.1f ms  %12.0f bars/s  ratio %.2f\n", per_record_ms,
                rate(per_record_ms), per_record_ms / store_ms);
    std::printf("  write() per file (raw copy)    %9.1f ms  %12.0f bars/s  ratio %.2f\n", per_file_ms,
                rate(per_file_ms), per_file_ms / store_ms);

    // Opening and closing a folder of 255 securities.
    dir.Empty();
    std::vector<MsSecurity> many;
    for (int i = 0; i < kFolderSecurities; ++i)
        many.push_back(Intraday(i));
    Check(ms_create_folder(dir.path(), 651, kFolderSecurities, many.data()), "create 255");
    // There is no prepare step. Each cycle's handle f leaves scope at the end of its iteration, so
    // every cycle times one open and the release of that handle.
    const double cycles_ms = BestMs(kRuns, [] {}, [&] {
        for (int c = 0; c < kCycles; ++c) {
            MsFolderPtr f;
            Check(ms_open_folder(dir.path(), 651, "bench", "bench", &f), "open 255");
        }
    });
    std::printf("ms_open_folder + ms_close_folder, %d securities: %.2f ms per cycle\n", kFolderSecurities,
                cycles_ms / kCycles);
    return 0;
}
