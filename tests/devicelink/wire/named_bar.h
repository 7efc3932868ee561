// Device bars for the grouping and queue tests: each named by its open price.
#pragma once

#include "devicelink/wire/device_line.h"

namespace devicelink {

// A bar whose open price names it, at minute `minute` of a day.
inline TDeviceBar Bar(const char* symbol, int minute, double id) {
    TDeviceBar bar;
    bar.Symbol = symbol;
    bar.StaTS = 38415.0 + minute / 1440.0;
    bar.Opn = id;
    return bar;
}

}  // namespace devicelink
