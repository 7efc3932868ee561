// Filtering through the callback: what the callback sees, its exceptions, and how the
// cursor, deleting and bookmarks treat hidden records.
#include <gtest/gtest.h>

#include <set>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using KivmemFilter = KivTest;

// Hides the records whose N is in the set.
void Hide(TKivMemoryData& table, std::set<int> hidden) {
    // The set is captured by value, so later changes to the caller's set have no effect on this
    // filter.
    table.OnFilterRecord = [hidden](TKivMemoryData& dataset, bool& accept) {
        accept = !hidden.count(dataset.FieldByName("N").AsInteger());
    };
    table.SetFiltered(true);
}

TEST_F(KivmemFilter, TheCallbackReadsACopyOfEachRecord) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2, 3, 4});
    std::vector<int32_t> seen_ids;
    table.OnFilterRecord = [&](TKivMemoryData& dataset, bool& accept) {
        // The callback sees the dataset positioned on a copy of each record, and the bookmark it
        // reads is that record's identifier.
        seen_ids.push_back(*dataset.GetBookmark());
        TField& n = dataset.FieldByName("N");
        accept = n.AsInteger() % 2 == 0;
        n.SetAsInteger(100);  // lands in the copy only
    };
    table.SetFiltered(true);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 2);  // switching on goes to the first visible
    EXPECT_EQ(Walk(table), (std::vector<int>{2, 4}));
    // RecordCount counts hidden records too.
    EXPECT_EQ(table.RecordCount(), 4);
    // Column reads the stored records, and none of the 100s written by the callback reached them.
    EXPECT_EQ(Column(table), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(table.Modified());
    // The first call is for record 0.
    EXPECT_EQ(seen_ids.front(), table.Records(0).ID());

    table.SetFiltered(false);
    EXPECT_EQ(Walk(table), (std::vector<int>{1, 2, 3, 4}));
    // Filtering without a callback shows everything.
    table.OnFilterRecord = nullptr;
    table.SetFiltered(true);
    EXPECT_EQ(Walk(table), (std::vector<int>{1, 2, 3, 4}));
}

struct ThrowCase {
    const char* name;
    // clear_first sets accept to false before the throw. visible is whether record 2 should still
    // show.
    bool clear_first;
    bool visible;
};

class KivmemFilterThrow : public KivTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(KivmemFilterThrow, VerdictIsTheAcceptFlagAtTheThrow) {
    const ThrowCase c = GetParam();
    std::vector<std::string> reported;
    // Exceptions from the callback go to this handler instead of escaping Walk.
    SetApplicationExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
    TKivMemoryData table;
    OpenNumbers(table, {1, 2, 3});
    table.OnFilterRecord = [&](TKivMemoryData& dataset, bool& accept) {
        // For every record but 2, the callback returns without touching accept; 1 and 3 show, so
        // accept must arrive set to true.
        if (dataset.FieldByName("N").AsInteger() != 2) return;
        if (c.clear_first) accept = false;
        throw std::runtime_error("filter broke");
    };
    table.SetFiltered(true);
    // At the throw, the value accept holds decides: still true keeps 2 visible, set to false hides
    // it.
    const std::vector<int> expected = c.visible ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 3};
    EXPECT_EQ(Walk(table), expected) << c.name;
    // The handler is cleared before the table is used again.
    SetApplicationExceptionHandler(nullptr);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0], "filter broke");
    // The table is still usable: fields read the current record again.
    table.First();
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, KivmemFilterThrow,
                         ::testing::Values(ThrowCase{"throws before deciding", false, true},
                                           ThrowCase{"throws after refusing", true, false}));

struct DeleteCase {
    const char* name;
    std::vector<int> rows;
    std::set<int> hidden;
    int delete_n;
    int current_after;  // -1: no current record
};

