// The texts of the status bar and the tray's tooltip, made from the pass's account.
#include <gtest/gtest.h>

#include "app/vorn_status.h"
#include "common/timetext.h"
#include "qdx/session/qdxsck.h"

namespace {

using namespace std::chrono_literals;
using TClock = TPassReport::TClock;

const TClock::time_point t0{};

// Bar i gets time 60*(i+1), so times start at 60 and rise by a minute each; the texts tested here
// read only how many bars there are.
std::vector<metastock::MsBar> Bars(int count) {
    std::vector<metastock::MsBar> bars;
    for (int i = 0; i < count; ++i) bars.push_back({.time = 60 * (i + 1)});
    return bars;
}

// A pass of `to_do` items whose first one has stored `bars` so far.
void BeginPassWith(TPassReport& report, int to_do, int bars) {
    report.BeginPass(t0);
    // The plan holds to_do default-made items; only their number feeds the "of N items" part of
    // the text.
    report.PlanPass(std::vector<TPlannedItem>(size_t(to_do)));
    report.BeginItem("EURUSD", "M5", t0);
    report.AddBars(Bars(bars));
}

// DISCONNECTED and OFFLINE both read "offline", while the other two states name the host and port
// passed in.
TEST(VornStatusTest, ConnectionStates) {
    const struct {
        int state;
        const char* text;
    } cases[] = {
        {QDX_STATE_DISCONNECTED, "offline"},
        {QDX_STATE_OFFLINE, "offline"},
        {QDX_STATE_CONNECTING, "connecting to 127.0.0.1:4000"},
        {QDX_STATE_LOGGED_IN, "logged in to 127.0.0.1:4000"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectionText(c.state, "127.0.0.1", 4000), c.text) << c.state;
}

TEST(VornStatusTest, NumbersAreGroupedInThousands) {
    const struct {
        int64_t number;
        const char* text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {70139, "70,139"}, {1234567, "1,234,567"}, {-4500, "-4,500"}};
    // A minus sign stays in front and only the digits are grouped, so -4500 becomes "-4,500".
    for (const auto& c : cases) EXPECT_EQ(GroupedNumber(c.number), c.text);
}

TEST(VornStatusTest, CountsAndTheLastPassComeFromTheReport) {
    TPassReport report;
    // A report with no pass gives empty texts for both the counts and the last pass.
    EXPECT_EQ(PassCountsText(report), "");
    EXPECT_EQ(LastPassText(report), "");

    BeginPassWith(report, 3, 1200);
    report.BeginItem("GOLD", "M5", t0);
    report.AddBars(Bars(1));
    // EURUSD counts as done once GOLD begins, and the bars add up across items: 1200 + 1 is shown
    // as "1,201".
    EXPECT_EQ(PassCountsText(report), "1 of 3 items, 1,201 bars");
    EXPECT_EQ(LastPassText(report), "") << "while the pass runs";

    report.FailItem("the folder is locked");
    report.BeginItem("OIL", "H1", t0);
    report.EndPass(TPassEnd::Completed, t0 + 1s);
    EXPECT_EQ(PassCountsText(report), "3 of 3 items, 1,201 bars, 1 failed");
    EXPECT_EQ(LastPassText(report), "Last pass: completed, 2 items, 1,201 bars, 1 failed");

    // A new pass on the same report replaces the last-pass text, and a count of one takes the
    // singular "item" and "bar".
    BeginPassWith(report, 1, 1);
    report.FinishItem();
    report.EndPass(TPassEnd::StoppedByUser, t0 + 1s);
    EXPECT_EQ(LastPassText(report), "Last pass: stopped by the user, 1 item, 1 bar");
}

TEST(VornStatusTest, TimesLeftAndTheNextPass) {
    // 65.4 s drops its fraction to give 0:01:05, three hours and two seconds gives 3:00:02, and a
    // negative time reads as zero.
    EXPECT_EQ(TimeLeftText(65.4), "0:01:05 left");
    EXPECT_EQ(TimeLeftText(3 * 3600 + 2), "3:00:02 left");
    EXPECT_EQ(TimeLeftText(-3), "0:00:00 left");

    const kiv::TDateTime day = 46000;  // a day at midnight
    const kiv::TDateTime evening = day + 23.0 / 24;
    // When the next pass falls on the same day as now, the text matches DateTimeText of the time
    // of day alone, 23/24.
    EXPECT_EQ(NextPassText(evening, day + 0.5), "Next pass at " + DateTimeText(23.0 / 24));
    // Past midnight the date is named too.
    EXPECT_EQ(NextPassText(day + 1 + 0.25, evening), "Next pass at " + DateTimeText(day + 1.25));
}

// The first line is always "Vorn — " followed by the connection. While a pass runs, a second line
// joins the item, the counts and the percent. Otherwise the last pass and the next pass each get a
// line of their own.
TEST(VornStatusTest, TheTrayToolTipSaysTheStateThenThePassThenTheNextOne) {
    TVornStatus status;
    status.Connection = "offline";
    EXPECT_EQ(TrayToolTip(status), "Vorn — offline");

    status.Connection = "logged in to 127.0.0.1:4000";
    status.PassRunning = true;
    status.Item = "EURUSD M5";
    status.Counts = "1 of 6 items, 2,000 bars";
    status.Percent = 45;
    EXPECT_EQ(TrayToolTip(status),
              "Vorn — logged in to 127.0.0.1:4000\nDownloading EURUSD M5: 1 of 6 items, 2,000 bars, 45 %");

    status.PassRunning = false;
    status.Item.clear();
    status.LastPass = "Last pass: completed, 6 items, 70,139 bars";
    status.NextPass = "Next pass at 23:10:05";
    EXPECT_EQ(TrayToolTip(status),
              "Vorn — logged in to 127.0.0.1:4000\nLast pass: completed, 6 items, 70,139 bars\nNext pass at 23:10:05");
}

}  // namespace
