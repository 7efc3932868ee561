/*
 * Checks how qdx_value_text turns each value type into display text, and how qdx_enumeration_text
 * looks up the text of a code. Most cases are table-driven: each row sets a user form through
 * ScopedUserForm with IsoForm and a chosen decimal separator, formats the value with the row's
 * field flags, and compares the result with the text a table would show. The form must be in force
 * while the text is built, because the date, time and decimal output follow it. The last tests tie
 * the epoch text to DateTimeText and pin how an enumeration falls back from codes to positions.
 */
#include "qdx/wire/packet_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "packet_test_support.h"
#include "qdx/wire/packet_packed.h"
#include "common/timetext.h"

namespace {

using packet_test::IsoForm;
using packet_test::ScopedUserForm;

// flags are the field flags passed to qdx_value_text (such as QDX_FIELD_DURATION), separator is
// the decimal separator of the form, and text is the exact expected output.
struct TextCase {
    const char* name;
    QDXValue value;
    uint8_t flags;
    char separator;
    const char* text;
};

class ValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueText, ShowsAsTheTableShowsIt) {
    // The scoped form lives until the end of the test, so it covers the call below. Its date
    // format writes '/', yet dates come out with '-', the form's DateSeparator.
    ScopedUserForm form(IsoForm(GetParam().separator));
    EXPECT_EQ(qdx_value_text(GetParam().value, GetParam().flags), GetParam().text);
}

// The zero in the middle shows that blob text keeps the bytes after a NUL.
const uint8_t kBytes[] = {'a', 0, 'b'};

