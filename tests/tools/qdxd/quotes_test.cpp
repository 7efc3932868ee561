// The quote side of qdxd: the live updates of "UserQuotes" a client gets once it has read
// that table, and the day bars "Snap" answers for the instruments its keys list.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "qdx/wire/packet_packed.h"
#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

// Key ids of "Snap", in the order its key list names them below: Items, Interval, Count.
constexpr int16_t kSnapItems = 1;
constexpr int16_t kSnapInterval = 2;
constexpr int16_t kSnapCount = 3;

// Prices travel as packed 32-bit values inside an integer QDXValue; this unpacks one to a double
// so it can be compared.
double Number(const QDXValue& packed) { return qdx_packed_to_double(static_cast<uint32_t>(packed.AsInt64())); }

class QdxdQuotes : public QdxdFixture {
protected:
    // Logs in with the default account, dtest with password secret, from the fixture's accounts
    // file.
    std::unique_ptr<RawClient> Client() {
        auto client = std::make_unique<RawClient>(server_.port());
        EXPECT_TRUE(client->LogIn());
        return client;
    }

    // Reads "UserQuotes" (its structure first: once read, updates may come between any
    // two answers); its records.
    std::vector<QDXRecord> StartStream(RawClient& client) {
        quotes_ = client.TableId("UserQuotes");
        structure_ = client.Structure(quotes_);
        return client.Items(quotes_, 0, 0, 0).Records;
    }

    // The next `count` updates of "UserQuotes".
    std::vector<QDXRecord> Updates(RawClient& client, int count) {
        std::vector<QDXRecord> updates;
        while (static_cast<int>(updates.size()) < count) {
            // Expect fails the test on any other opcode, so an answer arriving among the updates
            // shows up here. On failure the loop stops early and leaves the size check to the
            // caller.
            Packet p = client.Expect(QDX_UPDATEITEMBYTABLE);
            if (!p) break;
            QDXRecordBody body;
            // Updates are decoded with the structure that StartStream saved, so StartStream must
            // run first.
            const QDXStatus status = qdx_read_pkt_updateitembytable_reply(Bytes(p), structure_.Fields, "test", body);
            EXPECT_TRUE(status.ok()) << status.message;
            EXPECT_EQ(body.TableId, quotes_);
            updates.push_back(body.Record);
        }
        return updates;
    }

    int16_t quotes_ = 0;
    QDXStructure structure_;
};

TEST_F(QdxdQuotes, ReadingUserQuotesStartsUpdatesThatMoveAPriceOfEachInstrumentInTurn) {
    ASSERT_TRUE(StartServer({"--quote-rate", "500"}));
    auto client = Client();
    std::map<int32_t, double> ticks;
    for (const QDXRecord& item : client->Items(client->TableId("Items"), 0, 0, 0).Records)
        ticks[item.Id] = Number(item.Values[4]);
    std::map<int32_t, QDXRecord> latest;
    for (const QDXRecord& quote : StartStream(*client)) latest[quote.Id] = quote;
    // One record per followed instrument, seven in all.
    ASSERT_EQ(latest.size(), 7u);

    const std::vector<QDXRecord> updates = Updates(*client, 70);
    ASSERT_EQ(updates.size(), 70u);
    std::set<int32_t> trades;
    std::set<int32_t> quotes;
    for (size_t i = 0; i < updates.size(); ++i) {
        const QDXRecord& update = updates[i];
        SCOPED_TRACE("update " + std::to_string(i) + " of instrument " + std::to_string(update.Id));
        ASSERT_EQ(update.Values.size(), 4u);
        EXPECT_EQ(update.Values[0], QDXValue::Int32(update.Id)) << "ID is the record id";
        const QDXRecord& before = latest[update.Id];
        // An update counts as a trade when the last price changed and as a quote move when the bid
        // or ask changed; both may be true at once.
        const bool last_moved = update.Values[1] != before.Values[1];
        const bool quote_moved = update.Values[2] != before.Values[2] || update.Values[3] != before.Values[3];
        EXPECT_TRUE(last_moved || quote_moved) << "every update changes a price";
        if (last_moved) trades.insert(update.Id);
        if (quote_moved) quotes.insert(update.Id);
        const double tick = ticks[update.Id];
        const double last = Number(update.Values[1]);
        const double bid = Number(update.Values[2]);
        const double ask = Number(update.Values[3]);
        EXPECT_LT(bid, ask);
        for (double price : {last, bid, ask}) {
            EXPECT_GT(price, 0.0);
            // For example, a tick of 0.0001 and a price of 1.0852 give 10852 ticks. The 1e-6
            // tolerance absorbs rounding from the packed form.
            EXPECT_NEAR(price / tick, std::round(price / tick), 1e-6) << price << " is a whole number of ticks";
        }
        latest[update.Id] = update;
        if (i > 0) {
            // No instrument gets two updates in a row.
            EXPECT_NE(update.Id, updates[i - 1].Id) << "instruments take turns";
        }
    }
    // Over 70 updates, all seven instruments must move their bid or ask, but only three need a
    // trade.
    EXPECT_EQ(quotes.size(), 7u) << "bids and asks of every instrument move";
    EXPECT_GE(trades.size(), 3u) << "and trades come among them";
}

