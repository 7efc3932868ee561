// Appending many answers in one write: what ms_append_bar_blocks leaves must be, byte for
// byte, what one ms_append_bars per block leaves, while the data file is rewritten at most
// once; and the data files appended to are synced once each when asked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <numeric>

#include "metastock/ms_folder_reader.h"
#include "metastock/ms_store.h"
#include "store_test_support.h"

namespace {

using namespace mstore;

// A parameter for StoreBlockAppend: existing bars, then the sizes of the blocks appended in order.
struct BlockCase {
    const char* title;
    int existing;             // bars in the file before
    std::vector<int> blocks;  // the answers, oldest first
    // When set, the bars handed over are only the last kMsMaxBarsPerFile. So the call must accept
    // fewer bars than the blocks add up to, when the older ones would be cut anyway.
    bool newest_only = false;  // hand over only the newest kMsMaxBarsPerFile bars
};

// A list of `times` entries, each equal to `block`.
std::vector<int> Repeat(int block, int times) { return std::vector<int>(static_cast<size_t>(times), block); }

// gtest uses this to print a failing case by its title.
std::ostream& operator<<(std::ostream& out, const BlockCase& c) { return out << c.title; }

class StoreBlockAppend : public ::testing::TestWithParam<BlockCase> {
protected:
    // A folder with one intraday security holding the first existing bars.
    MsFolderPtr Folder(const std::string& path, const std::vector<MsBar>& bars, int existing, MsFileSystem* fs) {
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        CreateFolder(path, {Security("ABCD")}, fs);
        MsFolderPtr folder = OpenFolder(path, "u", "o", fs);
        EXPECT_TRUE(folder);
        if (!folder)
            return folder;
        MsSecurity* s = ms_find_security(folder.get(), "ABCD");
        for (int done = 0; done < existing;) {
            const int n = std::min(kMsMaxBarsPerAppend, existing - done);
            EXPECT_EQ(AppendBars(folder.get(), s, bars.data() + done, n), n);
            done += n;
        }
        return folder;
    }

