// Several mstool processes on one folder at once, and an import killed part-way and then
// finished: every process ends, each bar is stored once and in order, and the folder
// passes mstool check and a reader that knows only the format afterwards.
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>

#include <gtest/gtest.h>

#include "tests/metastock/store_agent.h"
#include "tests/metastock/store_test_support.h"
#include "tests/support/ms_independent_reader.h"
#include "tests/tools/mstool/mstool_process.h"

namespace {

using namespace mstool_test;
using mstore::kMarch4At0930;

// The concurrency loops run this long at most; a few rounds already meet in the folder.
constexpr auto kLoopTime = std::chrono::seconds(3);
constexpr int kBarSeconds = 300;

// A loop that stops after max_rounds or once kLoopTime has passed, whichever is first.
class BoundedLoop {
public:
    explicit BoundedLoop(int max_rounds) : max_rounds_(max_rounds) {}
    bool Next() { return round_++ < max_rounds_ && std::chrono::steady_clock::now() < end_; }
    // Inside the loop the number of the round, from 0; after it, how many rounds ran.
    int rounds() const { return round_ - 1; }

private:
    int max_rounds_;
    int round_ = 0;
    std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::now() + kLoopTime;
};

// The folder passes mstool check, and a reader written from the format alone finds no
// fault. A program killed while it had the folder open keeps its place among the folder's
// users, so the folder stays shared and MASTER and EMASTER may lag: only ~MSFL.SEC is
// current then, and the outside reader is not asked.
void ExpectSoundFolder(const std::string& folder, bool left_shared = false) {
    const ToolRun check = Mstool({"check", folder});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    const vorn_test::IndependentFolder read = vorn_test::ReadFolderIndependently(folder);
    EXPECT_EQ(read.shared, left_shared);
    if (!read.shared) {
        EXPECT_TRUE(read.faults.empty()) << ::testing::PrintToString(read.faults);
    }
}

// The lines `mstool list` gives for a symbol: name, period, bar count, first and last bar.
struct Listed {
    int bar_count = 0;
    int64_t last_bar = 0;  // seconds since 1970; 0 when it holds no bars
};

bool FindListed(const std::string& list, const std::string& symbol, Listed* listed) {
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field[7];
        for (std::string& f : field)
            std::getline(fields, f, '\t');
        if (field[0] != symbol)
            continue;
        listed->bar_count = std::stoi(field[4]);
        tm parts{};
        if (listed->bar_count > 0 && ::strptime(field[6].c_str(), "%Y-%m-%d %H:%M", &parts))
            listed->last_bar = ::timegm(&parts);
        return true;
    }
    return false;
}

// Every process of a round ended by itself with the exit code given.
void ExpectEnded(const ToolRun& run, int exit_code, const std::string& what) {
    EXPECT_FALSE(run.hung) << what << " never ended";
    EXPECT_EQ(run.exit_code, exit_code) << what << ": " << run.err;
}

TEST(MstoolSharing, ListingBesideImportsAlwaysEnds) {
    vorn_test::TempFolder dir;
    const std::string folder = dir.Path();
    const std::string symbols[] = {"AAA", "BBB", "CCC"};
    constexpr int kBlock = 20;
    // Each symbol starts on its own day; each round imports the next symbol's next block
    // while two listings read the folder.
    const auto start_of = [](int symbol) { return kMarch4At0930 + int64_t{symbol} * 86400; };
    const auto import_block = [&](int k, int block) {
        const int64_t from = start_of(k) + int64_t{block} * kBlock * kBarSeconds;
        return std::make_unique<MstoolProcess>(std::vector<std::string>{"import", folder, symbols[k], "Name", "M5"},
                                               IntradayCsv(from, kBlock));
    };
    ExpectEnded(import_block(0, 0)->Wait(), 0, "the import that makes the folder");
    int blocks[3] = {1, 0, 0};
    BoundedLoop loop(60);
    while (loop.Next()) {
        const int k = (loop.rounds() + 1) % 3;
        const auto import = import_block(k, blocks[k]);
        MstoolProcess list({"list", folder});
        MstoolProcess list_again({"list", folder});
        ExpectEnded(import->Wait(), 0, "the import");
        ++blocks[k];
        for (MstoolProcess* reader : {&list, &list_again}) {
            const ToolRun listed = reader->Wait();
            ExpectEnded(listed, 0, "a listing");
            // A listing sees each import whole or not at all.
            for (int j = 0; j < 3; ++j) {
                Listed symbol;
                if (FindListed(listed.out, symbols[j], &symbol)) {
                    EXPECT_EQ(symbol.bar_count % kBlock, 0) << listed.out;
                    EXPECT_LE(symbol.bar_count, blocks[j] * kBlock) << listed.out;
                }
            }
        }
        if (HasFailure())
            break;
    }
    ASSERT_GT(loop.rounds(), 2);
    ExpectSoundFolder(folder);
    for (int k = 0; k < 3; ++k) {
        const ToolRun exported = Mstool({"export", folder, symbols[k]});
        EXPECT_EQ(exported.out, IntradayCsv(start_of(k), blocks[k] * kBlock)) << symbols[k];
    }
}

