/*
 * Builds the catalogue of tables the server offers from a Market and settings. Each table gets an
 * id from its position, starting at 1, along with a field layout. It then gets either prefilled
 * records or keys that a request fills in. Find looks a table up by id. The remaining functions
 * make records on request: bar records written straight into a buffer, Snap rows of the latest
 * bars of chosen instruments, and the single Time row.
 */
#include "tables.h"

#include <algorithm>
#include <charconv>

#include "user_quotes.h"


namespace qdxd {

namespace {

// The server refuses edits, so every field says so.
constexpr uint8_t kFieldFlags = QDX_FIELD_READONLY;
constexpr uint8_t kNumberFlags = QDX_FIELD_READONLY | 2;  // right-aligned

QDXFieldDef Field(uint8_t type, const char* name, const char* caption, uint8_t flags = kFieldFlags) {
    QDXFieldDef field;
    field.Type = type;
    field.Flags = flags;
    field.Name = name;
    field.Caption = caption;
    return field;
}

QDXKeyDef Key(int16_t table_id, int16_t key_id, uint8_t type, const char* name, const char* caption,
              QDXValue value) {
    QDXKeyDef key;
    key.TableId = table_id;
    key.KeyId = key_id;
    key.Type = type;
    key.Name = name;
    key.Caption = caption;
    key.Value = std::move(value);
    return key;
}

// Levels of a message, as the message window reads them.
QDXEnumeration MessageLevels() {
    QDXEnumeration levels;
    levels.ValueType = QDX_TYPE_STRING;
    const char* const names[] = {"PANIC", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};
    for (int code = 0; code < 6; ++code) levels.Entries.push_back({code, QDXValue::String(names[code])});
    return levels;
}
// Must equal the position of "INFO" in MessageLevels.
constexpr int16_t kLevelInfo = 4;

// Joins the periods with commas: {1, 60, 1440} gives "1,60,1440", and an empty list gives "".
std::string JoinPeriods(const std::vector<int32_t>& periods) {
    std::string text;
    for (int32_t minutes : periods) {
        if (!text.empty()) text += ",";
        text += std::to_string(minutes);
    }
    return text;
}

// Appends five fields per prefix: the four prices and the volume. For example, "Ask" gives AskOpn,
// AskHigh, AskLow, AskCls and AskVol. Their order must match what PutQuote writes.
void AddQuoteFields(std::vector<QDXFieldDef>& fields, const char* prefix, const char* caption_prefix) {
    const char* const names[] = {"Opn", "High", "Low", "Cls"};
    const char* const captions[] = {"Open", "High", "Low", "Close"};
    for (int i = 0; i < 4; ++i)
        fields.push_back(Field(QDX_TYPE_PACKED, (std::string(prefix) + names[i]).c_str(),
                               (std::string(caption_prefix) + captions[i]).c_str(), kNumberFlags));
    fields.push_back(Field(QDX_TYPE_INT32, (std::string(prefix) + "Vol").c_str(),
                           (std::string(caption_prefix) + "Volume").c_str(), kNumberFlags));
}

}  // namespace

TableSet::TableSet(const Market& market, const TableSetSettings& settings) {
    // The order of the add calls fixes every table's id. Each table is fully filled before the
    // next add, so a returned reference is never used past a later push.
    auto add = [this](TableKind kind, const char* name, const char* caption) -> ServedTable& {
        ServedTable table;
        table.id = static_cast<int16_t>(tables_.size() + 1);
        table.kind = kind;
        table.name = name;
        table.caption = caption;
        table.structure.TableId = table.id;
        tables_.push_back(std::move(table));
        return tables_.back();
    };

    ServedTable& items = add(TableKind::kItems, "Items", "Instruments");
    items.structure.Fields = {Field(QDX_TYPE_INT32, "ID", "ID", kNumberFlags), Field(QDX_TYPE_STRING, "Name", "Name"),
                              Field(QDX_TYPE_STRING, "FullName", "Full name"),
                              Field(QDX_TYPE_BOOLEAN, "Enabled", "Enabled"),
                              Field(QDX_TYPE_PACKED, "TickSize", "Tick size", kNumberFlags)};
    for (const Instrument& instrument : market.Instruments())
        items.records.push_back({instrument.id,
                                 {QDXValue::Int32(instrument.id), QDXValue::String(instrument.name),
                                  QDXValue::String(instrument.full_name), QDXValue::Boolean(instrument.enabled),
                                  QDXValue::Packed(instrument.tick_size)}});

    ServedTable& intervals = add(TableKind::kIntervals, "StdIntervals", "Periods");
    intervals.structure.Fields = {Field(QDX_TYPE_STRING, "Val", "Minutes"),
                                  Field(QDX_TYPE_STRING, "Description", "Period")};
    // Record ids count from 1 within each table. The counter restarts for each later table.
    int32_t id = 0;
    for (int32_t minutes : market.Periods()) {
        ++id;
        intervals.records.push_back(
            {id, {QDXValue::String(std::to_string(minutes)), QDXValue::String(PeriodDescription(minutes))}});
    }

    ServedTable& per_item = add(TableKind::kIntervalsForItem, "IntervalsForItem", "Periods per instrument");
    per_item.structure.Fields = {Field(QDX_TYPE_INT32, "ItemID", "Instrument ID", kNumberFlags),
                                 Field(QDX_TYPE_STRING, "Intervals", "Periods (minutes)")};
    for (const Instrument& instrument : market.Instruments())
        per_item.records.push_back(
            {instrument.id, {QDXValue::Int32(instrument.id), QDXValue::String(JoinPeriods(instrument.periods))}});

    // Bar tables hold no records. Their rows are written on request by PutBarRecord, selected by
    // the name, interval and start keys. The plain table has 6 fields, and the full one has 16.
    auto bar_table = [&](TableKind kind, const char* name, const char* caption, bool with_quotes) {
        ServedTable& bars = add(kind, name, caption);
        bars.structure.Fields.push_back(Field(QDX_TYPE_TIME32, "StaTS", "Start"));
        AddQuoteFields(bars.structure.Fields, "", "");
        if (with_quotes) {
            AddQuoteFields(bars.structure.Fields, "Ask", "Ask ");
            AddQuoteFields(bars.structure.Fields, "Bid", "Bid ");
        }
        bars.keys = {Key(bars.id, kKeyName, QDX_TYPE_STRING, "Name", "Instrument", QDXValue::String("")),
                     Key(bars.id, kKeyInterval, QDX_TYPE_INT32, "Interval", "Period (minutes)", QDXValue::Int32(0)),
                     Key(bars.id, kKeyStart, QDX_TYPE_TIME32, "StartTime", "From", QDXValue::Time32(0))};
    };
    bar_table(TableKind::kBars, "ItemsBars", "Bars", false);
    bar_table(TableKind::kFullBars, "FullItemsBars", "Bars with ask and bid", true);

    ServedTable& time = add(TableKind::kTime, "Time", "Server time");
    time.structure.Fields = {Field(QDX_TYPE_TIME32, "Time", "Server time")};

    ServedTable& messages = add(TableKind::kMessages, "Messages", "Server messages");
    // Values travel as int16 codes; the entries give their texts.
    QDXFieldDef level = Field(QDX_TYPE_STRING | QDX_TYPE_ENUMERATED, "Level", "Level");
    level.Enumeration = MessageLevels();
    messages.structure.Fields = {Field(QDX_TYPE_TIME32, "TS", "Time"), level, Field(QDX_TYPE_STRING, "Subject", "Subject"),
                                 Field(QDX_TYPE_STRING, "Text", "Text")};
    id = 0;
    for (const std::string& text : settings.messages) {
        ++id;
        messages.records.push_back({id,
                                    {QDXValue::Time32(settings.start_time), QDXValue::Int16(kLevelInfo),
                                     QDXValue::String("Server message"), QDXValue::String(text)}});
    }

    ServedTable& options = add(TableKind::kClientOptions, "ClientOptions", "Client options");
    options.structure.Fields = {Field(QDX_TYPE_STRING, "Name", "Name"), Field(QDX_TYPE_STRING, "Value", "Value")};
    id = 0;
    for (const auto& [name, value] : settings.client_options) {
        ++id;
        options.records.push_back({id, {QDXValue::String(name), QDXValue::String(value)}});
    }

    // The latest prices of each instrument: the close of its newest bar at its shortest
    // period, for trades, asks and bids.
    ServedTable& quotes = add(TableKind::kUserQuotes, "UserQuotes", "Quotes");
    quotes.structure.Fields = {Field(QDX_TYPE_INT32, "ID", "Instrument ID", kNumberFlags),
                               Field(QDX_TYPE_PACKED, "LAST", "Last", kNumberFlags),
                               Field(QDX_TYPE_PACKED, "BID", "Bid", kNumberFlags),
                               Field(QDX_TYPE_PACKED, "ASK", "Ask", kNumberFlags)};
    // Instruments for which UserQuoteRecord yields nothing get no row.
    for (const Instrument& instrument : market.Instruments())
        if (const auto record = UserQuoteRecord(market, instrument)) quotes.records.push_back(*record);

    // Its rows come from the news feed (news_feed.h), made on request.
    if (settings.news)
        add(TableKind::kNews, "News", "News").structure.Fields = {
            Field(QDX_TYPE_INT32, "ID", "ID", kNumberFlags), Field(QDX_TYPE_TIME32, "TimeStamp", "Time"),
            Field(QDX_TYPE_STRING, "HeadLine", "Headline"), Field(QDX_TYPE_STRING, "MainKey", "Topic"),
            Field(QDX_TYPE_INT32, "BodySize", "Size", kNumberFlags)};
    // The day bars of the quoted instruments, for the client's spreadsheet and ticks.
    ServedTable& snap = add(TableKind::kSnap, "Snap", "Day bars");
    snap.structure.Fields = {Field(QDX_TYPE_INT32, "ItemID", "Instrument ID", kNumberFlags)};
    AddQuoteFields(snap.structure.Fields, "", "");
    // By default, Snap asks for one day bar per instrument.
    snap.keys = {Key(snap.id, kKeySnapItems, QDX_TYPE_STRING, "Items", "Instrument IDs", QDXValue::String("")),
                 Key(snap.id, kKeySnapInterval, QDX_TYPE_INT32, "Interval", "Period (minutes)",
                     QDXValue::Int32(kMinutesPerDay)),
                 Key(snap.id, kKeySnapCount, QDX_TYPE_INT32, "Count", "Bars", QDXValue::Int32(1))};
}

// A linear search by id. Returns null for an id no table has.
const ServedTable* TableSet::Find(int16_t id) const {
    const auto found = std::find_if(tables_.begin(), tables_.end(), [id](const ServedTable& t) { return t.id == id; });
    return found == tables_.end() ? nullptr : &*found;
}

namespace {

// Writes the open, high, low and close as 32-bit integers, followed by the volume. This is the
// field order AddQuoteFields declares.
bool PutQuote(qdx_buffer* buffer, const BarQuote& quote) {
    return qdx_buffer_put_int32(buffer, static_cast<int32_t>(quote.open)) &&
           qdx_buffer_put_int32(buffer, static_cast<int32_t>(quote.high)) &&
           qdx_buffer_put_int32(buffer, static_cast<int32_t>(quote.low)) &&
           qdx_buffer_put_int32(buffer, static_cast<int32_t>(quote.close)) &&
           qdx_buffer_put_int32(buffer, quote.volume);
}

// The id, the start and one quote: six 32-bit fields.
constexpr size_t kQuoteBytes = 5 * 4;

}  // namespace

// Writes the id and start, then the trade quote, and then the ask and bid quotes when asked.
// Returns false as soon as the buffer refuses a put, which can leave part of the record written.
bool PutBarRecord(qdx_buffer* buffer, int32_t id, const Bar& bar, bool with_quotes) {
    if (!qdx_buffer_put_int32(buffer, id) || !qdx_buffer_put_int32(buffer, bar.start) || !PutQuote(buffer, bar.trade))
        return false;
    return !with_quotes || (PutQuote(buffer, bar.ask) && PutQuote(buffer, bar.bid));
}

// Works out to 8 + 20 = 28 bytes for a plain bar and 8 + 60 = 68 with ask and bid. This must stay
// equal to what PutBarRecord writes.
size_t BarRecordBytes(bool with_quotes) { return 4 + 4 + kQuoteBytes * (with_quotes ? 3 : 1); }

// Splits items at commas and skips any piece that is not a number, not a known instrument id, or
// without a series at that period. For example, "3,x,5" with count 2 gives up to two rows for 3
// and then two for 5. Record ids run from 1 across all instruments.
std::vector<QDXRecord> SnapRecords(const Market& market, std::string_view items, int32_t minutes, int32_t count) {
    std::vector<QDXRecord> records;
    while (!items.empty()) {
        const size_t comma = items.find(',');
        const std::string_view text = items.substr(0, comma);
        items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
        int32_t id = 0;
        // from_chars accepts a leading number and ignores what follows, so "12a" is read as 12. An
        // empty piece from ",," fails and is skipped.
        if (std::from_chars(text.data(), text.data() + text.size(), id).ec != std::errc()) continue;
        const auto& all = market.Instruments();
        const auto found = std::find_if(all.begin(), all.end(), [id](const Instrument& i) { return i.id == id; });
        if (found == all.end()) continue;
        const std::shared_ptr<const BarSeries> series = market.Bars(found->name, minutes);
        if (!series) continue;
        // A count of zero or less still takes one bar. A series shorter than the count gives all
        // of its bars.
        const size_t take = std::min(series->size(), static_cast<size_t>(std::max(1, count)));
        for (auto bar = series->end() - static_cast<ptrdiff_t>(take); bar != series->end(); ++bar) {
            const int32_t record_id = static_cast<int32_t>(records.size() + 1);
            const BarQuote& q = bar->trade;
            records.push_back({record_id,
                               {QDXValue::Int32(id), QDXValue::Packed(q.open), QDXValue::Packed(q.high),
                                QDXValue::Packed(q.low), QDXValue::Packed(q.close), QDXValue::Int32(q.volume)}});
        }
    }
    return records;
}

// The only row of "Time", always with record id 1.
QDXRecord TimeRecord(int32_t server_time) { return {1, {QDXValue::Time32(server_time)}}; }

}  // namespace qdxd