    vorn_test::TempFolder dir;
};

// Two folders are built the same way. One gets one ms_append_bars per block, and the other gets a
// single ms_append_bar_blocks. Data files, counts, ranges and closed entries must all match.
TEST_P(StoreBlockAppend, LeavesWhatOneAppendPerBlockLeavesWithAtMostOneRewrite) {
    const BlockCase& c = GetParam();
    const int added = std::accumulate(c.blocks.begin(), c.blocks.end(), 0);
    // 1104566400 is 2005-01-01 00:00 in Unix seconds; the bars are one minute apart.
    const std::vector<MsBar> bars = Bars(1104566400, c.existing + added, 60);  // 2005-01-01 on

    // The rule as the format gives it: one append per answer.
    FaultyFileSystem rule_fs;  // no real syncs: the rule's many rewrites would be slow
    MsFolderPtr by_rule = Folder(dir / "rule", bars, c.existing, &rule_fs);
    MsSecurity* rule_security = ms_find_security(by_rule.get(), "ABCD");
    int rule_dropped = 0;
    int at = c.existing;
    for (const int block : c.blocks) {
        int dropped = 0;
        // The rule side only needs the dropped count, so `appended` is passed as null.
        ASSERT_TRUE(ms_append_bars(by_rule.get(), rule_security, bars.data() + at, block, nullptr, &dropped).ok());
        rule_dropped += dropped;
        at += block;
    }

    // All answers in one call, counting the times the data file is replaced.
    FaultyFileSystem fs;
    MsFolderPtr at_once = Folder(dir / "once", bars, c.existing, &fs);
    MsSecurity* security = ms_find_security(at_once.get(), "ABCD");
    int replaced = 0;
    // Counts each remove or rename of a path ending in F1.DAT.new. At most one means the data file
    // was rewritten at most once.
    fs.before_remove_or_rename = [&](const std::string& path) { replaced += path.ends_with("F1.DAT.new"); };
    // The bars passed are the last `given` of `bars`, so they always end with the newest bar.
    const int given = c.newest_only ? std::min(added, kMsMaxBarsPerFile) : added;
    int appended = 0;
    int dropped = 0;
    const MsStatus status = ms_append_bar_blocks(at_once.get(), security, c.blocks, bars.data() + bars.size() - given,
                                                 given, &appended, &dropped);
    ASSERT_TRUE(status.ok()) << status.ToString();

    EXPECT_EQ(appended, added);
    EXPECT_EQ(dropped, rule_dropped);
    EXPECT_LE(replaced, 1);
    EXPECT_EQ(security->bar_count, rule_security->bar_count);
    // ms_bars_after_appends predicts the final count from the numbers alone, without touching any
    // file.
    EXPECT_EQ(security->bar_count, ms_bars_after_appends(c.existing, c.blocks));
    EXPECT_EQ(security->first_bar, rule_security->first_bar);
    EXPECT_EQ(security->last_bar, rule_security->last_bar);
    EXPECT_EQ(Bytes(dir / "once/F1.DAT"), Bytes(dir / "rule/F1.DAT"));
    // Both folders are closed first, so what they write on closing is in the snapshots.
    by_rule.reset();
    at_once.reset();
    // The entries the folders keep when closed agree as well.
    MsFolderSnapshot once;
    MsFolderSnapshot rule;
    std::string error;
    ASSERT_EQ(ReadFolderSnapshot(dir / "once", &once, &error), MsReadResult::kOk) << error;
    ASSERT_EQ(ReadFolderSnapshot(dir / "rule", &rule, &error), MsReadResult::kOk) << error;
    ASSERT_EQ(once.securities.size(), 1u);
    ASSERT_EQ(rule.securities.size(), 1u);
    EXPECT_EQ(once.securities[0].first_bar, rule.securities[0].first_bar);
    EXPECT_EQ(once.securities[0].last_bar, rule.securities[0].last_bar);
}

// Under the rule, 61440 − 5120 + 10 × 512 ends exactly at 61440 and is kept. Starting one bar
// higher crosses the cap on the last block. 1290 blocks of 512 is 660480 bars, far past the cap.
INSTANTIATE_TEST_SUITE_P(
    Cap, StoreBlockAppend,
    ::testing::Values(BlockCase{"under the cap", 1000, Repeat(512, 10)},
                      BlockCase{"exactly at the cap", kMsMaxBarsPerFile - 5120, Repeat(512, 10)},
                      BlockCase{"one past the cap", kMsMaxBarsPerFile - 5119, Repeat(512, 10)},
                      BlockCase{"many blocks past the cap", 60000, Repeat(512, 200)},
                      BlockCase{"blocks of every size", 30000, {49151, 1, 30000, 512, 12288, 49151, 7}},
                      BlockCase{"a fresh item of 3 years in blocks of 8192", 0, Repeat(8192, 81)},
                      BlockCase{"a fresh item of 3 years, the newest bars only", 0, Repeat(512, 1290), true}),
    [](const ::testing::TestParamInfo<BlockCase>& info) {
        // Non-alphanumeric characters in a title become '_', because gtest only allows letters,
        // digits and underscores in test names.
        std::string name = info.param.title;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Each block is applied in turn, and a cut happens as soon as the count would pass 61440. For
// 61440 + 512 + 512, the first block cuts to 49152 and the second brings it to 49664. From 0, 120
// blocks reach 61440, and the 121st cuts.
TEST(StoreBlockRule, CountsFollowTheCapAppendByAppend) {
    struct Case {
        int held;
        std::vector<int> blocks;
        int expected;
    };
    const Case cases[] = {
        {0, {}, 0},
        {61339, {100}, 61439},
        {61340, {100}, 61440},
        {61341, {100}, 49152},
        {61440, {1}, 49152},
        {49151, {49151}, 49152},
        {61440, {512, 512}, 49664},
        {0, Repeat(512, 121), 49152},
        {0, Repeat(512, 145), 61440},
        {0, Repeat(512, 146), 49152},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ms_bars_after_appends(c.held, c.blocks), c.expected) << c.held << " + " << c.blocks.size();
}

// Every refusal must leave the file and the in-memory count untouched; the two checks at the end
// cover all four calls.
TEST(StoreBlockRule, RefusesBlocksOutOfRangeAndTooFewBars) {
    vorn_test::TempFolder dir;
    CreateFolder(dir.Path(), {Security("ABCD")});
    MsFolderPtr folder = OpenFolder(dir.Path());
    ASSERT_TRUE(folder);
    MsSecurity* s = ms_find_security(folder.get(), "ABCD");
    const std::vector<MsBar> bars = Bars(1104566400, 70000, 60);
    const std::vector<int> too_large = {kMsMaxBarsPerAppend + 1};
    const std::vector<int> empty_block = {10, 0};
    const std::vector<int> fine = {10};
    const std::vector<int> many = Repeat(10000, 7);
    EXPECT_EQ(ms_append_bar_blocks(folder.get(), s, too_large, bars.data(), kMsMaxBarsPerAppend).code(),
              MsCode::kRefused);
    EXPECT_EQ(ms_append_bar_blocks(folder.get(), s, empty_block, bars.data(), 10).code(), MsCode::kRefused);
    // More bars than the blocks hold, and fewer than survive.
    EXPECT_EQ(ms_append_bar_blocks(folder.get(), s, fine, bars.data(), 11).code(), MsCode::kRefused);
    // Seven blocks of 10000 from an empty file leave 49152 bars under the rule, so 40000 bars are
    // too few to fill them.
    EXPECT_EQ(ms_append_bar_blocks(folder.get(), s, many, bars.data() + 70000 - 40000, 40000).code(),
              MsCode::kRefused);
    EXPECT_EQ(ReadBars(dir.Path(), 1).size(), 0u);
    EXPECT_EQ(s->bar_count, 0);
}

// F1.DAT gets two appends and F2.DAT one, yet a sync lists each file once, in file-number order.
TEST(StoreSync, EveryDataFileAppendedToIsSyncedOnceWhenAsked) {
    vorn_test::TempFolder dir;
    FaultyFileSystem fs;
    CreateFolder(dir.Path(), {Security("ABCD"), Security("EFGH")}, &fs);
    MsFolderPtr folder = OpenFolder(dir.Path(), "u", "o", &fs);
    ASSERT_TRUE(folder);
    const std::vector<MsBar> bars = Bars(1104566400, 20, 60);
    MsSecurity* abcd = ms_find_security(folder.get(), "ABCD");
    MsSecurity* efgh = ms_find_security(folder.get(), "EFGH");
    ASSERT_EQ(AppendBars(folder.get(), abcd, bars.data(), 10), 10);
    ASSERT_EQ(AppendBars(folder.get(), efgh, bars.data(), 20), 20);
    ASSERT_EQ(AppendBars(folder.get(), abcd, bars.data() + 10, 10), 10);
    // Syncs made while creating the folder and appending are cleared, so only those from
    // ms_sync_appended are counted.
    fs.synced.clear();
    ASSERT_TRUE(ms_sync_appended(folder.get()).ok());
    EXPECT_EQ(fs.synced, (std::vector<std::string>{"F1.DAT", "F2.DAT"}));
    // Nothing appended since: nothing to sync.
    fs.synced.clear();
    // The first sync empties the set of appended files, so a second one with no appends in between
    // syncs nothing.
    ASSERT_TRUE(ms_sync_appended(folder.get()).ok());
    EXPECT_TRUE(fs.synced.empty());
}

}  // namespace
