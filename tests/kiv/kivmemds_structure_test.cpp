// Structure of the in-memory table: room per field kind, layout, field lookup, fields
// across closing and opening, persistent fields.
#include <gtest/gtest.h>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using T = TFieldType;
using KivmemStructure = KivTest;

struct SizeCase {
    T type;
    int size;
    int room;  // bytes after the flag byte
};

class StorageSize : public KivTest, public ::testing::WithParamInterface<SizeCase> {};

// A field whose kind has room costs one flag byte plus its room; a kind with room 0 adds nothing.
// Example: ftString 20 takes 1 + 21, plus 1 + 4 for After, which gives 27.
TEST_P(StorageSize, MatchesTheKindsTable) {
    const SizeCase c = GetParam();
    EXPECT_EQ(FieldStorageSize(c.type, c.size), c.room) << FieldTypeName(c.type);
    // A table of just that field plus an integer after it: flag + room, then 1 + 4.
    TKivMemoryData table;
    table.AddFieldDef("F", c.type, c.size);
    table.AddFieldDef("After", T::ftInteger);
    table.Open();
    EXPECT_EQ(table.BlockSize(), (c.room ? 1 + c.room : 0) + 5) << FieldTypeName(c.type);
}

// Text kinds add one byte to the size, VarBytes add two, ftBCD of size 4 takes 34, ftWideString of
// size 5 takes 12, and GUIDs take 39.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StorageSize,
    ::testing::Values(SizeCase{T::ftString, 20, 21}, SizeCase{T::ftFixedChar, 3, 4}, SizeCase{T::ftSmallint, 0, 2},
                      SizeCase{T::ftWord, 0, 2}, SizeCase{T::ftBoolean, 0, 2}, SizeCase{T::ftInteger, 0, 4},
                      SizeCase{T::ftDate, 0, 4}, SizeCase{T::ftTime, 0, 4}, SizeCase{T::ftAutoInc, 0, 4},
                      SizeCase{T::ftFloat, 0, 8}, SizeCase{T::ftCurrency, 0, 8}, SizeCase{T::ftDateTime, 0, 8},
                      SizeCase{T::ftLargeint, 0, 8}, SizeCase{T::ftBCD, 4, 34}, SizeCase{T::ftBytes, 6, 6},
                      SizeCase{T::ftVarBytes, 6, 8}, SizeCase{T::ftWideString, 5, 12}, SizeCase{T::ftVariant, 0, 16},
                      SizeCase{T::ftGuid, 38, 39},
                      // Blobs live in text slots; the other kinds have no room at all.
                      SizeCase{T::ftBlob, 0, 0}, SizeCase{T::ftMemo, 0, 0}, SizeCase{T::ftGraphic, 10, 0},
                      SizeCase{T::ftFmtMemo, 0, 0}, SizeCase{T::ftTypedBinary, 0, 0}, SizeCase{T::ftOraClob, 0, 0},
                      SizeCase{T::ftUnknown, 0, 0}, SizeCase{T::ftADT, 0, 0}, SizeCase{T::ftCursor, 0, 0},
                      SizeCase{T::ftInterface, 0, 0}));

// An ADT field's children follow it in the field list, named "parent.child"; the ADT parent and
// the memo take no bytes in the block.
TEST_F(KivmemStructure, BlockFollowsTheDefinitionsWithNestedChildrenDepthFirst) {
    TKivMemoryData table;
    table.AddFieldDef("S", T::ftString, 5);
    table.AddFieldDef("M", T::ftMemo);
    TFieldDef adt{"A", T::ftADT, 0, false, {}};
    adt.ChildDefs.push_back(TFieldDef{"W", T::ftWord, 0, false, {}});
    adt.ChildDefs.push_back(TFieldDef{"C", T::ftString, 3, false, {}});
    table.FieldDefs().push_back(adt);
    table.AddFieldDef("F", T::ftFloat);
    table.Open();

    std::vector<std::string> names;
    for (int i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields(i).FieldName());
    EXPECT_EQ(names, (std::vector<std::string>{"S", "M", "A", "A.W", "A.C", "F"}));
    // S takes 1 + 6, W takes 1 + 2, C takes 1 + 4 and F takes 1 + 8; only the memo counts as a
    // blob field.
    EXPECT_EQ(table.BlockSize(), 7 + 3 + 5 + 9);
    EXPECT_EQ(table.BlobFieldCount(), 1);

    // Each value lands in its own bytes: a full text next to the others corrupts nothing.
    table.Append();
    // Eight characters go into a field of size 5, so only "abcde" is kept; the memo's text goes
    // into the record's first blob slot.
    table.FieldByName("S").SetAsString("abcdefgh");
    table.FieldByName("A.W").SetAsInteger(65535);
    table.FieldByName("A.C").SetAsString("xyz");
    table.FieldByName("F").SetAsFloat(-2.5);
    table.FieldByName("M").SetAsString("a memo longer than any block field");
    table.Post();
    EXPECT_EQ(table.FieldByName("S").AsString(), "abcde");
    EXPECT_EQ(table.FieldByName("A.W").AsInteger(), 65535);
    EXPECT_EQ(table.FieldByName("A.C").AsString(), "xyz");
    EXPECT_EQ(table.FieldByName("F").AsFloat(), -2.5);
    EXPECT_EQ(table.Records(0).Blobs().at(0), "a memo longer than any block field");
    EXPECT_TRUE(table.FieldByName("A").IsNull());
}

