// The tables qdxd announces, read back with the packet readers: their list, structures,
// keys and records, the common options, and the requests a read-only server refuses.
#include <gtest/gtest.h>

#include <ctime>

#include "qdx/wire/packet_packed.h"
#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

// Each test gets its own server started with two --message options, whose order
// MessagesCarryTheirTextAndLevel expects back as records 0 and 1, and one raw client that has
// already logged in.
class QdxdTables : public QdxdFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartServer({"--message", "Maintenance at 22:00", "--message", "Welcome"}));
        client_ = std::make_unique<RawClient>(server_.port());
        ASSERT_TRUE(client_->LogIn());
    }
    void TearDown() override {
        // The client is destroyed before the base TearDown runs, so its connection is gone before
        // the fixture's own teardown.
        client_.reset();
        QdxdFixture::TearDown();
    }

    // Every record of a table.
    std::vector<QDXRecord> All(const std::string& table) {
        // A count, first and last of 0, 0, 0 selects every record, as the first case of
        // StaticTablesFollowTheSelectionRule shows: ids 1 to 8 for Items.
        return client_->Items(client_->TableId(table), 0, 0, 0).Records;
    }

    std::unique_ptr<RawClient> client_;
};

// Tables are announced in a fixed order, and their ids count from 1 in that order. Snap is the
// tenth table and gets id 10.
TEST_F(QdxdTables, OneAddTablePerTableWithNameAsClass) {
    const std::vector<QDXAddTableReply> tables = client_->Tables();
    const std::vector<std::string> expected = {"Items", "StdIntervals", "IntervalsForItem", "ItemsBars",
                                               "FullItemsBars", "Time", "Messages", "ClientOptions",
                                               "UserQuotes", "Snap"};
    ASSERT_EQ(tables.size(), expected.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].TableName, expected[i]);
        // The class must equal the name for every table.
        EXPECT_EQ(tables[i].TableClass, expected[i]) << "the client binds its tables by name";
        EXPECT_EQ(tables[i].TableId, static_cast<int16_t>(i + 1));
        EXPECT_FALSE(tables[i].TableCaption.empty());
    }
}

// One table's expected structure: its fields in wire order, each with its type byte.
struct StructureCase {
    const char* table;
    std::vector<std::pair<std::string, uint8_t>> fields;  // name, type byte
};

// Combines the logged-in fixture with one StructureCase per instantiation, so each table's
// structure is checked on a fresh server.
class QdxdStructures : public QdxdTables, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(QdxdStructures, FieldsInOrderWithTheirTypes) {
    const StructureCase& c = GetParam();
    const int16_t id = client_->TableId(c.table);
    const QDXStructure structure = client_->Structure(id);
    EXPECT_EQ(structure.TableId, id);
    ASSERT_EQ(structure.Fields.size(), c.fields.size());
    for (size_t i = 0; i < c.fields.size(); ++i) {
        EXPECT_EQ(structure.Fields[i].Name, c.fields[i].first) << c.table << " field " << i;
        EXPECT_EQ(structure.Fields[i].Type, c.fields[i].second) << c.fields[i].first;
        // Every field of every table must carry the read-only flag.
        EXPECT_TRUE(structure.Fields[i].Flags & QDX_FIELD_READONLY) << c.fields[i].first;
        EXPECT_FALSE(structure.Fields[i].Caption.empty());
    }
}

constexpr uint8_t kPacked = QDX_TYPE_PACKED;
constexpr uint8_t kInt32 = QDX_TYPE_INT32;
// The bar layout is StaTS followed by Opn, High, Low, Cls as packed values and Vol as int32. This
// gives 6 fields without quotes. With quotes the Ask and Bid groups follow, giving 16 fields:
// indices 1-5 plain, 6-10 Ask, 11-15 Bid. So Cls is 4, AskCls 9 and BidCls 14, which
// QuotesHoldTheNewestCloseOfEveryEnabledInstrument relies on.
std::vector<std::pair<std::string, uint8_t>> BarFields(bool with_quotes) {
    std::vector<std::pair<std::string, uint8_t>> fields = {{"StaTS", QDX_TYPE_TIME32}};
    for (const std::string prefix : {"", "Ask", "Bid"}) {
        // Without quotes the loop stops at the first non-empty prefix, after the plain group.
        if (!with_quotes && !prefix.empty()) break;
        for (const char* name : {"Opn", "High", "Low", "Cls"}) fields.push_back({prefix + name, kPacked});
        fields.push_back({prefix + "Vol", kInt32});
    }
    return fields;
}

