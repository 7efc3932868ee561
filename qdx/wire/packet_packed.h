// Packed decimals (type 16): one 32-bit word holding ±mantissa × 10^(±E − P).
//
//   bits 0-23   magnitude of the mantissa (0 to 16777215)
//   bit  24     sign of the mantissa, 1 = negative
//   bits 25-27  decimal places P (0-7)
//   bits 28-30  magnitude of the decimal exponent E (0-7)
//   bit  31     sign of the exponent, 1 = negative
//
// The word 0xF0000000 stands for a value that is not a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint32_t QDX_PACKED_NAN = 0xF0000000u;
inline constexpr uint32_t QDX_PACKED_MAX_MANTISSA = 0xFFFFFFu;
inline constexpr int QDX_PACKED_MAX_PLACES = 7;
inline constexpr int QDX_PACKED_MAX_EXPONENT = 7;

struct QDXPackedParts {
    bool negative = false;
    uint32_t mantissa = 0;
    int places = 0;    // P
    int exponent = 0;  // ±E
};

QDXPackedParts qdx_packed_split(uint32_t word);
// False (word untouched) when a part is out of range. A zero mantissa never carries an
// exponent, so no number is ever encoded as the not-a-number word.
bool qdx_packed_join(const QDXPackedParts& parts, uint32_t& word);

// The value as a double: the one nearest to it, which is the number its text (below)
// reads as; NaN for QDX_PACKED_NAN.
double qdx_packed_to_double(uint32_t word);

// "0" for 0, "NAN" for QDX_PACKED_NAN, otherwise the mantissa's digits with the decimal
// separator before the last P digits (always written, so 5 with no places reads "5."),
// zeros in front as needed ("0.05"), a leading "-" when negative and "e", a "-" for a
// negative exponent and its digits when E is not 0 ("-12.34e2").
std::string qdx_packed_text(uint32_t word, char decimal_separator = '.');
// The same into `text`, whose room is reused: how a table shows a block of bars.
void qdx_packed_text(uint32_t word, char decimal_separator, std::string& text);

// Reads text in the form above: leading characters below '!' are skipped, "NAN" gives
// QDX_PACKED_NAN, then an optional sign, digits, a '.' that starts counting decimal
// places, and an optional "e"/"E" with an integer; any other character ends the number.
// Digits beyond the seventh decimal place, and digits that no longer fit the mantissa,
// are dropped (those before the point raise the exponent instead), so the value keeps
// its magnitude and loses only precision. An exponent beyond ±7 is folded into the
// places and the mantissa where it can be; false (word set to 0) when the value cannot
// be held at all.
bool qdx_packed_parse(std::string_view text, uint32_t& word);
