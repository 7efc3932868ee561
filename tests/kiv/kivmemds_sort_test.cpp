// SortOnFields: the comparison of every kind, text compared as numbers, ties, nulls,
// direction, several fields, refused fields and the cursor.
#include <gtest/gtest.h>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using T = TFieldType;
using KivmemSort = KivTest;

// Reads each row's text in list order, the order the sort leaves the rows in, without moving the
// cursor.
std::vector<std::string> Texts(TKivMemoryData& table, const std::string& name) {
    std::vector<std::string> out;
    for (int i = 0; i < table.RecordCount(); ++i) out.push_back(table.RecordFieldAsString(i, table.FieldByName(name)));
    return out;
}

// N numbers the rows 1, 2, 3 in the order they were created, so Column shows where each row went
// after a sort.
void OpenTexts(TKivMemoryData& table, T type, int size, const std::vector<std::string>& values) {
    table.AddFieldDef("F", type, size);
    table.AddFieldDef("N", T::ftInteger);
    table.Open();
    int n = 0;
    for (const std::string& value : values) {
        table.Append();
        table.FieldByName("F").SetAsString(value);
        table.FieldByName("N").SetAsInteger(++n);
        table.Post();
    }
}

// ascending is the text of F row by row after an ascending sort, in the field's own text form.
struct KindCase {
    T type;
    int size;
    bool case_insensitive;
    std::vector<std::string> values;
    std::vector<std::string> ascending;
};

class KivmemSortKinds : public KivTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KivmemSortKinds, AscendingAndDescending) {
    const KindCase c = GetParam();
    TKivMemoryData table;
    OpenTexts(table, c.type, c.size, c.values);
    table.SortOnFields("F", c.case_insensitive, false);
    EXPECT_EQ(Texts(table, "F"), c.ascending) << FieldTypeName(c.type);
    // Descending reverses every comparison, the identifier tie-break included.
    std::vector<int> ascending_ids = Column(table);
    table.SortOnFields("F", c.case_insensitive, true);
    std::vector<int> descending_ids = Column(table);
    // After reversing, the descending ids must equal the ascending ids exactly, so rows that tie
    // must swap their order too.
    std::reverse(descending_ids.begin(), descending_ids.end());
    EXPECT_EQ(descending_ids, ascending_ids) << FieldTypeName(c.type);
}

// Case-sensitive text puts the lower-case letter before the capital of the same letter, while
// ignoring case keeps "A" before "a" because of their creation order. False sorts before True.
// Bytes of size 2 pad the text with a zero byte, which shows in the text form.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KivmemSortKinds,
    ::testing::Values(
        KindCase{T::ftSmallint, 0, false, {"3", "-300", "-5"}, {"-300", "-5", "3"}},
        KindCase{T::ftWord, 0, false, {"65535", "2", "40000"}, {"2", "40000", "65535"}},
        KindCase{T::ftInteger, 0, false, {"10", "-2", "7"}, {"-2", "7", "10"}},
        KindCase{T::ftLargeint, 0, false, {"9000000000", "-1", "5"}, {"-1", "5", "9000000000"}},
        KindCase{T::ftBoolean, 0, false, {"True", "False", "True"}, {"False", "True", "True"}},
        KindCase{T::ftFloat, 0, false, {"2.5", "-1", "10"}, {"-1", "2.5", "10"}},
        KindCase{T::ftCurrency, 0, false, {"0.01", "-0.01", "0"}, {"-0.01", "0", "0.01"}},
        KindCase{T::ftDate, 0, false, {"03/01/2024", "01/15/2023", "12/31/2023"},
                 {"01/15/2023", "12/31/2023", "03/01/2024"}},
        KindCase{T::ftTime, 0, false, {"13:00:00", "09:30:00", "23:59:59"}, {"09:30:00", "13:00:00", "23:59:59"}},
        KindCase{T::ftDateTime, 0, false, {"01/02/2024 10:00:00", "01/02/2024 09:00:00", "01/01/2024 23:00:00"},
                 {"01/01/2024 23:00:00", "01/02/2024 09:00:00", "01/02/2024 10:00:00"}},
        KindCase{T::ftString, 5, false, {"B", "b", "A", "a"}, {"a", "A", "b", "B"}},
        KindCase{T::ftString, 5, true, {"B", "b", "A", "a"}, {"A", "a", "B", "b"}},
        KindCase{T::ftFixedChar, 5, false, {"xb", "xa"}, {"xa", "xb"}},
        KindCase{T::ftWideString, 5, false, {"\xC4\x8D", "b", "a"}, {"a", "b", "\xC4\x8D"}},
        // GUIDs ignore case even in a case-sensitive sort.
        KindCase{T::ftGuid, 38, false, {"{b}", "{A}", "{a}"}, {"{A}", "{a}", "{b}"}},
        // Kinds without an order keep creation order.
        KindCase{T::ftBytes, 2, false, {"z", "a", "m"}, {std::string("z\0", 2), std::string("a\0", 2),
                                                         std::string("m\0", 2)}},
        KindCase{T::ftBCD, 2, false, {"3", "1", "2"}, {"3", "1", "2"}}));

