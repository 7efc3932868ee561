// The news store on a real news.dbf: compaction keeping exactly the recent items, two
// cursors seeing each other's writes, the filtered view, and a damaged file at opening.

#include <gtest/gtest.h>

#include <cmath>

#include "common/timetext.h"
#include "news/news_store.h"
#include "tests/support/dbfread.h"
#include "tests/support/temp_folder.h"

namespace {

using newsdbf::NewsRecord;

// A record with the given ID, date text and key; its title, "item <id>", lets the compaction test
// match each kept row to the body appended with it.
NewsRecord Item(int64_t id, const std::string& date, const std::string& key = "OIL") {
    NewsRecord r;
    r.id = id;
    r.date = date;
    r.mainkey = key;
    r.head = "item " + std::to_string(id);
    return r;
}

class NewsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Message boxes are collected instead of shown, and the handler that was in place before
        // is kept for TearDown to restore.
        previous_boxes_ = SetMessageBoxHandler([this](TMsgBoxKind, const std::string& text) { boxes_.push_back(text); });
        store_.WriteToLog = [this](const std::string& line) { log_.push_back(line); };
        // Returns options_ at each call, so the store sees any change a test makes to options_
        // before calling into it, as the compaction test does.
        store_.Options = [this] { return options_; };
    }
    void TearDown() override { SetMessageBoxHandler(previous_boxes_); }
    // The store's file under the folder passed to OpenStore, which is given that folder with a
    // trailing slash.
    std::string Path() const { return folder_ / "news.dbf"; }

    vorn_test::TempFolder folder_;
    TNewsStore store_;
    TNewsOptions options_{true, 0, 2, 16, false};
    std::vector<std::string> boxes_;
    std::vector<std::string> log_;
    TMessageBoxHandler previous_boxes_;
};

struct KeptCase {
    double news_days;
    std::vector<std::string> kept;
};

class CompactionTest : public NewsStoreTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(CompactionTest, KeepsExactlyTheItemsOfTheKeptDays) {
    options_.NewsDays = GetParam().news_days;
    store_.OpenStore(folder_.Path() + "/");
    // Midnight of today as a day number; the items sit at fixed offsets from it, so each falls on
    // a known day whatever the time of the run.
    const double today = std::floor(kiv::Now());
    const std::vector<NewsRecord> items = {
        Item(1, DateTimeText(today + 1.0 / 1440)),  // today 00:01
        Item(2, DateTimeText(today - 0.5)),         // yesterday noon
        Item(3, DateTimeText(today - 1.5)),         // the day before
        Item(4, DateTimeText(today - 2.5)),
        Item(5, ""),                                // read as 1 January 1970
        Item(6, "garbage"),                         // not a date: day 0
    };
    // Items go in through the edit cursor, each with a body, before the progress callbacks are
    // set, so only the compaction reports progress.
    for (const NewsRecord& item : items) ASSERT_TRUE(store_.TblNewsDbfEdit.Append(item, "body " + item.head).ok());
    std::vector<std::pair<std::string, int>> progress;
    store_.Progress = [&](const std::string& text, int percent) { progress.emplace_back(text, percent); };
    bool done = false;
    store_.ProgressDone = [&] { done = true; };

    // With NewsDays 2, items 1 (today) and 2 (yesterday noon) are kept and items 3 and 4 are
    // removed; the empty date and the unreadable one fall outside any window and go too.
    store_.CompactNews();

    // Only the unreadable date raises a box; the empty date is read without one.
    EXPECT_EQ(boxes_, std::vector<std::string>{"'garbage' is not valid date/time."});
    ASSERT_FALSE(progress.empty());
    // Compaction opens its progress at 0 percent with the compacting text, and ProgressDone is
    // called once it ends.
    EXPECT_EQ(progress.front(), std::make_pair(std::string(kNewsCompacting), 0));
    EXPECT_TRUE(done);
    // The file is read back apart from the store, so the test sees what is on disk.
    const auto rows = vorn_test::ReadWithDbfread(Path());
    ASSERT_TRUE(rows.has_value());
    std::vector<std::string> kept;
    for (const auto& row : *rows) {
        // Packing removes rows outright instead of marking them deleted.
        EXPECT_FALSE(row.deleted) << "packing leaves no deleted row";
        // row.id is text here, and each body is checked against the title of its own record, which
        // shows that bodies stay with their rows after packing.
        EXPECT_EQ(row.body, "body item " + row.id);
        kept.push_back(row.id);
    }
    EXPECT_EQ(kept, GetParam().kept);
}

