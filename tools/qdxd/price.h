// Prices as the bar tables carry them: packed decimals (qdx/packet_packed.h), which the
// client shows digit for digit, so a price of 1.0850 arrives as "1.0850".
#pragma once

#include <cstdint>
#include <string_view>

namespace qdxd {

// A tick size as a whole number of units of 10^-places (0.25 is 25 units of 0.01).
struct TickSize {
    int64_t units = 1;
    int places = 0;
};

// units × 10^-places as a packed decimal. Trailing zeros are dropped while the mantissa is
// too large; false when the value still cannot be held.
bool PackedFromUnits(int64_t units, int places, uint32_t& word);

// A positive decimal text ("0.0001", "0.25", "1") as a tick size; false for anything else
// or more than seven decimal places.
bool ParseTickSize(std::string_view text, TickSize& tick);

// Decimal places written in a price text ("1.08505" has 5), for guessing a tick size.
int DecimalPlaces(std::string_view text);

}  // namespace qdxd