TEST_F(QdxdQuotes, TheSameSeedWalksTheSameWayForEveryClient) {
    ASSERT_TRUE(StartServer({"--quote-rate", "300"}));
    auto first = Client();
    auto second = Client();
    StartStream(*first);
    StartStream(*second);
    const std::vector<QDXRecord> a = Updates(*first, 20);
    const std::vector<QDXRecord> b = Updates(*second, 20);
    ASSERT_EQ(a.size(), 20u);
    ASSERT_EQ(b.size(), 20u);
    // Both clients must see the same ids and values in the same order. The test therefore requires
    // the walk to be independent of which client started reading first.
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].Id, b[i].Id) << i;
        EXPECT_EQ(a[i].Values, b[i].Values) << i;
    }
}

TEST_F(QdxdQuotes, AClientThatHasNotReadUserQuotesGetsOnlyItsAnswers) {
    ASSERT_TRUE(StartServer({"--quote-rate", "1000"}));
    auto client = Client();
    // Each of these expects its own answer next: an update in between would fail it.
    client->Items(client->TableId("Items"), 0, 0, 0);
    // Structure and Keys are requested without reading "UserQuotes" items, so neither may start
    // the stream.
    client->Structure(client->TableId("UserQuotes"));
    client->Keys(client->TableId("Snap"));
    client->Items(client->TableId("Time"), 0, 0, 0);
}

TEST_F(QdxdQuotes, WithoutARateUserQuotesStaysStill) {
    // With no --quote-rate, the three "Time" answers below must each arrive next, with no update
    // in between.
    ASSERT_TRUE(StartServer());
    auto client = Client();
    StartStream(*client);
    for (int i = 0; i < 3; ++i) client->Items(client->TableId("Time"), 0, 0, 0);
}

// A row with only the instrument's ID, as a client adds it to "UserQuotes".
QDXRecord Following(int32_t id) {
    // Record id 0 and zero prices: only Values[0] names the instrument, and the server fills in
    // the prices, which are checked below to be above 1.0.
    return {0, {QDXValue::Int32(id), QDXValue::Packed(0), QDXValue::Packed(0), QDXValue::Packed(0)}};
}

std::vector<int32_t> Ids(const std::vector<QDXRecord>& records) {
    std::vector<int32_t> ids;
    for (const QDXRecord& r : records) ids.push_back(r.Id);
    return ids;
}

TEST_F(QdxdQuotes, AClientFollowsAnInstrumentByAddingItsRow) {
    ASSERT_TRUE(StartServer({"--user-quotes", "EURUSD,USDJPY"}));
    auto client = Client();
    // The instruments named in --user-quotes come back as ids 1 and 3.
    ASSERT_EQ(Ids(StartStream(*client)), (std::vector<int32_t>{1, 3}));

    client->Send(qdx_pkt_additembytable(client->NextSeq(), quotes_, Following(2)));
    QDXRecordBody added;
    if (Packet p = client->Expect(QDX_ADDITEMBYTABLE)) {
        const QDXStatus status = qdx_read_pkt_additembytable_reply(Bytes(p), structure_.Fields, "test", added);
        ASSERT_TRUE(status.ok()) << status.message;
    }
    EXPECT_EQ(added.TableId, quotes_);
    EXPECT_EQ(added.Record.Id, 2);
    ASSERT_EQ(added.Record.Values.size(), 4u);
    EXPECT_EQ(added.Record.Values[0], QDXValue::Int32(2));
    for (size_t price = 1; price <= 3; ++price) EXPECT_GT(Number(added.Record.Values[price]), 1.0) << price;
    // The followed row is appended after the initial rows rather than sorted by id.
    EXPECT_EQ(Ids(client->Items(quotes_, 0, 0, 0).Records), (std::vector<int32_t>{1, 3, 2})) << "the row stays";

    struct Case {
        int32_t id;
        int error;
    };
    // Adding 2 or 1 again is acknowledged without error and adds no second row. Ids 8 and 99 are
    // refused with QDXERR_INVALIDITEM.
    for (const Case& c : {Case{2, QDXERR_NOERROR}, Case{1, QDXERR_NOERROR}, Case{8, QDXERR_INVALIDITEM},
                          Case{99, QDXERR_INVALIDITEM}}) {
        SCOPED_TRACE("instrument " + std::to_string(c.id));
        client->Send(qdx_pkt_additembytable(client->NextSeq(), quotes_, Following(c.id)));
        // Unlike the first add, each of these is answered by an acknowledgement that carries the
        // error code.
        EXPECT_EQ(client->Acknowledgement(), c.error);
    }
    EXPECT_EQ(Ids(client->Items(quotes_, 0, 0, 0).Records), (std::vector<int32_t>{1, 3, 2}));

    // Other tables still refuse a client's rows.
    client->Send(qdx_pkt_additembytable(client->NextSeq(), client->TableId("Items"), Following(1)));
    EXPECT_EQ(client->Acknowledgement(), QDXERR_ACCESSDENIED);
}

