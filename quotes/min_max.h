// TblMinMax: per item, the lowest and highest quote since the item's last trade and the
// number of quote updates since then, from which each trade becomes a few synthetic ticks
// so a client program's minute bars get the right high, low and tick count. One row per
// item name, whatever its length (names are never cut, so two items never share a row).
//
// Plain data, no I/O; used on the main thread only. Which of Max and Min goes first is
// chosen at random with equal chance; MaxFirst is the seam a test fixes it with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kiv/datetime.h"

namespace quotes {

struct TMinMaxRow {
    int64_t Min = 0;  // in price units, 0 = none
    int64_t Max = 0;
    int Digits = 0;  // fixed when the row is made
    int64_t Volume = 0;  // quote updates since the last trade
    kiv::TDateTime Time = 0;
};

// A tick for client programs: price in price units and its volume.
struct TQuoteTick {
    int64_t Price = 0;
    int64_t Volume = 0;
    bool operator==(const TQuoteTick&) const = default;
};

class TMinMaxTable {
public:
    TMinMaxTable();

    // One collected price of the item (CollectQuoteTick from the row on). A quote (not a
    // trade) widens Min and Max unless not_bid_ask_send; a trade returns the ticks of the
    // table below, in order, when send is set, and empties the row's extremes and
    // volume either way.
    //
    //   Max = 0 and Min = 0        (trade, Volume)
    //   otherwise Volume = 1       (trade, 1)
    //   Max and Min set            (Max, 1) and (Min, 1) in random order, (trade, Volume - 2)
    //   only Max set               (Max, 1), (trade, Volume - 1)
    //   only Min set               (Min, 1), (trade, Volume - 1)
    std::vector<TQuoteTick> Collect(const std::string& item, bool not_bid_ask_send, bool is_trade, int digits,
                                    int64_t price, kiv::TDateTime time, bool send);

    const TMinMaxRow* Find(const std::string& item) const;
    size_t RowCount() const { return rows_.size(); }

    // True: Max goes before Min. Random by default.
    std::function<bool()> MaxFirst;

private:
    std::map<std::string, TMinMaxRow> rows_;
};

}  // namespace quotes
