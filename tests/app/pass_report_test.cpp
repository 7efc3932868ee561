// The pass's account on its own: counts, stored times, failures and how a pass ended,
// driven with made-up clock readings.
#include <gtest/gtest.h>

#include "app/pass_report.h"

namespace {

using namespace std::chrono_literals;
using TClock = TPassReport::TClock;

// Makes bars that carry only a time, in the order given, so a test can hand them to the report out
// of time order.
std::vector<metastock::MsBar> BarsAt(std::initializer_list<int64_t> times) {
    std::vector<metastock::MsBar> bars;
    for (int64_t t : times) bars.push_back({.time = t});
    return bars;
}

// EURUSD stores three bars over two AddBars calls and is closed by the start of GBPUSD. GBPUSD
// then fails with an empty reason and no writer line noted before it, so its error becomes "not
// stored". EndPass hands back the item still open, which here is GBPUSD.
TEST(PassReportTest, CountsWhatEachItemStoredAndTheRate) {
    const TClock::time_point t0{};
    TPassReport report;
    report.BeginPass(t0);
    report.BeginItem("EURUSD", "M1", t0);
    report.AddBars(BarsAt({180, 120}));
    report.AddBars(BarsAt({240}));
    report.BeginItem("GBPUSD", "H1", t0 + 1s);  // the first one finishes on its own
    report.FailItem("");
    report.NoteWriterLine("too late");  // a line after the failure is not its reason
    const auto last = report.EndPass(TPassEnd::Completed, t0 + 2s);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->Symbol, "GBPUSD");

    ASSERT_EQ(report.Items().size(), 2u);
    const TItemResult& stored = report.Items()[0];
    EXPECT_EQ(stored.BarsStored, 3);
    // FirstBar and LastBar are the lowest and highest times over every call, so they are 120 and
    // 240 even though 180 arrived before 120.
    EXPECT_EQ(stored.FirstBar, 120);
    EXPECT_EQ(stored.LastBar, 240);
    EXPECT_TRUE(stored.Error.empty());
    EXPECT_EQ(report.Items()[1].Error, "not stored");
    EXPECT_EQ(report.ItemsDone(), 1);
    EXPECT_EQ(report.ItemsFailed(), 1);
    EXPECT_EQ(report.BarsStored(), 3);
    // The pass's time stops at its end.
    EXPECT_DOUBLE_EQ(report.Seconds(t0 + 60s), 2.0);
    // Three bars over the two seconds the pass ran, not the sixty of the reading, gives 1.5 bars
    // per second.
    EXPECT_DOUBLE_EQ(report.BarsPerSecond(t0 + 60s), 1.5);
}

// An item still open at the end keeps its bars and takes an error that names how the pass ended.
// Only a completed pass leaves that error empty, and the first EndPass fixes the ending for good.
TEST(PassReportTest, AnItemCutShortTakesThePassesReason) {
    const struct {
        TPassEnd end;
        const char* writer_line;
        const char* error;
    } cases[] = {
        {TPassEnd::StoppedByUser, "", "the pass was stopped by the user"},
        {TPassEnd::StoppedBySignal, "", "the pass was stopped by a signal"},
        {TPassEnd::Failed, "", "the pass was stopped by a failure"},
        {TPassEnd::Completed, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PassEndText(c.end));
        TPassReport report;
        report.BeginPass({});
        report.BeginItem("EURUSD", "M1", {});
        report.AddBars(BarsAt({60}));
        const auto cut = report.EndPass(c.end, {});
        ASSERT_TRUE(cut.has_value());
        EXPECT_EQ(cut->Error, c.error);
        EXPECT_EQ(cut->BarsStored, 1);
        EXPECT_EQ(report.End(), c.end);
        // A second end changes nothing.
        EXPECT_FALSE(report.EndPass(TPassEnd::Failed, {}).has_value());
        EXPECT_EQ(report.End(), c.end);
    }
}

// The writer line noted before FailItem("") becomes the item's error. It shows up both in the
// item's result line and in the summary's failure line.
TEST(PassReportTest, AFailedItemTakesTheWritersLastLine) {
    TPassReport report;
    report.BeginPass({});
    report.BeginItem("EURUSD", "M1", {});
    report.NoteWriterLine("Cannot open F1.DAT.");
    report.FailItem("");
    const auto item = report.FinishItem();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(ItemResultLine(*item), "EURUSD M1: 0 bars stored; failed: Cannot open F1.DAT.");
    const auto summary = PassSummaryLines(report, {});
    ASSERT_EQ(summary.size(), 2u);
    // rfind at position 0 checks only that the line begins this way, so whatever follows the
    // elapsed time is not compared.
    EXPECT_EQ(summary[0].rfind("Pass running: 0 of 1 items stored, 0 bars in 0.0 s", 0), 0u) << summary[0];
    EXPECT_EQ(summary[1], "Failed: EURUSD M1: Cannot open F1.DAT.");
}

}  // namespace