// 0 days keeps nothing, not even today's item; 4 days keeps items 1 to 4, the oldest of them at
// today - 2.5.
INSTANTIATE_TEST_SUITE_P(Days, CompactionTest,
                         ::testing::Values(KeptCase{2, {"1", "2"}}, KeptCase{1, {"1"}}, KeptCase{0, {}},
                                           KeptCase{4, {"1", "2", "3", "4"}}));

TEST_F(NewsStoreTest, TwoCursorsSeeEachOthersWrites) {
    store_.OpenStore(folder_.Path() + "/");
    TNewsCursor& view = store_.TblNewsDbfView;
    TNewsCursor& edit = store_.TblNewsDbfEdit;
    ASSERT_TRUE(edit.Append(Item(1, "", "OIL"), "").ok());
    ASSERT_TRUE(edit.Append(Item(2, "", "SPORT"), "").ok());
    // The view sees rows appended through the edit cursor only after a Refresh.
    ASSERT_TRUE(view.Refresh().ok());
    ASSERT_EQ(view.RecordCount(), 2);
    // MoveTo(0) puts the view on item 1, and Locate(1) below puts the edit cursor on it by ID.
    ASSERT_TRUE(view.MoveTo(0));
    // A body the edit cursor writes shows through the view at once, and the other way.
    ASSERT_TRUE(edit.Locate(1));
    ASSERT_TRUE(edit.SetBody("from edit").ok());
    EXPECT_EQ(view.Body(), "from edit");
    ASSERT_TRUE(view.SetBody("from view").ok());
    EXPECT_EQ(edit.Body(), "from view");
    // The filtered view hides what the filter rejects and keeps its row.
    store_.SetNewsFilter("+*;-sport");
    view.SetFiltered(true);
    ASSERT_EQ(view.RecordCount(), 1);
    EXPECT_EQ(view.Current()->id, 1);
    // An item appended while the view is filtered shows after a Refresh, and the view's current
    // row does not move.
    ASSERT_TRUE(edit.Append(Item(3, "", "GAS"), "").ok());
    ASSERT_TRUE(view.Refresh().ok());
    EXPECT_EQ(view.RecordCount(), 2);
    EXPECT_EQ(view.Current()->id, 1);
    view.SetFiltered(false);
    EXPECT_EQ(view.RecordCount(), 3);
}

TEST_F(NewsStoreTest, ArrivalWithoutASessionTableChangesNothing) {
    store_.OpenStore(folder_.Path() + "/");
    // With no session table, the after-post hook and the item-details hook leave the file empty,
    // and the details hook returns true.
    store_.TblNewsAfterPost();
    EXPECT_TRUE(store_.SckBeforeItemDetails(nullptr, 1, "text"));
    ASSERT_TRUE(store_.TblNewsDbfEdit.Refresh().ok());
    EXPECT_EQ(store_.TblNewsDbfEdit.RecordCount(), 0);
}

TEST_F(NewsStoreTest, DamagedFileIsSetAsideWithOneLogLine) {
    // A file that is not a dBase table sits where news.dbf is expected.
    vorn_test::WriteFile(Path(), "this is no dBase table");
    store_.OpenStore(folder_.Path() + "/");
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find("is damaged"), std::string::npos) << log_[0];
    // The damaged bytes are kept unchanged under the suffix .damaged-1, and a new table takes the
    // file's place, so both cursors open and one append leaves exactly one row.
    EXPECT_EQ(vorn_test::ReadFile(Path() + ".damaged-1"), "this is no dBase table");
    EXPECT_TRUE(store_.TblNewsDbfEdit.Active());
    EXPECT_TRUE(store_.TblNewsDbfView.Active());
    ASSERT_TRUE(store_.TblNewsDbfEdit.Append(Item(1, ""), "ok").ok());
    const auto rows = vorn_test::ReadWithDbfread(Path());
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 1u);
}

}  // namespace