TEST_F(KivmemSort, SortModeBitComparesTextAsNumbers) {
    TKivMemoryData table;
    // Compared as text, "10" sorts before "9" and "abc" sorts after both.
    OpenTexts(table, T::ftString, 20, {"10", "9", "abc"});
    table.SortOnFields("F", true, false);
    EXPECT_EQ(Texts(table, "F"), (std::vector<std::string>{"10", "9", "abc"}));
    // With bit 0 of the mode set, the first field is compared as a number; "abc" counts as 0, so
    // it goes before 9 and 10.
    table.SetSortMode(1);
    table.SortOnFields("F", true, false);
    EXPECT_EQ(Texts(table, "F"), (std::vector<std::string>{"abc", "9", "10"}));

    TKivMemoryData prices;
    // The empty text reads as null, so it sorts first, and "1.2" sorts before "1.25" as a number.
    OpenTexts(prices, T::ftString, 20, {"1.25", "-3", "1.2", "", "0", "x"});
    prices.SetSortMode(1);
    prices.SortOnFields("F", false, false);
    // Null first; "0" and "x" both count 0 and keep creation order.
    EXPECT_EQ(Texts(prices, "F"), (std::vector<std::string>{"", "-3", "0", "x", "1.2", "1.25"}));
}

// Each bit of the sort mode matches the field at that position in the sort list: bit 0 is the
// first field, bit 1 the second.
TEST_F(KivmemSort, SortModeBitBelongsToTheFieldItsPositionNames) {
    TKivMemoryData table;
    table.AddFieldDef("A", T::ftString, 5);
    table.AddFieldDef("B", T::ftString, 5);
    table.Open();
    for (const auto& [a, b] : std::vector<std::pair<const char*, const char*>>{{"1", "10"}, {"1", "9"}, {"02", "1"}}) {
        table.Append();
        table.FieldByName("A").SetAsString(a);
        table.FieldByName("B").SetAsString(b);
        table.Post();
    }
    // Mode 2 sets only bit 1: A is text, so "02" comes before "1". The two rows with A "1" tie and
    // are ordered by B as numbers, 9 then 10.
    table.SetSortMode(2);  // B as a number, A as text
    table.SortOnFields("A;B", false, false);
    EXPECT_EQ(Texts(table, "B"), (std::vector<std::string>{"1", "9", "10"}));
    // Mode 1 makes A numeric, so rows with A 1 and 1 come before A 2; B is now text, so "10" comes
    // before "9".
    table.SetSortMode(1);  // A as a number: "02" after "1"
    table.SortOnFields("A;B", false, false);
    EXPECT_EQ(Texts(table, "B"), (std::vector<std::string>{"10", "9", "1"}));
}

// The 31 integer fields take bits 0 to 30, and Last is the 32nd field, whose bit would be bit 31.
TEST_F(KivmemSort, BitThirtyOneIsIgnored) {
    TKivMemoryData table;
    std::string names;
    for (int i = 0; i < 31; ++i) {
        table.AddFieldDef(Numbered("K", i), T::ftInteger);
        names.append(Numbered("K", i)).append(";");
    }
    table.AddFieldDef("Last", T::ftString, 5);
    table.Open();
    // The K fields stay null on both rows, so they tie and Last alone decides the order.
    for (const char* text : {"9", "10"}) {
        table.Append();
        table.FieldByName("Last").SetAsString(text);
        table.Post();
    }
    // Only bit 31 is set, yet Last is still compared as text, so "10" stays before "9".
    table.SetSortMode(0x80000000u);
    table.SortOnFields(names + "Last", false, false);
    EXPECT_EQ(Texts(table, "Last"), (std::vector<std::string>{"10", "9"}));  // still text
}

// The "x" rows are 1, 3 and 4 and the "y" rows are 2 and 5. Ascending keeps creation order within
// each tie, and descending reverses the whole list, ties included.
TEST_F(KivmemSort, TiesKeepCreationOrderAndReverseWhenDescending) {
    TKivMemoryData table;
    OpenTexts(table, T::ftString, 5, {"x", "y", "x", "x", "y"});
    table.SortOnFields("F", false, false);
    EXPECT_EQ(Column(table), (std::vector<int>{1, 3, 4, 2, 5}));
    table.SortOnFields("F", false, true);
    EXPECT_EQ(Column(table), (std::vector<int>{5, 2, 4, 3, 1}));
}

