/*
 * Converts between fixed-point prices and the packed decimals the bar tables carry.
 * PackedFromUnits turns a count of 10^-places units into a packed word. ParseTickSize reads a tick
 * size text as units and places in lowest terms. DecimalPlaces counts the digits after the point
 * in a price text.
 */
#include "price.h"

#include "qdx/wire/packet_packed.h"

namespace qdxd {

bool PackedFromUnits(int64_t units, int places, uint32_t& word) {
    QDXPackedParts parts;
    parts.negative = units < 0;
    // Negating in unsigned arithmetic keeps the most negative int64 from overflowing.
    uint64_t magnitude = parts.negative ? uint64_t(0) - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    // Each pass divides by ten and drops a place, so the value stays the same: 1085000 at 6 places
    // becomes 108500 at 5.
    while (magnitude > QDX_PACKED_MAX_MANTISSA && places > 0 && magnitude % 10 == 0) {
        magnitude /= 10;
        --places;
    }
    // The zero test ends the loop for a zero magnitude, since 0 % 10 is 0 and would otherwise loop
    // until places fell to the limit.
    while (places > QDX_PACKED_MAX_PLACES && magnitude % 10 == 0 && magnitude != 0) {
        magnitude /= 10;
        --places;
    }
    if (magnitude > QDX_PACKED_MAX_MANTISSA || places > QDX_PACKED_MAX_PLACES || places < 0) return false;
    parts.mantissa = static_cast<uint32_t>(magnitude);
    parts.places = places;
    // Zero is written as the all-zero word whatever places remain, without going through
    // qdx_packed_join.
    if (parts.mantissa == 0) {
        word = 0;
        return true;
    }
    return qdx_packed_join(parts, word);
}

// Digits accumulate into units, and those after the point count as places. A second '.' fails the
// digit test. "." and "0.00" are refused, one for having no digits and the other for being zero.
bool ParseTickSize(std::string_view text, TickSize& tick) {
    int64_t units = 0;
    int places = 0;
    bool point = false;
    bool digits = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        digits = true;
        if (point) ++places;
        // The checks come before the digit is added, which bounds units well inside int64.
        if (places > QDX_PACKED_MAX_PLACES || units > 100000000) return false;
        units = units * 10 + (c - '0');
    }
    if (!digits || units <= 0) return false;
    // 0.50 is 5 units of 0.1.
    while (places > 0 && units % 10 == 0) {
        units /= 10;
        --places;
    }
    tick.units = units;
    tick.places = places;
    return true;
}

// Counts only the digits directly after the first point: "1." and "12" give 0, and "1.5x7" gives
// 1.
int DecimalPlaces(std::string_view text) {
    const size_t point = text.find('.');
    if (point == std::string_view::npos) return 0;
    int places = 0;
    for (size_t i = point + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++places;
    return places;
}

}  // namespace qdxd
