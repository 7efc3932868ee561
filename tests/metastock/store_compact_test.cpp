// Compacting a folder: kept securities renumbered with their bars, dropped ones gone with
// their files, refused while shared, and a failure half-way never losing bars.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "metastock/ms_store_compact.h"
#include "store_test_support.h"
#include "tests/support/ms_independent_reader.h"

namespace {

using namespace mstore;

// Every security's bars as another program reads them, by symbol.
std::map<std::string, std::vector<vorn_test::IndependentBar>> BarsBySymbol(const vorn_test::IndependentFolder& f) {
    // Keyed by symbol, so bars can still be matched after compaction gives a security a new file
    // number.
    std::map<std::string, std::vector<vorn_test::IndependentBar>> bars;
    for (const auto& s : f.securities) bars[s.symbol] = s.bars;
    return bars;
}

// Only time, close and volume are compared.
bool SameBars(const std::vector<vorn_test::IndependentBar>& a, const std::vector<vorn_test::IndependentBar>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].when != b[i].when || a[i].close != b[i].close || a[i].volume != b[i].volume) return false;
    return true;
}

class StoreCompact : public ::testing::Test {
protected:
    // Seven securities S1 … S7 in F1.DAT … F7.DAT, each with its own number of bars, and
    // a chart file for each.
    void SetUp() override {
        std::vector<MsSecurity> securities;
        // S1 to S7 get file numbers 1 to 7 in order, and Si gets 10 + i bars starting i days after
        // March 4.
        for (int i = 1; i <= 7; ++i) securities.push_back(Security("S" + std::to_string(i)));
        CreateFolder(dir.Path(), securities);
        {
            MsFolderPtr f = OpenFolder(dir.Path());
            ASSERT_TRUE(f);
            for (int i = 1; i <= 7; ++i) {
                const auto bars = Bars(kMarch4At0930 + i * 86400, 10 + i);
                ASSERT_EQ(AppendBars(f.get(), ms_find_security(f.get(), "S" + std::to_string(i)), bars.data(),
                                     static_cast<int>(bars.size())),
                          10 + i);
            }
        }
        ASSERT_EQ(::mkdir((dir / "MSSmart").c_str(), 0755), 0);
        for (int i = 1; i <= 7; ++i) vorn_test::WriteFile(dir / ("MSSmart/c" + std::to_string(i) + ".mws"), "chart");
        // The independent read from before compaction is the reference every test compares
        // against.
        before = vorn_test::ReadFolderIndependently(dir.Path());
        ASSERT_TRUE(before.faults.empty());
    }

    static std::function<bool(const MsSecurity&)> Keep(std::set<std::string> symbols) {
        return [symbols](const MsSecurity& s) { return symbols.count(s.symbol) > 0; };
    }

    // rfind(…, 0) == 0 is a prefix test: every name starting with "F".
    std::set<std::string> DataFiles() const {
        std::set<std::string> names;
        for (const std::string& n : dir.Names())
            if (n.rfind("F", 0) == 0) names.insert(n);
        return names;
    }

    vorn_test::TempFolder dir;
    vorn_test::IndependentFolder before;
};

// Keeping S1, S3 and S7 renumbers them 1, 2 and 3. S1 stays where it is, so only S3 and S7 are
// moved, and four are dropped.
TEST_F(StoreCompact, KeptSecuritiesAreRenumberedInOrderWithTheirBars) {
    MsCompactResult result;
    {
        MsFolderPtr f = OpenFolder(dir.Path());
        ASSERT_TRUE(f);
        ASSERT_TRUE(ms_compact_folder(f.get(), Keep({"S1", "S3", "S7"}), &result).ok());
        EXPECT_EQ(f->entry_count, 3);
        EXPECT_EQ(f->highest_file_number, 3);
    }
    EXPECT_EQ(result.kept, 3);
    EXPECT_EQ(result.dropped, 4);
    EXPECT_EQ(result.moved, 2);
    EXPECT_TRUE(result.copy_failures.empty());

    EXPECT_EQ(DataFiles(), (std::set<std::string>{"F1.DAT", "F2.DAT", "F3.DAT"}));
    const auto after = vorn_test::ReadFolderIndependently(dir.Path());
    EXPECT_TRUE(after.faults.empty()) << after.faults.front();
    EXPECT_FALSE(after.shared);
    ASSERT_EQ(after.securities.size(), 3u);
    const std::pair<const char*, int> expected[] = {{"S1", 1}, {"S3", 2}, {"S7", 3}};
    const auto old_bars = BarsBySymbol(before);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after.securities[i].symbol, expected[i].first);
        EXPECT_EQ(after.securities[i].file_number, expected[i].second);
        EXPECT_TRUE(SameBars(after.securities[i].bars, old_bars.at(expected[i].first))) << expected[i].first;
    }
    EXPECT_EQ(ReadMaster(dir.Path()).records.size(), 3u);
    // Chart files follow the data files they belonged to: all of the dropped and moved ones go.
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(Exists(dir / ("MSSmart/c" + std::to_string(i) + ".mws")), i == 1) << i;
}

