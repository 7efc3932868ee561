// The day bars of the quoted items ("Snap"): asking the server for them when the quote
// list changed (TrDm::RequestSnap) and reading one item's bar for its ticks
// (TrDm::GetSnapBar). On the main thread, over the remote tables.
#pragma once

#include <cstdint>
#include <string>

#include "kiv/kivmemds.h"
#include "qdx/session/qdxtabledef.h"

namespace quotes {

struct TSnapBar {
    int64_t Open = 0;
    int64_t High = 0;
    int64_t Low = 0;
    int64_t Close = 0;
    int64_t Volume = 0;
    bool operator==(const TSnapBar&) const = default;
};

// The item's row of the snapshot table ("ItemID" = id) with the prices as
// round-half-away(value / scale); all zeros when there is no row or it does not read.
TSnapBar GetSnapBar(kiv::TKivMemoryData& snap, int32_t id, double scale);

// The comma-separated "ID" texts of every quote row (the table keeps its position).
std::string QuotedIds(kiv::TKivMemoryData& quotes);

// Asks for the day bars of the quoted items when the list differs from the snapshot
// table's key "Items": puts "Items", "Interval" 1440 and "Count" 1 and refreshes the table.
// False when nothing was asked (no such key, the same list).
bool RequestSnap(kiv::TKivMemoryData& quotes, TQDXTableDef& snap);

}  // namespace quotes