TEST_F(KivmemStructure, FieldNamesAreFoundWhateverTheirCase) {
    TKivMemoryData table;
    OpenNumbers(table, {});
    // FindField ignores case and returns null for an unknown name, while FieldByName throws with
    // the message below.
    EXPECT_EQ(table.FindField("n"), &table.FieldByName("N"));
    EXPECT_EQ(table.FindField("missing"), nullptr);
    try {
        table.FieldByName("Missing");
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'Missing' not found");
    }
}

TEST_F(KivmemStructure, DuplicateOrNamelessDefinitionsAreRefused) {
    TKivMemoryData table;
    table.AddFieldDef("Name", T::ftString, 5);
    // The duplicate check ignores case; an empty name and a negative size are refused too, and
    // nothing is added on failure.
    EXPECT_THROW(table.AddFieldDef("NAME", T::ftInteger), EDatabaseError);
    EXPECT_THROW(table.AddFieldDef("", T::ftInteger), EDatabaseError);
    EXPECT_THROW(table.AddFieldDef("Neg", T::ftString, -1), EDatabaseError);
    EXPECT_EQ(table.FieldDefs().size(), 1u);
    // Duplicates pushed straight into the list stop the opening and leave it closed.
    table.FieldDefs().push_back(TFieldDef{"name", T::ftInteger, 0, false, {}});
    EXPECT_THROW(table.Open(), EDatabaseError);
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.FieldCount(), 0);
}

TEST_F(KivmemStructure, PersistentFieldsMakeTheStructureWhenThereAreNoDefinitions) {
    TKivMemoryData table;
    TField& data = table.AddField("Qty", T::ftInteger);
    TField& calc = table.AddField("Total", T::ftFloat, 0, TFieldKind::fkCalculated);
    EXPECT_THROW(table.AddField("qty", T::ftString, 4), EDatabaseError);
    // With no definitions, Open builds them from the data fields only, leaving out Total, so the
    // block is 1 flag plus 4 bytes for Qty.
    table.Open();
    ASSERT_EQ(table.FieldDefs().size(), 1u);
    EXPECT_EQ(table.FieldDefs()[0].Name, "Qty");
    EXPECT_EQ(table.BlockSize(), 5);
    // Persistent fields can only be added while the table is closed.
    EXPECT_THROW(table.AddField("Late", T::ftInteger), EDatabaseError);

    table.Append();
    data.SetAsInteger(7);
    // A calculated field refuses writes and stays null after the post.
    EXPECT_THROW(calc.SetAsFloat(1), EDatabaseError);
    table.Post();
    EXPECT_TRUE(calc.IsNull());
    // Persistent fields outlive closing, with the same objects.
    table.Close();
    EXPECT_EQ(table.FieldCount(), 2);
    EXPECT_EQ(&table.FieldByName("QTY"), &data);
    // While the table is closed, the kept field reads null.
    EXPECT_TRUE(data.IsNull());

    // ClearFields removes the persistent fields as well.
    table.ClearFields();
    EXPECT_EQ(table.FieldCount(), 0);
    EXPECT_EQ(table.FindField("Qty"), nullptr);
}

