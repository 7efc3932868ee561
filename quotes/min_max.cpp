/*
 * Keeps one TMinMaxRow per item name and turns each trade into ticks. Quotes between trades widen
 * the row's Min and Max and count Volume, and a trade builds its ticks from them and clears the
 * row.
 */
#include "quotes/min_max.h"

#include <random>

namespace quotes {

TMinMaxTable::TMinMaxTable() {
    MaxFirst = [] {
        // One engine, seeded once, serves every table.
        static std::mt19937 random{std::random_device{}()};
        return std::bernoulli_distribution(0.5)(random);
    };
}

const TMinMaxRow* TMinMaxTable::Find(const std::string& item) const {
    const auto found = rows_.find(item);
    return found == rows_.end() ? nullptr : &found->second;
}

std::vector<TQuoteTick> TMinMaxTable::Collect(const std::string& item, bool not_bid_ask_send, bool is_trade,
                                              int digits, int64_t price, kiv::TDateTime time, bool send) {
    auto [at, made] = rows_.try_emplace(item);
    TMinMaxRow& row = at->second;
    // Digits are fixed by the first collected price and never change afterwards.
    if (made) {
        row.Digits = digits;
        row.Time = time;
    }
    // Volume counts the trade too: quotes 105 and 100, then a trade at 102, give Volume 3 and
    // ticks (105,1), (100,1), (102,1) or Min first.
    ++row.Volume;
    std::vector<TQuoteTick> ticks;
    if (!is_trade) {
        if (!not_bid_ask_send) {
            // 0 stands for unset, so the first quote sets both extremes.
            if (row.Max == 0) row.Max = price;
            if (row.Min == 0) row.Min = price;
            if (price > row.Max) row.Max = price;
            if (price < row.Min) row.Min = price;
        }
    } else {
        if (send) {
            if (row.Max == 0 && row.Min == 0) {
                ticks = {{price, row.Volume}};
            } else if (row.Volume == 1) {
                ticks = {{price, 1}};
            } else if (row.Max != 0 && row.Min != 0) {
                if (MaxFirst())
                    ticks = {{row.Max, 1}, {row.Min, 1}};
                else
                    ticks = {{row.Min, 1}, {row.Max, 1}};
                ticks.push_back({price, row.Volume - 2});
            } else {
                ticks = {{row.Max != 0 ? row.Max : row.Min, 1}, {price, row.Volume - 1}};
            }
        }
        // Cleared even when send is off, so the next trade starts over.
        row.Min = 0;
        row.Max = 0;
        row.Volume = 0;
    }
    row.Time = time;
    return ticks;
}

}  // namespace quotes