TEST(MstoolSharing, TwoImportsOfTheSameBarsStoreThemOnce) {
    BoundedLoop loop(20);
    while (loop.Next()) {
        vorn_test::TempFolder dir;
        const std::string folder = dir.Path();
        ASSERT_EQ(Mstool({"import", folder, "SYM", "Symbol", "M5"}, IntradayCsv(kMarch4At0930, 10)).exit_code, 0);
        // Both read the same last bar before either appends: only the store's check under
        // the data file's lock can keep the second from storing the bars again.
        const std::string more = IntradayCsv(kMarch4At0930 + 10 * kBarSeconds, 40);
        MstoolProcess first({"import", folder, "SYM", "Symbol", "M5"}, more);
        MstoolProcess second({"import", folder, "SYM", "Symbol", "M5"}, more);
        const ToolRun a = first.Wait();
        const ToolRun b = second.Wait();
        EXPECT_FALSE(a.hung || b.hung);
        EXPECT_EQ((a.exit_code == 0) + (b.exit_code == 0), 1) << a.err << b.err;
        EXPECT_EQ(a.exit_code + b.exit_code, 1) << a.err << b.err;
        EXPECT_EQ(Mstool({"export", folder, "SYM"}).out, IntradayCsv(kMarch4At0930, 50));
        ExpectSoundFolder(folder);
        if (HasFailure())
            break;
    }
}

TEST(MstoolSharing, AnEntryLeftBehindItsDataFileIsRepairedAndReported) {
    vorn_test::TempFolder dir;
    const std::string folder = dir.Path();
    mstore::CreateFolder(folder, {mstore::Security("BASE")});
    // A program that ends after writing BASE's first bars and before their entry: the
    // shared table still has the dates BASE was added with.
    {
        mstore::StoreAgent writer(folder, "Writer", "o");
        ASSERT_EQ(writer.Ask("open"), "ok");
        ASSERT_EQ(writer.Ask("stall BASE 3 " + std::to_string(kMarch4At0930) + " ~MSFL.SEC"), "stalled");
        writer.Kill();
    }
    const ToolRun import = Mstool({"import", folder, "BASE", "M5_BASE", "M5"},
                                  IntradayCsv(kMarch4At0930 + 3 * kBarSeconds, 2));
    ASSERT_EQ(import.exit_code, 0) << import.err;
    EXPECT_EQ(import.err, "mstool: " + folder +
                              ": F1.DAT (BASE): the table said 1970-01-01 00:00 to 1970-01-01 00:00, the data file "
                              "holds 3 bars from 2005-03-04 09:30 to 2005-03-04 09:32; entry repaired\n");
    EXPECT_EQ(Mstool({"list", folder}).out, "BASE\tM5_BASE\tI\t5\t5\t2005-03-04 09:30\t2005-03-04 09:50\n");
    ExpectSoundFolder(folder, /*left_shared=*/true);
}

// Counts the changes made in a folder: files written, created, renamed, removed.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, folder.c_str(),
                                IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB | IN_CLOSE_WRITE);
    }
    ~FolderWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool ok() const { return fd_ >= 0; }
    int seen() const { return seen_; }

    // Counts every change until the process behind exit_fd has ended.
    int CountUntilEnd(int exit_fd) {
        WaitForChanges(std::numeric_limits<int>::max(), exit_fd);
        ReadEvents(0);
        return seen_;
    }

    // Waits until count changes were seen (true) or the process behind exit_fd ended first.
    bool WaitForChanges(int count, int exit_fd) {
        while (seen_ < count) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {exit_fd, POLLIN, 0}};
            if (::poll(p, 2, kHangLimitMs) <= 0)
                return false;
            if (p[0].revents & POLLIN)
                ReadEvents(0);
            else if (p[1].revents)
                return false;
        }
        return true;
    }

