// Cursor movement and editing: Bof/Eof and RecNo, where new records land, edit
// buffer, deleting, record identifiers and auto-increment values.
#include <gtest/gtest.h>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using T = TFieldType;
using KivmemCursor = KivTest;

TEST_F(KivmemCursor, EmptyTableIsAtBothEnds) {
    TKivMemoryData table;
    OpenNumbers(table, {});
    EXPECT_TRUE(table.Bof());
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.RecNo(), 0);
    // These moves on an empty table change nothing. There is no record position (-1), fields read
    // null, and there is no bookmark.
    table.First();
    table.Next();
    table.Last();
    EXPECT_TRUE(table.Bof() && table.Eof());
    EXPECT_EQ(table.RecordPos(), -1);
    EXPECT_TRUE(table.FieldByName("N").IsNull());
    EXPECT_FALSE(table.GetBookmark().has_value());
}

TEST_F(KivmemCursor, WalksForwardAndBackward) {
    TKivMemoryData table;
    OpenNumbers(table, {10, 20, 30});
    EXPECT_EQ(Walk(table), (std::vector<int>{10, 20, 30}));
    table.First();
    EXPECT_TRUE(table.Bof());
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(table.RecNo(), 1);
    table.Next();
    EXPECT_FALSE(table.Bof());
    EXPECT_EQ(table.RecNo(), 2);
    table.Last();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 30);
    table.Next();  // already at the end: stays
    EXPECT_EQ(table.RecNo(), 3);

    std::vector<int> back;
    // Prior from the first record sets Bof, which ends the loop with RecNo still 1.
    for (table.Last(); !table.Bof(); table.Prior()) back.push_back(table.FieldByName("N").AsInteger());
    EXPECT_EQ(back, (std::vector<int>{30, 20, 10}));
    EXPECT_EQ(table.RecNo(), 1);

    table.First();
    // MoveBy returns the steps it actually took: from record 1 of 3, asking for 5 moves 2 and sets
    // Eof.
    EXPECT_EQ(table.MoveBy(5), 2);
    EXPECT_TRUE(table.Eof());
    // One step back from the last record returns -1 and lands on 20.
    EXPECT_EQ(table.MoveBy(-1), -1);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 20);
}

TEST_F(KivmemCursor, RecNoIsOneBeforeTheFirstRecordOfANonEmptyTable) {
    TKivMemoryData table;
    OpenNumbers(table, {});
    // AddRecord adds records without moving the cursor. RecordPos stays -1, before the first
    // record, while RecNo reports 1.
    table.AddRecord();
    table.AddRecord();
    EXPECT_EQ(table.RecordPos(), -1);
    EXPECT_EQ(table.RecNo(), 1);
    table.SetRecNo(2);
    EXPECT_EQ(table.RecordPos(), 1);
    EXPECT_EQ(table.RecNo(), 2);
    table.SetRecNo(0);  // outside 1 … count: nothing
    // With only two records, 3 is also outside the range, so RecNo stays 2.
    table.SetRecNo(3);
    EXPECT_EQ(table.RecNo(), 2);
    // Records made this way start null and keep the cursor on its record.
    table.InsertRecord(0);
    // The new record takes index 0 and pushes the current record down. The cursor stays with that
    // record, so RecNo becomes 3.
    EXPECT_EQ(table.RecNo(), 3);
    EXPECT_TRUE(table.FieldByName("N").IsNull());
    // Index 5 is past the three records and throws.
    EXPECT_THROW(table.InsertRecord(5), EDatabaseError);
}

// Selects whether the case starts its new record with Append or with Insert.
enum class Op { Append, Insert };

struct LandingCase {
    const char* name;
    int rec_no;  // cursor before the new record; 0 = before the first record
    Op op;
    std::vector<int> order;
    int position;  // cursor after posting
};

