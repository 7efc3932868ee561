#include "devicelink/wire/device_bars.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace devicelink {

namespace {

// Bar times come from minutes of the device's clock; equal minutes compare equal even
// where two computations of one time differ in the last bit.
int64_t StartSecond(const TDeviceBar& bar) { return std::llround(bar.StaTS * 86400.0); }

}  // namespace

std::vector<TDeviceGroup> SplitBySymbol(std::vector<TDeviceBar> bars) {
    std::vector<TDeviceGroup> groups;
    std::unordered_map<std::string, size_t> index;
    for (TDeviceBar& bar : bars) {
        const auto [at, added] = index.try_emplace(bar.Symbol, groups.size());
        if (added) groups.push_back({bar.Symbol, {}});
        groups[at->second].Bars.push_back(std::move(bar));
    }
    return groups;
}

void SortDeviceBars(std::vector<TDeviceBar>& bars) {
    // Stable, so bars of one start time stay in arrival order and the last one is the
    // one received last.
    std::stable_sort(bars.begin(), bars.end(),
                     [](const TDeviceBar& a, const TDeviceBar& b) { return StartSecond(a) < StartSecond(b); });
    std::vector<TDeviceBar> kept;
    kept.reserve(bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        const bool last_of_its_time = i + 1 == bars.size() || StartSecond(bars[i + 1]) != StartSecond(bars[i]);
        if (last_of_its_time) kept.push_back(std::move(bars[i]));
    }
    bars = std::move(kept);
}

std::string DeviceTicker(const std::string& symbol) { return symbol.substr(0, symbol.find('_')); }

}  // namespace devicelink
