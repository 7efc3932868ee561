/*
 * Tests the plan of which monthly archives to download. MonthLimit gives how many months a bar
 * period may reach back. MonthsToFetch lists the complete months before today's month, back to the
 * load date's month, newest first and capped by that limit. MonthFile names each month's archive.
 */
#include "history/archive/month_calendar.h"

#include <gtest/gtest.h>

#include <vector>

namespace history {
namespace {

// The limit grows with the period up to twenty days. From three weeks on, the weekly value 30001
// applies, and zero or negative periods get 0.
TEST(MonthLimit, FollowsThePeriod) {
    const struct {
        int64_t minutes;
        int limit;
    } cases[] = {
        {1, 3},         {5, 11},   {15, 32},        {60, 126},     {1440, 3001},
        {10080, 30001},  // a week
        {28800, 60001},  // twenty days: the last period the formula holds for
        {30240, 30001},  // three weeks: past it, the weekly limit
        {43200, 30001},  {0, 0},    {-1, 0},         {-12, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MonthLimit(c.minutes), c.limit) << c.minutes << " minutes";
}

TEST(MonthsToFetch, NewestFirstWithinTheLimit) {
    const TMonth june2005{2005, 6};
    // June 2005 is still running on this date, so every case's newest month is May 2005.
    const kiv::TDateTime today = kiv::EncodeDate(2005, 6, 17);
    const struct {
        const char* name;
        kiv::TDateTime load_date;
        int64_t minutes;
        TMonth newest;
        TMonth oldest;
        size_t count;
    } cases[] = {
        // The 11-month limit of five-minute bars moves March 2004 forward to July 2004.
        {"five minutes", kiv::EncodeDate(2004, 3, 10) + 0.5, 5, {2005, 5}, {2004, 7}, 11},
        {"daily, from load date's month", kiv::EncodeDate(2004, 3, 10), 1440, {2005, 5}, {2004, 3}, 15},
        {"one minute", kiv::EncodeDate(2001, 1, 1), 1, {2005, 5}, {2005, 3}, 3},
        {"last month", kiv::EncodeDate(2005, 5, 31) + 0.9, 60, {2005, 5}, {2005, 5}, 1},
        {"never loaded", 0, 60, {2005, 5}, june2005.Plus(-126), 126},
    };
    for (const auto& c : cases) {
        const std::vector<TMonth> months = MonthsToFetch(c.load_date, today, c.minutes);
        ASSERT_EQ(months.size(), c.count) << c.name;
        EXPECT_EQ(months.front(), c.newest) << c.name;
        EXPECT_EQ(months.back(), c.oldest) << c.name;
        // The months must be consecutive, with no gap and no repeat.
        for (size_t i = 1; i < months.size(); ++i) EXPECT_EQ(months[i], months[i - 1].Plus(-1)) << c.name;
    }
}

TEST(MonthsToFetch, NothingForTheCurrentMonthOrLongPeriods) {
    const kiv::TDateTime today = kiv::EncodeDate(2005, 6, 17);
    // A load date inside the current month leaves no complete month to fetch, whatever the period.
    EXPECT_TRUE(MonthsToFetch(kiv::EncodeDate(2005, 6, 1), today, 5).empty());
    EXPECT_TRUE(MonthsToFetch(kiv::EncodeDate(2005, 6, 16) + 0.5, today, 1440).empty());
    // Periods whose limit is 0 get no months at all.
    EXPECT_TRUE(MonthsToFetch(kiv::EncodeDate(2003, 1, 1), today, -1).empty());  // monthly bars
    EXPECT_TRUE(MonthsToFetch(kiv::EncodeDate(2003, 1, 1), today, 0).empty());
}

TEST(MonthsToFetch, CrossesTheYear) {
    // February 2005 is today's month, so the list runs from January 2005 back across the year
    // boundary to November 2004.
    const std::vector<TMonth> months = MonthsToFetch(kiv::EncodeDate(2004, 11, 3), kiv::EncodeDate(2005, 2, 1), 60);
    EXPECT_EQ(months, (std::vector<TMonth>{{2005, 1}, {2004, 12}, {2004, 11}}));
}

TEST(MonthFile, TwoDigitMonthFourDigitYear) {
    // The month is padded to two digits, and the four-digit year follows it.
    EXPECT_EQ(MonthFile({2005, 3}), "032005.zip");
    EXPECT_EQ(MonthFile({1999, 12}), "121999.zip");
}

}  // namespace
}  // namespace history
