// What qdxd serves: instruments, the periods it offers and the bars of each instrument
// at each period. Bars are in the server's time: seconds since 1970-01-01 00:00 of its
// own clock, the way the protocol's time values count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qdxd {

// Periods in minutes, as the bar tables' Interval key and "StdIntervals" give them.
inline constexpr int32_t kMinutesPerDay = 1440;
inline constexpr int32_t kMonthPeriod = -1;
inline constexpr int32_t kYearPeriod = -12;

struct Instrument {
    int32_t id = 0;  // 1, 2, ... in list order
    std::string name;
    std::string full_name;
    uint32_t tick_size = 0;  // packed decimal
    bool enabled = true;
    std::vector<int32_t> periods;  // the periods offered for it, in minutes
};

// Prices as packed decimals; volume a count.
struct BarQuote {
    uint32_t open = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    uint32_t close = 0;
    int32_t volume = 0;
};

struct Bar {
    int32_t start = 0;  // seconds since 1970, server time
    BarQuote trade;
    BarQuote ask;
    BarQuote bid;
};

using BarSeries = std::vector<Bar>;  // oldest first, start times rising

class Market {
public:
    virtual ~Market() = default;
    virtual const std::vector<Instrument>& Instruments() const = 0;
    // Every period offered by some instrument: minutes rising, then a month, then a year.
    virtual const std::vector<int32_t>& Periods() const = 0;
    // The bars of the instrument (by name) at the period; null when it is not offered.
    // Safe from several threads at once.
    virtual std::shared_ptr<const BarSeries> Bars(const std::string& name, int32_t minutes) const = 0;
    // One line for the log: where the data comes from.
    virtual std::string Description() const = 0;
};

// Sorts periods the way Periods() lists them and removes repeats.
void SortPeriods(std::vector<int32_t>& periods);

// "1 minute", "5 minutes", "1 hour", "1 day", "1 week", "1 month", "1 year".
std::string PeriodDescription(int32_t minutes);

}  // namespace qdxd
