/*
 * Turns a device bar's floating prices into integers in tick units, then into the ticks a client
 * rebuilds the bar from. ScaleDeviceBar takes its scale from DeviceTickDigits and converts each
 * value with ToInt32. BarAsTicks works on the scaled bar alone.
 */
#include "devicelink/wire/device_ticks.h"

#include <cmath>
#include <limits>

namespace devicelink {

namespace {

constexpr double kDefaultTickSize = 0.0001;

// Rounds first, then refuses NaN, infinity and anything outside int32, so the cast below is always
// in range.
bool ToInt32(double value, int32_t& out) {
    const double rounded = std::round(value);  // half away from zero
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(rounded);
    return true;
}

}  // namespace

int DeviceTickDigits(double tick_size) {
    // For example, a tick of 0.01 gives log10 = -2 and so 2 digits; a tick of 5 gives 0.699, which
    // rounds to 1 digit.
    if (!std::isfinite(tick_size) || tick_size <= 0) tick_size = kDefaultTickSize;
    return static_cast<int>(std::abs(std::round(std::log10(tick_size))));
}

bool ScaleDeviceBar(double opn, double high, double low, double cls, double vol, double tick_size, TScaledBar& out) {
    TScaledBar bar;
    bar.Digits = DeviceTickDigits(tick_size);
    const double scale = std::pow(10.0, bar.Digits);
    // Prices are multiplied by 10^digits, while the volume is only rounded.
    if (!ToInt32(opn * scale, bar.Opn) || !ToInt32(high * scale, bar.High) || !ToInt32(low * scale, bar.Low) ||
        !ToInt32(cls * scale, bar.Cls) || !ToInt32(vol, bar.Vol))
        return false;
    // out is written only after all five values convert, so on false it keeps its old contents.
    out = bar;
    return true;
}

TBarTicks BarAsTicks(const TScaledBar& bar) {
    const int32_t o = bar.Opn, h = bar.High, l = bar.Low, c = bar.Cls, v = bar.Vol;
    TBarTicks result;
    auto& t = result.Ticks;
    // Zero and negative volumes fall here too and go out as one tick carrying that volume.
    if (v <= 1) {
        t = {{c, v}};
    } else if (v == 2) {
        t = {{o, 1}, {c, 1}};
    } else if (v == 3) {
        if (o == l) t = {{l, 1}, {h, 1}, {c, 1}};
        else if (o == h) t = {{h, 1}, {l, 1}, {c, 1}};
        else if (c == l) t = {{o, 1}, {h, 1}, {l, 1}};
        else if (c == h) t = {{o, 1}, {l, 1}, {h, 1}};
        else {
            // For example, O=10, H=15, L=5, C=12 with V=3: no price repeats, so four ticks go out
            // with volumes 1+1+1+0.
            t = {{o, 1}, {h, 1}, {l, 1}, {c, 0}};
            result.InvalidVolume = true;
        }
    } else {
        // The volumes add back to V: 1+1+1+(V-3).
        t = {{o, 1}, {h, 1}, {l, 1}, {c, v - 3}};
    }
    return result;
}

}  // namespace devicelink
