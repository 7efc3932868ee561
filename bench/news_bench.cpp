// The news file's speeds: news items appended per second through the news table, one
// row per step and in batches (one durable step per batch), beside the same record bytes
// written raw to a file with one sync each, one sync per batch and none, in the same run
// and folder; and a group's filter over 100,000 items beside a plain scan of the same
// texts for the same key.
// Run by hand: news_bench [items] [batch] (default 2000 items in batches of 100; the
// filter always sees 100,000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "kiv/format_settings.h"
#include "news/dbf/news_table.h"
#include "news/news_filter.h"

namespace {

using newsdbf::NewsRecord;

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

NewsRecord Item(int i) {
    static const char* const keys[] = {"OIL", "GAS", "FX", "METALS", "SPORT"};
    NewsRecord r;
    r.id = i + 1;
    r.date = kiv::DateTimeToStr(kiv::EncodeDate(2026, 12, 1) + i / 1440.0);
    r.mainkey = keys[i % 5];
    r.head = std::string(keys[i % 5]) + ": report number " + std::to_string(i) + " on supply and demand";
    r.body_len = 300;
    return r;
}

// The records' bytes written raw, with a sync after every `every` records (0: none).
void RawWrites(const std::string& path, const std::vector<NewsRecord>& items, int every) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) std::exit(1);
    newsdbf::NewsRecordBytes bytes{};
    int written = 0;
    for (const NewsRecord& item : items) {
        if (!newsdbf::EncodeNewsRecord(item, &bytes).ok() || ::write(fd, bytes.data(), bytes.size()) < 0) std::exit(1);
        if (every > 0 && ++written % every == 0) ::fdatasync(fd);
    }
    if (every > 0) ::fdatasync(fd);
    ::close(fd);
}

// Appends the items to a fresh news table at path, `batch` rows per step.
double Append(const std::string& path, const std::vector<NewsRecord>& items, int batch) {
    newsdbf::NewsTable table;
    if (!table.Open(path).ok()) std::exit(1);
    std::vector<newsdbf::NewsItem> step;
    const double seconds = Seconds([&] {
        for (size_t i = 0; i < items.size(); i += static_cast<size_t>(batch)) {
            step.clear();
            for (size_t j = i; j < items.size() && j < i + static_cast<size_t>(batch); ++j)
                step.push_back({items[j], ""});
            if (!table.AppendBatch(step).ok()) std::exit(1);
        }
    });
    table.Close();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    char pattern[] = "/tmp/vorn-news-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    std::vector<NewsRecord> items;
    for (int i = 0; i < count; ++i) items.push_back(Item(i));

    const int batch = argc > 2 ? std::atoi(argv[2]) : 100;
    const double one_by_one = Append(folder + "/single.dbf", items, 1);
    const double batched = Append(folder + "/batched.dbf", items, batch);
    const double raw_synced = Seconds([&] { RawWrites(folder + "/raw-synced", items, 1); });
    const double raw_batched = Seconds([&] { RawWrites(folder + "/raw-batched", items, batch); });
    const double raw = Seconds([&] { RawWrites(folder + "/raw", items, 0); });
    std::printf("append %d items, one per step:   %.0f items/s\n", count, count / one_by_one);
    std::printf("  raw record bytes, one sync each:  %.0f items/s (ratio %.2f)\n", count / raw_synced,
                raw_synced / one_by_one);
    std::printf("append %d items, %d per step:   %.0f items/s\n", count, batch, count / batched);
    std::printf("  raw record bytes, one sync per %d: %.0f items/s (ratio %.2f)\n", batch, count / raw_batched,
                raw_batched / batched);
    std::printf("  raw record bytes, no sync:        %.0f items/s (ratio %.2f)\n", count / raw, raw / batched);

    constexpr int kFilterItems = 100000;
    std::vector<NewsRecord> many;
    for (int i = 0; i < kFilterItems; ++i) many.push_back(Item(i));
    const TNewsFilter filter("-*;+OIL;+GAS;>46357;<46387;~report");
    int shown = 0;
    const double filtered = Seconds([&] {
        for (const NewsRecord& r : many) shown += filter.Accepts(r.mainkey, r.date, r.head) ? 1 : 0;
    });
    int plain = 0;
    const double scanned = Seconds([&] {
        for (const NewsRecord& r : many) plain += r.mainkey == "OIL" || r.mainkey == "GAS" ? 1 : 0;
    });
    std::printf("filter %d items: %.1f ms (%d shown); plain key scan %.1f ms (%d), ratio %.1f\n", kFilterItems,
                filtered * 1e3, shown, scanned * 1e3, plain, filtered / scanned);
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
