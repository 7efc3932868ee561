// The device's ticker list in the settings: the item list of the "rorUror" source, which
// the options dialog offers for selection, and the tick sizes of the device's tickers.
// Stored like a server's offer: \SOFTWARE\Morva\Vorn4\rorUror\Items holds one numbered
// subkey per ticker ("ID", "Name", "FullName", "TickSize"), ...\Intervals the one period
// the device sends ("Val" = "1", a minute).
//
// TDeviceTickSizes reads the stored list on first need and again after Reload; a ticker
// that is not in it has the tick size 0.0001. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "devicelink/wire/ticker_list.h"

namespace devicelink {

inline constexpr const char* kDeviceItemsKey = "\\SOFTWARE\\Morva\\Vorn4\\rorUror\\Items";
inline constexpr const char* kDeviceIntervalsKey = "\\SOFTWARE\\Morva\\Vorn4\\rorUror\\Intervals";
inline constexpr double kUnknownTickSize = 0.0001;

// Replaces the stored list in one change of the settings file; false (the old list kept)
// when the settings could not be written.
bool StoreDeviceItems(const std::vector<TDeviceTicker>& tickers);

class TDeviceTickSizes {
public:
    // The tick size of the ticker (exact name, case counts).
    double GetDeviceTickSize(const std::string& ticker);
    // The stored list is read again on the next question.
    void Reload() { loaded_ = false; }

private:
    bool loaded_ = false;
    std::map<std::string, double> sizes_;
};

}  // namespace devicelink
