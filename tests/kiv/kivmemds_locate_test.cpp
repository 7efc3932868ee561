// Locate: field lists, options, values of every kind, and where the cursor ends up.
#include <gtest/gtest.h>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using T = TFieldType;
using KivmemLocate = KivTest;

// Name/Qty rows: (apple, 1) (Apricot, 2) (banana, 3) (apple, 4) (null, 5).
void OpenFruit(TKivMemoryData& table) {
    // The five rows get Qty 1 to 5 in order, so each row's Qty equals its record number; the cases
    // below give their expected record through that. Price is half the Qty, and Day is day Qty of
    // the month.
    table.AddFieldDef("Name", T::ftString, 12);
    table.AddFieldDef("Qty", T::ftInteger);
    table.AddFieldDef("Price", T::ftFloat);
    table.AddFieldDef("Day", T::ftDate);
    table.Open();
    const char* names[] = {"apple", "Apricot", "banana", "apple", nullptr};
    for (int i = 0; i < 5; ++i) {
        table.Append();
        // The fifth name is null, so Name is left unset on that row; the "null" case finds record
        // 5.
        if (names[i]) table.FieldByName("Name").SetAsString(names[i]);
        table.FieldByName("Qty").SetAsInteger(i + 1);
        table.FieldByName("Price").SetAsFloat(0.5 * (i + 1));
        table.FieldByName("Day").SetAsDateTime(EncodeDate(2024, 1, i + 1));
        table.Post();
    }
}

// One case for Locate: fields is a semicolon-separated list, and values holds one value per field,
// in the same order.
struct LocateCase {
    const char* name;
    std::string fields;
    std::vector<TValue> values;
    TLocateOptions options;
    int rec_no;  // 0: not found
};

class KivmemLocateCases : public KivTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(KivmemLocateCases, FindsTheFirstMatchingRecord) {
    const LocateCase c = GetParam();
    TKivMemoryData table;
    OpenFruit(table);
    // Starting on record 3 shows two outcomes: a match moves the cursor to it, and a miss leaves
    // the cursor on 3.
    table.SetRecNo(3);
    EXPECT_EQ(table.Locate(c.fields, c.values, c.options), c.rec_no > 0) << c.name;
    EXPECT_EQ(table.RecNo(), c.rec_no > 0 ? c.rec_no : 3) << c.name;
}

// Going by the cases, the first flag makes text ignore case and the second lets the value match
// only the start of the text.
const TLocateOptions kExact{};
const TLocateOptions kNoCase{true, false};
const TLocateOptions kPartial{false, true};
const TLocateOptions kBoth{true, true};

// Worked cases: "apr" with kPartial misses because the stored text starts with a capital, and with
// kBoth it finds record 2. The text "3", the whole float 2.0 and a text date are all converted to
// the field's kind before comparing.
INSTANTIATE_TEST_SUITE_P(
    Cases, KivmemLocateCases,
    ::testing::Values(
        LocateCase{"exact text", "Name", {std::string("apple")}, kExact, 1},
        LocateCase{"case matters", "Name", {std::string("APPLE")}, kExact, 0},
        LocateCase{"case ignored", "Name", {std::string("APPLE")}, kNoCase, 1},
        LocateCase{"partial keeps case", "Name", {std::string("apr")}, kPartial, 0},
        LocateCase{"partial without case", "Name", {std::string("apr")}, kBoth, 2},
        LocateCase{"partial prefix", "Name", {std::string("ban")}, kPartial, 3},
        LocateCase{"whole text needed without partial", "Name", {std::string("ban")}, kExact, 0},
        LocateCase{"two fields", "Name;Qty", {std::string("apple"), int64_t{4}}, kExact, 4},
        LocateCase{"names in any case, blanks around", " name ; QTY", {std::string("apple"), int64_t{4}}, kExact, 4},
        LocateCase{"number as text", "Qty", {std::string("3")}, kExact, 3},
        LocateCase{"whole float into integer", "Qty", {2.0}, kExact, 2},
        LocateCase{"fractional float never matches an integer", "Qty", {2.5}, kExact, 0},
        LocateCase{"float field", "Price", {1.5}, kExact, 3},
        LocateCase{"date by value", "Day", {EncodeDate(2024, 1, 4)}, kExact, 4},
        LocateCase{"date by text", "Day", {std::string("01/02/2024")}, kExact, 2},
        LocateCase{"null", "Name", {std::monostate{}}, kExact, 5},
        LocateCase{"integer into text", "Name;Qty", {std::string("banana"), int64_t{3}}, kExact, 3}));

TEST_F(KivmemLocate, ScansFromTheFirstRecord) {
    TKivMemoryData table;
    OpenFruit(table);
    table.SetRecNo(4);  // already on an "apple"
    // Locate scans from record 1 whatever the current record is, so it returns the first "apple"
    // and leaves record 4.
    EXPECT_TRUE(table.Locate("Name", {std::string("apple")}));
    EXPECT_EQ(table.RecNo(), 1);
}

TEST_F(KivmemLocate, SkipsHiddenRecordsAndRaisesForUnknownFields) {
    TKivMemoryData table;
    OpenFruit(table);
    // The filter hides the row with Qty 1, the first "apple", so the match is record 4, and RecNo
    // still reports it as 4.
    table.OnFilterRecord = [](TKivMemoryData& dataset, bool& accept) {
        accept = dataset.FieldByName("Qty").AsInteger() != 1;
    };
    table.SetFiltered(true);
    EXPECT_TRUE(table.Locate("Name", {std::string("apple")}));
    EXPECT_EQ(table.RecNo(), 4);
    // An unknown field and a value count that differs from the field count both throw, while an
    // empty field list just returns false.
    EXPECT_THROW(table.Locate("Colour", {std::string("red")}), EDatabaseError);
    EXPECT_THROW(table.Locate("Name;Qty", {std::string("apple")}), EDatabaseError);
    EXPECT_FALSE(table.Locate("", {}));
}

TEST_F(KivmemLocate, PostsAPendingEditFirst) {
    TKivMemoryData table;
    OpenFruit(table);
    // The appended row is still being inserted; Locate posts it before scanning, so the count is 6
    // and the state is back to browse.
    table.Append();
    table.FieldByName("Name").SetAsString("cherry");
    EXPECT_TRUE(table.Locate("Name", {std::string("cherry")}));
    EXPECT_EQ(table.RecordCount(), 6);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
}

}  // namespace
}  // namespace kiv::test