class KivmemLanding : public KivTest, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(KivmemLanding, NewRecordGoesWhereTheCursorWas) {
    const LandingCase c = GetParam();
    TKivMemoryData table;
    OpenNumbers(table, {});
    // Three records made without moving the cursor, which stays before the first.
    for (int n : {1, 2, 3}) {
        table.AddRecord();
        // RecordCount() - 1 is the index of the record just added.
        table.AbsoluteSetFieldValue(table.RecordCount() - 1, table.FieldByName("S"), Numbered("r", n));
    }
    for (int i = 0; i < 3; ++i) {
        const int32_t n = i + 1;
        // N gets 1, 2 and 3 as the raw four bytes of each integer.
        table.AbsoluteSetFieldValue(i, table.FieldByName("N"),
                                    std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
    }
    if (c.rec_no > 0) table.SetRecNo(c.rec_no);
    // A rec_no of 0 leaves the cursor before the first record, so RecordPos equals rec_no - 1 in
    // every case.
    ASSERT_EQ(table.RecordPos(), c.rec_no - 1);
    c.op == Op::Append ? table.Append() : table.Insert();
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    table.FieldByName("N").SetAsInteger(9);
    table.Post();
    // Insert places the new record at the cursor's index, or at 0 from before the first record.
    // Append always adds at the end. After posting, the cursor is on the new record's index.
    EXPECT_EQ(Column(table), c.order) << c.name;
    EXPECT_EQ(table.RecordPos(), c.position) << c.name;
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KivmemLanding,
    ::testing::Values(LandingCase{"insert before first", 0, Op::Insert, {9, 1, 2, 3}, 0},
                      LandingCase{"insert at first", 1, Op::Insert, {9, 1, 2, 3}, 0},
                      LandingCase{"insert in the middle", 2, Op::Insert, {1, 9, 2, 3}, 1},
                      LandingCase{"insert at last", 3, Op::Insert, {1, 2, 9, 3}, 2},
                      LandingCase{"append from the middle", 2, Op::Append, {1, 2, 3, 9}, 3},
                      LandingCase{"append before first", 0, Op::Append, {1, 2, 3, 9}, 3}));

TEST_F(KivmemCursor, InsertIntoAnEmptyTableLandsAtZero) {
    TKivMemoryData table;
    OpenNumbers(table, {});
    // On an empty table, Insert puts the record at index 0, so RecNo is 1.
    table.Insert();
    table.FieldByName("N").SetAsInteger(4);
    table.Post();
    EXPECT_EQ(Column(table), (std::vector<int>{4}));
    EXPECT_EQ(table.RecNo(), 1);
}

TEST_F(KivmemCursor, CancelDropsTheNewRecordAndReturnsTheCursor) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2, 3});
    table.SetRecNo(2);
    table.Append();
    table.FieldByName("N").SetAsInteger(9);
    // Cancel discards the appended record and returns the cursor to record 2, the one it was on
    // before.
    table.Cancel();
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 2);
    // Delete while inserting is a cancel.
    table.Insert();
    table.Delete();
    // The record count is unchanged, so the deleted insert left nothing behind.
    EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(KivmemCursor, EditWorksOnABufferUntilPost) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2});
    table.SetRecNo(2);
    table.Edit();
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    table.FieldByName("N").SetAsInteger(20);
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 20);  // the buffer
    EXPECT_EQ(table.RecordFieldAsString(1, table.FieldByName("N")), "2");  // the stored record
    // Changing a field in the buffer marks the record as modified.
    EXPECT_TRUE(table.Modified());
    table.Cancel();
    // Cancel throws the buffer away, so the stored 2 shows again.
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 2);
    table.Edit();
    table.FieldByName("N").SetAsInteger(21);
    table.Post();
    EXPECT_EQ(Column(table), (std::vector<int>{1, 21}));
    EXPECT_EQ(table.RecordCount(), 2);

    // Moving on posts a changed record and drops an unchanged edit.
    table.Edit();
    table.FieldByName("N").SetAsInteger(22);
    // First posts the pending 22 before moving.
    table.First();
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Column(table), (std::vector<int>{1, 22}));
    table.Edit();
    // An edit with no change is dropped on Next, and no record is added.
    table.Next();
    EXPECT_EQ(table.RecordCount(), 2);
    // Edit on an empty table starts an insert.
    TKivMemoryData empty;
    OpenNumbers(empty, {});
    empty.Edit();
    EXPECT_EQ(empty.State(), TDataSetState::dsInsert);
}

TEST_F(KivmemCursor, DeleteKeepsThePositionOrStepsBackFromTheEnd) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2, 3, 4});
    table.SetRecNo(2);
    // Deleting record 2 of 4 brings the following record, 3, to the same RecNo.
    table.Delete();
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
    EXPECT_EQ(table.RecNo(), 2);
    table.Last();
    // Deleting the last record steps back to the one before it.
    table.Delete();
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
    EXPECT_EQ(Column(table), (std::vector<int>{1, 3}));
    // Deleting in edit mode drops the edit.
    table.Edit();
    table.FieldByName("N").SetAsInteger(99);
    // The record being edited is deleted and the 99 is never posted.
    table.Delete();
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Column(table), (std::vector<int>{1}));
    table.Delete();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_TRUE(table.Eof() && table.Bof());
    // Deleting from an empty table throws with this exact message.
    try {
        table.Delete();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation on an empty dataset");
    }
}

