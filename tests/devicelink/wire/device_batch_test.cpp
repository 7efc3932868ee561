// The send-or-save rule over a connection's reads.
#include "devicelink/wire/device_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devicelink {
namespace {

constexpr double kMinute = 1.0 / 1440;
// kNow is 20 seconds past minute 600 of the same day Bar uses, so a bar n minutes before now is n
// minutes and 20 seconds old.
const kiv::TDateTime kNow = 38415.0 + 600 * kMinute + 20.0 / 86400;  // 10:00:20

TDeviceBar Bar(const char* symbol, int minutes_before_now, double id) {
    TDeviceBar bar;
    bar.Symbol = symbol;
    // Starts minutes_before_now whole minutes before minute 600 of the fixed day.
    bar.StaTS = 38415.0 + (600 - minutes_before_now) * kMinute;
    bar.Opn = id;
    return bar;
}

// Writes each bar as Symbol#id followed by a space; the group overload wraps each group in
// brackets.
std::string Text(const std::vector<TDeviceBar>& bars) {
    std::string text;
    for (const TDeviceBar& bar : bars) text += bar.Symbol + "#" + std::to_string(int(bar.Opn)) + " ";
    return text;
}

std::string Text(const std::vector<TDeviceGroup>& groups) {
    std::string text;
    for (const TDeviceGroup& group : groups) text += "[" + Text(group.Bars) + "]";
    return text;
}

// ABC has ids 1, 3 and 5 at 3, 1 and 3 minutes old, and XYZ has ids 2 and 4 at 3 and 2 minutes
// old. ABC 1 and 5 share a start time, so only 5 is kept when saving.
const std::vector<TDeviceBar> kRead = {Bar("ABC_M1", 3, 1), Bar("XYZ_M1", 3, 2), Bar("ABC_M1", 1, 3),
                                       Bar("XYZ_M1", 2, 4), Bar("ABC_M1", 3, 5)};

struct BatchCase {
    const char* name;
    bool send;
    bool first_batch;
    double interval;
    const char* saved;
    const char* sent;
    bool ends_first_batch;
};

class PlanDeviceBatchCases : public ::testing::TestWithParam<BatchCase> {};

TEST_P(PlanDeviceBatchCases, SavesAndSendsByTheRule) {
    const BatchCase& c = GetParam();
    // The cases fit an interval counted in minutes. At 1.5 only ABC's bar, 1m20s old, is fresh. At
    // 2.5 XYZ's bar, 2m20s old, is fresh too. At 0.5 no bar is fresh.
    const TDeviceBatch batch = PlanDeviceBatch(kRead, {c.send, c.interval}, c.first_batch, kNow);
    EXPECT_EQ(Text(batch.Save), c.saved);
    EXPECT_EQ(Text(batch.Send), c.sent);
    EXPECT_EQ(batch.EndsFirstBatch, c.ends_first_batch);
}

// In the first batch, each symbol's latest bar, if fresh, moves from Save to Send and ends the
// first batch. With none fresh, everything is saved and the first batch continues.
INSTANTIATE_TEST_SUITE_P(
    Rules, PlanDeviceBatchCases,
    ::testing::Values(
        // Send off: everything saved, grouped in order of first bars, one bar per time.
        BatchCase{"SendOffSavesAll", false, true, 1.5, "[ABC_M1#5 ABC_M1#3 ][XYZ_M1#2 XYZ_M1#4 ]", "", false},
        BatchCase{"SendOffAfterTheFirstBatchToo", false, false, 1.5, "[ABC_M1#5 ABC_M1#3 ][XYZ_M1#2 XYZ_M1#4 ]", "",
                  false},
        // First batch: the fresh latest bar of ABC (one minute old) is sent; XYZ's is older.
        BatchCase{"FirstBatchSendsTheFreshLatest", true, true, 1.5, "[ABC_M1#5 ][XYZ_M1#2 XYZ_M1#4 ]", "ABC_M1#3 ",
                  true},
        BatchCase{"WiderIntervalSendsBothLatest", true, true, 2.5, "[ABC_M1#5 ][XYZ_M1#2 ]", "ABC_M1#3 XYZ_M1#4 ",
                  true},
        BatchCase{"NothingFreshSavesAll", true, true, 0.5, "[ABC_M1#5 ABC_M1#3 ][XYZ_M1#2 XYZ_M1#4 ]", "", false},
        // After the first fresh bar: every bar is sent as it came, nothing saved.
        BatchCase{"LaterBatchesOnlySend", true, false, 1.5, "",
                  "ABC_M1#1 XYZ_M1#2 ABC_M1#3 XYZ_M1#4 ABC_M1#5 ", true}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

TEST(PlanDeviceBatchTest, AnEmptyReadDoesNothing) {
    for (const bool first : {false, true}) {
        // An empty read never ends the first batch, even with sending on.
        const TDeviceBatch batch = PlanDeviceBatch({}, {true, 1.5}, first, kNow);
        EXPECT_TRUE(batch.Save.empty());
        EXPECT_TRUE(batch.Send.empty());
        EXPECT_FALSE(batch.EndsFirstBatch);
    }
}

}  // namespace
}  // namespace devicelink