TEST_F(KivmemSort, NullsComeFirstAscendingAndLastDescending) {
    TKivMemoryData table;
    table.AddFieldDef("F", T::ftFloat);
    table.AddFieldDef("N", T::ftInteger);
    table.Open();
    for (int n = 1; n <= 4; ++n) {
        table.Append();
        // Odd rows get F = -1 and -3, and even rows keep F null.
        if (n % 2) table.FieldByName("F").SetAsFloat(-n);
        table.FieldByName("N").SetAsInteger(n);
        table.Post();
    }
    // Ascending puts the nulls first (2, 4), then -3 (row 3), then -1 (row 1); descending is the
    // exact reverse.
    table.SortOnFields("F", false, false);
    EXPECT_EQ(Column(table), (std::vector<int>{2, 4, 3, 1}));
    table.SortOnFields("F", false, true);
    EXPECT_EQ(Column(table), (std::vector<int>{1, 3, 4, 2}));
}

TEST_F(KivmemSort, SeveralFieldsAndTheCursorStaysOnItsRecord) {
    TKivMemoryData table;
    table.AddFieldDef("A", T::ftInteger);
    table.AddFieldDef("N", T::ftInteger);
    table.AddFieldDef("S", T::ftString, 10);
    table.Open();
    // Rows as (A, N): (2,1) (1,2) (2,3) (1,4). Sorting descending by A then N gives 3, 1, 4, 2.
    const int rows[][2] = {{2, 1}, {1, 2}, {2, 3}, {1, 4}};
    for (const auto& row : rows) {
        table.Append();
        table.FieldByName("A").SetAsInteger(row[0]);
        table.FieldByName("N").SetAsInteger(row[1]);
        table.Post();
    }
    // The cursor sits on N = 3 before the sort; the sort keeps it on that record, which is now
    // first.
    ASSERT_TRUE(table.Locate("N", {int64_t{3}}));
    table.SortOnFields("A;N", false, true);
    EXPECT_EQ(Column(table), (std::vector<int>{3, 1, 4, 2}));
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
    EXPECT_EQ(table.RecNo(), 1);
    // IndexFields holds the sort fields as field pointers, in the order they were listed.
    ASSERT_EQ(table.IndexFields().size(), 2u);
    EXPECT_EQ(table.IndexFields()[1], &table.FieldByName("N"));

    // A pending edit is posted before sorting.
    table.Edit();
    // A = 0 is still unposted; the sort posts it first. Ascending by A, row 3 then leads, followed
    // by A = 1 (2, 4) and A = 2 (1).
    table.FieldByName("A").SetAsInteger(0);
    table.SortOnFields("A;N", false, false);
    EXPECT_EQ(Column(table), (std::vector<int>{3, 2, 4, 1}));
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 3);
}

TEST_F(KivmemSort, FieldsWithoutAnOrderAreATypeMismatch) {
    TKivMemoryData table;
    // A calculated field, a memo and an unknown kind each have no sort order.
    TField& calc = table.AddField("Calc", T::ftInteger, 0, TFieldKind::fkCalculated);
    table.AddField("Memo", T::ftMemo);
    table.AddField("Odd", T::ftUnknown);
    table.AddField("N", T::ftInteger);
    table.Open();
    for (int n : {2, 1}) {
        table.Append();
        table.FieldByName("N").SetAsInteger(n);
        table.Post();
    }
    // A sort that succeeds first leaves the order 1, 2.
    table.SortOnFields("N", false, false);
    for (const char* name : {"Calc", "Memo", "Odd"}) {
        try {
            // Each refused sort throws the exact message below, clears IndexFields and leaves the
            // rows in their earlier order.
            table.SortOnFields(std::string("N;") + name, false, false);
            FAIL() << name;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Type mismatch for field '") + name + "'");
        }
        EXPECT_TRUE(table.IndexFields().empty());
    }
    EXPECT_EQ(calc.FieldName(), "Calc");
    // SortOnFields takes just the field list here, and an unknown name throws.
    EXPECT_THROW(table.SortOnFields("Nope"), EDatabaseError);
    EXPECT_EQ(Column(table), (std::vector<int>{1, 2}));
}

TEST_F(KivmemSort, LargeTableSortsLikeAStableSort) {
    TKivMemoryData table;
    table.AddFieldDef("N", T::ftInteger);
    table.AddFieldDef("K", T::ftSmallint);
    table.Open();
    std::vector<std::pair<int, int>> expected;  // (key, creation number)
    // A fixed-seed generator gives 5000 keys from 0 to 49, so every key value is shared by many
    // rows.
    uint32_t seed = 12345;
    for (int n = 0; n < 5000; ++n) {
        seed = seed * 1103515245u + 12345u;
        const int key = static_cast<int>((seed >> 16) % 50);
        table.Append();
        table.FieldByName("N").SetAsInteger(n);
        table.FieldByName("K").SetAsInteger(key);
        table.Post();
        expected.emplace_back(key, n);
    }
    // Sorting (key, creation number) pairs gives the same order as a stable sort by key, which the
    // table must match row by row.
    std::sort(expected.begin(), expected.end());
    table.SortOnFields("K", false, false);
    for (int i = 0; i < table.RecordCount(); ++i)
        ASSERT_EQ(std::get<int64_t>(table.RecordFieldValue(i, table.FieldByName("N"))), expected[i].second) << i;
}

}  // namespace
}  // namespace kiv::test
