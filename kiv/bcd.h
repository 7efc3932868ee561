// Packed decimal numbers as BCD fields store them: 34 bytes, the digit count (1 to 64),
// a byte with the sign in bit 7 and the digits after the point in bits 0 to 5, then
// the digits two to a byte, first digit in the high half of the first byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

constexpr int kBcdSize = 34;
constexpr int kBcdMaxDigits = 64;

// Reads "[+|-]digits[<point>digits]" with the given decimal point or "."; false for
// anything else or more than 64 significant digits.
bool BcdFromText(std::string_view text, char decimal_separator, uint8_t* bcd);
// The number with the given decimal point, without leading or trailing zeros.
std::string BcdToText(const uint8_t* bcd, char decimal_separator);
bool BcdFromDouble(double value, uint8_t* bcd);
double BcdToDouble(const uint8_t* bcd);

}  // namespace kiv