class KivmemFilterDelete : public KivTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(KivmemFilterDelete, CursorStepsBackOverHiddenRecords) {
    const DeleteCase c = GetParam();
    TKivMemoryData table;
    OpenNumbers(table, c.rows);
    Hide(table, c.hidden);
    // In every case the record to delete is visible, so Locate finds it.
    ASSERT_TRUE(table.Locate("N", {int64_t{c.delete_n}}));
    table.Delete();
    // A current_after of -1 means no visible record remains after the delete.
    if (c.current_after < 0) {
        EXPECT_TRUE(table.Eof() && table.Bof()) << c.name;
        EXPECT_TRUE(table.FieldByName("N").IsNull()) << c.name;
    } else {
        EXPECT_EQ(table.FieldByName("N").AsInteger(), c.current_after) << c.name;
    }
    EXPECT_EQ(table.RecordCount(), static_cast<int>(c.rows.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KivmemFilterDelete,
    ::testing::Values(DeleteCase{"next is visible", {1, 2, 3}, {}, 2, 3},
                      DeleteCase{"next is hidden: back", {1, 2, 3, 4}, {3}, 2, 1},
                      DeleteCase{"last, previous hidden", {1, 2, 3, 4, 5}, {4}, 5, 3},
                      DeleteCase{"nothing visible before: first visible after", {1, 2, 3, 4}, {1, 3}, 2, 4},
                      DeleteCase{"nothing visible at all", {1, 2, 3}, {1, 3}, 2, -1}));

TEST_F(KivmemFilter, BookmarkOfAHiddenRecordLeavesTheCursor) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2, 3});
    table.SetRecNo(2);
    const TBookmark two = table.GetBookmark();
    table.First();
    Hide(table, {2});
    table.Last();
    // A bookmark to the hidden 2 leaves the cursor on 3, where Last put it, and the bookmark still
    // counts as valid.
    table.GotoBookmark(two);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
    EXPECT_TRUE(table.BookmarkValid(two));
    table.SetFiltered(false);
    // With the filter off, the same bookmark reaches 2.
    table.GotoBookmark(two);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 2);
    // A bookmark of a deleted record, or none, leaves the cursor too.
    table.Delete();
    EXPECT_FALSE(table.BookmarkValid(two));
    table.First();
    table.GotoBookmark(two);
    table.GotoBookmark(std::nullopt);
    // Neither the dead bookmark nor a missing one moves the cursor off 1.
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 1);
}

TEST_F(KivmemFilter, CountAndPositionIgnoreTheFilter) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2, 3, 4});
    Hide(table, {1, 2});
    EXPECT_EQ(table.RecordCount(), 4);
    // Switching the filter on moved the cursor to the first visible record, 3. RecNo counts over
    // all records, hidden ones included.
    EXPECT_EQ(table.RecNo(), 3);
    // RecordVisible takes a zero-based index, and index 4, past the end, is false.
    EXPECT_FALSE(table.RecordVisible(0));
    EXPECT_TRUE(table.RecordVisible(3));
    EXPECT_FALSE(table.RecordVisible(4));
    // RecNo onto a hidden record moves on to the next visible one.
    table.SetRecNo(1);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
    // Prior from the first visible record sets Bof and stays on 3.
    table.Prior();
    EXPECT_TRUE(table.Bof());
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
}

TEST_F(KivmemFilter, RefreshFindsAVisibleRecordAfterTheFilterChanged) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2, 3});
    // The filter starts by hiding nothing, then its callback is swapped for one that reads the
    // local set by reference.
    Hide(table, {});
    table.SetRecNo(2);
    std::set<int> hidden = {2};
    table.OnFilterRecord = [&](TKivMemoryData& dataset, bool& accept) {
        accept = !hidden.count(dataset.FieldByName("N").AsInteger());
    };
    // Refresh applies the filter again. The current record, 2, is now hidden, so the cursor moves
    // to the next visible one, 3.
    table.Refresh();
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
    hidden = {1, 2, 3};
    // With every record hidden, the table is at both Bof and Eof.
    table.Refresh();
    EXPECT_TRUE(table.Eof() && table.Bof());
}

TEST_F(KivmemFilter, TheCopyCarriesBlobsToo) {
    TKivMemoryData table;
    table.AddFieldDef("N", TFieldType::ftInteger);
    table.AddFieldDef("Notes", TFieldType::ftMemo);
    table.Open();
    table.AppendRecord({int64_t{1}, std::string("keep me")});
    table.AppendRecord({int64_t{2}, std::string("drop me")});
    table.OnFilterRecord = [](TKivMemoryData& dataset, bool& accept) {
        // The callback decides by the memo and then writes to it; the stored memo keeps its text.
        accept = dataset.FieldByName("Notes").AsString().rfind("keep", 0) == 0;
        dataset.FieldByName("Notes").SetAsString("changed");
    };
    table.SetFiltered(true);
    EXPECT_EQ(Walk(table), (std::vector<int>{1}));
    EXPECT_EQ(table.FieldByName("Notes").AsString(), "keep me");
}

TEST_F(KivmemFilter, APostedRecordTheFilterHidesGivesWayToAVisibleOne) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2, 3});
    // The filter hides any record with N = 5.
    Hide(table, {5});
    table.SetRecNo(2);
    table.Insert();
    table.FieldByName("N").SetAsInteger(5);
    table.Post();
    // The posted record is stored at index 1 but hidden, so the cursor moves on to 2.
    EXPECT_EQ(Column(table), (std::vector<int>{1, 5, 2, 3}));
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 2);
    table.Edit();
    table.FieldByName("N").SetAsInteger(5);
    table.Post();
    // Editing 2 into a 5 hides it in turn, and the cursor moves on to 3.
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
}

}  // namespace
}  // namespace kiv::test
