// Timings of the in-memory table with the bar table's structure (_Id_, StaTS, Opn,
// High, Low, Cls, Vol), each beside the same work on a std::vector of plain structs in
// the same run. Every figure is the best of a few runs, in processor time (user and
// system) rather than wall time, so that other work on a shared machine counts less.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kiv/kivmemds.h"

namespace {

using kiv::TField;
using kiv::TFieldType;
using kiv::TKivMemoryData;

// Appends use a million rows. The sorting, locating and reading sections use 100,000 rows. Each
// BestMs call runs its work kRuns times and keeps the lowest time.
constexpr int kAppendCount = 1000000;
constexpr int kTableCount = 100000;
constexpr int kRuns = 5;

// One table row as a plain struct. Each text member is 21 bytes so it holds the 20 characters of
// an ftString(20) field plus a terminating zero.
struct Bar {
    int32_t id;
    double ts;
    char opn[21], high[21], low[21], cls[21], vol[21];
};

// Inputs shared by both sides: times and texts made before any timing.
struct Inputs {
    std::vector<std::string> prices;  // a pool of distinct price texts
    std::vector<std::string> volumes;
    double first_time = kiv::EncodeDate(2024, 1, 2) + kiv::EncodeTime(9, 0, 0, 0);

    // The generator has the fixed seed 7, so every run builds the same 4096 prices and volumes.
    // The price text is c / 10000, a point, then four digits. For example, c = 12345 gives "1" and
    // the substring of 12345 after its first digit, so "1.2345". c = 10005 gives 10005 → "0005",
    // so "1.0005".
    Inputs() {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> cents(10000, 99999);
        for (int i = 0; i < 4096; ++i) {
            const int c = cents(rng);
            prices.push_back(std::to_string(c / 10000) + "." + std::to_string(c % 10000 + 10000).substr(1));
            volumes.push_back(std::to_string(cents(rng) * 7));
        }
    }
    // Each index adds 1/1440 of a day to the start, so index i is i minutes after 09:00 on the
    // first day.
    double Time(int i) const { return first_time + i / 1440.0; }
    // The mask keeps the index inside the 4096-entry pool, which works because 4096 is a power of
    // two. The k * 977 offset gives the four price fields of one row different entries. For
    // example, i = 1, k = 2 gives 5 + 1954 = 1959.
    const std::string& Price(int i, int k) const { return prices[static_cast<size_t>((i * 5 + k * 977) & 4095)]; }
};

// CLOCK_PROCESS_CPUTIME_ID counts processor time used by the whole process. It is converted to
// milliseconds so that time spent waiting is not counted.
double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// prepare runs outside the timed span, so rebuilding or refilling before each run never shows in
// the figure. With zero runs the result stays 1e300.
double BestMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        prepare();
        const double start = CpuMs();
        work();
        best = std::min(best, CpuMs() - start);
    }
    return best;
}

// The ratio is table time over plain time, so a value above 1 means the table was slower. target
// is printed as given.
void Report(const char* what, double table_ms, double plain_ms, const char* target) {
    std::printf("%-52s table %9.2f ms   plain %9.2f ms   ratio %5.2f  %s\n", what, table_ms, plain_ms,
                table_ms / plain_ms, target);
}

// Texts longer than 20 characters are cut to 20. The rest of the 21 bytes is zeroed, so the member
// is always terminated for strcmp and strtod. For example, "1.2345" copies 6 bytes and zeroes 15.
void CopyText(char* to, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 20);
    std::memcpy(to, text.data(), n);
    std::memset(to + n, 0, 21 - n);
}

// The bar table's structure, open, with its fields looked up once.
struct BarTable {
    TKivMemoryData table;
    TField* id;
    TField* ts;
    TField* text[5];

    // Fields are defined before Open and looked up only after it.
    BarTable() {
        table.AddFieldDef("_Id_", TFieldType::ftInteger);
        table.AddFieldDef("StaTS", TFieldType::ftDateTime);
        for (const char* name : {"Opn", "High", "Low", "Cls", "Vol"}) table.AddFieldDef(name, TFieldType::ftString, 20);
        table.Open();
        id = &table.FieldByName("_Id_");
        ts = &table.FieldByName("StaTS");
        int k = 0;
        for (const char* name : {"Opn", "High", "Low", "Cls", "Vol"}) text[k++] = &table.FieldByName(name);
    }

    // The row's id is its append position i, while its time and texts come from order. A shuffled
    // fill therefore gives ids that do not follow time order. Every value is set between Append
    // and Post.
    void Append(const Inputs& in, int i, int order) {
        table.Append();
        id->SetAsInteger(i);
        ts->SetAsDateTime(in.Time(order));
        for (int k = 0; k < 4; ++k) text[k]->SetAsString(in.Price(order, k));
        text[4]->SetAsString(in.volumes[static_cast<size_t>(order & 4095)]);
        table.Post();
    }
};

