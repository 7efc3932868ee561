#include "quote_stream.h"

#include <algorithm>
#include <cmath>

#include "price.h"
#include "qdx/wire/packet_packed.h"

namespace qdxd {

namespace {

// Field positions of a "UserQuotes" record.
constexpr size_t kLast = 1;
constexpr size_t kBid = 2;
constexpr size_t kAsk = 3;

int64_t Ticks(const QDXValue& price, double tick) {
    const double value = qdx_packed_to_double(static_cast<uint32_t>(price.AsInt64()));
    return std::isfinite(value) ? std::max<int64_t>(1, std::llround(value / tick)) : 1;
}

}  // namespace

QuoteStream::QuoteStream(std::span<const QDXRecord> rows, const Market& market, uint64_t seed) : random_(seed) {
    for (const QDXRecord& record : rows) Add(record, market);
}

void QuoteStream::Add(const QDXRecord& record, const Market& market) {
    const auto instrument = std::find_if(market.Instruments().begin(), market.Instruments().end(),
                                         [&](const Instrument& i) { return i.id == record.Id; });
    if (instrument == market.Instruments().end() || record.Values.size() <= kAsk) return;
    const QDXPackedParts tick = qdx_packed_split(instrument->tick_size);
    if (tick.mantissa == 0 || tick.negative || tick.exponent != 0) return;
    Live live;
    live.id = record.Id;
    live.units = tick.mantissa;
    live.places = tick.places;
    const double tick_value = qdx_packed_to_double(instrument->tick_size);
    live.last = Ticks(record.Values[kLast], tick_value);
    live.bid = Ticks(record.Values[kBid], tick_value);
    live.ask = std::max(live.bid + 1, Ticks(record.Values[kAsk], tick_value));
    live_.push_back(live);
}

QDXValue QuoteStream::Price(const Live& live, int64_t ticks) const {
    uint32_t word = 0;
    PackedFromUnits(std::max<int64_t>(1, ticks) * live.units, live.places, word);
    return QDXValue::Packed(word);
}

QDXRecord QuoteStream::Next() {
    Live& live = live_[next_];
    next_ = (next_ + 1) % live_.size();
    // Two quote moves for every trade, as a quoting market does.
    std::uniform_int_distribution<int> what(0, 2);
    std::uniform_int_distribution<int> step(-2, 2);
    if (what(random_) == 0) {
        // A trade inside the spread or at either side; a repeat of the last price moves it
        // to the other side so the update always changes something.
        std::uniform_int_distribution<int64_t> at(live.bid, live.ask);
        int64_t price = at(random_);
        if (price == live.last) price = price == live.ask ? live.bid : live.ask;
        live.last = price;
    } else {
        int move = step(random_);
        if (move == 0) move = 1;
        // The spread breathes between one and three ticks.
        live.bid = std::max<int64_t>(1, live.bid + move);
        std::uniform_int_distribution<int64_t> spread(1, 3);
        live.ask = live.bid + spread(random_);
    }
    return {live.id, {QDXValue::Int32(live.id), Price(live, live.last), Price(live, live.bid), Price(live, live.ask)}};
}

}  // namespace qdxd