private:
    // Counts the changes waiting to be read, once wait_ms has passed or one has come.
    void ReadEvents(int wait_ms) {
        alignas(inotify_event) char buffer[4096];
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, wait_ms) > 0) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n; ++seen_)
                at += static_cast<ssize_t>(sizeof(inotify_event) +
                                           reinterpret_cast<const inotify_event*>(buffer + at)->len);
            wait_ms = 0;
        }
    }

    int fd_;
    int seen_ = 0;
};

struct KillCase {
    const char* what;
    const char* symbol;
    int stored_before;  // bars of the symbol in the folder before the import
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.what; }

class MstoolKilledImport : public ::testing::TestWithParam<KillCase> {
protected:
    static constexpr int kSeries = 60;  // bars of the whole series
    static constexpr int kKills = 12;   // runs killed part-way

    // The folder before the import: BASE with bars, and the symbol's first bars if any.
    static void Prepare(const std::string& folder, const KillCase& c) {
        ASSERT_EQ(Mstool({"import", folder, "BASE", "Base", "M5"}, IntradayCsv(kMarch4At0930, 5)).exit_code, 0);
        if (c.stored_before > 0) {
            const ToolRun first = Mstool(ImportArgs(folder, c), IntradayCsv(kMarch4At0930, c.stored_before));
            ASSERT_EQ(first.exit_code, 0) << first.err;
        }
    }
    static std::vector<std::string> ImportArgs(const std::string& folder, const KillCase& c) {
        return {"import", folder, c.symbol, "Symbol", "M5"};
    }
    static std::string Rest(const KillCase& c) {
        return IntradayCsv(kMarch4At0930 + int64_t{c.stored_before} * kBarSeconds, kSeries - c.stored_before);
    }
};

TEST_P(MstoolKilledImport, IsFinishedByImportingWhatTheFolderLacks) {
    const KillCase c = GetParam();
    // The uninterrupted run: what it leaves, and how many changes it makes on the way.
    std::string expected_list;
    std::set<std::string> expected_names;
    int changes = 0;
    {
        vorn_test::TempFolder dir;
        Prepare(dir.Path(), c);
        FolderWatch watch(dir.Path());
        ASSERT_TRUE(watch.ok());
        MstoolProcess import(ImportArgs(dir.Path(), c), Rest(c));
        ASSERT_GE(import.exit_fd(), 0);
        changes = watch.CountUntilEnd(import.exit_fd());
        ASSERT_EQ(import.Wait().exit_code, 0);
        expected_list = Mstool({"list", dir.Path()}).out;
        const auto names = dir.Names();
        expected_names.insert(names.begin(), names.end());
    }
    ASSERT_GT(changes, kKills);
    // Killed after ever more of those changes, from the first to the last.
    int killed_runs = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        const int kill_after = 1 + kill * (changes - 1) / (kKills - 1);
        vorn_test::TempFolder dir;
        const std::string folder = dir.Path();
        Prepare(folder, c);
        FolderWatch watch(folder);
        ASSERT_TRUE(watch.ok());
        MstoolProcess import(ImportArgs(folder, c), Rest(c));
        const bool killed = watch.WaitForChanges(kill_after, import.exit_fd());
        if (killed)
            import.Kill();
        else
            ASSERT_EQ(import.Wait().exit_code, 0);
        killed_runs += killed ? 1 : 0;

        // Resumed as a user would: the bars after the last one the folder lists.
        const ToolRun list = Mstool({"list", folder});
        ASSERT_EQ(list.exit_code, 0) << list.err;
        Listed listed;
        const bool has = FindListed(list.out, c.symbol, &listed);
        const int stored = has && listed.bar_count > 0
                               ? static_cast<int>((listed.last_bar - kMarch4At0930) / kBarSeconds) + 1
                               : 0;
        ASSERT_GE(stored, 0);
        ASSERT_LE(stored, kSeries);
        const ToolRun resumed = Mstool(ImportArgs(folder, c),
                                       IntradayCsv(kMarch4At0930 + int64_t{stored} * kBarSeconds, kSeries - stored));
        EXPECT_EQ(resumed.exit_code, 0) << "after " << kill_after << " changes: " << resumed.err;
        EXPECT_EQ(Mstool({"list", folder}).out, expected_list) << "after " << kill_after << " changes";
        EXPECT_EQ(Mstool({"export", folder, c.symbol}).out, IntradayCsv(kMarch4At0930, kSeries));
        ExpectSoundFolder(folder);
        const auto names = dir.Names();
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names);
        if (HasFailure())
            break;
    }
    EXPECT_GT(killed_runs, kKills / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, MstoolKilledImport,
                         ::testing::Values(KillCase{"a security that holds bars", "SYM", 10},
                                           KillCase{"a new security", "NEW", 0}));

}  // namespace