TEST_F(KivmemStructure, FieldsMadeFromDefinitionsBelongToOneOpening) {
    TKivMemoryData table;
    OpenNumbers(table, {1, 2});
    TField* n = &table.FieldByName("N");
    table.Close();
    EXPECT_EQ(table.FieldCount(), 0);
    EXPECT_TRUE(n->IsNull());  // a kept pointer reads null instead of stale memory
    EXPECT_THROW(n->SetAsInteger(1), EDatabaseError);
    // Reopening throws away the earlier rows and resets LastID to kFirstLastID.
    table.Open();
    // Same description: the same field object again, over an empty table.
    EXPECT_EQ(&table.FieldByName("N"), n);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.LastID(), TKivMemoryData::kFirstLastID);

    table.Close();
    // With new definitions N is no longer a field, and the old pointer still reads null; the block
    // is 1 + 5 for "X" of size 4.
    table.FieldDefs().clear();
    table.AddFieldDef("X", T::ftString, 4);
    table.Open();
    EXPECT_EQ(table.FieldCount(), 1);
    table.Append();
    table.FieldByName("X").SetAsString("abcd");
    table.Post();
    EXPECT_TRUE(n->IsNull());
    EXPECT_EQ(table.BlockSize(), 6);
}

// ftUnknown has no room, so the write is taken and dropped: the field reads null and as empty
// text, and N beside it keeps its value.
TEST_F(KivmemStructure, FieldsOfKindsWithoutRoomHoldNothing) {
    TKivMemoryData table;
    table.AddFieldDef("U", T::ftUnknown);
    table.AddFieldDef("N", T::ftInteger);
    table.Open();
    table.Append();
    table.FieldByName("U").SetAsString("ignored");
    table.FieldByName("N").SetAsInteger(3);
    table.Post();
    EXPECT_TRUE(table.FieldByName("U").IsNull());
    EXPECT_EQ(table.FieldByName("U").AsString(), "");
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
}

TEST_F(KivmemStructure, CopyStructureNeedsAClosedTable) {
    TKivMemoryData source;
    source.AddFieldDef("A", T::ftString, 8);
    TFieldDef adt{"P", T::ftADT, 0, false, {TFieldDef{"Q", T::ftInteger, 0, false, {}}}};
    source.FieldDefs().push_back(adt);
    TKivMemoryData dest;
    OpenNumbers(dest, {1});
    // CopyStructure throws while the destination is open.
    EXPECT_THROW(dest.CopyStructure(source), EDatabaseError);
    dest.Close();
    // Once closed, the destination's definitions are replaced by the source's, nested children
    // included, so N is gone after reopening.
    dest.CopyStructure(source);
    ASSERT_EQ(dest.FieldDefs().size(), 2u);
    EXPECT_EQ(dest.FieldDefs()[1].ChildDefs.at(0).Name, "Q");
    dest.Open();
    EXPECT_EQ(dest.FieldCount(), 3);
    EXPECT_NE(dest.FindField("P.Q"), nullptr);
    EXPECT_EQ(dest.FindField("N"), nullptr);

    // A source described by persistent fields gives their data fields.
    TKivMemoryData persistent;
    persistent.AddField("Qty", T::ftSmallint);
    persistent.AddField("Calc", T::ftInteger, 0, TFieldKind::fkCalculated);
    TKivMemoryData copy;
    // A source with only persistent fields gives definitions for its data fields; the calculated
    // one is left out.
    copy.CopyStructure(persistent);
    ASSERT_EQ(copy.FieldDefs().size(), 1u);
    EXPECT_EQ(copy.FieldDefs()[0].DataType, T::ftSmallint);
}

TEST_F(KivmemStructure, OperationsOnAClosedTableRaise) {
    TKivMemoryData table;
    table.AddFieldDef("N", T::ftInteger);
    // On a closed table, navigation, Append, Locate and AddRecord throw, RecNo reads 0, and
    // EmptyTable returns quietly without opening anything.
    EXPECT_THROW(table.First(), EDatabaseError);
    EXPECT_THROW(table.Append(), EDatabaseError);
    EXPECT_THROW(table.Locate("N", {int64_t{1}}), EDatabaseError);
    EXPECT_THROW(table.AddRecord(), EDatabaseError);
    EXPECT_EQ(table.RecNo(), 0);
    table.EmptyTable();  // nothing to empty
    EXPECT_FALSE(table.Active());
}

}  // namespace
}  // namespace kiv::test