// Each instantiation is named after its table. Snap has no case here, so its structure goes
// unchecked.
INSTANTIATE_TEST_SUITE_P(
    EveryTable, QdxdStructures,
    ::testing::Values(
        StructureCase{"Items",
                      {{"ID", kInt32}, {"Name", QDX_TYPE_STRING}, {"FullName", QDX_TYPE_STRING},
                       {"Enabled", QDX_TYPE_BOOLEAN}, {"TickSize", kPacked}}},
        StructureCase{"StdIntervals", {{"Val", QDX_TYPE_STRING}, {"Description", QDX_TYPE_STRING}}},
        StructureCase{"IntervalsForItem", {{"ItemID", kInt32}, {"Intervals", QDX_TYPE_STRING}}},
        StructureCase{"ItemsBars", BarFields(false)}, StructureCase{"FullItemsBars", BarFields(true)},
        StructureCase{"Time", {{"Time", QDX_TYPE_TIME32}}},
        StructureCase{"Messages",
                      {{"TS", QDX_TYPE_TIME32}, {"Level", QDX_TYPE_STRING | QDX_TYPE_ENUMERATED},
                       {"Subject", QDX_TYPE_STRING}, {"Text", QDX_TYPE_STRING}}},
        StructureCase{"ClientOptions", {{"Name", QDX_TYPE_STRING}, {"Value", QDX_TYPE_STRING}}},
        StructureCase{"UserQuotes", {{"ID", kInt32}, {"LAST", kPacked}, {"BID", kPacked}, {"ASK", kPacked}}}),
    [](const ::testing::TestParamInfo<StructureCase>& info) { return std::string(info.param.table); });

// Both bar tables announce the same three keys with ids 1 to 3. Before anything is set, Name
// starts as an empty string and StartTime as time 0. Interval's starting value is checked only for
// its type.
TEST_F(QdxdTables, BarTablesHaveNameIntervalAndStartKeys) {
    for (const char* table : {"ItemsBars", "FullItemsBars"}) {
        const int16_t id = client_->TableId(table);
        const std::vector<QDXKeyDef> keys = client_->Keys(id);
        ASSERT_EQ(keys.size(), 3u) << table;
        const std::vector<std::pair<std::string, uint8_t>> expected = {
            {"Name", QDX_TYPE_STRING}, {"Interval", QDX_TYPE_INT32}, {"StartTime", QDX_TYPE_TIME32}};
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].TableId, id);
            EXPECT_EQ(keys[i].KeyId, static_cast<int16_t>(i + 1));
            EXPECT_EQ(keys[i].Name, expected[i].first);
            EXPECT_EQ(keys[i].Type, expected[i].second);
            EXPECT_EQ(keys[i].Value.Type(), expected[i].second);
        }
        EXPECT_EQ(keys[0].Value, QDXValue::String(""));
        EXPECT_EQ(keys[2].Value, QDXValue::Time32(0));
    }
}

// Setting keys on ItemsBars changes what Keys reports for that table on this connection only.
// FullItemsBars and a second logged-in connection still report the starting empty Name.
TEST_F(QdxdTables, KeysAnnouncedAgainCarryTheValuesSetOnThisConnection) {
    const int16_t bars = client_->TableId("ItemsBars");
    const int16_t full = client_->TableId("FullItemsBars");
    client_->SetBarKeys(bars, "DAX", 15, 1717200000);
    const std::vector<QDXKeyDef> keys = client_->Keys(bars);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].Value, QDXValue::String("DAX"));
    EXPECT_EQ(keys[1].Value, QDXValue::Int32(15));
    EXPECT_EQ(keys[2].Value, QDXValue::Time32(1717200000));
    EXPECT_EQ(client_->Keys(full)[0].Value, QDXValue::String("")) << "each table keeps its own keys";
    // A second connection to the same server, used to show that keys are held per connection.
    RawClient other(server_.port());
    ASSERT_TRUE(other.LogIn());
    EXPECT_EQ(other.Keys(bars)[0].Value, QDXValue::String("")) << "each connection keeps its own keys";
}