// Worked values: Time32 3661 is 1 h 1 min 1 s after the epoch, giving "1970-01-01 01:01:01", while
// an exact midnight shows the date alone. With the duration flag, 90061 seconds is 25:01:01 (hours
// do not wrap at a day). Time64 counts milliseconds, so 3661000 is also 1:01:01. Fixed64 has four
// decimal places: 15000 gives 1.5, 10000 gives 1 and -5 gives -0.0005. Wide strings come out as
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueText,
    ::testing::Values(
        TextCase{"null", QDXValue::Null(), 0, '.', ""},
        TextCase{"picture", QDXValue::Picture(), 0, '.', ""},
        TextCase{"true", QDXValue::Boolean(true), 0, '.', "True"},
        TextCase{"false", QDXValue::Boolean(false), 0, '.', "False"},
        TextCase{"int8", QDXValue::Int8(-5), 0, '.', "-5"},
        TextCase{"int16", QDXValue::Int16(-32768), 0, '.', "-32768"},
        TextCase{"int32", QDXValue::Int32(2147483647), 0, '.', "2147483647"},
        TextCase{"int64", QDXValue::Int64(INT64_MIN), 0, '.', "-9223372036854775808"},
        TextCase{"double", QDXValue::Double(1.5), 0, '.', "1.5"},
        TextCase{"double comma", QDXValue::Double(-1.5), 0, ',', "-1,5"},
        TextCase{"double 15 digits", QDXValue::Double(0.1 + 0.2), 0, '.', "0.3"},
        TextCase{"double whole", QDXValue::Double(100), 0, '.', "100"},
        TextCase{"time32 epoch", QDXValue::Time32(0), 0, '.', "1970-01-01"},
        TextCase{"time32 date and time", QDXValue::Time32(3661), 0, '.',
                 "1970-01-01 01:01:01"},
        TextCase{"time32 later", QDXValue::Time32(86400 * 365 + 7200), 0, '.',
                 "1971-01-01 02:00:00"},
        TextCase{"time32 zero duration", QDXValue::Time32(0), QDX_FIELD_DURATION, '.', "0:00:00"},
        TextCase{"time32 duration", QDXValue::Time32(3661), QDX_FIELD_DURATION, '.', "1:01:01"},
        TextCase{"time32 long duration", QDXValue::Time32(90061), QDX_FIELD_DURATION, '.',
                 "25:01:01"},
        TextCase{"time64 duration", QDXValue::Time64(3661000), QDX_FIELD_DURATION, '.',
                 "1:01:01"},
        TextCase{"time64 date", QDXValue::Time64(86400000), 0, '.', "1970-01-02"},
        TextCase{"string", QDXValue::String("AAPL_D"), 0, '.', "AAPL_D"},
        TextCase{"wide", QDXValue::WideString(u"Z\u00fcrich \u20ac"), 0, '.',
                 "Z\xc3\xbcrich \xe2\x82\xac"},
        TextCase{"fixed64", QDXValue::Fixed64(15000), 0, '.', "1.5"},
        TextCase{"fixed64 whole", QDXValue::Fixed64(10000), 0, '.', "1"},
        TextCase{"fixed64 small", QDXValue::Fixed64(-5), 0, ',', "-0,0005"},
        TextCase{"fixed64 smallest", QDXValue::Fixed64(INT64_MIN), 0, '.',
                 "-922337203685477.5808"},
        TextCase{"packed", QDXValue::Packed(0x04000005u), 0, '.', "0.05"},
        TextCase{"packed comma", QDXValue::Packed(0x04000005u), 0, ',', "0,05"},
        TextCase{"packed nan", QDXValue::Packed(QDX_PACKED_NAN), 0, ',', "NAN"}),
    [](const auto& info) {
        // Same name cleanup as the other suites: every character that is not a letter or digit
        // becomes '_'.
        std::string name = info.param.name;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Both time widths at zero must match the shared DateTimeText of Epoch, so value text and the
// common time text cannot drift apart.
TEST(ValueTextForm, EpochTextIsTheDateTimeTextOfTheEpoch) {
    ScopedUserForm form(IsoForm());
    EXPECT_EQ(qdx_value_text(QDXValue::Time32(0)), DateTimeText(Epoch));
    EXPECT_EQ(qdx_value_text(QDXValue::Time64(0)), DateTimeText(Epoch));
}

TEST(ValueTextForm, BlobShowsItsBytes) {
    // The length is given explicitly because a plain literal would end at the embedded NUL.
    EXPECT_EQ(qdx_value_text(QDXValue::Blob(kBytes)), std::string("a\0b", 3));
}

TEST(ValueTextForm, TimeBeforeTheFirstDayShowsTheTimeAlone) {
    ScopedUserForm form(IsoForm());
    // Day 0 of the calendar is 25569 days before the epoch; its time shows without a date.
    const int64_t ms = (-25569LL * 86400 + 3661) * 1000;
    // Before calendar day 0 only the time shows. It uses the form's "hh:nn:ss", with a two-digit
    // hour, unlike the duration form "1:01:01".
    EXPECT_EQ(qdx_value_text(QDXValue::Time64(ms)), "01:01:01");
}

// An exact code match comes first; failing that, the code is used as a position in the entries.
// Codes 0 and 2 have no entry of their own, so they give positions 0 ("Ask") and 2 ("Trade").
// Codes 3, -1 and 30 match neither a code nor a position among three entries, so the lookup
// returns false.
TEST(EnumerationText, ByCodeThenByPositionElseDataError) {
    QDXEnumeration e;
    e.ValueType = QDX_TYPE_STRING;
    e.Entries.push_back({10, QDXValue::String("Ask")});
    e.Entries.push_back({20, QDXValue::String("Bid")});
    e.Entries.push_back({1, QDXValue::String("Trade")});
    struct Row {
        int code;
        bool ok;
        const char* text;
    };
    const Row rows[] = {
        {10, true, "Ask"},  {20, true, "Bid"}, {1, true, "Trade"},  // codes win over positions
        {0, true, "Ask"},   {2, true, "Trade"},                    // positions 0 and 2
        {3, false, ""},     {-1, false, ""},   {30, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // The text starts out "stale" so each row shows that a failed lookup clears it to an empty
        // string instead of leaving the old text.
        std::string text = "stale";
        EXPECT_EQ(qdx_enumeration_text(e, row.code, text), row.ok);
        EXPECT_EQ(text, row.text);
    }
}

// An entry of a non-string type shows its value's text, so -77 gives "-77". An empty enumeration
// fails and clears the text.
TEST(EnumerationText, EntriesOfOtherTypesShowTheirText) {
    QDXEnumeration e;
    e.ValueType = QDX_TYPE_INT32;
    e.Entries.push_back({5, QDXValue::Int32(-77)});
    std::string text;
    EXPECT_TRUE(qdx_enumeration_text(e, 5, text));
    EXPECT_EQ(text, "-77");
    EXPECT_FALSE(qdx_enumeration_text(QDXEnumeration{}, 0, text));
    EXPECT_EQ(text, "");
}

}  // namespace