// Builds the same values as BarTable::Append for the same i and order, so both sides of each
// comparison hold identical data.
Bar MakeBar(const Inputs& in, int i, int order) {
    Bar bar;
    bar.id = i;
    bar.ts = in.Time(order);
    CopyText(bar.opn, in.Price(order, 0));
    CopyText(bar.high, in.Price(order, 1));
    CopyText(bar.low, in.Price(order, 2));
    CopyText(bar.cls, in.Price(order, 3));
    CopyText(bar.vol, in.volumes[static_cast<size_t>(order & 4095)]);
    return bar;
}

// The fixed seed 11 gives the same permutation on every run, and the table and the vector are
// filled from the same permutation.
std::vector<int> Shuffled(int count) {
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    return order;
}

// The appends are bracketed by DisableControls and EnableControls, kept as a pair around the whole
// loop.
void Fill(BarTable& bars, const Inputs& in, const std::vector<int>& order) {
    bars.table.DisableControls();
    for (size_t i = 0; i < order.size(); ++i) bars.Append(in, static_cast<int>(i), order[i]);
    bars.table.EnableControls();
}

// strtod returns 0 for text with no leading number.
double Number(const char* text) { return std::strtod(text, nullptr); }

}  // namespace

int main() {
    // All inputs are made before the first timing, so building strings never counts toward either
    // side.
    const Inputs in;
    std::printf("kiv_bench: in-memory table against std::vector<Bar>, processor time, best of %d runs\n\n", kRuns);

    // ----- appending
    {
        std::unique_ptr<BarTable> bars;
        // The old table is released with reset before the new one is built. Its teardown and the
        // new construction happen in prepare, outside the timed span.
        const double table_ms = BestMs(
            kRuns, [&] { bars.reset(); bars = std::make_unique<BarTable>(); },
            [&] {
                for (int i = 0; i < kAppendCount; ++i) bars->Append(in, i, i);
            });
        std::vector<Bar> plain;
        const double plain_ms = BestMs(
            kRuns, [&] { std::vector<Bar>().swap(plain); },
            [&] {
                for (int i = 0; i < kAppendCount; ++i) plain.push_back(MakeBar(in, i, i));
            });
        // The counts from the last run must both be a million, or the program exits with 1 before
        // reporting.
        if (bars->table.RecordCount() != kAppendCount || plain.size() != kAppendCount) return 1;
        Report("append 1,000,000 bars (7 fields each)", table_ms, plain_ms, "(target <= 3)");

        // The same append with room made in advance: SetCapacity for the table, reserve for the
        // vector. This separates growth cost from per-row cost.
        const double table_reserved_ms = BestMs(
            kRuns,
            [&] {
                bars.reset();
                bars = std::make_unique<BarTable>();
                bars->table.SetCapacity(kAppendCount);
            },
            [&] {
                for (int i = 0; i < kAppendCount; ++i) bars->Append(in, i, i);
            });
        const double plain_reserved_ms = BestMs(
            kRuns,
            [&] {
                std::vector<Bar>().swap(plain);
                plain.reserve(kAppendCount);
            },
            [&] {
                for (int i = 0; i < kAppendCount; ++i) plain.push_back(MakeBar(in, i, i));
            });
        Report("append 1,000,000 bars, room reserved first", table_reserved_ms, plain_reserved_ms, "");
    }

    // Rows are stored with times from this permutation, so the data starts unsorted.
    const std::vector<int> order = Shuffled(kTableCount);
    std::vector<Bar> shuffled;
    // Row i gets id i and the time of order[i], matching what Fill puts in the table.
    for (int i = 0; i < kTableCount; ++i) shuffled.push_back(MakeBar(in, i, order[static_cast<size_t>(i)]));

    // ----- sorting on the date-time
    {
        std::unique_ptr<BarTable> bars;
        const double table_ms = BestMs(
            kRuns,
            [&] {
                // The table is rebuilt and refilled before every run, because sorting
                // already-sorted rows would be a different workload.
                bars = std::make_unique<BarTable>();
                Fill(*bars, in, order);
            },
            [&] { bars->table.SortOnFields("StaTS", false, false); });
        bars->table.First();
        // The earliest time is Time(0), since order contains 0. After the sort, the first record
        // must carry it or the program exits with 1.
        if (bars->ts->AsDateTime() != in.Time(0)) return 1;
        std::vector<Bar> plain;
        const double plain_ms = BestMs(
            kRuns, [&] { plain = shuffled; },
            [&] {
                std::sort(plain.begin(), plain.end(), [](const Bar& a, const Bar& b) {
                    return a.ts != b.ts ? a.ts < b.ts : a.id < b.id;
                });
            });
        Report("sort 100,000 bars on StaTS (date-time)", table_ms, plain_ms, "(target <= 4)");
    }

    // ----- sorting on a price text read as a number
    {
        std::unique_ptr<BarTable> bars;
        const double table_ms = BestMs(
            kRuns,
            [&] {
                bars = std::make_unique<BarTable>();
                Fill(*bars, in, order);
                // Set in prepare, before the timed sort. The check further down shows that the
                // last Cls after sorting equals the largest number the plain sort finds.
                bars->table.SetSortMode(1);
            },
            [&] { bars->table.SortOnFields("Cls", false, false); });
        bars->table.Last();
        const double highest = std::strtod(bars->text[3]->AsString().c_str(), nullptr);
        std::vector<Bar> plain;
        const double naive_ms = BestMs(
            kRuns, [&] { plain = shuffled; },
            [&] {
                std::sort(plain.begin(), plain.end(), [](const Bar& a, const Bar& b) {
                    // Both texts are parsed on every comparison, so strtod runs about twice per
                    // comparison, giving n log n parses in all.
                    const double x = Number(a.cls), y = Number(b.cls);
                    return x != y ? x < y : a.id < b.id;
                });
            });
        // Compares the largest Cls as a number from both sides. The table's last record must match
        // the vector's last element.
        if (Number(plain.back().cls) != highest) return 1;
        // The stronger baseline reads each number once, then sorts.
        const double keyed_ms = BestMs(
            kRuns, [&] { plain = shuffled; },
            [&] {
                // Pairs of (number, id) compare the same way as the naive comparator: first by
                // number, then by id. Each text is parsed only once.
                std::vector<std::pair<double, int32_t>> keys;
                keys.reserve(plain.size());
                for (const Bar& bar : plain) keys.emplace_back(Number(bar.cls), bar.id);
                std::vector<uint32_t> index(plain.size());
                for (uint32_t i = 0; i < index.size(); ++i) index[i] = i;
                // Only 4-byte indexes move during the sort. The 120-byte rows are gathered once
                // afterwards in sorted order.
                std::sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
                std::vector<Bar> sorted;
                sorted.reserve(plain.size());
                for (uint32_t i : index) sorted.push_back(plain[i]);
                plain.swap(sorted);
            });
        // The parse-once version is the reported baseline, and the naive one is printed beneath
        // it.
        Report("sort 100,000 bars on Cls as number (SortMode bit)", table_ms, keyed_ms, "(target <= 4)");
        Report("  same, plain parsing in every comparison", table_ms, naive_ms, "");
    }

    // ----- locating and reading by position
    {
        // Built and filled once, because the locate and read loops do not change the rows' values.
        BarTable bars;
        Fill(bars, in, order);
        // Only the last row's Opn becomes "target", and every other Opn is a digits-and-point
        // price. The match is therefore found only at the end, after a full scan.
        bars.table.AbsoluteSetFieldValue(kTableCount - 1, *bars.text[0], std::string_view("target"));
        std::vector<Bar> plain = shuffled;
        CopyText(plain.back().opn, "target");
        constexpr int kLocates = 20;

        const double table_ms = BestMs(
            kRuns, [] {},
            [&] {
                for (int r = 0; r < kLocates; ++r) {
                    bars.table.First();
                    // std::abort is used because a return inside the lambda would not leave main.
                    if (!bars.table.Locate("Opn", {std::string("target")})) std::abort();
                }
            });
        const double plain_ms = BestMs(
            kRuns, [] {},
            [&] {
                for (int r = 0; r < kLocates; ++r) {
                    const auto it = std::find_if(plain.begin(), plain.end(),
                                                 [](const Bar& bar) { return std::strcmp(bar.opn, "target") == 0; });
                    if (it == plain.end()) std::abort();
                }
            });
        Report("Locate text at the last of 100,000 bars, 20 times", table_ms, plain_ms, "");

        // Fill gives ids 0 to kTableCount - 1 by position, so the wanted id is the last row.
        const double table_id_ms = BestMs(
            kRuns, [] {},
            [&] {
                for (int r = 0; r < kLocates; ++r)
                    if (!bars.table.Locate("_Id_", {int64_t{kTableCount - 1}})) std::abort();
            });
        const double plain_id_ms = BestMs(
            kRuns, [] {},
            [&] {
                for (int r = 0; r < kLocates; ++r) {
                    const auto it = std::find_if(plain.begin(), plain.end(),
                                                 [](const Bar& bar) { return bar.id == kTableCount - 1; });
                    if (it == plain.end()) std::abort();
                }
            });
        Report("Locate _Id_ at the last of 100,000 bars, 20 times", table_id_ms, plain_id_ms, "");

        // Summing the lengths keeps the reads' results in use. It also lets the two sides be
        // checked against each other afterwards.
        size_t table_bytes = 0, plain_bytes = 0;
        const double get_ms = BestMs(
            kRuns, [&] { table_bytes = 0; },
            [&] {
                for (int i = 0; i < kTableCount; ++i)
                    table_bytes += bars.table.AbsoluteGetFieldValue(i, *bars.text[3]).size();
            });
        const double plain_get_ms = BestMs(
            kRuns, [&] { plain_bytes = 0; },
            [&] {
                // A std::string is built from each zero-terminated Cls, so its size counts the
                // same characters the table returns for that field.
                for (const Bar& bar : plain) plain_bytes += std::string(bar.cls).size();
            });
        // Different totals mean the two sides read different texts, so the program exits with 1
        // instead of reporting.
        if (table_bytes != plain_bytes) return 1;
        Report("AbsoluteGetFieldValue of Cls over 100,000 bars", get_ms, plain_get_ms, "");
    }
    return 0;
}
