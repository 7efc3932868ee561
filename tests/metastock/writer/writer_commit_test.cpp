// Answers past a data file's cap: they wait for the commit, which rewrites the file once
// and leaves what one append per answer would have left; when they cannot be stored then,
// the item's LoadDate goes back so that nothing is skipped.
#include <gtest/gtest.h>

#include "writer_fixture.h"

namespace writer_test {
namespace {

class WriterCommit : public WriterTest {
protected:
    void SetUp() override {
        WriterTest::SetUp();
        WriteCatalogue({{"ABCD", 300, true, "ABCD_M5", At(1970, 1, 1), "M5"}});
        fs.clock_ms = 1000;  // no commit from the clock unless a test moves it
        SelectItem("ABCD_M5");
        ASSERT_EQ(writer->PrepareItem(1), 1) << ::testing::PrintToString(log);
        fs.before_remove_or_rename = [this](const std::string& path) { rewrites += path.ends_with("F1.DAT.new"); };
    }
    int rewrites = 0;  // the data file replaced whole
};

TEST_F(WriterCommit, AnswersPastTheCapRewriteTheDataFileOncePerCommit) {
    constexpr int kAnswers = 150;
    constexpr int kBlock = 512;
    const TDateTime start = At(2020, 1, 1);
    const auto end_of_bar = [&](int index) { return Stamp(start + (index + 1) * 300.0 / 86400); };
    std::vector<std::string> dropped_lines;
    int held = 0;
    for (int answer = 0; answer < kAnswers; ++answer) {
        Fill(bars, FiveMinuteRows(start + answer * kBlock * 300.0 / 86400, std::vector<std::string>(kBlock, "1.5")));
        ASSERT_EQ(writer->WriteBars(bars, "", 0), 1) << ::testing::PrintToString(log);
        const int block[] = {kBlock};
        const int after = metastock::ms_bars_after_appends(held, block);
        if (held + kBlock > after)
            dropped_lines.push_back("Dropped the " + std::to_string(held + kBlock - after) +
                                    " oldest bars of ABCD_M5: a MetaStock data file holds at most 61440 bars.");
        held = after;
    }
    // Every answer says what the cap drops, as its own append would have.
    std::vector<std::string> logged_drops;
    for (const std::string& line : log)
        if (line.starts_with("Dropped the "))
            logged_drops.push_back(line);
    EXPECT_EQ(logged_drops, dropped_lines);
    EXPECT_EQ(rewrites, 0);
    EXPECT_EQ(Stamp(ItemLoadDate()), end_of_bar(kAnswers * kBlock - 1));

    ASSERT_TRUE(writer->Commit());
    EXPECT_EQ(rewrites, 1);
    const std::vector<std::string> times = StoredTimes("ABCD_M5");
    ASSERT_EQ(static_cast<int>(times.size()), held);
    EXPECT_EQ(times.front(), end_of_bar(kAnswers * kBlock - held));
    EXPECT_EQ(times.back(), end_of_bar(kAnswers * kBlock - 1));
    EXPECT_EQ(Stamp(SavedLoadDate("ABCD_M5")), times.back());
}

TEST_F(WriterCommit, BarsThatCannotBeStoredAtTheCommitTakeLoadDateBack) {
    ASSERT_NO_FATAL_FAILURE(StoreDirectly("ABCD_M5", 61400));
    const TDateTime before = ItemLoadDate();
    Fill(bars, FiveMinuteRows(At(2024, 3, 15, 10, 0), std::vector<std::string>(100, "1.5")));
    ASSERT_EQ(writer->WriteBars(bars, "", 0), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(Stamp(ItemLoadDate()), "2024-03-15 18:20");
    log.clear();
    saves = 0;

    fs.failing_opens = {"F1.DAT"};
    EXPECT_FALSE(writer->Commit());
    EXPECT_EQ(log, std::vector<std::string>{"Can't write bars of ABCD_M5: Error opening data file"});
    EXPECT_EQ(ItemLoadDate(), before);
    EXPECT_EQ(rows.FieldByName("LoadDate").AsDateTime(), before);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(SavedLoadDate("ABCD_M5"), before);
    fs.failing_opens.clear();
    EXPECT_EQ(Stored("ABCD_M5").size(), 61400u);
    EXPECT_EQ(rewrites, 0);
}

}  // namespace
}  // namespace writer_test
