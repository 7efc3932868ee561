// Routing one posted quote row: the ticks for client programs in the situations of the
// tick table, the ask and bid ticks, what the download and the stored bars hold back, a
// tick size that cannot be divided by, the D-Bus items and the spreadsheet's cells.
#include <cmath>

#include "common/timetext.h"
#include "router_fixture.h"

namespace quotes_test {
namespace {

using quotes::TSnapBar;

// Returns the session time less one hour, or less two in daylight time, as a day fraction. With
// the session at 46000.5 outside daylight time, the ticks carry 46000.5 - 1/24.
kiv::TDateTime TickTime(kiv::TDateTime session) { return session - (1 + (IsDaylightTime() ? 1 : 0)) / 24.0; }

// Asks rise from 1.01 to 1.02 and bids fall from 0.99 to 0.98 before a trade at 1.00. The highest
// ask goes out first, then the lowest bid, then the trade.
TEST_F(RouterTest, AsksAndBidsThenATradeSendTheExtremesAndTheTrade) {
    Post("1", "", "0.99", "1.01");
    Post("1", "", "0.98", "1.02");
    Post("1", "1.00", "", "");
    // With tick size 0.01 there are two digits, so snap row 1 (0.97, 1.05, 0.95, 1.00) becomes 97,
    // 105, 95 and 100, and the volume stays 1234.
    const TSnapBar bar{97, 105, 95, 100, 1234};  // scaled by 10^digits
    const kiv::TDateTime time = TickTime(outlets_.session_time);
    const std::vector<TClientTick> expected = {
        {"EURX", 102, 1, 2, time, bar}, {"EURX", 98, 1, 2, time, bar}, {"EURX", 100, 3, 2, time, bar}};
    ASSERT_EQ(outlets_.ticks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(outlets_.ticks[i].Symbol, expected[i].Symbol) << i;
        EXPECT_EQ(outlets_.ticks[i].Price, expected[i].Price) << i;
        EXPECT_EQ(outlets_.ticks[i].Volume, expected[i].Volume) << i;
        EXPECT_EQ(outlets_.ticks[i].Digits, 2) << i;
        EXPECT_NEAR(outlets_.ticks[i].Time, time, 1e-9) << i;
        EXPECT_EQ(outlets_.ticks[i].Bar, bar) << i;
    }
    EXPECT_EQ(outlets_.realtime_records, 5) << "four quotes and a trade collected";
}

// With the extremes held back, the only tick is the trade. Its volume of 5 is the four quote
// updates plus the trade itself.
TEST_F(RouterTest, WithExtremesHeldBackATradeCarriesEveryUpdateInItsVolume) {
    outlets_.options.NotBidAskSend = true;
    Post("1", "", "0.99", "1.01");
    Post("1", "", "0.98", "1.02");
    Post("1", "1.00", "", "");
    ASSERT_EQ(outlets_.ticks.size(), 1u);
    EXPECT_EQ(outlets_.ticks[0].Price, 100);
    EXPECT_EQ(outlets_.ticks[0].Volume, 5);
}

TEST_F(RouterTest, AskAndBidTicksCarryTheVariantSymbolAndTheDayBarInTicks) {
    outlets_.options.BidAskDownload = true;
    Post("2", "", "5300.25", "5300.75");
    ASSERT_EQ(outlets_.ticks.size(), 2u);
    const TSnapBar bar{21200, 21242, 21161, 21220, 77};  // divided by the tick size 0.25
    EXPECT_EQ(outlets_.ticks[0].Symbol, "SP-ASK_500");
    EXPECT_EQ(outlets_.ticks[0].Price, 21203);
    EXPECT_EQ(outlets_.ticks[1].Symbol, "SP-BID_500");
    EXPECT_EQ(outlets_.ticks[1].Price, 21201);
    for (const TClientTick& tick : outlets_.ticks) {
        EXPECT_EQ(tick.Volume, 1);
        EXPECT_EQ(tick.Digits, 1);
        EXPECT_EQ(tick.Bar, bar);
    }
}

// Each case runs on fresh outlets and a fresh router, so the counts start at zero. The table holds
// one row, item 1, with every price present.
TEST_F(RouterTest, WhatHoldsTicksBack) {
    struct Case {
        const char* name;
        bool send;
        bool bid_ask;
        std::string downloading;
        kiv::TDateTime latest;
        size_t ticks;
        int collected;
    };
    // Downloading holds back ticks only for the item being downloaded. Quotes no later than the
    // stored bars still send two ticks but collect nothing. Turning off bid and ask ticks leaves
    // three ticks.
    for (const Case& c : {Case{"sending", true, true, "", 45000, 5, 3},
                          Case{"not sending to clients", false, true, "", 45000, 0, 3},
                          Case{"the item is downloading", true, true, "EURX", 45000, 0, 3},
                          Case{"another item is downloading", true, true, "SP_500", 45000, 5, 3},
                          Case{"quotes no later than the stored bars", true, true, "", 46000.5, 2, 0},
                          Case{"no bid and ask ticks", true, false, "", 45000, 3, 3}}) {
        RecordingOutlets outlets;
        outlets.options = {c.send, c.bid_ask, false};
        outlets.downloading = c.downloading;
        outlets.latest_load_date = c.latest;
        quotes::TQuoteRouter router(outlets, items_, snap_);
        quotes_.EmptyTable();
        AppendRow(quotes_, {"1", "1.00", "0.99", "1.01"});
        // Every mark but the first is set, so all three prices count as updated.
        router.TblQuotesAfterPost(quotes_, "011111");
        EXPECT_EQ(outlets.ticks.size(), c.ticks) << c.name;
        EXPECT_EQ(outlets.realtime_records, c.collected) << c.name;
    }
}

// Items 3, 4 and 5 have tick sizes 0, -0.01 and "abc", none of which can divide a price. Each item
// gets two posts.
TEST_F(RouterTest, ABadTickSizeShowsTheQuoteSendsNoTickAndLogsOncePerItem) {
    outlets_.options.BidAskDownload = true;
    router_.Sheet.SetNames({"ZERO", "NEG", "WORD"});
    for (const char* id : {"3", "4", "5"}) {
        Post(id, "12.50", "12.25", "12.75");
        Post(id, "12.75", "12.50", "13.00");
    }
    EXPECT_TRUE(outlets_.ticks.empty());
    EXPECT_EQ(outlets_.realtime_records, 0);
    // Six posts give only three lines: a bad tick size is logged once per item, not once per post.
    ASSERT_EQ(outlets_.log.size(), 3u) << "one line per item";
    EXPECT_NE(outlets_.log[0].find("ZERO"), std::string::npos);
    EXPECT_NE(outlets_.log[1].find("NEG"), std::string::npos);
    EXPECT_NE(outlets_.log[2].find("WORD"), std::string::npos);
    // The sheet still shows the second posts, each a rise over the first.
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(router_.Sheet.Cell(row, quotes::kColLast), "+12.75") << row;
        EXPECT_EQ(router_.Sheet.Cell(row, quotes::kColBid), "+12.50") << row;
        EXPECT_EQ(router_.Sheet.Cell(row, quotes::kColAsk), "+13.00") << row;
    }
    // Three items, two posts each and three prices per post give 18 D-Bus items.
    EXPECT_EQ(outlets_.dde.size(), 18u) << "the D-Bus items still follow";
}

TEST_F(RouterTest, AnUnknownItemIsIgnoredAndAMissingPriceSkipped) {
    router_.Sheet.SetNames({"EURX"});
    // Item 9 is not in the items table, so nothing is sent for it.
    Post("9", "1.00", "0.99", "1.01");
    EXPECT_TRUE(outlets_.ticks.empty());
    EXPECT_TRUE(outlets_.dde.empty());
    EXPECT_EQ(router_.Sheet.Version(), 1u);

    // This table has only the ID and BID columns. The router finds prices by field name and skips
    // the missing LAST and ASK.
    kiv::TKivMemoryData bids;
    MakeTable(bids, {"ID", "BID"});
    AppendRow(bids, {"1", "0.99"});
    router_.TblQuotesAfterPost(bids, "0111");
    EXPECT_EQ(outlets_.dde, (std::vector<std::string>{"eurx_bid=0.990000"}));
    // The first price for an item carries no rise or fall mark.
    EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColBid), "0.99");
    EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColLast), "");
}

