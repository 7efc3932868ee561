// The rows of "UserQuotes": one per instrument a client follows, with the newest close
// of its trades, bids and asks. A client starts with the instruments the server is told
// to give every client (all enabled ones unless --user-quotes names them) and follows
// another by adding a row that carries the instrument's ID. Plain functions over the
// market, which stays read-only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "market.h"
#include "qdx/wire/packet_values.h"

namespace qdxd {

// The row of an enabled instrument that has bars: ID, LAST, BID, ASK at its shortest
// period's newest bar, the record id the instrument's id. None otherwise.
std::optional<QDXRecord> UserQuoteRecord(const Market& market, const Instrument& instrument);

// The enabled instrument of that id, or null.
const Instrument* QuotableInstrument(const Market& market, int32_t id);

// The rows a client starts with: those of the named instruments (none given: all).
std::vector<QDXRecord> StartingUserQuotes(std::span<const QDXRecord> all, const Market& market,
                                          const std::optional<std::vector<std::string>>& names);

}  // namespace qdxd
