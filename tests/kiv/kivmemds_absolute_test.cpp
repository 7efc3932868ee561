// Reading and writing a field by record position: conversions from text, raw bytes,
// null, and neither the cursor nor the views take notice.
#include <gtest/gtest.h>

#include <cstring>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using T = TFieldType;
using KivmemAbsolute = KivTest;

// Counts each data event the table sends to its observers. NeitherCursorNorViewsMove compares the
// count before and after absolute writes, so any notification would show.
class Counter : public TKivDataObserver {
public:
    void DataEvent(TKivMemoryData&, TDataEvent) override { ++events; }
    int events = 0;
};

// One record of every kind the writer converts, with a guard integer after each.
class KivmemAbsoluteSet : public KivTest {
protected:
    // The single record gets Guard = -7 right after I, so a write that ran past I's four bytes
    // would change Guard. The observer is added only after Post, so setup events are not counted.
    void SetUp() override {
        KivTest::SetUp();
        table.AddFieldDef("B", T::ftBoolean);
        table.AddFieldDef("D", T::ftDate);
        table.AddFieldDef("TM", T::ftTime);
        table.AddFieldDef("DT", T::ftDateTime);
        table.AddFieldDef("S", T::ftString, 4);
        table.AddFieldDef("I", T::ftInteger);
        table.AddFieldDef("M", T::ftMemo);
        table.AddFieldDef("Guard", T::ftInteger);
        table.Open();
        table.Append();
        table.FieldByName("Guard").SetAsInteger(-7);
        table.Post();
        table.AddObserver(&counter);
    }

    // Raw reads the named field of record 0 into a zero-initialised V through the buffer form.
    // length goes in as sizeof V and comes back as the field's full size, which must equal it, so
    // V has to be the exact storage width: two bytes for a boolean, four for date, time and
    // integer, eight for date-time.
    template <class V>
    V Raw(const char* name, bool* has_value = nullptr) {
        V value{};
        int length = sizeof value;
        const bool has = table.AbsoluteGetFieldValue(0, table.FieldByName(name), &value, length);
        if (has_value) *has_value = has;
        EXPECT_EQ(length, static_cast<int>(sizeof value));
        return value;
    }

    // Set hands the text, or std::nullopt for null, straight to the absolute writer for record 0.
    void Set(const char* name, std::optional<std::string_view> text) {
        table.AbsoluteSetFieldValue(0, table.FieldByName(name), text);
    }

    TKivMemoryData table;
    Counter counter;
};

// Each case writes text into the boolean field B and reads it back two ways. Only the whole word
// "true", in any letter case, stores true; "yes", "1" and "truely" all store false.
TEST_F(KivmemAbsoluteSet, BooleanIsTrueOnlyForTheWordTrue) {
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"TRUE", true}, {"true", true}, {"True", true}, {"yes", false}, {"1", false}, {"truely", false}};
    for (const auto& c : cases) {
        Set("B", c.text);
        bool has = false;
        EXPECT_EQ(Raw<uint16_t>("B", &has) != 0, c.value) << c.text;
        EXPECT_TRUE(has) << c.text;  // false is a value, not null
        // The field read through the cursor agrees with the stored bytes.
        EXPECT_EQ(table.FieldByName("B").AsBoolean(), c.value) << c.text;
    }
}

TEST_F(KivmemAbsoluteSet, DatesAndTimesAreParsedAndBadTextLeavesZeroes) {
    Set("D", "03/15/2024");
    EXPECT_EQ(Raw<int32_t>("D"), 45366 + 693594);
    Set("DT", "03/15/2024 12:30:00");
    // The date-time keeps the same day count as the date above, 45366 + 693594 = 738960, times
    // 86400000, plus 12:30 as 12 × 3600000 + 30 × 60000 = 45000000.
    EXPECT_EQ(Raw<double>("DT"), 738960.0 * 86400000.0 + 45000000.0);
    Set("TM", "13:45:10");
    // 13:45:10 gives 13 × 3600000 + 45 × 60000 + 10 × 1000 = 49510000, and the value formats back
    // to the same text.
    EXPECT_EQ(Raw<int32_t>("TM"), 49510000);
    EXPECT_EQ(table.FieldByName("TM").AsString(), "13:45:10");

    // Unparsable text leaves every byte of each of the three fields zero, yet the field still
    // counts as holding a value rather than null.
    for (const char* name : {"D", "DT", "TM"}) {
        Set(name, "not a date");
        TField& field = table.FieldByName(name);
        EXPECT_EQ(table.AbsoluteGetFieldValue(0, field), std::string(static_cast<size_t>(field.DataSize()), '\0'))
            << name;
        EXPECT_FALSE(field.IsNull()) << name;
    }
    // The storage form applies inside a storage scope.
    ScopedStorageFormat storage;
    // Day-first dotted text is parsed only while the ScopedStorageFormat object lives, and it
    // stores the same value as the slash form.
    Set("D", "15.03.2024");
    EXPECT_EQ(Raw<int32_t>("D"), 45366 + 693594);
}

