// The live quotes qdxd streams as updates of "UserQuotes" once a client has read that
// table: each update moves one instrument's bid and ask by a tick or two, or trades at a
// price between them, so a client sees asks, bids and trades in the mix a market gives.
// The walk starts at the table's records and is the same for the same seed. One stream
// per connection, used on that connection's thread only.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "market.h"
#include "qdx/wire/packet_values.h"
#include "tables.h"

namespace qdxd {

class QuoteStream {
public:
    // rows: the client's "UserQuotes" rows.
    QuoteStream(std::span<const QDXRecord> rows, const Market& market, uint64_t seed);

    bool empty() const { return live_.empty(); }
    // One more instrument from its row (a client followed it).
    void Add(const QDXRecord& row, const Market& market);
    // The next update: the whole record of one instrument, instruments in turn; at least
    // one of its prices differs from the instrument's previous record.
    QDXRecord Next();

private:
    struct Live {
        int32_t id = 0;
        int64_t units = 1;  // the tick size as units of 10^-places
        int places = 0;
        int64_t last = 0;  // prices in ticks
        int64_t bid = 0;
        int64_t ask = 0;
    };
    QDXValue Price(const Live& live, int64_t ticks) const;

    std::vector<Live> live_;
    size_t next_ = 0;
    std::mt19937_64 random_;
};

}  // namespace qdxd
