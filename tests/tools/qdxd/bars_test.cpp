// Bars by keys, block by block, the way the download controller asks for them: the
// series of each period with its calendar, the selection rule, the one-packet limit,
// empty groups, and a market that is the same for the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "qdx/wire/packet_packed.h"
#include "qdx/wire/packet_selection.h"
#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

namespace chr = std::chrono;

// Seconds in a day. Bar starts are seconds since 1970, so `start / kDay` is the day number and
// `start % kDay` the second within that day.
constexpr int64_t kDay = 86400;

// Counts days from 1970-01-01 through chrono's civil calendar, so DaysOf(1970, 1, 1) is 0 and
// dates before 1970 come out negative.
int64_t DaysOf(int y, unsigned m, unsigned d) {
    return chr::sys_days{chr::year{y} / chr::month{m} / chr::day{d}}.time_since_epoch().count();
}
// Turns a day number back into a weekday. 1970-01-01 was a Thursday, so days 2 and 3 are a
// Saturday and a Sunday.
bool Weekend(int64_t days) {
    const chr::weekday wd{chr::sys_days{chr::days{days}}};
    return wd == chr::Saturday || wd == chr::Sunday;
}
// Counts both ends, and gives 0 when `first` comes after `last`. Over the fixture's 2024-05-30 to
// 2024-06-28 it gives 22: two days in May and four full weeks in June.
int WeekdaysBetween(int64_t first, int64_t last) {
    int n = 0;
    for (int64_t d = first; d <= last; ++d) n += !Weekend(d);
    return n;
}

// The fixture's market: 30 days up to Friday 2024-06-28.
const int64_t kLastDay = DaysOf(2024, 6, 28);
// Twenty-nine days back from the last day, so the window is 30 days long, both ends included, and
// starts on 2024-05-30. That is why the monthly series holds a May bar and a June bar.
const int64_t kFirstDay = kLastDay - 29;

// The start and the trade columns of one bar record, with the packed prices decoded to doubles.
struct BarView {
    int32_t id;
    int64_t start;
    double open, high, low, close;
    int64_t volume;
};

// The price sits in the low 32 bits of the value in packed form and is decoded by the wire
// library.
double Price(const QDXValue& value) { return qdx_packed_to_double(static_cast<uint32_t>(value.AsInt64())); }

// Column 0 is the start, and the five columns from `at` on are open, high, low, close and volume.
// `at` is 1 for the trade bar; the full table puts ask at 6 and bid at 11. The record needs at
// least `at + 5` values.
BarView View(const QDXRecord& r, size_t at = 1) {
    return {r.Id,
            r.Values[0].AsInt64(),
            Price(r.Values[at]),
            Price(r.Values[at + 1]),
            Price(r.Values[at + 2]),
            Price(r.Values[at + 3]),
            r.Values[at + 4].AsInt64()};
}