TEST_F(RouterTest, TheDBusItemsAreTheLowerCaseNameWithTheQuote) {
    // Items are named from the lower-case item name and quote name. They are sent as ask, bid,
    // last, not in the table's column order.
    Post("2", "5305", "5304.75", "5305.25");
    EXPECT_EQ(outlets_.dde, (std::vector<std::string>{"sp_500_ask=5305.250000", "sp_500_bid=5304.750000",
                                                      "sp_500_last=5305.000000"}));
}

// A posted price marks its cell "+" or "-" against the cell's previous price. A price not posted
// leaves its cell and mark as they were, and posting the same price again removes the mark.
TEST_F(RouterTest, CellsShowRisesAndFallsAndKeepTheirMarkUntilTheirPriceChanges) {
    router_.Sheet.SetNames({"EURX", "NEVER"});
    struct Step {
        const char* last;
        const char* bid;
        const char* ask;
        const char* shown_last;
        const char* shown_bid;
        const char* shown_ask;
    };
    // Step four posts LAST at 1.02 again, so its "+" goes. BID keeps its "-" because no bid was
    // posted.
    for (const Step& s : {Step{"1.00", "0.99", "1.01", "1.00", "0.99", "1.01"},
                          Step{"1.02", "", "", "+1.02", "0.99", "1.01"},
                          Step{"", "0.98", "1.01", "+1.02", "-0.98", "1.01"},
                          Step{"1.02", "", "", "1.02", "-0.98", "1.01"},
                          Step{"0", "", "", "1.02", "-0.98", "1.01"},  // no price: the cell stays
                          Step{"", "1.03", "", "1.02", "+1.03", "1.01"}}) {
        Post("1", s.last, s.bid, s.ask);
        EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColLast), s.shown_last);
        EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColBid), s.shown_bid);
        EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColAsk), s.shown_ask);
    }
    // Row 1 is NEVER, which no post names.
    for (int column = 1; column <= 3; ++column)
        EXPECT_EQ(router_.Sheet.Cell(1, column), "") << "an item never quoted keeps empty cells";
}

