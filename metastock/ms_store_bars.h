// Bars as the store writes them into data records, kept apart so that tests and the
// benchmark can reach the encoder directly.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "metastock/ms_codes.h"
#include "metastock/ms_layout.h"
#include "metastock/ms_status.h"
#include "metastock/ms_store.h"

namespace metastock {

// The data records of count bars under the mask, back to back. False when the mask lacks
// date, close or volume, or a bar's date is before 1900 or past the dates a short date
// code can hold exactly; nothing is then to be written.
bool EncodeBarsForStore(uint8_t mask, const MsBar* bars, int count, MsBytes* out);

// MbfFromDouble, with a quicker way for the values an IEEE single holds as a normal
// number; the result is the same for every value.
inline uint32_t FastMbf(double value) {
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    const uint32_t exponent = (bits >> 23) & 0xFF;
    // Exponents 0 (zero, subnormals), 0xFE (past MBF's largest) and 0xFF (infinities,
    // NaN) fall outside the plain mapping; one unsigned comparison finds all three.
    if (exponent - 1 >= 0xFD) [[unlikely]] {
        if (exponent == 0xFE)
            return kMbfLargest | ((bits >> 8) & 0x00800000u);
        return MbfFromDouble(value);
    }
    return ((exponent + 2) << 24) | ((bits >> 8) & 0x00800000u) | (bits & 0x007FFFFFu);
}

// The MBF of a whole number below 2^24, such as a date or time code: exact as a single.
inline uint32_t WholeNumberMbf(int32_t value) {
    if (value == 0)
        return 0;
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value));
    const uint32_t exponent = (bits >> 23) & 0xFF;
    return ((exponent + 2) << 24) | ((bits >> 8) & 0x00800000u) | (bits & 0x007FFFFFu);
}

// Whether a whole number keeps its exact value in MBF (24 significant bits).
bool FitsMbfExactly(int64_t value);

// FastMbf of four values side by side, with no branch a compiler cannot turn into
// vector operations; false, with out unset, when one of them needs the careful way.
inline bool FastMbf4(const double* values, uint32_t* out) {
    uint32_t words[4];
    uint32_t unusual = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(values[i]));
        const uint32_t exponent = (bits >> 23) & 0xFF;
        unusual |= static_cast<uint32_t>(exponent - 1 >= 0xFD);
        words[i] = ((exponent + 2) << 24) | ((bits >> 8) & 0x00800000u) | (bits & 0x007FFFFFu);
    }
    if (unusual)
        return false;
    std::memcpy(out, words, sizeof words);
    return true;
}

// Writes one record at out: the date and time words as given (the time only with the
// time bit), then the bar's fields the mask selects, 4 bytes each in record order;
// returns the end. Inline, so that the masks this program writes (constants where it is
// called) cost no tests per field.
inline uint8_t* PutBarFields(uint8_t mask, uint32_t date_word, uint32_t time_word, const MsBar& bar, uint8_t* out) {
    namespace M = layout::mask;
    const auto store = [&out](uint32_t word) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &word, 4);
        } else {
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<uint8_t>(word >> (8 * i));
        }
        out += 4;
    };
    const auto put = [&store](double v) { store(FastMbf(v)); };
    store(date_word);
    if (mask & M::kTime) store(time_word);
    // Open, high, low and close follow each other in the record when all are there.
    constexpr uint8_t kPrices = M::kOpen | M::kHigh | M::kLow;
    const double values[4] = {bar.open, bar.high, bar.low, bar.close};
    uint32_t prices[4];
    if ((mask & kPrices) == kPrices && FastMbf4(values, prices)) {
        for (uint32_t word : prices)
            store(word);
    } else {
        if (mask & M::kOpen) put(bar.open);
        if (mask & M::kHigh) put(bar.high);
        if (mask & M::kLow) put(bar.low);
        put(bar.close);
    }
    // Volumes are whole numbers well inside 2^52, where a round trip through an integer
    // cuts the fraction as std::trunc does, only faster.
    const double volume = bar.volume > -4.5e15 && bar.volume < 4.5e15
                              ? static_cast<double>(static_cast<int64_t>(bar.volume))
                              : std::trunc(bar.volume);
    put(volume);
    if (mask & M::kOpenInterest) put(bar.open_interest);
    return out;
}

}  // namespace metastock
