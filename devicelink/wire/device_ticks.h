// A device bar as ticks for the client programs. Prices go to clients as integers in
// units of the instrument's tick: digits = |round(log10(tick size))|, price × 10^digits
// rounded. A bar becomes one to four ticks by its volume V so that a client building bars
// from ticks rebuilds open, high, low, close and volume:
//   V <= 1: (C, V)           2: (O, 1), (C, 1)           V >= 4: (O, 1), (H, 1), (L, 1), (C, V - 3)
//   3: three of O, H, L, C in an order that passes every price, checked in the order
//      O = L, O = H, C = L, C = H; otherwise (O, 1), (H, 1), (L, 1), (C, 0) and the bar is
//      marked InvalidVolume (three ticks cannot carry four different prices).
// Plain code, one thread.
#pragma once

#include <cstdint>
#include <vector>

namespace devicelink {

struct TDeviceTick {
    int32_t Price = 0;
    int32_t Volume = 0;
};

struct TScaledBar {
    int32_t Opn = 0;
    int32_t High = 0;
    int32_t Low = 0;
    int32_t Cls = 0;
    int32_t Vol = 0;
    int Digits = 0;
};

struct TBarTicks {
    std::vector<TDeviceTick> Ticks;
    bool InvalidVolume = false;
};

// The digits of a tick size; a size that is not positive and finite counts as 0.0001.
int DeviceTickDigits(double tick_size);

// The bar's prices in tick units and its volume rounded; false when a value is not
// finite or does not fit 32 bits (such a bar is not sent).
bool ScaleDeviceBar(double opn, double high, double low, double cls, double vol, double tick_size, TScaledBar& out);

TBarTicks BarAsTicks(const TScaledBar& bar);

}  // namespace devicelink