// Every table except the two bar tables announces an empty key list.
TEST_F(QdxdTables, TablesWithoutKeysAnnounceNone) {
    for (const char* table : {"Items", "StdIntervals", "IntervalsForItem", "Time", "Messages", "ClientOptions",
                              "UserQuotes"})
        EXPECT_TRUE(client_->Keys(client_->TableId(table)).empty()) << table;
}

// The record id doubles as the ID field. Ids run 1 to 8 in the order listed, and the last
// instrument is the only disabled one.
TEST_F(QdxdTables, ItemsListEveryInstrumentWithTickSize) {
    const std::vector<QDXRecord> items = All("Items");
    struct Expected {
        const char* name;
        const char* full_name;
        const char* tick;
        bool enabled;
    };
    const Expected expected[] = {
        {"EURUSD", "Euro / US Dollar", "0.0001", true},   {"GBPUSD", "British Pound / US Dollar", "0.0001", true},
        {"USDJPY", "US Dollar / Japanese Yen", "0.01", true}, {"XAUUSD", "Gold / US Dollar", "0.01", true},
        {"BRENT", "Brent Crude Oil", "0.01", true},         {"DAX", "German Stock Index", "0.5", true},
        {"SP500", "S&P 500 Index", "0.25", true},           {"ABCD", "ABCD Holdings (delisted)", "0.01", false}};
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        const QDXRecord& r = items[i];
        ASSERT_EQ(r.Values.size(), 5u);
        EXPECT_EQ(r.Id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(r.Values[0], QDXValue::Int32(r.Id)) << "ID is the record id";
        EXPECT_EQ(r.Values[1].Text(), expected[i].name);
        EXPECT_EQ(r.Values[2].Text(), expected[i].full_name);
        EXPECT_EQ(r.Values[3], QDXValue::Boolean(expected[i].enabled)) << expected[i].name;
        // The tick size arrives as a packed value. It is read through AsInt64, narrowed to uint32
        // and rendered by qdx_packed_text for comparison with the decimal text.
        EXPECT_EQ(qdx_packed_text(static_cast<uint32_t>(r.Values[4].AsInt64())), expected[i].tick);
    }
}

TEST_F(QdxdTables, PeriodsAsMinutesAndPerInstrument) {
    std::vector<std::string> values;
    // StdIntervals has one string field, so Values[0] is the period text.
    for (const QDXRecord& r : All("StdIntervals")) values.emplace_back(r.Values[0].Text());
    EXPECT_EQ(values, (std::vector<std::string>{"1", "5", "15", "60", "1440", "-1"}));

    std::map<int32_t, std::string> per_item;
    // Each IntervalsForItem record maps an instrument id to a comma-separated list of its periods.
    // The map keeps the last entry per id, so a duplicate id would drop the count below 8.
    for (const QDXRecord& r : All("IntervalsForItem"))
        per_item[static_cast<int32_t>(r.Values[0].AsInt64())] = std::string(r.Values[1].Text());
    ASSERT_EQ(per_item.size(), 8u) << "every instrument has an entry";
    // Id 1 is EURUSD, which offers every standard period.
    EXPECT_EQ(per_item[1], "1,5,15,60,1440,-1");
    EXPECT_EQ(per_item[6], "5,15,60,1440,-1") << "DAX has no one-minute bars";
    // Id 8 is the disabled ABCD, which still has an entry but only the two longest periods.
    EXPECT_EQ(per_item[8], "1440,-1");
}

// Seven quotes means one for each enabled instrument. Each quote is compared with the newest
// FullItemsBars record of that instrument's shortest period.
TEST_F(QdxdTables, QuotesHoldTheNewestCloseOfEveryEnabledInstrument) {
    const std::vector<QDXRecord> quotes = All("UserQuotes");
    ASSERT_EQ(quotes.size(), 7u) << "the disabled instrument has no quote";
    const int16_t bars = client_->TableId("FullItemsBars");
    std::map<int32_t, int32_t> shortest;
    for (const QDXRecord& r : All("IntervalsForItem"))
        shortest[static_cast<int32_t>(r.Values[0].AsInt64())] = std::stoi(std::string(r.Values[1].Text()));
    for (const QDXRecord& quote : quotes) {
        ASSERT_EQ(quote.Values.size(), 4u);
        EXPECT_EQ(quote.Values[0], QDXValue::Int32(quote.Id));
        // The newest bar of the instrument's shortest period.
        const std::string name = std::string(All("Items")[size_t(quote.Id - 1)].Values[1].Text());
        // A StartTime of 0 leaves the time key at its starting value. The request that follows
        // asks for a count of 1, which under the selection rule returns the last record: the
        // newest bar.
        client_->SetBarKeys(bars, name, shortest[quote.Id], 0);
        const std::vector<QDXRecord> newest = client_->Items(bars, 1, 0, 0).Records;
        ASSERT_EQ(newest.size(), 1u) << name;
        // Index 4 is Cls, 9 is AskCls and 14 is BidCls, following the field order BarFields builds
        // for the full table.
        EXPECT_EQ(quote.Values[1], newest[0].Values[4]) << name << ": last is the close";
        EXPECT_EQ(quote.Values[2], newest[0].Values[14]) << name << ": bid close";
        EXPECT_EQ(quote.Values[3], newest[0].Values[9]) << name << ": ask close";
    }
}

