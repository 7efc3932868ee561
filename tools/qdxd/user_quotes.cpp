/*
 * Builds the "UserQuotes" rows from the read-only market: one row per instrument from its newest
 * bar, and the rows a client starts with, filtered from prebuilt rows by an optional name list.
 * QuotableInstrument is the lookup both sides share: a linear search by id that gives null for a
 * disabled instrument.
 */
#include "user_quotes.h"

#include <algorithm>

namespace qdxd {

std::optional<QDXRecord> UserQuoteRecord(const Market& market, const Instrument& instrument) {
    if (!instrument.enabled || instrument.periods.empty()) return std::nullopt;
    // The first listed period picks the series; a missing or empty series yields no row.
    const std::shared_ptr<const BarSeries> series = market.Bars(instrument.name, instrument.periods.front());
    if (!series || series->empty()) return std::nullopt;
    const Bar& last = series->back();
    return QDXRecord{instrument.id,
                     {QDXValue::Int32(instrument.id), QDXValue::Packed(last.trade.close),
                      QDXValue::Packed(last.bid.close), QDXValue::Packed(last.ask.close)}};
}

const Instrument* QuotableInstrument(const Market& market, int32_t id) {
    const auto& all = market.Instruments();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Instrument& i) { return i.id == id; });
    return found == all.end() || !found->enabled ? nullptr : &*found;
}

std::vector<QDXRecord> StartingUserQuotes(std::span<const QDXRecord> all, const Market& market,
                                          const std::optional<std::vector<std::string>>& names) {
    std::vector<QDXRecord> rows;
    for (const QDXRecord& record : all) {
        const Instrument* instrument = QuotableInstrument(market, record.Id);
        // With names given, a row whose id maps to no enabled instrument is dropped as well; with
        // no names every row passes unchecked.
        if (names && (instrument == nullptr ||
                      std::find(names->begin(), names->end(), instrument->name) == names->end()))
            continue;
        rows.push_back(record);
    }
    return rows;
}

}  // namespace qdxd
