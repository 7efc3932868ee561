// The synthetic ticks a trade becomes, from the quotes since the previous trade: the
// table of situations, the random order of Max and Min fixed through its seam, and one
// row per item however long or alike the names.
#include <gtest/gtest.h>

#include "quotes/min_max.h"

namespace quotes {
namespace {

// One input to Collect: whether it is a trade, and its price in integer units.
struct Feed {
    bool trade;
    int64_t price;
};

// feeds run in order, and only the last call's ticks are checked. max_first fixes the order of the
// two extreme ticks through the MaxFirst seam. not_bid_ask_send is passed straight to Collect.
struct SituationCase {
    const char* name;
    std::vector<Feed> feeds;  // the last one is the trade whose ticks are checked
    bool not_bid_ask_send;
    bool max_first;
    std::vector<TQuoteTick> ticks;
};

class MinMaxSituations : public ::testing::TestWithParam<SituationCase> {};

TEST_P(MinMaxSituations, ATradeSendsTheTicksOfItsSituation) {
    const SituationCase& c = GetParam();
    TMinMaxTable table;
    table.MaxFirst = [&] { return c.max_first; };
    std::vector<TQuoteTick> ticks;
    for (const Feed& feed : c.feeds)
        ticks = table.Collect("EURUSD", c.not_bid_ask_send, feed.trade, 4, feed.price, 45000.5, true);
    EXPECT_EQ(ticks, c.ticks);
    const TMinMaxRow* row = table.Find("EURUSD");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Min, 0) << "a trade empties the row";
    EXPECT_EQ(row->Max, 0);
    EXPECT_EQ(row->Volume, 0);
}

// In every row the volumes add up to the quotes since the last trade plus one. Quotes 101, 102, 99
// and 98 then a trade at 100 give max 102 and min 98 with 1 each, and the trade 3: total 5. With
// extremes not sent, the trade alone carries 5. One quote of 103 gives 1 + 1 + 0 = 2.
INSTANTIATE_TEST_SUITE_P(
    Table, MinMaxSituations,
    ::testing::Values(
        SituationCase{"AsksAndBidsThenATradeMaxFirst",
                      {{false, 101}, {false, 102}, {false, 99}, {false, 98}, {true, 100}},
                      false, true, {{102, 1}, {98, 1}, {100, 3}}},
        SituationCase{"AsksAndBidsThenATradeMinFirst",
                      {{false, 101}, {false, 102}, {false, 99}, {false, 98}, {true, 100}},
                      false, false, {{98, 1}, {102, 1}, {100, 3}}},
        SituationCase{"ATradeWithNoQuoteSinceTheLast", {{true, 100}, {true, 101}}, false, true, {{101, 1}}},
        SituationCase{"FirstEverTrade", {{true, 100}}, false, true, {{100, 1}}},
        SituationCase{"ExtremesNotSentCountTheQuotesInTheVolume",
                      {{false, 101}, {false, 102}, {false, 99}, {false, 98}, {true, 100}},
                      true, true, {{100, 5}}},
        SituationCase{"OneQuoteIsBothExtremes", {{false, 103}, {true, 100}}, false, true,
                      {{103, 1}, {103, 1}, {100, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// MaxFirst is left unset here, so the order is random. Each round of quotes 10 and 12 then a trade
// at 11 yields three ticks, and a first tick of 12 means max came first. At most 200 rounds are
// tried until both orders are seen.
TEST(MinMaxTable, TheRandomOrderTakesBothWays) {
    TMinMaxTable table;
    bool seen_max_first = false;
    bool seen_min_first = false;
    for (int i = 0; i < 200 && !(seen_max_first && seen_min_first); ++i) {
        table.Collect("X", false, false, 2, 10, 0, true);
        table.Collect("X", false, false, 2, 12, 0, true);
        const std::vector<TQuoteTick> ticks = table.Collect("X", false, true, 2, 11, 0, true);
        ASSERT_EQ(ticks.size(), 3u);
        (ticks[0].Price == 12 ? seen_max_first : seen_min_first) = true;
    }
    EXPECT_TRUE(seen_max_first);
    EXPECT_TRUE(seen_min_first);
}

TEST(MinMaxTable, NothingSentStillEmptiesTheRow) {
    TMinMaxTable table;
    table.Collect("X", false, false, 2, 10, 0, true);
    // The last argument false makes the trade send nothing. The row is still emptied, so the next
    // trade has no quotes since and gets the single tick {12, 1}.
    EXPECT_TRUE(table.Collect("X", false, true, 2, 11, 0, false).empty());
    EXPECT_EQ(table.Find("X")->Volume, 0);
    EXPECT_EQ((table.Collect("X", false, true, 2, 12, 0, true)), (std::vector<TQuoteTick>{{12, 1}}));
}

TEST(MinMaxTable, EveryNameHasItsOwnRowHoweverLong) {
    TMinMaxTable table;
    table.MaxFirst = [] { return true; };
    // Alike in their first six characters: one row each all the same.
    table.Collect("EURUSD_SPOT", false, false, 4, 100, 0, true);
    table.Collect("EURUSD_FWD1M", false, false, 5, 200, 0, true);
    EXPECT_EQ(table.RowCount(), 2u);
    EXPECT_EQ(table.Find("EURUSD_SPOT")->Digits, 4);
    EXPECT_EQ(table.Find("EURUSD_FWD1M")->Digits, 5) << "digits are fixed when the row is made";
    // The one quote of 100 is both max and min with 1 each, and the trade at 101 carries 0.
    // Trading EURUSD_SPOT leaves the other row's Max of 200 in place.
    EXPECT_EQ((table.Collect("EURUSD_SPOT", false, true, 4, 101, 0, true)),
              (std::vector<TQuoteTick>{{100, 1}, {100, 1}, {101, 0}}));
    EXPECT_EQ(table.Find("EURUSD_FWD1M")->Max, 200) << "the other item's row is untouched";
}

}  // namespace
}  // namespace quotes