// Message text is field 3. Level is field 1, an enumerated string whose wire value is an integer
// that must be turned back into text through field 1's enumeration from the structure.
TEST_F(QdxdTables, MessagesCarryTheirTextAndLevel) {
    const int16_t id = client_->TableId("Messages");
    const QDXStructure structure = client_->Structure(id);
    const std::vector<QDXRecord> messages = All("Messages");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].Values[3].Text(), "Maintenance at 22:00");
    EXPECT_EQ(messages[1].Values[3].Text(), "Welcome");
    std::string level;
    // qdx_enumeration_text fails if the integer is not in the enumeration, which stops the test
    // before the text is compared.
    ASSERT_TRUE(qdx_enumeration_text(structure.Fields[1].Enumeration,
                                     static_cast<int>(messages[0].Values[1].AsInt64()), level));
    EXPECT_EQ(level, "INFO");
}

// Traced on the 8 Items records: a count alone takes the last count records (3 gives 6, 7, 8). A
// first with a count takes count records from first (2 from 3 gives 3, 4). A last with a count
// ends at last (2 up to 5 gives 4, 5). First and last alone select the inclusive range 2 to 4. A
// first of -1 with count 5 starts from the beginning. A first past the end gives nothing, and a
// count over the size gives everything.
TEST_F(QdxdTables, StaticTablesFollowTheSelectionRule) {
    const int16_t items = client_->TableId("Items");
    struct Case {
        int16_t count;
        int32_t first, last;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {{0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}, {3, 0, 0, {6, 7, 8}}, {2, 3, 0, {3, 4}},
                          {2, 0, 5, {4, 5}},                     {0, 2, 4, {2, 3, 4}}, {5, -1, 0, {1, 2, 3, 4, 5}},
                          {0, 9, 0, {}},                         {100, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}};
    for (const Case& c : cases) {
        std::vector<int32_t> ids;
        for (const QDXRecord& r : client_->Items(items, c.count, c.first, c.last).Records) ids.push_back(r.Id);
        EXPECT_EQ(ids, c.ids) << "count " << c.count << ", first " << c.first << ", last " << c.last;
    }
}

// This suite does not use QdxdTables, so each case starts its own server with a UTC offset in
// minutes instead of the messages.
class QdxdTime : public QdxdFixture, public ::testing::WithParamInterface<int> {};

TEST_P(QdxdTime, TimeTableHoldsTheServerClockInItsZone) {
    const int offset_minutes = GetParam();
    ASSERT_TRUE(StartServer({"--utc-offset", std::to_string(offset_minutes)}));
    RawClient client(server_.port());
    ASSERT_TRUE(client.LogIn());
    // The reading is bracketed by two local clock samples, each shifted by the same offset in
    // seconds. For 570 minutes that is 34200 seconds. The server's value must fall between the two
    // samples at one-second resolution.
    const int64_t before = static_cast<int64_t>(std::time(nullptr)) + offset_minutes * 60;
    const std::vector<QDXRecord> records = client.Items(client.TableId("Time"), 0, 0, 0).Records;
    const int64_t after = static_cast<int64_t>(std::time(nullptr)) + offset_minutes * 60;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Id, 1);
    const int64_t server_time = records[0].Values[0].AsInt64();
    EXPECT_GE(server_time, before);
    EXPECT_LE(server_time, after);
}

// The offsets cover positive, zero, negative and a value that is not a whole number of hours.
INSTANTIATE_TEST_SUITE_P(Zones, QdxdTime, ::testing::Values(60, 0, -300, 570));

