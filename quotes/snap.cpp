/*
 * Builds the snapshot request from the quote table's item ids and reads one item's day bar back as
 * whole scaled units. RequestSnap uses QuotedIds to compare the wanted list with the table's
 * current "Items" key, so repeated calls with an unchanged quote list send nothing.
 */
#include "quotes/snap.h"

#include <cmath>

#include "quotes/quote_units.h"

namespace quotes {

namespace {

// The quote table's item id: its first field after the record id.
constexpr int kQuoteIdField = 1;

}  // namespace

TSnapBar GetSnapBar(kiv::TKivMemoryData& snap, int32_t id, double scale) {
    try {
        if (!snap.Active() || snap.IsEmpty()) return {};
        const std::string text = std::to_string(id);
        // When the current row already holds the item, Locate is skipped and the cursor stays
        // where it is. Otherwise Locate moves the cursor, and a missing item gives zeros.
        if (snap.FieldByName("ItemID").AsString() != text && !snap.Locate("ItemID", {kiv::TValue(text)})) return {};
        auto scaled = [&](const char* name) {
            const double value = snap.FieldByName(name).AsFloat();
            // A zero or non-finite scale makes the quotient non-finite, so the price reads 0. For
            // example, 1.2345 with scale 0.0001 gives 12345.
            return std::isfinite(value / scale) ? RoundHalfAway(value / scale) : 0;
        };
        TSnapBar bar;
        bar.Open = scaled("Opn");
        bar.High = scaled("High");
        bar.Low = scaled("Low");
        bar.Close = scaled("Cls");
        bar.Volume = snap.FieldByName("Vol").AsLargeInt();
        return bar;
    } catch (const std::exception&) {
        return {};
    }
}

std::string QuotedIds(kiv::TKivMemoryData& quotes) {
    std::string list;
    if (!quotes.Active() || quotes.FieldCount() <= kQuoteIdField) return list;
    const int position = quotes.RecNo();
    for (quotes.First(); !quotes.Eof(); quotes.Next()) {
        if (!list.empty()) list += ",";
        list += quotes.Fields(kQuoteIdField).AsString();
    }
    if (position > 0) quotes.SetRecNo(position);
    return list;
}

bool RequestSnap(kiv::TKivMemoryData& quotes, TQDXTableDef& snap) {
    const TQDXKeyDef* items = snap.KeyByName("Items");
    if (items == nullptr) return false;
    const std::string list = QuotedIds(quotes);
    if (list == items->Value) return false;
    auto put = [&snap](const char* name, const std::string& text) {
        if (const TQDXKeyDef* key = snap.KeyByName(name)) snap.PutKey(key->KeyId, text);
    };
    put("Items", list);
    put("Interval", "1440");
    put("Count", "1");
    snap.Refresh();
    return true;
}

}  // namespace quotes