// Each test gets a running server and one logged-in client. The ids of both bar tables are looked
// up by name once, and stay -1 if SetUp stops early.
class QdxdBars : public QdxdFixture {
protected:
    // A failed ASSERT here returns from SetUp, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(StartServer());
        client_ = std::make_unique<RawClient>(server_.port());
        ASSERT_TRUE(client_->LogIn());
        bars_ = client_->TableId("ItemsBars");
        full_ = client_->TableId("FullItemsBars");
    }
    // The client connection is dropped first, so it is gone before the base fixture's teardown
    // runs.
    void TearDown() override {
        client_.reset();
        QdxdFixture::TearDown();
    }

    // Every bar of the series from `start` on, asked for as the download controller does:
    // blocks of 512 from the first record the keys select, each next request starting one
    // minute after the last bar received, until an empty group ends it.
    std::vector<QDXRecord> Download(int16_t table, const std::string& name, int32_t minutes, int32_t start,
                                    int* requests = nullptr) {
        std::vector<QDXRecord> all;
        // All keys are set once here. After that, only key 3, the start time, is moved from block
        // to block.
        client_->SetBarKeys(table, name, minutes, start);
        // Caps the loop at 999 requests, so a series that never answers with an empty group fails
        // instead of hanging. The longest series, one-minute bars, takes 22 × 840 = 18480 bars,
        // which is 37 blocks plus the empty one: 38 requests.
        for (int n = 1; n < 1000; ++n) {
            const QDXItemGroupReply group = client_->Items(table, 512, -1, 0);
            // Counts every request, the final empty one included.
            if (requests != nullptr) *requests = n;
            EXPECT_LE(group.Records.size(), 512u);
            if (group.Records.empty()) return all;
            if (!all.empty()) {
                // The first id of a block continues from the last id of the one before. This shows
                // the ids number the whole series and not the block.
                EXPECT_EQ(group.Records.front().Id, all.back().Id + 1) << "blocks follow on";
            }
            all.insert(all.end(), group.Records.begin(), group.Records.end());
            // The next start is one minute after the last bar. Bars begin on whole minutes at
            // least a minute apart, so the start-key rule picks exactly the following bar. For
            // example, after a 15-minute bar at 08:15 the key becomes 08:16 and selects 08:30.
            const auto next = static_cast<int32_t>(all.back().Values[0].AsInt64() + 60);
            // The server echoes the value it now holds for the key, and that echo must be the time
            // just sent.
            EXPECT_EQ(client_->SetKey(table, 3, QDXValue::Time32(next)), QDXValue::Time32(next));
        }
        // Reached only after 999 non-empty groups.
        ADD_FAILURE() << "no empty group came";
        return all;
    }

    std::unique_ptr<RawClient> client_;
    int16_t bars_ = -1;
    int16_t full_ = -1;
};

// One series to download. `name` becomes the test name. `minutes` is -1 for months and 1440 for
// days. `tick` is the price step every price must sit on.
struct PeriodCase {
    const char* name;
    const char* instrument;
    int32_t minutes;
    double tick;
};

class QdxdPeriods : public QdxdBars, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(QdxdPeriods, WholeSeriesBlockByBlockWithItsCalendar) {
    const PeriodCase& c = GetParam();
    int requests = 0;
    // A start of 0 comes before every bar, so the download begins with the series' first bar.
    const std::vector<QDXRecord> records = Download(bars_, c.instrument, c.minutes, 0, &requests);

    const int weekdays = WeekdaysBetween(kFirstDay, kLastDay);
    size_t expected = 0;
    // Monthly bars fall on the first of each month, and the window touches May and June, hence 2.
    if (c.minutes == -1)
        expected = 2;  // May and June
    else if (c.minutes == 1440)
        expected = static_cast<size_t>(weekdays);
    else
        expected = static_cast<size_t>(weekdays) * (14 * 60 / static_cast<size_t>(c.minutes));
    ASSERT_EQ(records.size(), expected);
    // ceil(expected / 512) blocks, the last one possibly partial, plus the empty group. For 1232
    // bars that is 3 + 1 = 4 requests.
    EXPECT_EQ(requests, static_cast<int>((expected + 511) / 512) + 1) << "full blocks, then the empty group";

    for (size_t i = 0; i < records.size(); ++i) {
        const BarView bar = View(records[i]);
        // ItemsBars records carry six values: the start and the five trade columns.
        ASSERT_EQ(records[i].Values.size(), 6u);
        // Ids run from 1 in download order with no gaps.
        EXPECT_EQ(bar.id, static_cast<int32_t>(i + 1));
        if (i > 0) {
            EXPECT_GT(bar.start, View(records[i - 1]).start);
        }
        // Starts are not negative, so plain division and remainder give the day and the second
        // within it.
        const int64_t day = bar.start / kDay;
        const int64_t second = bar.start % kDay;
        // A monthly bar begins at midnight on the first day of its month. Its day is not checked
        // against the window, since the May bar starts before 2024-05-30.
        if (c.minutes == -1) {
            const chr::year_month_day date{chr::sys_days{chr::days{day}}};
            EXPECT_EQ(static_cast<unsigned>(date.day()), 1u);
            EXPECT_EQ(second, 0);
        } else {
            EXPECT_FALSE(Weekend(day)) << "bar " << i << " on a weekend";
            EXPECT_GE(day, kFirstDay);
            EXPECT_LE(day, kLastDay);
            if (c.minutes == 1440) {
                EXPECT_EQ(second, 0);
            } else {
                // Intraday bars start at 08:00 or later and before 22:00, on the period's grid
                // counted from 08:00. At 60 minutes the last bar starts at 21:00, which is second
                // 75600.
                EXPECT_GE(second, 8 * 3600);
                EXPECT_LT(second, 22 * 3600);
                EXPECT_EQ((second - 8 * 3600) % (c.minutes * 60), 0);
            }
        }
        // High and low must bound both the open and the close.
        EXPECT_GE(bar.high, std::max(bar.open, bar.close));
        EXPECT_LE(bar.low, std::min(bar.open, bar.close));
        EXPECT_GT(bar.low, 0);
        // Dividing by the tick must give a whole number up to rounding error. For example, 1.0851
        // / 0.0001 comes out a hair off 10851, hence the 1e-6 tolerance.
        for (const double price : {bar.open, bar.high, bar.low, bar.close})
            EXPECT_NEAR(price / c.tick, std::round(price / c.tick), 1e-6) << price << " is on the tick grid";
        EXPECT_GT(bar.volume, 0);
    }
}

