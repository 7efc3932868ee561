// Copying records between tables: LoadFromDataSet in both modes, SaveToDataSet.
#include <gtest/gtest.h>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using T = TFieldType;
using KivmemCopy = KivTest;

// Source rows: N = 1 … count, S = "r<N>", a memo and a date.
void OpenSource(TKivMemoryData& source, int count) {
    // Each record n gets N = n, S and Notes built from n, and a date on day n of February 2024.
    // count must therefore stay within the days of that month.
    source.AddFieldDef("N", T::ftInteger);
    source.AddFieldDef("S", T::ftString, 10);
    source.AddFieldDef("Notes", T::ftMemo);
    source.AddFieldDef("When", T::ftDate);
    source.Open();
    for (int n = 1; n <= count; ++n) {
        source.Append();
        source.FieldByName("N").SetAsInteger(n);
        source.FieldByName("S").SetAsString(Numbered("r", n));
        source.FieldByName("Notes").SetAsString(Numbered("note ", n));
        source.FieldByName("When").SetAsDateTime(EncodeDate(2024, 2, n));
        source.Post();
    }
}

TEST_F(KivmemCopy, CopyModeTakesTheStructureAndSwitchesTheFilterOff) {
    TKivMemoryData source;
    OpenSource(source, 4);
    // The cursor is put on record 3 so the test can check afterwards that copying leaves it there.
    source.SetRecNo(3);
    TKivMemoryData dest;
    // The destination starts with a structure of its own, one record, and a filter that hides
    // everything.
    dest.AddFieldDef("Other", T::ftFloat);
    dest.Open();
    dest.AppendRecord({1.5});
    dest.OnFilterRecord = [](TKivMemoryData&, bool& accept) { accept = false; };
    dest.SetFiltered(true);

    // Copy mode replaces the destination's fields and records with the source's, turns its filter
    // off, and returns the 4 records copied.
    EXPECT_EQ(dest.LoadFromDataSet(source, 0, TLoadMode::lmCopy), 4);
    EXPECT_FALSE(dest.Filtered());
    EXPECT_EQ(dest.FindField("Other"), nullptr);
    ASSERT_EQ(dest.FieldCount(), 4);
    EXPECT_EQ(Column(dest), (std::vector<int>{1, 2, 3, 4}));
    // After the copy the cursor is on the first record.
    EXPECT_EQ(dest.RecNo(), 1);
    dest.Last();
    EXPECT_EQ(dest.FieldByName("Notes").AsString(), "note 4");
    EXPECT_EQ(dest.FieldByName("When").AsDateTime(), EncodeDate(2024, 2, 4));
    EXPECT_EQ(dest.Records(0).ID(), INT32_MIN + 1);  // a fresh table
    // The source's cursor is left where it was.
    EXPECT_EQ(source.RecNo(), 3);
}

TEST_F(KivmemCopy, CountLimitsTheCopyAndStartsAtTheFirstRecord) {
    TKivMemoryData source;
    OpenSource(source, 5);
    source.Last();
    const struct {
        int count;
        int copied;
    } cases[] = {{2, 2}, {0, 5}, {-1, 5}, {9, 5}};
    for (const auto& c : cases) {
        TKivMemoryData dest;
        EXPECT_EQ(dest.LoadFromDataSet(source, c.count, TLoadMode::lmCopy), c.copied) << c.count;
        EXPECT_EQ(dest.RecordCount(), c.copied);
        EXPECT_EQ(Column(dest).front(), 1);
    }
}

