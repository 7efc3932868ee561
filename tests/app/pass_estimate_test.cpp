// The guess of a pass's progress and time left, from made-up plans and bars: each case
// is a pass at one moment, measured with a fixed wall clock and a made-up steady clock.
#include <gtest/gtest.h>

#include <functional>

#include "app/pass_estimate.h"

namespace {

using namespace std::chrono_literals;
using TClock = TPassReport::TClock;

constexpr int64_t kMinute = 60;
constexpr int64_t kNow = 1'700'000'000;  // the wall clock of every case
const TClock::time_point t0{};

// `count` one-minute bars from `first` on.
std::vector<metastock::MsBar> Minutes(int64_t first, int count) {
    std::vector<metastock::MsBar> bars;
    for (int i = 0; i < count; ++i) bars.push_back({.time = first + i * kMinute});
    return bars;
}

// An M1 item loaded up to `periods` minutes ago; 0: never loaded.
TPlannedItem LoadedAgo(int64_t periods) { return {kMinute, periods > 0 ? kNow - periods * kMinute : 0}; }

// The pass begun at t0 with the plan.
void Begin(TPassReport& r, std::vector<TPlannedItem> plan) {
    r.BeginPass(t0);
    r.PlanPass(std::move(plan));
}

// An item begun at `at` that stores `count` minute bars, its last `last_ago` minutes ago.
void StoreItem(TPassReport& r, TClock::time_point at, int count, int64_t last_ago = 0) {
    r.BeginItem("A", "M1", at);
    r.AddBars(Minutes(kNow - (last_ago + count - 1) * kMinute, count));
}

struct Case {
    const char* name;
    std::function<void(TPassReport&)> pass;  // the pass up to the moment measured
    TClock::time_point at;
    double fraction;
    double seconds_left;  // < 0: none
};

TEST(PassEstimateTest, GuessesTheShareDoneAndTheTimeLeft) {
    const Case cases[] = {
        {"no pass yet", [](TPassReport&) {}, t0, 0.0, -1},
        {"a completed pass is whole",
         [](TPassReport& r) {
             Begin(r, {LoadedAgo(100), LoadedAgo(100)});
             r.BeginItem("A", "M1", t0);
             r.EndPass(TPassEnd::Completed, t0 + 1s);
         },
         t0 + 2s, 1.0, -1},
        {"one of two like items done: half, at the pass's rate",
         [](TPassReport& r) {
             Begin(r, {LoadedAgo(100), LoadedAgo(100)});
             StoreItem(r, t0, 100);
             r.BeginItem("B", "M1", t0 + 10s);
         },
         t0 + 10s, 0.5, 10},
        {"the item in hand halfway through its span, in time",
         [](TPassReport& r) {
             Begin(r, {LoadedAgo(200)});
             StoreItem(r, t0, 100, 100);
         },
         t0 + 5s, 0.5, 5},
        {"a server that fills half its spans halves the bars expected of the rest",
         [](TPassReport& r) {
             Begin(r, {LoadedAgo(200), LoadedAgo(400)});
             StoreItem(r, t0, 100);
             r.FinishItem();
         },
         t0 + 1s, 1.0 / 3, 2},
        {"items never loaded bring as many bars as the others",
         [](TPassReport& r) {
             Begin(r, {LoadedAgo(100), LoadedAgo(0), LoadedAgo(0)});
             StoreItem(r, t0, 100);
             r.BeginItem("B", "M1", t0 + 4s);
         },
         t0 + 4s, 1.0 / 3, 8},
        {"without any span the items are counted",
         [](TPassReport& r) {
             Begin(r, {LoadedAgo(0), LoadedAgo(0), LoadedAgo(0), LoadedAgo(0)});
             StoreItem(r, t0, 0);
             r.FinishItem();
         },
         t0 + 1s, 0.25, -1},
        {"a stopped pass keeps its share and has no time left",
         [](TPassReport& r) {
             Begin(r, {LoadedAgo(100), LoadedAgo(100)});
             StoreItem(r, t0, 100);
             r.BeginItem("B", "M1", t0 + 1s);
             r.EndPass(TPassEnd::StoppedByUser, t0 + 1s);
         },
         t0 + 2s, 0.5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPassReport report;
        c.pass(report);
        const TPassProgress progress = EstimatePass(report, kNow, c.at);
        EXPECT_NEAR(progress.Fraction, c.fraction, 1e-9);
        if (c.seconds_left < 0) {
            EXPECT_FALSE(progress.SecondsLeft.has_value());
        } else {
            ASSERT_TRUE(progress.SecondsLeft.has_value());
            EXPECT_NEAR(*progress.SecondsLeft, c.seconds_left, 1e-9);
        }
    }
}

}  // namespace
