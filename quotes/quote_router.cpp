/*
 * Routes each posted quote row. FindItem finds the item's name and tick size, the read lambda
 * takes ASK, BID and LAST only where their change marks are set, and each changed price then goes
 * to the tick collection (items with a usable tick size only), to the D-Bus items, and to the
 * spreadsheet, where ShowPrice also checks the alarms. Ticks leave through CollectQuoteTick, which
 * feeds MinMax, and SendQuoteTick for bid and ask.
 */
#include "quotes/quote_router.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/timetext.h"
#include "kiv/format_settings.h"
#include "metastock/writer/bar_writer.h"
#include "quotes/quote_units.h"

namespace quotes {

namespace {

// The quote table's item id: its first field after the record id.
constexpr int kQuoteIdField = 1;

struct PriceField {
    const char* name;
    int column;
};
// In the order the ticks go out: ask, bid, then the trade.
constexpr PriceField kAsk{"ASK", kColAsk};
constexpr PriceField kBid{"BID", kColBid};
constexpr PriceField kLast{"LAST", kColLast};

// changed stays false when the field is missing, unmarked or unreadable; units stays 0 without a
// tick size.
struct Price {
    bool changed = false;
    double raw = 0;
    int64_t units = 0;
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Places after the separator in a number's text: the digits of an item whose tick size
// gives none.
int DecimalPlaces(const std::string& text, char separator) {
    // With ',' as separator, "1,2345" gives 4 and "12" gives 0.
    const size_t point = text.find(separator);
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// The separator the remote tables write their numbers with.
char Separator() { return kiv::CurrentFormatSettings().DecimalSeparator; }

}  // namespace

TQuoteRouter::TQuoteRouter(TQuoteOutlets& outlets, kiv::TKivMemoryData& items, kiv::TKivMemoryData& snap)
    : outlets_(outlets), items_(items), snap_(snap) {}

kiv::TDateTime TQuoteRouter::TickTime() {
    // TDateTime counts days, so hours / 24 is subtracted: a session at 12:00 in daylight time
    // gives a tick time of 10:00.
    const double hours = 1 + (IsDaylightTime() ? 1 : 0);
    return outlets_.SessionTime() - hours / 24.0;
}

bool TQuoteRouter::FindItem(int32_t id, Item& item) {
    try {
        if (!items_.Active() || items_.IsEmpty()) return false;
        // Locate moves the shared cursor, so the position is put back; a position of 0 or less is
        // not restored.
        const int position = items_.RecNo();
        const bool found = items_.Locate("ID", {kiv::TValue(std::to_string(id))});
        if (found) {
            item.Name = items_.FieldByName("Name").AsString();
            item.Tick = ReadTickSize(items_.FieldByName("TickSize").AsString(), Separator());
            item.Digits = item.Tick ? QuoteDigits(*item.Tick) : 0;
        }
        if (position > 0) items_.SetRecNo(position);
        // insert(...).second is true only for a name's first time, so each item is logged once.
        if (found && !item.Tick && bad_ticks_logged_.insert(item.Name).second)
            outlets_.Log("The tick size of " + item.Name + " is not a positive number: its quotes are shown, no ticks are sent.");
        return found;
    } catch (const std::exception&) {
        return false;
    }
}

bool TQuoteRouter::Excluded(const std::string& name) {
    const std::string downloading = outlets_.DownloadingItem();
    return !downloading.empty() && downloading == name;
}

void TQuoteRouter::TblQuotesAfterPost(kiv::TKivMemoryData& quotes, std::string_view changed_fields) {
    if (!quotes.Active() || quotes.FieldCount() <= kQuoteIdField) return;
    const int32_t id = quotes.Fields(kQuoteIdField).AsInteger();
    Item item;
    if (!FindItem(id, item)) return;

    auto read = [&](const PriceField& field) {
        Price price;
        const kiv::TField* found = nullptr;
        for (int i = 0; i < quotes.FieldCount(); ++i)
            if (quotes.Fields(i).FieldName() == field.name) found = &quotes.Fields(i);
        if (found == nullptr) return price;
        // The marks are offset by one: the field at index 2 is marked at position 3, and a string
        // too short to reach it reads as unchanged.
        const size_t mark = static_cast<size_t>(found->Index()) + 1;
        if (mark >= changed_fields.size() || changed_fields[mark] != '1') return price;
        try {
            // A null price reads as 0 and still counts as changed.
            price.raw = found->IsNull() ? 0 : found->AsFloat();
        } catch (const std::exception&) {
            return price;
        }
        price.changed = true;
        if (item.Tick) price.units = PriceUnits(price.raw, *item.Tick);
        // Items without a tick size take their digits from the field's own text, each changed
        // field overwriting the last.
        if (!item.Tick && price.raw != 0) item.Digits = DecimalPlaces(found->AsString(), Separator());
        return price;
    };
    const Price ask = read(kAsk);
    const Price bid = read(kBid);
    const Price last = read(kLast);

    if (item.Tick) {
        const TQuoteOptions options = outlets_.Options();
        if (ask.changed) {
            // Bid and ask honour NotBidAskSend; the trade below always passes false, which Collect
            // ignores for trades.
            CollectQuoteTick(item.Name, id, options.NotBidAskSend, false, item.Digits, ask.units);
            SendQuoteTick(item, id, "ASK", ask.units);
        }
        if (bid.changed) {
            CollectQuoteTick(item.Name, id, options.NotBidAskSend, false, item.Digits, bid.units);
            SendQuoteTick(item, id, "BID", bid.units);
        }
        if (last.changed) CollectQuoteTick(item.Name, id, false, true, item.Digits, last.units);
    }

    // The D-Bus names are lower case: "EURUSD" gives "eurusd_ask".
    const std::string lower = Lower(item.Name);
    if (ask.changed) outlets_.SetDdeQuote(lower + "_ask", ask.raw);
    if (bid.changed) outlets_.SetDdeQuote(lower + "_bid", bid.raw);
    if (last.changed) outlets_.SetDdeQuote(lower + "_last", last.raw);

    const int row = Sheet.RowOf(item.Name);
    // Items without a sheet row have already had their ticks and D-Bus items.
    if (row < 0) return;
    if (bid.changed) ShowPrice(row, kColBid, item, bid.raw);
    if (ask.changed) ShowPrice(row, kColAsk, item, ask.raw);
    if (last.changed) ShowPrice(row, kColLast, item, last.raw);
}

void TQuoteRouter::SendQuoteTick(const Item& item, int32_t id, const char* variant, int64_t price) {
    const TQuoteOptions options = outlets_.Options();
    // A bid or ask tick needs both options and no download running for that item.
    if (!options.SendToClients || !options.BidAskDownload || Excluded(item.Name)) return;
    TClientTick tick;
    tick.Symbol = metastock::TBarWriter::VariantSymbol(item.Name, variant);
    tick.Price = price;
    tick.Volume = 1;
    tick.Digits = item.Digits;
    tick.Time = TickTime();
    // Only reached from the item.Tick branch, so Tick holds a value.
    tick.Bar = GetSnapBar(snap_, id, *item.Tick);
    outlets_.SendTick(tick);
}

void TQuoteRouter::CollectQuoteTick(const std::string& name, int32_t id, bool not_bid_ask_send, bool is_trade,
                                    int digits, int64_t price) {
    // No ticks unless the session is past the stored bars, the price is nonzero and there are
    // digits.
    if (!(outlets_.SessionTime() > outlets_.LatestLoadDate()) || price == 0 || digits <= 0) return;
    const bool excluded = Excluded(name);
    outlets_.CountRealtimeRecord();
    const kiv::TDateTime time = TickTime();
    // MinMax still collects while sending is off, so a trade clears the row either way.
    const bool send = outlets_.Options().SendToClients && !excluded;
    const std::vector<TQuoteTick> ticks = MinMax.Collect(name, not_bid_ask_send, is_trade, digits, price, time, send);
    if (ticks.empty()) return;
    // The bar is scaled by 10^-digits (0.0001 for 4 digits), not by the item's tick size.
    const TSnapBar bar = GetSnapBar(snap_, id, std::pow(10.0, -digits));
    // The row exists since Collect just ran; its Digits are those fixed when it was made.
    const int row_digits = MinMax.Find(name)->Digits;
    for (const TQuoteTick& t : ticks) outlets_.SendTick({name, t.Price, t.Volume, row_digits, time, bar});
}

void TQuoteRouter::ShowPrice(int row, int column, const Item& item, double raw) {
    const double old = CellPrice(Sheet.Cell(row, column), Separator());
    // The price as the cell shows it, so that marks and alarms compare what the user
    // sees: 1.01 stays 1.01 and reaches an alarm set at 1.01.
    std::string text = FormatPrice(raw, item.Digits, Separator());
    // Positive prices are compared as the cell shows them; zero or negative ones pass through raw.
    const double now = raw > 0 ? CellPrice(text, Separator()) : raw;
    if (TAlarm* fired = CheckAlarm(AlarmsCheck, item.Name, QuoteColumnName(column), now, old))
        outlets_.AlarmFired(*fired);
    // A price of 0 or below can still reach the alarms above but leaves the cell as it is.
    if (!(now > 0)) return;
    // Old 1.01 and new 1.02 show "+1.02"; an equal or first price gets no sign.
    if (old > 0 && now > old) text.insert(0, "+");
    if (old > 0 && now < old) text.insert(0, "-");
    Sheet.SetCell(row, column, std::move(text));
}

void TQuoteRouter::Replay(kiv::TKivMemoryData& quotes) {
    if (!quotes.Active()) return;
    // A "0" and then one "1" per field, matching the mark at i + 1.
    const std::string all_changed = "0" + std::string(static_cast<size_t>(quotes.FieldCount()), '1');
    const int position = quotes.RecNo();
    try {
        // An exception stops the loop, and the position is still put back after it.
        for (quotes.First(); !quotes.Eof(); quotes.Next()) TblQuotesAfterPost(quotes, all_changed);
    } catch (const std::exception&) {
        // An exception ends the replay, as it does the spreadsheet's.
    }
    if (position > 0) quotes.SetRecNo(position);
}

}  // namespace quotes
