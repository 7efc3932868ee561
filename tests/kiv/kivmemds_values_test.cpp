// Field values of the in-memory table: null rules, stored forms of dates and
// date-times, text forms in the current format, conversions and their errors.
#include <gtest/gtest.h>

#include <cstring>

#include "kivmemds_fixture.h"

namespace kiv::test {
namespace {

using T = TFieldType;
using KivmemValues = KivTest;

// The stored bytes of a field of the record at the position.
template <class V>
V Raw(TKivMemoryData& table, int position, const std::string& name) {
    // length goes in as the buffer size and comes back as the bytes written; each use expects
    // exactly sizeof V.
    V value{};
    int length = sizeof value;
    table.AbsoluteGetFieldValue(position, table.FieldByName(name), &value, length);
    EXPECT_EQ(length, static_cast<int>(sizeof value));
    return value;
}

TEST_F(KivmemValues, NewRecordsAreNullAndEmptyTextReadsAsNull) {
    TKivMemoryData table;
    table.AddFieldDef("S", T::ftString, 8);
    table.AddFieldDef("N", T::ftInteger);
    table.AddFieldDef("W", T::ftWideString, 4);
    table.Open();
    table.Append();
    // A new record starts all null; a null integer reads as 0 through AsInteger, and its Value is
    // the null variant.
    EXPECT_TRUE(table.FieldByName("S").IsNull());
    EXPECT_TRUE(table.FieldByName("N").IsNull());
    EXPECT_EQ(table.FieldByName("N").AsInteger(), 0);
    EXPECT_TRUE(ValueIsNull(table.FieldByName("N").Value()));
    table.FieldByName("S").SetAsString("");
    table.FieldByName("W").SetAsString("");
    table.FieldByName("N").SetAsString("");  // empty text clears a number
    table.Post();
    // The text's flag is set, yet it reads as null.
    EXPECT_EQ(table.Records(0).Data()[0], 1);
    EXPECT_TRUE(table.FieldByName("S").IsNull());
    EXPECT_TRUE(table.FieldByName("W").IsNull());
    EXPECT_TRUE(table.FieldByName("N").IsNull());
    char buffer[9];
    int length = sizeof buffer;
    // The buffer is size 8 plus one byte; the read returns false for empty text, just as it would
    // for null.
    EXPECT_FALSE(table.AbsoluteGetFieldValue(0, table.FieldByName("S"), buffer, length));

    table.Edit();
    table.FieldByName("S").SetAsString("x");
    // An integer 0 is not null; only empty text turns into null.
    table.FieldByName("N").SetAsInteger(0);
    table.Post();
    EXPECT_FALSE(table.FieldByName("S").IsNull());
    EXPECT_FALSE(table.FieldByName("N").IsNull());
    table.Edit();
    // Clear sets the flag byte back to 0, unlike writing empty text, which leaves it at 1.
    table.FieldByName("S").Clear();
    table.Post();
    EXPECT_EQ(table.Records(0).Data()[0], 0);
    EXPECT_TRUE(table.FieldByName("S").IsNull());
}

TEST_F(KivmemValues, DatesAreDayNumbersFromYearOneAndDateTimesMilliseconds) {
    TKivMemoryData table;
    table.AddFieldDef("D", T::ftDate);
    table.AddFieldDef("DT", T::ftDateTime);
    table.AddFieldDef("TM", T::ftTime);
    table.Open();
    const TDateTime day = EncodeDate(2024, 3, 15);
    const TDateTime noon_half = day + EncodeTime(12, 30, 0, 0);
    const struct {
        TDateTime date;
        int32_t stored_day;
    } days[] = {{EncodeDate(1, 1, 1), 1}, {EncodeDate(1899, 12, 30), 693594}, {day, 45366 + 693594}};
    for (const auto& c : days) {
        table.Append();
        // The time of day is dropped (negative date-times carry it as the absolute fraction).
        table.FieldByName("D").SetAsDateTime(c.date < 0 ? c.date - 0.75 : c.date + 0.75);
        table.FieldByName("DT").SetAsDateTime(noon_half);
        table.FieldByName("TM").SetAsDateTime(noon_half);
        table.Post();
        // RecordPos is the list position of the row just posted, which Raw reads by position.
        const int pos = table.RecordPos();
        EXPECT_EQ(Raw<int32_t>(table, pos, "D"), c.stored_day);
        EXPECT_EQ(table.FieldByName("D").AsDateTime(), c.date);
    }
    // A date-time is stored as a double count of milliseconds: 738960 days × 86400000, plus
    // 45000000 for 12:30 (12.5 × 3600000). A time stores only the milliseconds of the day, as
    // int32.
    EXPECT_EQ(Raw<double>(table, 0, "DT"), 738960.0 * 86400000.0 + 45000000.0);
    EXPECT_EQ(Raw<int32_t>(table, 0, "TM"), 45000000);
    EXPECT_DOUBLE_EQ(table.FieldByName("DT").AsDateTime(), noon_half);
    EXPECT_DOUBLE_EQ(table.FieldByName("TM").AsDateTime(), EncodeTime(12, 30, 0, 0));
}

TEST_F(KivmemValues, TextFormsFollowTheCurrentFormat) {
    TKivMemoryData table;
    table.AddFieldDef("D", T::ftDate);
    table.AddFieldDef("DT", T::ftDateTime);
    table.AddFieldDef("F", T::ftFloat);
    table.AddFieldDef("TM", T::ftTime);
    table.Open();
    table.Append();
    table.FieldByName("D").SetAsDateTime(EncodeDate(2024, 3, 5));
    table.FieldByName("DT").SetAsDateTime(EncodeDate(2024, 3, 5) + EncodeTime(9, 7, 5, 0));
    table.FieldByName("F").SetAsFloat(1.5);
    table.FieldByName("TM").SetAsString("13:45:10");
    table.Post();
    // Text forms use the format set up by the test fixture: month/day/year and a '.' decimal
    // point.
    EXPECT_EQ(table.FieldByName("D").AsString(), "03/05/2024");
    EXPECT_EQ(table.FieldByName("DT").AsString(), "03/05/2024 09:07:05");
    EXPECT_EQ(table.FieldByName("F").AsString(), "1.5");
    EXPECT_EQ(table.FieldByName("TM").AsString(), "13:45:10");
    {
        // Within this scope a different form applies, day.month.year with a ',' decimal, and the
        // old form comes back when the scope ends.
        ScopedStorageFormat storage;
        EXPECT_EQ(table.FieldByName("D").AsString(), "05.03.2024");
        EXPECT_EQ(table.FieldByName("DT").AsString(), "05.03.2024 09:07:05");
        EXPECT_EQ(table.FieldByName("F").AsString(), "1,5");
        // Parsing follows the same form.
        table.Edit();
        table.FieldByName("D").SetAsString("31.12.2023");
        table.FieldByName("F").SetAsString("2,25");
        table.Post();
    }
    EXPECT_EQ(table.FieldByName("D").AsString(), "12/31/2023");
    EXPECT_EQ(table.FieldByName("F").AsFloat(), 2.25);
}

struct RoundTrip {
    T type;
    int size;
    std::string in;
    std::string out;
};

class KivmemRoundTrip : public KivTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(KivmemRoundTrip, TextInTextOut) {
    const RoundTrip c = GetParam();
    TKivMemoryData table;
    table.AddFieldDef("F", c.type, c.size);
    // Guard sits right after F, so a write that spills past F's room would change the -1 stored in
    // it.
    table.AddFieldDef("Guard", T::ftInteger);
    table.Open();
    table.Append();
    table.FieldByName("F").SetAsString(c.in);
    table.FieldByName("Guard").SetAsInteger(-1);
    table.Post();
    EXPECT_EQ(table.FieldByName("F").AsString(), c.out) << FieldTypeName(c.type);
    // RecordFieldAsString reads by position and must give the same text as the current field's
    // AsString.
    EXPECT_EQ(table.RecordFieldAsString(0, table.FieldByName("F")), c.out);
    EXPECT_EQ(table.FieldByName("Guard").AsInteger(), -1);
}

// Integers trim blanks. Booleans accept "t" in any case and print "True" or "False". BCD drops
// trailing zeros and adds a leading 0. Dates are padded to two digits. Text longer than its size
// is cut off. Bytes pad with zeros to the size, while VarBytes cut to it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KivmemRoundTrip,
    ::testing::Values(RoundTrip{T::ftSmallint, 0, "-5", "-5"}, RoundTrip{T::ftWord, 0, "65535", "65535"},
                      RoundTrip{T::ftInteger, 0, " 42 ", "42"}, RoundTrip{T::ftLargeint, 0, "9000000000", "9000000000"},
                      RoundTrip{T::ftBoolean, 0, "t", "True"}, RoundTrip{T::ftBoolean, 0, "FALSE", "False"},
                      RoundTrip{T::ftFloat, 0, "2.25", "2.25"}, RoundTrip{T::ftCurrency, 0, "-1.5", "-1.5"},
                      RoundTrip{T::ftBCD, 4, "-123.4500", "-123.45"}, RoundTrip{T::ftBCD, 4, ".5", "0.5"},
                      RoundTrip{T::ftDate, 0, "3/5/2024", "03/05/2024"},
                      RoundTrip{T::ftTime, 0, "13:45:10", "13:45:10"},
                      RoundTrip{T::ftDateTime, 0, "03/15/2024 13:45:10", "03/15/2024 13:45:10"},
                      RoundTrip{T::ftString, 5, "abcdefg", "abcde"}, RoundTrip{T::ftFixedChar, 3, "xy", "xy"},
                      RoundTrip{T::ftWideString, 4, "\xC5\xBEluto", "\xC5\xBElut"},
                      RoundTrip{T::ftGuid, 38, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
                                "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
                      RoundTrip{T::ftBytes, 3, "ab", std::string("ab\0", 3)},
                      RoundTrip{T::ftVarBytes, 4, "abcdef", "abcd"},
                      RoundTrip{T::ftMemo, 0, std::string(300, 'm'), std::string(300, 'm')},
                      RoundTrip{T::ftVariant, 0, "hello", "hello"}));

struct BadText {
    T type;
    std::string text;
    std::string message;
};

class KivmemBadText : public KivTest, public ::testing::WithParamInterface<BadText> {};

TEST_P(KivmemBadText, RaisesTheFrameworkError) {
    const BadText c = GetParam();
    TKivMemoryData table;
    // Every kind gets size 4 here; the size matters only for sized kinds such as ftBCD.
    table.AddFieldDef("F", c.type, 4);
    table.Open();
    table.Append();
    try {
        table.FieldByName("F").SetAsString(c.text);
        FAIL() << "no error for " << c.text;
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// Each message must match exactly; the range errors for ftSmallint and ftWord name the field and
// its limits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KivmemBadText,
    ::testing::Values(
        BadText{T::ftInteger, "abc", "'abc' is not a valid integer value"},
        BadText{T::ftFloat, "1.2.3", "'1.2.3' is not a valid floating point value"},
        BadText{T::ftDate, "13/45/2024", "'13/45/2024' is not a valid date"},
        BadText{T::ftDateTime, "soon", "'soon' is not a valid date and time"},
        BadText{T::ftTime, "25:00", "'25:00' is not a valid time"},
        BadText{T::ftBoolean, "maybe", "'maybe' is not a valid boolean value"},
        BadText{T::ftBCD, "1e5", "'1e5' is not a valid BCD value"},
        BadText{T::ftSmallint, "40000", "40000 is not a valid value for field 'F'. The allowed range is -32768 to 32767"},
        BadText{T::ftWord, "-1", "-1 is not a valid value for field 'F'. The allowed range is 0 to 65535"}));

TEST_F(KivmemValues, WritingOutsideEditingOrToAReadOnlyFieldRaises) {
    TKivMemoryData table;
    OpenNumbers(table, {1});
    TField& n = table.FieldByName("N");
    // Writing while browsing throws, even for a field that could be written.
    try {
        n.SetAsInteger(2);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
    }
    // A read-only field refuses writes during Edit, and Cancel drops the edit, leaving the stored
    // 1.
    n.SetReadOnly(true);
    table.Edit();
    try {
        n.SetAsString("2");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'N' cannot be modified");
    }
    table.Cancel();
    EXPECT_EQ(n.AsInteger(), 1);
}

TEST_F(KivmemValues, ConversionsBetweenKinds) {
    TKivMemoryData table;
    table.AddFieldDef("I", T::ftInteger);
    table.AddFieldDef("S", T::ftString, 20);
    table.AddFieldDef("B", T::ftBoolean);
    table.AddFieldDef("D", T::ftDate);
    table.AddFieldDef("L", T::ftLargeint);
    table.Open();
    table.Append();
    // Floats go into integers rounded half to even, as the framework does.
    table.FieldByName("I").SetAsFloat(2.5);
    // 2.5 rounds to 2 and 3.5 to 4, half to even; the Value of an integer field is held as
    // int64_t.
    EXPECT_EQ(table.FieldByName("I").AsInteger(), 2);
    table.FieldByName("I").SetAsFloat(3.5);
    EXPECT_EQ(table.FieldByName("I").AsInteger(), 4);
    EXPECT_EQ(table.FieldByName("I").AsString(), "4");
    EXPECT_EQ(table.FieldByName("I").AsFloat(), 4.0);
    EXPECT_EQ(std::get<int64_t>(table.FieldByName("I").Value()), 4);

    // A text field takes integers, booleans (as "True") and dates (in the current text form) and
    // converts them back; text that is not a number fails AsInteger and AsFloat.
    table.FieldByName("S").SetAsInteger(17);
    EXPECT_EQ(table.FieldByName("S").AsInteger(), 17);
    table.FieldByName("S").SetAsBoolean(true);
    EXPECT_EQ(table.FieldByName("S").AsString(), "True");
    EXPECT_TRUE(table.FieldByName("S").AsBoolean());
    table.FieldByName("S").SetAsString("x");
    EXPECT_THROW(table.FieldByName("S").AsInteger(), EDatabaseError);
    EXPECT_THROW(table.FieldByName("S").AsFloat(), EDatabaseError);
    table.FieldByName("S").SetAsDateTime(EncodeDate(2020, 1, 2));
    EXPECT_EQ(table.FieldByName("S").AsString(), "01/02/2020");
    EXPECT_EQ(table.FieldByName("S").AsDateTime(), EncodeDate(2020, 1, 2));

    table.FieldByName("L").SetAsLargeInt(int64_t{1} << 40);
    // 2^40 does not fit AsInteger, which throws, while AsLargeInt returns it intact.
    EXPECT_THROW(table.FieldByName("L").AsInteger(), EDatabaseError);
    EXPECT_EQ(table.FieldByName("L").AsLargeInt(), int64_t{1} << 40);

    table.FieldByName("B").SetValue(TValue{true});
    EXPECT_EQ(std::get<bool>(table.FieldByName("B").Value()), true);
    try {
        // A boolean refuses a float with a message naming the type; a date refuses AsInteger, its
        // Value is a double equal to the TDateTime, and a date-time of 1e300 throws.
        table.FieldByName("B").SetAsFloat(1.0);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot access field 'B' as type Float");
    }
    try {
        table.FieldByName("D").SetAsDateTime(EncodeDate(2020, 5, 6));
        table.FieldByName("D").AsInteger();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot access field 'D' as type Integer");
    }
    EXPECT_EQ(std::get<double>(table.FieldByName("D").Value()), EncodeDate(2020, 5, 6));
    EXPECT_THROW(table.FieldByName("D").SetAsDateTime(1e300), EDatabaseError);
    // The failed writes leave the record in a state that can still be posted.
    table.Post();
}

TEST_F(KivmemValues, VariantsKeepTheKindOfTheirValue) {
    TKivMemoryData table;
    table.AddFieldDef("V", T::ftVariant);
    table.AddFieldDef("After", T::ftInteger);
    table.Open();
    table.Append();
    TField& v = table.FieldByName("V");
    // Each value comes back as the same kind it went in as; the 100-character text is longer than
    // the variant's 16 bytes of room.
    const TValue values[] = {TValue{int64_t{-42}}, TValue{2.75}, TValue{true}, TValue{std::string(100, 'v')}};
    for (const TValue& value : values) {
        v.SetValue(value);
        EXPECT_EQ(v.Value(), value);
    }
    v.SetAsFloat(1.5);
    EXPECT_EQ(v.AsString(), "1.5");
    // 1.5 is kept as a float, so it reads as "1.5" and as the integer 2, rounded half to even.
    EXPECT_EQ(v.AsInteger(), 2);
    v.Clear();
    EXPECT_TRUE(v.IsNull());
    table.FieldByName("After").SetAsInteger(9);
    table.Post();
    EXPECT_EQ(table.FieldByName("After").AsInteger(), 9);
    // The variant keeps one text slot in the record's blobs even after it has been cleared.
    EXPECT_EQ(table.Records(0).Blobs().size(), 1u);  // the variant's text slot
}

}  // namespace
}  // namespace kiv::test
