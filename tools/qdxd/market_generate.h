// A deterministic market made from a seed: the same seed, end date and history length
// give the same instruments and the same bars, bar for bar, whatever order the series are
// asked for in. Each series (instrument and period) is a random walk of its own, drawn
// from a generator seeded by the seed, the instrument and the period, and made on first
// use.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "calendar.h"
#include "market.h"
#include "price.h"

namespace qdxd {

struct GeneratorSettings {
    uint64_t seed = 1;
    CivilDate end;          // the last day of the history
    int history_days = 90;  // days up to and including the end date
};

// Intraday bars start from 08:00 to before 22:00, server time, Monday to Friday.
inline constexpr int kTradingStartSeconds = 8 * 3600;
inline constexpr int kTradingEndSeconds = 22 * 3600;

class GeneratedMarket : public Market {
public:
    // Null with the reason in error when the history does not fit the protocol's time
    // values (1970-01-01 to 2037-12-31).
    static std::unique_ptr<GeneratedMarket> Create(const GeneratorSettings& settings, std::string& error);

    const std::vector<Instrument>& Instruments() const override { return instruments_; }
    const std::vector<int32_t>& Periods() const override { return periods_; }
    std::shared_ptr<const BarSeries> Bars(const std::string& name, int32_t minutes) const override;
    std::string Description() const override;

    struct Profile {
        const char* name;
        const char* full_name;
        const char* tick_size;
        double base_price;
        double volatility;  // standard deviation of a one-minute return
        int spread_ticks;   // between bid and ask, at least 2
        int volume;         // mean volume of a one-minute bar
        bool enabled;
        std::vector<int32_t> periods;
    };

private:
    explicit GeneratedMarket(const GeneratorSettings& settings);
    BarSeries Generate(size_t index, int32_t minutes) const;

    struct Slot {
        std::once_flag once;
        std::shared_ptr<const BarSeries> bars;
    };

    GeneratorSettings settings_;
    int64_t first_day_ = 0;  // days since 1970
    int64_t last_day_ = 0;
    std::vector<Profile> profiles_;
    std::vector<TickSize> ticks_;
    std::vector<Instrument> instruments_;
    std::vector<int32_t> periods_;
    mutable std::mutex slots_lock_;
    mutable std::map<std::pair<size_t, int32_t>, std::shared_ptr<Slot>> slots_;
};

}  // namespace qdxd
