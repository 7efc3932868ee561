// The news filter as a table of rules and rows: which rows each filter text shows.

#include <gtest/gtest.h>

#include "kiv/format_settings.h"
#include "news/news_filter.h"

namespace {

// One row as the filter receives it: key, date text and title, passed to Accepts in that order.
struct NewsRow {
    const char* mainkey;
    const char* date;  // in the user's form set below
    const char* head;
};

// Day numbers: 38400 is 2005-02-17, 38410 is 2005-02-27, 38412 is 2005-03-01.
const NewsRow kRows[] = {
    {"OIL", "20.02.2005 10:00:00", "Brent climbs"},    // 0: 38403.42
    {"gas", "28.02.2005 23:00:00", "Gas prices fall"},  // 1: 38411.96
    {"SPORT", "01.03.2005 00:00:00", "Cup final"},      // 2: 38412
    {"Sport", "18.02.2005 12:00:00", "Oil sponsors"},   // 3: 38401.5
    {"\xD0\xA0\xD0\xA3\xD0\x91", "19.02.2005 00:00:00", "\xD0\x9A\xD1\x83\xD1\x80\xD1\x81 \xD1\x80\xD1\x83\xD0\xB1\xD0\xBB\xD1\x8F"},  // 4: РУБ, "Курс рубля", 38402
    {"FX", "not a date", "Dollar steady"},              // 5: DATE that does not read
    {"KIT", "20.02.2005 10:00:00", "Kelvin kit"},       // 6: ASCII, met by rules in the Kelvin sign
};

// A named case: the filter text and the indexes into kRows it must show, listed in ascending order
// to match the forward scan of the test.
struct FilterCase {
    const char* name;
    const char* filter;
    std::vector<int> shown;
};

class NewsFilterTest : public ::testing::TestWithParam<FilterCase> {
protected:
    // Row dates and the day numbers in rules are read with this form, so "38401,6" in a rule is a
    // day and a fraction because the decimal separator is a comma.
    void SetUp() override {
        // Saved so that TearDown can put back the process-wide form and later suites see their
        // own.
        previous_ = kiv::UserFormatSettings();
        kiv::TFormatSettings form;
        form.DateSeparator = '.';
        form.ShortDateFormat = "dd/mm/yyyy";
        form.LongTimeFormat = "hh:nn:ss";
        form.DecimalSeparator = ',';
        kiv::SetUserFormatSettings(form);
    }
    void TearDown() override { kiv::SetUserFormatSettings(previous_); }
    kiv::TFormatSettings previous_;
};

TEST_P(NewsFilterTest, ShowsExactlyTheRowsItsRulesAccept) {
    // Built once from the case's text and then asked about each row; Accepts is callable on the
    // const filter.
    const TNewsFilter filter(GetParam().filter);
    std::vector<int> shown;
    // Scans every row in kRows order, so the collected indexes come out ascending.
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i) {
        if (filter.Accepts(kRows[i].mainkey, kRows[i].date, kRows[i].head))
            shown.push_back(i);
    }
    EXPECT_EQ(shown, GetParam().shown);
}

// Key rules compare without case, and rows no rule accepts stay hidden, so "+OIL;+GAS" shows rows
// 0 and 1 only. Date bounds are inclusive, so ">38412;<38412" keeps row 2 at exactly 38412, while
// row 5, whose date does not read, passes every date rule. A bound with no number, as in "<soon",
// sets nothing. In the decimal comma case, row 3 at 38401.5 falls under 38401,6 and row 1 at
// 38411.96 stays within 38411,99. "~" keeps only titles holding the text in any case, and unknown
// rules are skipped.
INSTANTIATE_TEST_SUITE_P(
    Rules, NewsFilterTest,
    ::testing::Values(
        FilterCase{"empty_shows_all", "", {0, 1, 2, 3, 4, 5, 6}},
        FilterCase{"only_separators_show_none", ";;", {}},
        FilterCase{"accept_all", "+*", {0, 1, 2, 3, 4, 5, 6}},
        FilterCase{"all_except_sport_any_case", "+*;-SPORT", {0, 1, 4, 5, 6}},
        FilterCase{"keys_a_or_b", "-*;+OIL;+GAS", {0, 1}},
        FilterCase{"plus_keys_alone", "+OIL;+GAS", {0, 1}},
        FilterCase{"cyrillic_key_folds_case", "-*;+\xD1\x80\xD1\x83\xD0\xB1", {4}},
        FilterCase{"ascii_key_and_a_rule_folding_to_ascii", "-*;+\xE2\x84\xAAIT", {6}},
        FilterCase{"ascii_title_and_a_rule_folding_to_ascii", "+*;~\xE2\x84\xAA" "ELVIN", {6}},
        FilterCase{"ascii_rows_never_hold_other_letters", "+*;~\xC3\xA9", {}},
        FilterCase{"reject_all_after_accept", "+*;-*", {}},
        FilterCase{"date_window", "+*;>38400;<38410", {0, 3, 4, 5, 6}},
        FilterCase{"date_window_decimal_comma", "+*;>38401,6;<38411,99", {0, 1, 4, 5, 6}},
        FilterCase{"date_bound_is_inclusive", "+*;>38412;<38412", {2, 5}},
        FilterCase{"operand_no_number_accepts", "+*;<soon", {0, 1, 2, 3, 4, 5, 6}},
        FilterCase{"rejected_row_not_dated", "-*;+FX;+OIL;>38403", {0, 5}},
        FilterCase{"title_contains_any_case", "+*;~OIL", {3}},
        FilterCase{"title_cyrillic", "+*;~\xD0\xA0\xD0\xA3\xD0\x91\xD0\x9B", {4}},
        FilterCase{"title_operand_not_trimmed", "+*;~ final", {2}},
        FilterCase{"unknown_rules_ignored", "+*;?x;=OIL;-FX", {0, 1, 2, 3, 4, 6}},
        FilterCase{"key_then_title", "-*;+SPORT;~cup", {2}},
        FilterCase{"group_dialog_defaults", "+*;>38353;<38717", {0, 1, 2, 3, 4, 5, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