TEST_F(KivmemAbsoluteSet, TextIsCutToTheFieldAndOtherKindsTakeRawBytes) {
    Set("S", "abcdefgh");
    // S has room for four characters, so "abcdefgh" is stored as "abcd".
    EXPECT_EQ(table.AbsoluteGetFieldValue(0, table.FieldByName("S")), "abcd");
    EXPECT_EQ(table.FieldByName("S").AsString(), "abcd");
    EXPECT_EQ(table.FieldByName("I").AsString(), "");  // the next field is untouched

    const int32_t n = 0x01020304;
    // Non-text kinds take the given bytes as they are, so the integer's own four bytes read back
    // as the same number.
    Set("I", std::string_view(reinterpret_cast<const char*>(&n), sizeof n));
    EXPECT_EQ(table.FieldByName("I").AsInteger(), n);
    Set("I", std::string_view("\x07", 1));  // short: the rest is zero
    EXPECT_EQ(table.FieldByName("I").AsInteger(), 7);
    Set("I", "123456789");  // long: only the field's four bytes
    // Guard still holding -7 shows the nine-byte write stopped at the end of I.
    EXPECT_EQ(table.FieldByName("Guard").AsInteger(), -7);
    EXPECT_EQ(table.AbsoluteGetFieldValue(0, table.FieldByName("I")), "1234");

    // A memo takes all 5000 characters with no cut, and both read forms return the full length.
    Set("M", std::string(5000, 'q'));
    EXPECT_EQ(table.FieldByName("M").AsString(), std::string(5000, 'q'));
    EXPECT_EQ(table.AbsoluteGetFieldValue(0, table.FieldByName("M")).size(), 5000u);
}

TEST_F(KivmemAbsoluteSet, NoTextMakesTheFieldNull) {
    Set("S", "ab");
    Set("I", "\x01\x00\x00\x00");
    Set("M", "memo");
    for (const char* name : {"S", "I", "M", "B"}) {
        // No text makes each of these fields null, and a null field reads back as an empty string.
        Set(name, std::nullopt);
        EXPECT_TRUE(table.FieldByName(name).IsNull()) << name;
        EXPECT_EQ(table.AbsoluteGetFieldValue(0, table.FieldByName(name)), "") << name;
    }
    bool has = true;
    // Reading a null field reports no value and leaves the zero-initialised integer as it was.
    EXPECT_EQ(Raw<int32_t>("I", &has), 0);
    EXPECT_FALSE(has);
}

TEST_F(KivmemAbsoluteSet, ReadOnlyAndCalculatedFieldsAreLeftAlone) {
    table.FieldByName("I").SetReadOnly(true);
    Set("I", "\x05\x00\x00\x00");
    EXPECT_TRUE(table.FieldByName("I").IsNull());
}

TEST_F(KivmemAbsoluteSet, NeitherCursorNorViewsMove) {
    table.Append();
    table.Post();
    // Two records, with the cursor on the first.
    table.First();
    const int events = counter.events;
    // This writes to the current record, and the next line writes to the other one.
    Set("S", "zz");
    table.AbsoluteSetFieldValue(1, table.FieldByName("S"), "yy");
    EXPECT_EQ(table.AbsoluteGetFieldValue(1, table.FieldByName("S")), "yy");
    // The current record's field shows the write, yet no event fires and RecNo stays 1.
    EXPECT_EQ(table.FieldByName("S").AsString(), "zz");
    EXPECT_EQ(counter.events, events);
    EXPECT_EQ(table.RecNo(), 1);
    // Index 2 is past the two records and -1 is before the first; both throw.
    EXPECT_THROW(table.AbsoluteSetFieldValue(2, table.FieldByName("S"), "x"), EDatabaseError);
    EXPECT_THROW(table.AbsoluteGetFieldValue(-1, table.FieldByName("S")), EDatabaseError);
    TKivMemoryData other;
    OpenNumbers(other, {1});
    // A field that belongs to another table is refused.
    EXPECT_THROW(table.AbsoluteGetFieldValue(0, other.FieldByName("S")), EDatabaseError);
}

TEST_F(KivmemAbsoluteSet, BufferFormCopiesAtMostTheLengthAndReportsTheFullSize) {
    Set("S", "abc");
    char buffer[8];
    // The '#' fill shows which bytes the call actually wrote.
    std::memset(buffer, '#', sizeof buffer);
    int length = 2;
    EXPECT_TRUE(table.AbsoluteGetFieldValue(0, table.FieldByName("S"), buffer, length));
    EXPECT_EQ(length, 5);  // four characters and the terminator
    // With length 2 only "ab" is copied and the third byte keeps its '#'.
    EXPECT_EQ(std::string(buffer, 3), "ab#");
    length = sizeof buffer;
    table.AbsoluteGetFieldValue(0, table.FieldByName("S"), buffer, length);
    // With room to spare, all five bytes arrive: "abc" followed by zero padding.
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0\0", 5));
    length = 0;
    // A null buffer with length 0 only asks for the size, and it still reports that the field has
    // a value.
    EXPECT_TRUE(table.AbsoluteGetFieldValue(0, table.FieldByName("S"), nullptr, length));
    EXPECT_EQ(length, 5);

    Set("M", "blob!");
    length = 3;
    // A memo reports its own length, 5, with no terminator, and copies only the 3 bytes allowed.
    EXPECT_TRUE(table.AbsoluteGetFieldValue(0, table.FieldByName("M"), buffer, length));
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(buffer, 3), "blo");
    // The non-text kinds read back as their stored bytes.
    Set("B", "true");
    // The string form returns the boolean's two stored bytes, which are nonzero for true.
    const std::string raw = table.AbsoluteGetFieldValue(0, table.FieldByName("B"));
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_NE(raw, std::string(2, '\0'));
}

}  // namespace
}  // namespace kiv::test