TEST_F(QdxdQuotes, AnInstrumentFollowedLaterJoinsTheStream) {
    ASSERT_TRUE(StartServer({"--quote-rate", "500", "--user-quotes", ""}));
    auto client = Client();
    ASSERT_TRUE(StartStream(*client).empty());
    // Nothing followed, nothing streamed: the answer comes next.
    client->Items(client->TableId("Time"), 0, 0, 0);

    client->Send(qdx_pkt_additembytable(client->NextSeq(), quotes_, Following(4)));
    // The add's own answer must come before any update.
    client->Expect(QDX_ADDITEMBYTABLE);
    const std::vector<QDXRecord> updates = Updates(*client, 10);
    ASSERT_EQ(updates.size(), 10u);
    // Only the newly followed instrument, 4, is streamed.
    for (const QDXRecord& update : updates) EXPECT_EQ(update.Id, 4);
}

struct SnapCase {
    const char* items;
    int32_t interval;
    int32_t count;
    std::vector<int32_t> item_ids;  // of the records, in order
};

class QdxdSnap : public QdxdQuotes, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(QdxdSnap, AnswersTheNewestBarsOfTheListedInstruments) {
    const SnapCase& c = GetParam();
    ASSERT_TRUE(StartServer());
    auto client = Client();
    const int16_t snap = client->TableId("Snap");
    const std::vector<QDXKeyDef> keys = client->Keys(snap);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].Name, "Items");
    EXPECT_EQ(keys[1].Name, "Interval");
    EXPECT_EQ(keys[2].Name, "Count");
    // The Items key takes comma-separated instrument ids, Interval takes the bar period in
    // minutes, and Count takes the number of bars per instrument.
    client->SetKey(snap, kSnapItems, QDXValue::String(c.items));
    client->SetKey(snap, kSnapInterval, QDXValue::Int32(c.interval));
    client->SetKey(snap, kSnapCount, QDXValue::Int32(c.count));
    const std::vector<QDXRecord> records = client->Items(snap, 0, 0, 0).Records;

    std::vector<int32_t> ids;
    // Values[0] of a Snap record is the instrument id; the record's own Id is its position in the
    // answer.
    for (const QDXRecord& r : records) ids.push_back(static_cast<int32_t>(r.Values[0].AsInt64()));
    EXPECT_EQ(ids, c.item_ids);

    // Each record is one of the instrument's newest bars at the period, oldest first.
    const int16_t bars = client->TableId("ItemsBars");
    const std::vector<QDXRecord> items = client->Items(client->TableId("Items"), 0, 0, 0).Records;
    size_t at = 0;
    while (at < records.size()) {
        const int32_t id = ids[at];
        // Instrument ids start at 1, so id - 1 indexes the "Items" records. Their Values[1] text
        // is used as the bar table's name key.
        client->SetBarKeys(bars, std::string(items[size_t(id - 1)].Values[1].Text()), c.interval, 0);
        // The newest count bars from "ItemsBars" at the same period must match, field by field and
        // in order, the next Snap records for this instrument.
        const std::vector<QDXRecord> newest = client->Items(bars, static_cast<int16_t>(c.count), 0, 0).Records;
        for (const QDXRecord& bar : newest) {
            ASSERT_LT(at, records.size());
            const QDXRecord& r = records[at++];
            // at is incremented before this check, so the first record must have id 1.
            EXPECT_EQ(r.Id, static_cast<int32_t>(at)) << "records are numbered in order";
            for (size_t field = 1; field <= 5; ++field)
                EXPECT_EQ(r.Values[field], bar.Values[field]) << "instrument " << id << ", field " << field;
        }
    }
}

// "3" with count 2 gives two records for instrument 3. "2,99,x,,4" skips 99, the non-number x and
// the empty entry. "" gives no records. "8,1" at 60 minutes drops 8 and keeps only 1.
INSTANTIATE_TEST_SUITE_P(Keys, QdxdSnap,
                         ::testing::Values(SnapCase{"1,6", 1440, 1, {1, 6}},
                                           SnapCase{"3", 1440, 2, {3, 3}},
                                           SnapCase{"2,99,x,,4", 1440, 1, {2, 4}},
                                           SnapCase{"", 1440, 1, {}},
                                           SnapCase{"8,1", 60, 1, {1}}));

}  // namespace
}  // namespace qdxd_test
