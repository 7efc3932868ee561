// The generated market devsim streams: per symbol a seeded random walk of bars, bar i
// starting period × i minutes after the first bar. Times are the device's local wall
// clock, counted as plain seconds (no zone arithmetic: the device stamps what its clock
// shows). Bars are made once and kept, so every connection gets the same lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace devsim {

class Market {
public:
    // first_wall: the first bar's local wall time as seconds since 1970 read as UTC.
    Market(const Options& options, int64_t first_wall);

    int SymbolCount() const { return static_cast<int>(symbols_.size()); }
    // The device line of symbol s's bar i, with its line feed.
    std::string Line(int s, int64_t i);
    // The n-th malformed line (n from 0): the kinds take turns.
    std::string MalformedLine(int64_t n) const;
    // Tickers with their digits, one "TICKER;DIGITS" line each, CR LF ended.
    std::string TickerList() const;

private:
    struct Walk {
        uint64_t state;
        std::vector<double> closes;  // close of bar i; grows on demand
        std::vector<uint64_t> draws;  // the draw that shaped bar i
    };
    void Extend(int s, int64_t i);
    std::string Stamp(int64_t i) const;  // "YYYYMMDD,hhmmss" of bar i

    std::vector<Symbol> symbols_;
    std::vector<Walk> walks_;
    int period_minutes_;
    int64_t first_wall_;
};

// The wall time of a "YYYYMMDDhhmm" text as seconds since 1970 read as UTC.
int64_t WallOfText(const std::string& text);
// The computer's local wall clock now, truncated to the minute, the same way.
int64_t WallNow();

}  // namespace devsim
