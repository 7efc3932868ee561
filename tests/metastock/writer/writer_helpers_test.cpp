// The writer's small rules, as tables of cases: variant symbols, the period code of a
// security, bar end times with the midnight adjustment, and prices on the tick grid.
#include <cmath>

#include <gtest/gtest.h>

#include "writer_fixture.h"

namespace writer_test {
namespace {

TEST(VariantSymbol, PutsTheVariantBeforeTheFirstUnderscore) {
    struct Case {
        const char* text;
        const char* variant;
        const char* expected;
    };
    const Case cases[] = {
        {"ABCD_EQ", "BID", "ABCD-BID_EQ"},
        {"ABCD_M5", "ASK", "ABCD-ASK_M5"},
        {"EURUSD", "ASK", "EURUSD-ASK"},
        {"A_B_C", "BID", "A-BID_B_C"},
        {"_M5", "BID", "-BID_M5"},
        {"ABCD_EQ", "", "ABCD_EQ"},
        {"ABCD_EQ", "DEV", "ABCD_EQ"},
        {"ABCD_EQ", "bid", "ABCD_EQ"},
        {"", "ASK", "-ASK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TBarWriter::VariantSymbol(c.text, c.variant), c.expected) << c.text << " + " << c.variant;
}

TEST(PeriodCode, FollowsTheFirstLetterAndTheNumber) {
    struct Case {
        const char* period;
        char period_char;
        int interval;
    };
    const Case cases[] = {
        {"M1", 'I', 1},   {"M5", 'I', 5},   {"M7", 'I', 1},    {"M12", 'I', 6},  {"M15", 'I', 15},
        {"M45", 'I', 15}, {"M60", 'I', 60}, {"M120", 'I', 60}, {"M", 'I', 1},    {"Mx", 'I', 1},
        {"H1", 'I', 60},  {"H4", 'I', 60},  {"D1", 'D', 0},    {"D5", 'D', 0},   {"D7", 'W', 0},
        {"D14", 'W', 0},  {"N1", 'M', 0},   {"Y1", 'M', 0},    {"90", 'I', 1},   {"", 'I', 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TBarWriter::PeriodCode(c.period), (metastock::TPeriodCode{c.period_char, c.interval})) << c.period;
}

TEST(BarTime, EndTimeMidnightAdjustmentAndWholeMinutes) {
    struct Case {
        TDateTime start;
        int64_t period;
        double midnight_adj;
        const char* stored;  // the time the bar is stored at
    };
    const Case cases[] = {
        {At(2024, 3, 15, 10, 0), 300, 0, "2024-03-15 10:05"},
        {At(2024, 3, 15, 23, 55), 300, 0, "2024-03-16 00:00"},
        {At(2024, 3, 15, 23, 55), 300, -1, "2024-03-15 23:59"},
        {At(2024, 3, 15, 23, 55), 300, 2, "2024-03-16 00:02"},
        // 3 × 120 = 360 is not below 300: the bar stays at midnight.
        {At(2024, 3, 15, 23, 55), 300, -3, "2024-03-16 00:00"},
        {At(2024, 3, 15, 23, 0), 3600, -29, "2024-03-15 23:31"},
        {At(2024, 3, 15, 23, 0), 3600, -30, "2024-03-16 00:00"},
        // The fraction counts for the move, not for the limit; the stored time is cut
        // to the minute.
        {At(2024, 3, 15, 23, 59), 60, -0.5, "2024-03-15 23:59"},
        // Daily and longer bars keep their start and are never moved.
        {At(2024, 3, 15), 86400, -1, "2024-03-15 00:00"},
        {At(2024, 3, 1), -60, -1, "2024-03-01 00:00"},
        // Not at a midnight: no move.
        {At(2024, 3, 15, 12, 0), 300, -1, "2024-03-15 12:05"},
    };
    for (const Case& c : cases) {
        const TDateTime end = TBarWriter::BarEndTime(c.start, c.period);
        const TDateTime adjusted = TBarWriter::MidnightAdjusted(end, c.period, c.midnight_adj);
        const int64_t seconds = TBarWriter::BarSeconds(adjusted);
        EXPECT_EQ(seconds % 60, 0);
        EXPECT_EQ(Stamp(kiv::UnixToDateTime(seconds)), c.stored)
            << Stamp(c.start) << " period " << c.period << " adj " << c.midnight_adj;
    }
}

TEST(BarTime, SecondsRoundAndBarsCutToTheMinute) {
    struct Case {
        TDateTime time;
        int64_t seconds;
        int64_t bar_seconds;
    };
    const Case cases[] = {
        {kiv::UnixDateDelta, 0, 0},
        {At(2024, 3, 15, 10, 5, 59), 1710497159, 1710497100},
        {At(2024, 3, 15, 10, 5) + 0.6 / 86400, 1710497101, 1710497100},
        {At(2024, 3, 15, 10, 5) - 0.4 / 86400, 1710497100, 1710497100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TBarWriter::DateTimeToSeconds(c.time), c.seconds) << Stamp(c.time);
        EXPECT_EQ(TBarWriter::BarSeconds(c.time), c.bar_seconds) << Stamp(c.time);
    }
}

TEST(RoundToTick, RoundsHalfAwayFromZeroOnTheGrid) {
    struct Case {
        double price;
        double tick;
        double expected;
    };
    const Case cases[] = {
        {10.006, 0.01, 10.01}, {10.004, 0.01, 10.00}, {-10.006, 0.01, -10.01}, {1.23456, 0.0001, 1.2346},
        {1.63, 0.25, 1.75},    {1.6, 0.25, 1.5},      {0, 0.01, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TBarWriter::RoundToTick(c.price, c.tick), c.expected, 1e-9) << c.price << " at " << c.tick;
}

}  // namespace
}  // namespace writer_test
