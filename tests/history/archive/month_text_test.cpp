/*
 * Tests the month text format. ParseMonthLine reads one line of date, time, open, high, low, close
 * and volume, putting two-digit years in the given century. ReadMonthText applies it line by line:
 * it skips blank lines, drops bars before the load date, stops on request and names the first bad
 * line. FormatMonthLine writes lines that read back as the same bar.
 */
#include "history/archive/month_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace history {
namespace {

// Two-digit years are added to this value, so "05" is 2005 and "99" is 2099.
constexpr int kCentury = 2000;

kiv::TDateTime At(int y, int mo, int d, int h, int mi, int s = 0) {
    return kiv::EncodeDate(y, mo, d) + kiv::EncodeTime(h, mi, s, 0);
}

TEST(ParseMonthLine, TheSampleLine) {
    THistoryBar bar;
    ASSERT_TRUE(ParseMonthLine("03/04/05,09:30,10.5,10.7,10.4,10.6,1200.7", kCentury, bar));
    EXPECT_EQ(bar.Start, At(2005, 3, 4, 9, 30));
    EXPECT_EQ(bar.Open, 10.5);
    EXPECT_EQ(bar.High, 10.7);
    EXPECT_EQ(bar.Low, 10.4);
    EXPECT_EQ(bar.Close, 10.6);
    // The volume is cut to a whole number: 1200.7 gives 1200, and 0.9 gives 0.
    EXPECT_EQ(bar.Volume, 1200);
}

// Accepted: empty fields, which are skipped, blanks around fields, extra trailing fields,
// one-digit month, day and hour, a four-digit year, signed prices and a trailing carriage return.
TEST(ParseMonthLine, AcceptedForms) {
    const struct {
        const char* line;
        THistoryBar bar;
    } cases[] = {
        {",,03/04/05 ,, 09:30 ,10.5,10.7,,10.4,10.6,1200.7,,", {At(2005, 3, 4, 9, 30), 10.5, 10.7, 10.4, 10.6, 1200}},
        {"12/31/99,23:59:30,1,2,0.5,1.5,7,extra,fields", {At(2099, 12, 31, 23, 59, 30), 1, 2, 0.5, 1.5, 7}},
        {"1/2/2004,8:05,1.0850,1.0860,1.0840,1.0855,0.9", {At(2004, 1, 2, 8, 5), 1.085, 1.086, 1.084, 1.0855, 0}},
        {"02/29/04,00:00,-1.5,+2,3,4,5\r", {At(2004, 2, 29, 0, 0), -1.5, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        THistoryBar bar;
        ASSERT_TRUE(ParseMonthLine(c.line, kCentury, bar)) << c.line;
        EXPECT_EQ(bar, c.bar) << c.line;
    }
}

TEST(ParseMonthLine, RefusedLines) {
    // The first seven fields are valid, so only the 220 blanks that push the line past
    // kMaxMonthLineLength can cause the refusal.
    const std::string too_long = "03/04/05,09:30,10.5,10.7,10.4,10.6,1200" + std::string(220, ' ') + ",x";
    ASSERT_GT(too_long.size(), kMaxMonthLineLength);
    const std::string cases[] = {
        "",
        "03/04/05,09:30,10.5,10.7,10.4,10.6",       // a column missing
        "03-04-05,09:30,10.5,10.7,10.4,10.6,1",     // date separator
        "13/04/05,09:30,10.5,10.7,10.4,10.6,1",     // no month 13
        "02/30/05,09:30,10.5,10.7,10.4,10.6,1",     // no 30 February
        "03/04,09:30,10.5,10.7,10.4,10.6,1",        // no year
        "03/04/05,25:00,10.5,10.7,10.4,10.6,1",     // no hour 25
        "03/04/05,0930,10.5,10.7,10.4,10.6,1",      // time separator
        "03/04/05,09:30,10.5x,10.7,10.4,10.6,1",    // trailing text
        "03/04/05,09:30,1e3,10.7,10.4,10.6,1",      // no exponents
        "03/04/05,09:30,nan,10.7,10.4,10.6,1",      // no words
        "03/04/05,09:30,10.5,10.7,10.4,10.6,1 2",   // a blank inside a field
        too_long,
    };
    for (const std::string& line : cases) {
        THistoryBar bar;
        EXPECT_FALSE(ParseMonthLine(line, kCentury, bar)) << line;
    }
}

TEST(ReadMonthText, DropsRowsBeforeLoadDate) {
    const std::string text =
        "03/01/05,09:00,1,1,1,1,10\n"
        "03/01/05,09:05,2,2,2,2,20\r\n"
        "\n"
        "03/01/05,09:10,3,3,3,3,30\n";
    std::vector<THistoryBar> bars;
    int bad_line = 0;
    // A CRLF line end and a blank line in the middle of the text are accepted.
    ASSERT_EQ(ReadMonthText(text, kCentury, At(2005, 3, 1, 9, 5), bars, bad_line), TMonthTextResult::Read);
    ASSERT_EQ(bars.size(), 2u);  // 09:05 is at LoadDate: kept
    EXPECT_EQ(bars[0].Open, 2);
    EXPECT_EQ(bars[1].Open, 3);
}

TEST(ReadMonthText, NamesTheBadLine) {
    const std::string text = "03/01/05,09:00,1,1,1,1,10\n\n03/01/05,09:05,2,2,2,2\n03/01/05,09:10,3,3,3,3,30\n";
    std::vector<THistoryBar> bars;
    int bad_line = 0;
    EXPECT_EQ(ReadMonthText(text, kCentury, 0, bars, bad_line), TMonthTextResult::BadLine);
    EXPECT_EQ(bad_line, 3);
}

TEST(ReadMonthText, StopsBeforeTheNextLine) {
    std::atomic<bool> stop{true};
    std::vector<THistoryBar> bars;
    int bad_line = 0;
    // The flag is already set, so the reader returns Stopped before the first line and appends no
    // bar.
    EXPECT_EQ(ReadMonthText("03/01/05,09:00,1,1,1,1,10\n", kCentury, 0, bars, bad_line, &stop),
              TMonthTextResult::Stopped);
    EXPECT_TRUE(bars.empty());
}

TEST(FormatMonthLine, ReadsBackAsTheSameBar) {
    const struct {
        kiv::TDateTime start;
        const char* line;
    } cases[] = {
        {At(2024, 6, 3, 8, 0), "06/03/24,08:00,1.0850,1.0861,1.0849,1.0855,1234"},
        {At(2005, 3, 4, 9, 30, 15), "03/04/05,09:30:15,1.0850,1.0861,1.0849,1.0855,1234"},
    };
    for (const auto& c : cases) {
        // The prices are written exactly as the given text. Seconds appear only when they are not
        // zero, and the year is written with two digits.
        const std::string line = FormatMonthLine(c.start, "1.0850", "1.0861", "1.0849", "1.0855", 1234);
        EXPECT_EQ(line, c.line);
        THistoryBar bar;
        ASSERT_TRUE(ParseMonthLine(line, kCentury, bar));
        EXPECT_EQ(bar, (THistoryBar{c.start, 1.085, 1.0861, 1.0849, 1.0855, 1234}));
    }
}

}  // namespace
}  // namespace history