TEST_F(RouterTest, AlarmsFireOnTheSpreadsheetsPricesAndCount) {
    router_.Sheet.SetNames({"EURX"});
    router_.AlarmsCheck = {{"EURX", "LAST", 1.00, true, "", 0}, {"EURX", "BID", 0.99, true, "", 0}};
    Post("1", "0.99", "1.00", "1.01");  // first prices: nothing to cross from
    EXPECT_TRUE(outlets_.alarms.empty());
    Post("1", "1.00", "", "");  // 0.99 to 1.00 crosses up
    Post("1", "1.01", "", "");  // starts on the level
    Post("1", "1.00", "", "");  // 1.01 to 1.00 crosses down
    Post("1", "", "0.98", "");  // the bid falls through 0.99
    ASSERT_EQ(outlets_.alarms.size(), 3u);
    EXPECT_EQ(outlets_.alarms[0].Quote, "LAST");
    EXPECT_EQ(outlets_.alarms[2].Quote, "BID");
    EXPECT_EQ(router_.AlarmsCheck[0].Counter, 2);
    EXPECT_EQ(router_.AlarmsCheck[1].Counter, 1);
}

TEST_F(RouterTest, AFallShownAsMinusReadsBackAsItsPrice) {
    router_.Sheet.SetNames({"EURX"});
    router_.AlarmsCheck = {{"EURX", "BID", 12.55, true, "", 0}};
    Post("1", "", "12.60", "");
    Post("1", "", "12.50", "");
    EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColBid), "-12.50");
    Post("1", "", "12.60", "");  // from 12.50, not from -12.50: crosses 12.55 up
    EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColBid), "+12.60");
    EXPECT_EQ(router_.AlarmsCheck[0].Counter, 2);
}

// The rows are appended without Post, so the router has not seen them. Replay walks the whole
// table from its first row.
TEST_F(RouterTest, AReplayShowsEveryRowAsNew) {
    AppendRow(quotes_, {"1", "1.00", "0.99", "1.01"});
    AppendRow(quotes_, {"2", "5305", "5304.75", "5305.25"});
    quotes_.First();
    router_.Sheet.SetNames({"SP_500", "EURX"});
    router_.Replay(quotes_);
    // SP_500 is named first, so it takes sheet row 0.
    EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColLast), "5305.0");
    EXPECT_EQ(router_.Sheet.Cell(1, quotes::kColAsk), "1.01");
    EXPECT_EQ(quotes_.RecNo(), 1) << "the table keeps its position";
}

}  // namespace
}  // namespace quotes_test