TEST_F(KivmemCopy, AppendModeMatchesFieldsByNameAndConverts) {
    TKivMemoryData source;
    OpenSource(source, 3);
    // The source filter hides the record with N = 2.
    source.OnFilterRecord = [](TKivMemoryData& ds, bool& accept) { accept = ds.FieldByName("N").AsInteger() != 2; };
    source.SetFiltered(true);

    TKivMemoryData dest;
    dest.AddFieldDef("s", T::ftString, 1);   // narrower, other case
    dest.AddFieldDef("N", T::ftString, 5);   // number into text
    dest.AddFieldDef("When", T::ftDateTime); // date into date-time
    dest.AddFieldDef("Extra", T::ftInteger); // not in the source
    dest.Open();
    // The destination's existing record, with s = "k" and N = "0", must survive the append.
    dest.AppendRecord({std::string("k"), std::string("0")});
    EXPECT_EQ(dest.LoadFromDataSet(source, 0, TLoadMode::lmAppend), 2);  // hidden records stay behind
    ASSERT_EQ(dest.RecordCount(), 3);
    EXPECT_EQ(dest.RecordFieldAsString(0, dest.FieldByName("s")), "k");
    // "r1" is cut to the one character that s can hold.
    EXPECT_EQ(dest.RecordFieldAsString(1, dest.FieldByName("s")), "r");
    // The integer 3 is converted to the text "3".
    EXPECT_EQ(dest.RecordFieldAsString(2, dest.FieldByName("N")), "3");
    // The date is stored in the date-time field as the same double that EncodeDate gives.
    EXPECT_EQ(std::get<double>(dest.RecordFieldValue(1, dest.FieldByName("When"))), EncodeDate(2024, 2, 1));
    // Extra has no source field of the same name, so it stays null.
    EXPECT_TRUE(dest.RecordFieldIsNull(2, dest.FieldByName("Extra")));
}

TEST_F(KivmemCopy, AFailedConversionStopsWithoutAHalfRecord) {
    TKivMemoryData source;
    source.AddFieldDef("N", T::ftString, 5);
    source.Open();
    source.AppendRecord({std::string("1")});
    // The second record's text cannot become an integer.
    source.AppendRecord({std::string("two")});
    TKivMemoryData dest;
    dest.AddFieldDef("N", T::ftInteger);
    dest.Open();
    EXPECT_THROW(dest.LoadFromDataSet(source, 0, TLoadMode::lmAppend), EDatabaseError);
    // Only the first record was added; the failing one left no partial record behind. The
    // destination is back in browse, and both tables have their controls enabled again.
    EXPECT_EQ(dest.RecordCount(), 1);
    EXPECT_EQ(dest.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(dest.ControlsDisabled());
    EXPECT_FALSE(source.ControlsDisabled());
}

TEST_F(KivmemCopy, ClosedSourceIsOpenedAndClosedAgain) {
    TKivMemoryData source;
    source.AddFieldDef("N", T::ftInteger);
    TKivMemoryData dest;
    // The closed source is opened for the copy and closed afterwards. The destination is opened
    // with the source's structure and holds zero records.
    EXPECT_EQ(dest.LoadFromDataSet(source, 0, TLoadMode::lmCopy), 0);
    EXPECT_FALSE(source.Active());
    EXPECT_TRUE(dest.Active());
    EXPECT_NE(dest.FindField("N"), nullptr);
    // A table loading from itself copies nothing and returns 0.
    EXPECT_EQ(dest.LoadFromDataSet(dest, 0, TLoadMode::lmCopy), 0);
}

TEST_F(KivmemCopy, SaveToDataSetAppendsToTheOther) {
    TKivMemoryData source;
    OpenSource(source, 3);
    source.SetRecNo(2);
    TKivMemoryData dest;
    dest.AddFieldDef("N", T::ftInteger);
    dest.AddFieldDef("Notes", T::ftMemo);
    EXPECT_EQ(source.SaveToDataSet(dest, 2), 2);  // opens the closed destination
    // Only N and Notes are matched, and a count of 2 copies the first two records.
    EXPECT_EQ(Column(dest), (std::vector<int>{1, 2}));
    // A count of 0 copies all 3 records, which are appended after the two already there.
    EXPECT_EQ(source.SaveToDataSet(dest, 0), 3);
    EXPECT_EQ(Column(dest), (std::vector<int>{1, 2, 1, 2, 3}));
    EXPECT_EQ(dest.RecordFieldAsString(4, dest.FieldByName("Notes")), "note 3");
    EXPECT_EQ(source.RecNo(), 2);
    // Saving a table into itself copies nothing.
    EXPECT_EQ(source.SaveToDataSet(source, 0), 0);
}

}  // namespace
}  // namespace kiv::test