// Table 0 holds the options common to the connection rather than a table's. Its structure carries
// options text but no fields.
TEST_F(QdxdTables, CommonOptionsEchoTheSequenceNumberAndKeepWhatWasSaved) {
    client_->Send(qdx_pkt_getoptions(9999, 0));
    QDXStructure options;
    // If no reply arrives, this block is skipped. options then keeps its default values and the
    // checks below it fail.
    if (Packet p = client_->Expect(QDX_GETOPTIONS)) {
        EXPECT_EQ(qdx_read_header(p.get()).Seq, 9999) << "the client hides answers to 9999";
        ASSERT_TRUE(qdx_read_pkt_getoptions_reply(Bytes(p), "", options).ok());
    }
    EXPECT_EQ(options.TableId, 0);
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // "Server=qdxd".
    EXPECT_EQ(options.Options.rfind("Server=qdxd", 0), 0u) << options.Options;
    EXPECT_TRUE(options.Fields.empty());

    // Saving common options under table 0 is accepted and replaces the text read back through
    // Structure(0). Saving under a real table is denied, as the refusal cases show.
    client_->Send(qdx_pkt_saveoptions(client_->NextSeq(), 0, "Colour=blue"));
    EXPECT_EQ(client_->Acknowledgement(), QDXERR_NOERROR);
    EXPECT_EQ(client_->Structure(0).Options, "Colour=blue");
}

// Each refused request gets an acknowledgement carrying its error code, and the connection keeps
// serving afterwards.
TEST_F(QdxdTables, RequestsTheServerDoesNotServeAreAcknowledgedWithTheirError) {
    const int16_t items = client_->TableId("Items");
    const int16_t bars = client_->TableId("ItemsBars");
    const QDXRecord record{1, {QDXValue::Int32(1), QDXValue::String("X"), QDXValue::String("Y"),
                               QDXValue::Boolean(true), QDXValue::Packed(1)}};
    struct Case {
        const char* what;
        uint8_t* packet;
        int error;
    };
    // Every packet is built here, in array order, before any is sent, so sequence numbers are
    // taken in the order the cases are listed.
    const Case cases[] = {
        {"add", qdx_pkt_additembytable(client_->NextSeq(), items, record), QDXERR_ACCESSDENIED},
        {"update", qdx_pkt_updateitembytable(client_->NextSeq(), items, record), QDXERR_ACCESSDENIED},
        {"part", qdx_pkt_updateitempart(client_->NextSeq(), items, record), QDXERR_ACCESSDENIED},
        {"delete", qdx_pkt_deleteitembytable(client_->NextSeq(), items, 1), QDXERR_ACCESSDENIED},
        {"delete group", qdx_pkt_delitemgroup(client_->NextSeq(), items, 1, 1, 1), QDXERR_ACCESSDENIED},
        {"add to unknown table", qdx_pkt_additembytable(client_->NextSeq(), 99, record), QDXERR_INVALIDTABLE},
        {"structure of unknown table", qdx_pkt_getoptions(client_->NextSeq(), 99), QDXERR_INVALIDTABLE},
        {"keys of unknown table", qdx_pkt_getkeys(client_->NextSeq(), 99), QDXERR_INVALIDTABLE},
        {"items of unknown table", qdx_pkt_getitems(client_->NextSeq(), 99, 0, 0, 0), QDXERR_INVALIDTABLE},
        {"unknown key", qdx_pkt_setkeyvalue(client_->NextSeq(), bars, 4, QDXValue::Int32(1)), QDXERR_UNKNOWNKEY},
        {"key of a keyless table", qdx_pkt_setkeyvalue(client_->NextSeq(), items, 1, QDXValue::Int32(1)),
         QDXERR_UNKNOWNKEY},
        {"save a table's options", qdx_pkt_saveoptions(client_->NextSeq(), items, "x"), QDXERR_ACCESSDENIED},
        {"details of a missing record", qdx_pkt_itemdetails(client_->NextSeq(), items, 42), QDXERR_INVALIDITEM},
        {"a second login", qdx_pkt_login(client_->NextSeq(), 0, "dtest\nsecret"), QDXERR_UNEXPECTEDPACKET},
        {"a profile of no kind", qdx_pkt_profile(client_->NextSeq(), 9), QDXERR_INVALIDAPPREQUEST},
    };
    // Each send is followed by reading its acknowledgement before the next request, so each error
    // is matched to its own case.
    for (const Case& c : cases) {
        client_->Send(c.packet);
        EXPECT_EQ(client_->Acknowledgement(), c.error) << c.what;
    }
    // An opcode the protocol does not know.
    QDXPacketHeader header;
    // The endian flag is set to match the host, and the length is the header alone, so the frame
    // is well formed and only the opcode is unknown.
    header.Flags = QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
    header.Opcode = 42;
    header.Seq = client_->NextSeq();
    header.Length = QDX_HEADER_SIZE;
    auto* unknown = static_cast<uint8_t*>(std::malloc(QDX_HEADER_SIZE));
    qdx_write_header(unknown, header);
    client_->Send(unknown);
    EXPECT_EQ(client_->Acknowledgement(), QDXERR_UNKNOWNCOMMAND);
    // The session goes on.
    EXPECT_EQ(client_->Items(items, 0, 0, 0).Records.size(), 8u);
}

