// A program killed at any write, removal or renaming of its work on a folder, then run
// again to finish that work: the folder must end exactly as after a run that was never
// interrupted. The kill is a real SIGKILL, sent at the chosen step through the file-system
// seam.
#include <csignal>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "metastock/ms_store.h"
#include "store_test_support.h"
#include "tests/support/child_process.h"

namespace {

using namespace mstore;

// A security's whole series: one-minute bars, and the block size the program appends in.
struct Series {
    const char* symbol;
    int64_t start;
    int count;
};
constexpr Series kSeries[] = {{"SYM", kMarch4At0930, 100}, {"NEW", kMarch4At0930 + 86400, 60}};
constexpr int kBlock = 40;
// SYM holds the first bars of its series before the program runs.
constexpr int kStoredBefore = 10;

// What the program does each time it runs: it opens the folder, adds a security that is
// missing, appends what of each series follows the security's last bar, and closes. It
// has nothing to go by but the entries: an entry that lags behind its data file makes it
// append bars a second time.
void RunProgram(const std::string& folder, MsFileSystem* fs, std::vector<MsEntryRepair>* repairs = nullptr) {
    MsFolderPtr f;
    if (!ms_open_folder(folder, kVersion, "QDX Vorn", "Jane", &f, fs).ok())
        return;
    for (const Series& series : kSeries) {
        MsSecurity* s = ms_find_security(f.get(), series.symbol);
        if (!s && ms_add_security(f.get(), Security(series.symbol)).ok())
            s = ms_find_security(f.get(), series.symbol);
        if (!s)
            return;
        int64_t last = 0;
        UnixFromDateTime(s->last_bar, &last);
        const auto bars = Bars(series.start, series.count, 60);
        size_t next = 0;
        while (next < bars.size() && bars[next].time <= last)
            ++next;
        for (; next < bars.size(); next += kBlock) {
            const int count = static_cast<int>(std::min<size_t>(kBlock, bars.size() - next));
            if (!ms_append_bars(f.get(), s, bars.data() + next, count).ok())
                return;
        }
    }
    if (repairs)
        *repairs = f->repairs;
}

// The folder before the program's first run: BASE with no bars, SYM with its first ones.
void Prepare(const std::string& folder, MsFileSystem* fs) {
    CreateFolder(folder, {Security("BASE"), Security("SYM")}, fs);
    MsFolderPtr f = OpenFolder(folder, "Earlier", "Jane", fs);
    ASSERT_TRUE(f);
    const auto bars = Bars(kSeries[0].start, kStoredBefore, 60);
    ASSERT_EQ(AppendBars(f.get(), ms_find_security(f.get(), "SYM"), bars.data(), kStoredBefore), kStoredBefore);
}

// What the folder holds in the end, apart from the serial every opening chooses anew.
struct Outcome {
    std::vector<MasterRecord> master;
    std::vector<EmasterRecord> emaster;
    MsBytes sym_bars;
    MsBytes new_bars;
    bool shared = false;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome OutcomeOf(const vorn_test::TempFolder& dir) {
    Outcome o;
    o.master = ReadMaster(dir.Path()).records;
    o.emaster = ReadEmaster(dir.Path()).records;
    o.sym_bars = Bytes(dir / "F2.DAT");
    o.new_bars = Bytes(dir / "F3.DAT");
    o.shared = Exists(dir / "~MSFL.USR");
    return o;
}

void PrintTo(const Outcome& o, std::ostream* out) {
    for (const MasterRecord& r : o.master)
        *out << r.symbol << " F" << r.file_number << " " << static_cast<int64_t>(r.first_date) << "-"
             << static_cast<int64_t>(r.last_date) << "; ";
    *out << "SYM " << o.sym_bars.size() << " bytes, NEW " << o.new_bars.size() << " bytes"
         << (o.shared ? ", shared" : "");
}

// Runs step before every write to a file and every removal or renaming of one: each is a
// point where a program can end. Null stops it.
void CountSteps(FaultyFileSystem& fs, std::function<void()> step) {
    if (!step) {
        fs.before_write = nullptr;
        fs.before_remove_or_rename = nullptr;
        return;
    }
    fs.before_write = [step](const std::string&, int64_t, size_t) { step(); };
    fs.before_remove_or_rename = [step](const std::string&) { step(); };
}

struct CrashCase {
    const char* what;
    bool held_by_another;  // another program holds the folder throughout
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.what; }

class StoreCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(StoreCrash, AProgramKilledAtAnyWriteFinishesItsWorkWhenItRunsAgain) {
    const CrashCase c = GetParam();
    // The uninterrupted run, and how many steps it takes.
    Outcome expected;
    int steps = 0;
    {
        vorn_test::TempFolder dir;
        FaultyFileSystem fs;
        Prepare(dir.Path(), &fs);
        MsFolderPtr holder = c.held_by_another ? OpenFolder(dir.Path(), "Holder", "Jim", &fs) : nullptr;
        CountSteps(fs, [&steps] { ++steps; });
        RunProgram(dir.Path(), &fs);
        CountSteps(fs, nullptr);
        holder.reset();
        expected = OutcomeOf(dir);
    }
    ASSERT_GT(steps, 20);
    ASSERT_FALSE(expected.shared);
    ASSERT_EQ(expected.sym_bars.size(), 28u * 101);
    ASSERT_EQ(expected.new_bars.size(), 28u * 61);

    int repaired_runs = 0;
    for (int kill_at = 1; kill_at <= steps; ++kill_at) {
        vorn_test::TempFolder dir;
        FaultyFileSystem fs;  // syncs nothing: no power is cut here, and the loop stays quick
        Prepare(dir.Path(), &fs);
        MsFolderPtr holder = c.held_by_another ? OpenFolder(dir.Path(), "Holder", "Jim", &fs) : nullptr;
        const pid_t pid = vorn_test::Spawn([&] {
            int count = 0;
            CountSteps(fs, [&] {
                if (++count == kill_at)
                    ::kill(::getpid(), SIGKILL);
            });
            RunProgram(dir.Path(), &fs);
            return 0;
        });
        ASSERT_EQ(vorn_test::WaitFor(pid), -1) << "not killed at step " << kill_at;

        std::vector<MsEntryRepair> repairs;
        RunProgram(dir.Path(), &fs, &repairs);
        holder.reset();
        EXPECT_EQ(OutcomeOf(dir), expected) << "killed at step " << kill_at;
        // A repaired entry begins where its series does, never at a placeholder date.
        for (const MsEntryRepair& r : repairs)
            EXPECT_EQ(r.first_bar, (MsDateTime{{2005, 3, r.symbol == "SYM" ? 4 : 5}, {9, 30, 0}}))
                << ms_repair_text(r);
        repaired_runs += repairs.empty() ? 0 : 1;
    }
    // Some kills fell between a data file and its entry, and were put right.
    EXPECT_GT(repaired_runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreCrash,
                         ::testing::Values(CrashCase{"the program alone on the folder", false},
                                           CrashCase{"another program holding the folder", true}));

}  // namespace
