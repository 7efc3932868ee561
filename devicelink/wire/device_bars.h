// Bars of one read, grouped and ordered for the writer. A read brings bars of several
// symbols mixed; SplitBySymbol groups them in the order of each symbol's first bar, each
// group in arrival order. SortDeviceBars orders one group by start time and leaves one
// bar per start time: the one received last (the device corrects a bar by sending it
// again). Plain code, one thread.
#pragma once

#include <string>
#include <vector>

#include "devicelink/wire/device_line.h"

namespace devicelink {

struct TDeviceGroup {
    std::string Symbol;
    std::vector<TDeviceBar> Bars;
};

std::vector<TDeviceGroup> SplitBySymbol(std::vector<TDeviceBar> bars);

void SortDeviceBars(std::vector<TDeviceBar>& bars);

// The ticker of a symbol: the text before its first "_".
std::string DeviceTicker(const std::string& symbol);

}  // namespace devicelink