// Each period runs on a different instrument, and the case name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    EveryPeriod, QdxdPeriods,
    ::testing::Values(PeriodCase{"OneMinute", "EURUSD", 1, 0.0001}, PeriodCase{"FiveMinutes", "GBPUSD", 5, 0.0001},
                      PeriodCase{"FifteenMinutes", "DAX", 15, 0.5}, PeriodCase{"Hour", "SP500", 60, 0.25},
                      PeriodCase{"Day", "USDJPY", 1440, 0.01}, PeriodCase{"Month", "XAUUSD", -1, 0.01}),
    [](const ::testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

TEST_F(QdxdBars, TheStartKeySelectsTheFirstBarAtOrAfterIt) {
    struct Case {
        int32_t minutes;
        int64_t start;
        int64_t first_bar;
    };
    // Wednesday 2024-06-12, Saturday 2024-06-15 and Monday 2024-06-17, each at midnight, in
    // seconds.
    const int64_t wednesday = DaysOf(2024, 6, 12) * kDay;
    const int64_t saturday = DaysOf(2024, 6, 15) * kDay;
    const int64_t monday = DaysOf(2024, 6, 17) * kDay;
    // A daily bar starts at midnight, so a start of Wednesday 00:01 skips Wednesday's bar and
    // lands on Thursday. A start of June 1 00:01 comes after the June monthly bar, and nothing
    // follows it.
    const Case cases[] = {
        {60, wednesday + 13 * 3600 + 7 * 60, wednesday + 14 * 3600},  // inside a bar: the next one
        {60, wednesday + 14 * 3600, wednesday + 14 * 3600},           // exactly on one: that one
        {60, wednesday + 22 * 3600, DaysOf(2024, 6, 13) * kDay + 8 * 3600},  // after hours: next morning
        {5, saturday + 10 * 3600, monday + 8 * 3600},                        // a weekend: Monday
        {1440, saturday + 60, monday},
        {1440, wednesday + 60, DaysOf(2024, 6, 13) * kDay},  // one minute after a daily bar
        {-1, DaysOf(2024, 6, 1) * kDay + 60, -1},            // after the last month's bar: none
    };
    for (const Case& c : cases) {
        client_->SetBarKeys(bars_, "EURUSD", c.minutes, static_cast<int32_t>(c.start));
        // A count of 1 returns only the first bar the keys select.
        const QDXItemGroupReply group = client_->Items(bars_, 1, -1, 0);
        // A negative `first_bar` marks the cases that must give an empty group.
        if (c.first_bar < 0) {
            EXPECT_TRUE(group.Records.empty());
            continue;
        }
        ASSERT_EQ(group.Records.size(), 1u) << c.minutes << " from " << c.start;
        EXPECT_EQ(group.Records[0].Values[0].AsInt64(), c.first_bar) << c.minutes << " from " << c.start;
    }
}

TEST_F(QdxdBars, CountFirstAndLastFollowTheSelectionRuleOverTheKeyedBars) {
    // Daily bars from the fifth one on; the ids are the positions in the whole series.
    client_->SetBarKeys(bars_, "EURUSD", 1440, 0);
    // With a count of 0 and first -1, the whole daily series comes back in one group. The size
    // check confirms all 22 bars arrived.
    const std::vector<QDXRecord> series = client_->Items(bars_, 0, -1, 0).Records;
    ASSERT_EQ(series.size(), static_cast<size_t>(WeekdaysBetween(kFirstDay, kLastDay)));
    // Moves the start key to the fifth bar's start. From here the keys select bars 5 through 22,
    // 18 in all.
    client_->SetKey(bars_, 3, QDXValue::Time32(static_cast<int32_t>(series[4].Values[0].AsInt64())));
    // A local copy of the bars the server now selects, used by the reference selection.
    const std::vector<QDXRecord> keyed(series.begin() + 4, series.end());
    ASSERT_EQ(keyed.front().Id, 5);

    struct Case {
        int16_t count;
        int32_t first, last;
    };
    // The cases cover zero and negative counts, a first past the last, firsts and lasts past the
    // end, and counts larger than the series.
    const Case cases[] = {{0, 0, 0},  {3, 0, 0},   {3, -1, 0},  {4, 9, 0},   {4, 0, 12}, {0, 7, 11}, {2, 7, 11},
                          {0, 11, 7}, {5, 1, 0},   {0, 0, 2},   {100, -1, 0}, {-1, -1, 0}, {1, 0, 100}, {0, 100, 0},
                          {2, 0, 6},  {0, 3, 6}};
    for (const Case& c : cases) {
        // The library's selection over the local copy is the reference. It gives a half-open range
        // [begin, end) of positions in `keyed`.
        const QDXRecordRange range = qdx_select_records(keyed, c.count, c.first, c.last);
        std::vector<int32_t> expected;
        for (size_t i = range.begin; i < range.end; ++i) expected.push_back(keyed[i].Id);
        std::vector<int32_t> got;
        const QDXItemGroupReply group = client_->Items(bars_, c.count, c.first, c.last);
        for (const QDXRecord& r : group.Records) got.push_back(r.Id);
        EXPECT_EQ(got, expected) << "count " << c.count << ", first " << c.first << ", last " << c.last;
        // Id n is at position n - 1 of the full series, so each returned record must match that
        // bar value for value.
        for (const QDXRecord& r : group.Records)
            EXPECT_EQ(r.Values, series[static_cast<size_t>(r.Id - 1)].Values) << "the same bar under the same id";
    }
}

TEST_F(QdxdBars, FullBarsAddAskAboveAndBidBelowTheSameTradeBars) {
    client_->SetBarKeys(bars_, "XAUUSD", 15, 0);
    client_->SetBarKeys(full_, "XAUUSD", 15, 0);
    // 15-minute XAUUSD has 22 × 56 = 1232 bars, so the first request of 512 comes back full.
    const std::vector<QDXRecord> plain = client_->Items(bars_, 512, -1, 0).Records;
    const std::vector<QDXRecord> full = client_->Items(full_, 512, -1, 0).Records;
    ASSERT_EQ(plain.size(), 512u);
    ASSERT_EQ(full.size(), plain.size());
    for (size_t i = 0; i < full.size(); ++i) {
        // Sixteen values: the start, then five trade columns, five ask columns and five bid
        // columns.
        ASSERT_EQ(full[i].Values.size(), 16u);
        EXPECT_EQ(full[i].Id, plain[i].Id);
        // The first six values of a full record equal the plain record with the same id.
        EXPECT_TRUE(std::equal(plain[i].Values.begin(), plain[i].Values.end(), full[i].Values.begin()))
            << "the trade columns of bar " << i;
        const BarView trade = View(full[i], 1);
        const BarView ask = View(full[i], 6);
        const BarView bid = View(full[i], 11);
        EXPECT_GT(ask.open, trade.open);
        EXPECT_GT(ask.close, trade.close);
        EXPECT_LT(bid.open, trade.open);
        EXPECT_LT(bid.low, trade.low);
        EXPECT_GE(ask.high, std::max(ask.open, ask.close));
        EXPECT_LE(bid.low, std::min(bid.open, bid.close));
        EXPECT_GT(ask.volume, 0);
        EXPECT_GT(bid.volume, 0);
        // The ask and bid volumes must add up to the trade volume.
        EXPECT_EQ(ask.volume + bid.volume, trade.volume);
    }
}

TEST_F(QdxdBars, EmptyGroupsForWhatIsNotServed) {
    // Midnight after the last day, which comes after every bar of every period.
    const int64_t after_the_end = (kLastDay + 1) * kDay;
    struct Case {
        const char* what;
        const char* name;
        int32_t minutes;
        int64_t start;
    };
    const Case cases[] = {
        {"an unknown instrument", "NOPE", 60, 0},
        {"a period the instrument lacks", "DAX", 1, 0},
        {"a period nobody offers", "EURUSD", 30, 0},
        {"a start after the last bar", "EURUSD", 5, after_the_end},
        {"a name in another case", "eurusd", 5, 0},
    };
    for (const Case& c : cases) {
        // Each unserved case must come back empty from both bar tables.
        for (const int16_t table : {bars_, full_}) {
            client_->SetBarKeys(table, c.name, c.minutes, static_cast<int32_t>(c.start));
            const QDXItemGroupReply group = client_->Items(table, 512, -1, 0);
            EXPECT_TRUE(group.Records.empty()) << c.what;
            // The reply's Count must be 0 as well as its record list being empty.
            EXPECT_EQ(group.Count, 0) << c.what;
        }
    }
    // Keys never set, as when the client asks for a table's records once its structure is in.
    RawClient fresh(server_.port());
    ASSERT_TRUE(fresh.LogIn());
    EXPECT_TRUE(fresh.Items(bars_, 0, 0, 0).Records.empty());
    EXPECT_TRUE(fresh.Items(full_, 0, 0, 0).Records.empty());
    // The disabled instrument still has the bars of the periods it lists.
    client_->SetBarKeys(bars_, "ABCD", 1440, 0);
    // The disabled instrument's daily series still has one bar for each of the 22 weekdays.
    EXPECT_EQ(client_->Items(bars_, 0, -1, 0).Records.size(), static_cast<size_t>(WeekdaysBetween(kFirstDay, kLastDay)));
}

// A group never outgrows one packet: the number of records a packet holds is the limit
// whatever the count asked for, taken from the side the request reads from.
TEST_F(QdxdBars, AGroupIsCutToOnePacket) {
    // One-minute bars: 22 weekdays × 840 minutes = 18480 records.
    const size_t total = static_cast<size_t>(WeekdaysBetween(kFirstDay, kLastDay)) * 840;
    const size_t record_size = 4 + 4 + 3 * 20;  // id, start, three quotes
    // The space left in the largest packet after the header and 4 further bytes, divided by 68
    // bytes a record and rounded down.
    const size_t limit = (QDX_MAX_PACKET_LENGTH - QDX_HEADER_SIZE - 4) / record_size;
    // Without this, the cut would never be exercised.
    ASSERT_GT(total, limit) << "the series must be longer than one packet";
    client_->SetBarKeys(full_, "EURUSD", 1, 0);

    // A first and a last id reach beyond one packet as well: the records from the first on.
    const std::vector<QDXRecord> head = client_->Items(full_, 0, 1, static_cast<int32_t>(total)).Records;
    ASSERT_EQ(head.size(), limit);
    EXPECT_EQ(head.front().Id, 1);
    EXPECT_EQ(head.back().Id, static_cast<int32_t>(limit));

    // With no first id named, the cut keeps the end of the series, and its last id is `total`.
    const std::vector<QDXRecord> tail = client_->Items(full_, 0, 0, 0).Records;
    ASSERT_EQ(tail.size(), limit);
    EXPECT_EQ(tail.back().Id, static_cast<int32_t>(total)) << "the last records when no first one is named";
}

// The bars of the first server's series, asked for in one order, and of a second server's
// series, asked for in the other.
std::vector<std::vector<QDXRecord>> Fetch(const vorn_test::QdxdProcess& server, bool reversed) {
    RawClient client(server.port());
    EXPECT_TRUE(client.LogIn());
    const int16_t table = client.TableId("FullItemsBars");
    std::vector<std::pair<const char*, int32_t>> series = {{"EURUSD", 5}, {"BRENT", 60}, {"DAX", 1440}};
    if (reversed) std::reverse(series.begin(), series.end());
    std::vector<std::vector<QDXRecord>> result;
    for (const auto& [name, minutes] : series) {
        client.SetBarKeys(table, name, minutes, 0);
        // 300 bars is under one block, so each series comes back in a single request.
        result.push_back(client.Items(table, 300, -1, 0).Records);
        EXPECT_FALSE(result.back().empty());
    }
    if (reversed) std::reverse(result.begin(), result.end());
    return result;
}

TEST_F(QdxdBars, TheSameSeedGivesTheSameBarsInAnyOrder) {
    // Restarts the fixture's server with seed 42.
    ASSERT_EQ(server_.Stop(), 0);
    ASSERT_TRUE(StartServer({"--generate", "42"}));
    const auto first = Fetch(server_, false);
    vorn_test::QdxdProcess twin;
    // Same end date, history length and seed as the restarted server, but requests go in the
    // opposite order. Generation must not depend on request order.
    ASSERT_TRUE(twin.Start({"--key-bits", "512", "--accounts", accounts_, "--end", "2024-06-28", "--history", "30",
                            "--generate", "42"},
                           dir_.path() + "/twin.stderr"))
        << twin.error();
    const auto second = Fetch(twin, true);
    vorn_test::QdxdProcess other;
    // Everything the same except the seed.
    ASSERT_TRUE(other.Start({"--key-bits", "512", "--accounts", accounts_, "--end", "2024-06-28", "--history",
                             "30", "--generate", "43"},
                            dir_.path() + "/other.stderr"))
        << other.error();
    const auto different = Fetch(other, false);
    EXPECT_EQ(twin.Stop(), 0);
    EXPECT_EQ(other.Stop(), 0);

    ASSERT_EQ(first.size(), second.size());
    for (size_t s = 0; s < first.size(); ++s) {
        ASSERT_EQ(first[s].size(), second[s].size());
        for (size_t i = 0; i < first[s].size(); ++i) {
            EXPECT_EQ(first[s][i].Id, second[s][i].Id);
            EXPECT_EQ(first[s][i].Values, second[s][i].Values) << "series " << s << " bar " << i;
        }
        // The number of bars depends only on the calendar.
        ASSERT_EQ(first[s].size(), different[s].size()) << "the calendar does not depend on the seed";
        size_t same = 0;
        // Counts bars whose values match exactly. Fewer than a tenth may match, so under 30 of
        // 300.
        for (size_t i = 0; i < first[s].size(); ++i) same += first[s][i].Values == different[s][i].Values;
        EXPECT_LT(same, first[s].size() / 10) << "another seed, other prices";
    }
}

TEST_F(QdxdBars, DailyBarsSkipEveryWeekendOfAMonth) {
    ASSERT_EQ(server_.Stop(), 0);
    // A 31-day history ending 2024-03-31 covers all of March.
    ASSERT_TRUE(StartServer({"--end", "2024-03-31", "--history", "31"}));
    RawClient client(server_.port());
    ASSERT_TRUE(client.LogIn());
    const int16_t table = client.TableId("ItemsBars");
    client.SetBarKeys(table, "BRENT", 1440, 0);
    std::vector<int64_t> days;
    // Each bar's start turned into its day number.
    for (const QDXRecord& r : client.Items(table, 0, -1, 0).Records) days.push_back(r.Values[0].AsInt64() / kDay);
    std::vector<int64_t> weekdays;
    for (int64_t d = DaysOf(2024, 3, 1); d <= DaysOf(2024, 3, 31); ++d)
        if (!Weekend(d)) weekdays.push_back(d);
    EXPECT_EQ(days, weekdays);
    // March 2024 has 31 days, 10 of them on weekends, leaving 21.
    EXPECT_EQ(days.size(), 21u);
}

}  // namespace
}  // namespace qdxd_test