// With every security kept there are no gaps, so none is moved and every bar reads the same
// afterwards.
TEST_F(StoreCompact, KeepingEverythingMovesNothing) {
    MsCompactResult result;
    {
        MsFolderPtr f = OpenFolder(dir.Path());
        ASSERT_TRUE(f);
        ASSERT_TRUE(ms_compact_folder(f.get(), [](const MsSecurity&) { return true; }, &result).ok());
    }
    EXPECT_EQ(result.kept, 7);
    EXPECT_EQ(result.moved, 0);
    const auto after = vorn_test::ReadFolderIndependently(dir.Path());
    EXPECT_TRUE(after.faults.empty());
    EXPECT_EQ(BarsBySymbol(after).size(), 7u);
    for (const auto& [symbol, bars] : BarsBySymbol(before)) EXPECT_TRUE(SameBars(BarsBySymbol(after)[symbol], bars));
}

// A second open under another program name makes the folder shared, and compaction is then refused
// with kMsFolderInUse.
TEST_F(StoreCompact, RefusedWhileAnotherProgramHoldsTheFolder) {
    MsFolderPtr other = OpenFolder(dir.Path(), "other program", "o");
    ASSERT_TRUE(other);
    MsFolderPtr f = OpenFolder(dir.Path());
    ASSERT_TRUE(f);
    MsCompactResult result;
    const MsStatus status = ms_compact_folder(f.get(), Keep({"S1"}), &result);
    EXPECT_EQ(status.code(), MsCode::kRefused);
    EXPECT_STREQ(status.what(), kMsFolderInUse);
    // Both folders are closed before checking that all seven data files and entries are still
    // there.
    f.reset();
    other.reset();
    EXPECT_EQ(DataFiles().size(), 7u);
    EXPECT_EQ(vorn_test::ReadFolderIndependently(dir.Path()).securities.size(), 7u);
}

// Opening F5.DAT fails during compaction. The call still returns ok and reports 5 in
// `copy_failures`. S5 keeps file number 5, S6 is moved to 3, and S1 stays at 1, so only one
// security is moved.
TEST_F(StoreCompact, ACopyThatFailsKeepsTheSecurityUnderItsOldNumber) {
    FaultyFileSystem fs;
    MsCompactResult result;
    {
        MsFolderPtr f = OpenFolder(dir.Path(), "u", "o", &fs);
        ASSERT_TRUE(f);
        fs.failing_opens = {"F5.DAT"};
        ASSERT_TRUE(ms_compact_folder(f.get(), Keep({"S1", "S5", "S6"}), &result).ok());
        fs.failing_opens.clear();
    }
    EXPECT_EQ(result.copy_failures, std::vector<int>{5});
    EXPECT_EQ(result.moved, 1);
    const auto after = vorn_test::ReadFolderIndependently(dir.Path());
    EXPECT_TRUE(after.faults.empty());
    const auto old_bars = BarsBySymbol(before);
    std::map<std::string, int> numbers;
    for (const auto& s : after.securities) {
        numbers[s.symbol] = s.file_number;
        EXPECT_TRUE(SameBars(s.bars, old_bars.at(s.symbol))) << s.symbol;
    }
    EXPECT_EQ(numbers, (std::map<std::string, int>{{"S1", 1}, {"S5", 5}, {"S6", 3}}));
}

// The disk fills at the nth write of the shared table: while the dropped entries leave it,
// or while one of the moves is recorded. Whatever the table then says, another program
// finds the kept securities' bars there.
class StoreCompactDiskFull : public StoreCompact, public ::testing::WithParamInterface<int> {};

// The nth write to ~MSFL.SEC sets the write budget to 0, like a full disk. The status is ok only
// if fewer than n such writes took place, so the fault never struck.
TEST_P(StoreCompactDiskFull, EveryKeptBarStaysWhereTheTableSays) {
    FaultyFileSystem fs;
    int writes = 0;
    {
        MsFolderPtr f = OpenFolder(dir.Path(), "u", "o", &fs);
        ASSERT_TRUE(f);
        fs.before_write = [&](const std::string& name, int64_t, size_t) {
            if (name == "~MSFL.SEC" && ++writes == GetParam()) fs.write_budget = 0;
        };
        MsCompactResult result;
        const MsStatus status = ms_compact_folder(f.get(), Keep({"S2", "S4", "S7"}), &result);
        EXPECT_EQ(status.ok(), writes < GetParam()) << status.ToString();
        // The hook and budget are reset before the folder closes, so the closing writes are not
        // cut off.
        fs.before_write = nullptr;
        fs.write_budget = -1;
    }
    const auto after = vorn_test::ReadFolderIndependently(dir.Path());
    EXPECT_TRUE(after.faults.empty()) << after.faults.front();
    const auto old_bars = BarsBySymbol(before);
    for (const char* symbol : {"S2", "S4", "S7"}) {
        const auto* s = after.Find(symbol);
        ASSERT_NE(s, nullptr) << symbol;
        EXPECT_TRUE(SameBars(s->bars, old_bars.at(symbol))) << symbol;
    }
}

// Runs the disk-full test with n = 1 to 8; the upper bound 9 is excluded.
INSTANTIATE_TEST_SUITE_P(AtEachWrite, StoreCompactDiskFull, ::testing::Range(1, 9));

}  // namespace