TEST_F(KivmemCursor, IdentifiersStartOverWhenTheTableEmpties) {
    TKivMemoryData table;
    OpenNumbers(table, {});
    // LastID starts at INT32_MIN, and each new record takes the next value, so the first is
    // INT32_MIN + 1.
    EXPECT_EQ(table.LastID(), INT32_MIN);
    FillNumbers(table, {1, 2, 3});
    EXPECT_EQ(table.LastID(), INT32_MIN + 3);
    EXPECT_EQ(table.Records(0).ID(), INT32_MIN + 1);
    EXPECT_EQ(table.Records(2).ID(), INT32_MIN + 3);
    table.First();
    table.Delete();
    EXPECT_EQ(table.LastID(), INT32_MIN + 3);  // grows while records remain
    table.Delete();
    table.Delete();
    // Once the last record is gone, the identifier counter starts over.
    EXPECT_EQ(table.LastID(), INT32_MIN);
    FillNumbers(table, {7});
    // The bookmark is the record's identifier, so the new record's bookmark is INT32_MIN + 1.
    EXPECT_EQ(*table.GetBookmark(), INT32_MIN + 1);

    FillNumbers(table, {8});
    // EmptyTable resets the identifiers in the same way.
    table.EmptyTable();
    EXPECT_EQ(table.LastID(), INT32_MIN);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.RecordPos(), -1);
    FillNumbers(table, {9});
    EXPECT_EQ(table.Records(0).ID(), INT32_MIN + 1);
}

TEST_F(KivmemCursor, EmptyTableLeavesAnEditFirst) {
    TKivMemoryData table;
    OpenNumbers(table, {1});
    table.Append();
    table.FieldByName("N").SetAsInteger(5);
    // EmptyTable leaves the pending append without posting it, so the 5 is lost.
    table.EmptyTable();
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_TRUE(table.Bof() && table.Eof());
}

TEST_F(KivmemCursor, AutoIncrementFieldsNumberNewRecords) {
    TKivMemoryData table;
    table.AddFieldDef("Id", T::ftAutoInc);
    table.AddFieldDef("N", T::ftInteger);
    table.AddFieldDef("S", T::ftString, 10);
    table.Open();
    // AutoInc is the next number to hand out, and it starts at 1.
    EXPECT_EQ(table.AutoInc(), 1);
    FillNumbers(table, {5, 6});
    table.First();
    table.Insert();
    table.FieldByName("Id").SetAsInteger(100);  // replaced on posting
    table.Post();
    // The record inserted at the front gets 3 after the appended 1 and 2; the 100 it was given is
    // replaced.
    EXPECT_EQ(Column(table, "Id"), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(table.AutoInc(), 4);
    table.Edit();
    table.FieldByName("N").SetAsInteger(0);
    table.Post();
    EXPECT_EQ(table.FieldByName("Id").AsInteger(), 3);  // editing keeps the number
    table.EmptyTable();
    // Unlike LastID, AutoInc survives EmptyTable. Only Close and Open bring it back to 1.
    EXPECT_EQ(table.AutoInc(), 4);
    table.Close();
    table.Open();
    EXPECT_EQ(table.AutoInc(), 1);

    TKivMemoryData plain;
    OpenNumbers(plain, {1, 2});
    // A table without an auto-increment field still reports 1.
    EXPECT_EQ(plain.AutoInc(), 1);
}

TEST_F(KivmemCursor, AppendRecordSetsFieldsInOrder) {
    TKivMemoryData table;
    OpenNumbers(table, {});
    // Values go to the fields in order, and std::monostate leaves N null.
    table.AppendRecord({int64_t{4}, std::string("four")});
    table.AppendRecord({std::monostate{}, std::string("no number")});
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_TRUE(table.FieldByName("N").IsNull());
    EXPECT_EQ(table.FieldByName("S").AsString(), "no number");
    // A string for the integer N fails with an exception. No record is added, and the table is
    // back in browse.
    EXPECT_THROW(table.AppendRecord({std::string("x")}), EDatabaseError);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
}

TEST_F(KivmemCursor, CapacityReservesTheRecordList) {
    TKivMemoryData table;
    // A capacity set before Open is kept through Open. It can shrink to the record count, 3, but
    // not below it, so 2 throws.
    EXPECT_EQ(table.Capacity(), 0);
    table.SetCapacity(10000);
    EXPECT_EQ(table.Capacity(), 10000);
    OpenNumbers(table, {1, 2, 3});
    EXPECT_EQ(table.Capacity(), 10000);
    table.SetCapacity(3);
    EXPECT_EQ(table.Capacity(), 3);
    EXPECT_EQ(Column(table), (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(table.SetCapacity(2), EDatabaseError);
}

}  // namespace
}  // namespace kiv::test