// Record 7 is SP500. Its details come back as one string value that contains the full name and the
// tick size as text.
TEST_F(QdxdTables, ItemDetailsDescribeTheRecord) {
    const int16_t items = client_->TableId("Items");
    client_->Send(qdx_pkt_itemdetails(client_->NextSeq(), items, 7));
    QDXItemDetailsReply details;
    if (Packet p = client_->Expect(QDX_ITEMDETAILS)) {
        ASSERT_TRUE(qdx_read_pkt_itemdetails_reply(Bytes(p), "", details).ok());
    }
    EXPECT_EQ(details.TableId, items);
    EXPECT_EQ(details.RecordId, 7);
    EXPECT_EQ(details.Value.Type(), QDX_TYPE_STRING);
    const std::string text(details.Value.Text());
    EXPECT_NE(text.find("S&P 500 Index"), std::string::npos) << text;
    EXPECT_NE(text.find("0.25"), std::string::npos) << text;
}

TEST_F(QdxdTables, ProfilesAreSelectedRenamedDeletedAndListed) {
    // Sends one profile request of the given kind and reads the reply. It checks that the reply
    // echoes the kind and returns the names it lists. With no reply, body keeps its defaults and
    // the kind check fails.
    auto request = [this](uint8_t kind, const char* name = nullptr, const char* new_name = nullptr) {
        client_->Send(qdx_pkt_profile(client_->NextSeq(), kind, name, new_name));
        QDXProfileBody body;
        if (Packet p = client_->Expect(QDX_PROFILE)) {
            EXPECT_TRUE(qdx_read_pkt_profile_reply(Bytes(p), body).ok());
        }
        EXPECT_EQ(body.Kind, kind);
        return body.Names;
    };
    using Names = std::vector<std::string>;
    // Traced from the start: kind 5 lists Default. Kind 1 with Intraday replies Intraday, and the
    // list then holds both. Kind 3 renames Intraday to Scalping, replying with both names. Kind 2
    // deletes Default. Kind 4 replies with no names. The final list holds only Scalping.
    EXPECT_EQ(request(5), (Names{"Default"}));
    EXPECT_EQ(request(1, "Intraday"), (Names{"Intraday"}));
    EXPECT_EQ(request(5), (Names{"Default", "Intraday"}));
    EXPECT_EQ(request(3, "Intraday", "Scalping"), (Names{"Intraday", "Scalping"}));
    EXPECT_EQ(request(2, "Default"), (Names{"Default"}));
    EXPECT_EQ(request(4), Names{});
    EXPECT_EQ(request(5), (Names{"Scalping"}));
    // Requests that cannot be carried out are acknowledged with QDXERR_INVALIDPROFILE instead of a
    // profile reply.
    client_->Send(qdx_pkt_profile(client_->NextSeq(), 2, "Default"));
    EXPECT_EQ(client_->Acknowledgement(), QDXERR_INVALIDPROFILE) << "deleted already";
    // Renaming a profile to its own name counts as a taken name.
    client_->Send(qdx_pkt_profile(client_->NextSeq(), 3, "Scalping", "Scalping"));
    EXPECT_EQ(client_->Acknowledgement(), QDXERR_INVALIDPROFILE) << "the new name is taken";
}

}  // namespace
}  // namespace qdxd_test
