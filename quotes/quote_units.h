// Price units of the quote stream: an instrument's tick size, the digits its prices show
// with, prices as whole ticks for client programs, and the spreadsheet's price texts.
// Plain functions, no state; a tick size that is not a positive number is refused here
// so no caller ever divides by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quotes {

// Rounds halves away from zero (2.5 to 3, -2.5 to -3).
int64_t RoundHalfAway(double value);

// The instrument list's "TickSize" text read as a number, with "." or the given decimal
// separator; none when it is not a finite number above 0.
std::optional<double> ReadTickSize(std::string_view text, char decimal_separator);

// |round-half-away(log10(tick))|: 4 for 0.0001, 2 for 0.01, 1 for 0.25, 0 for 0.5 and 1.
int QuoteDigits(double tick);

// round-half-away(price / tick): the price in whole ticks.
int64_t PriceUnits(double price, double tick);

// The price with `digits` places ("0." and that many zeros), the decimal separator given;
// no point at all for 0 digits.
std::string FormatPrice(double price, int digits, char decimal_separator);

// A price cell's text read back as a number: a leading "+" or "-" mark is a direction,
// not a sign, so "-12.50" reads 12.5; 0 when the text is no number.
double CellPrice(std::string_view text, char decimal_separator);

}  // namespace quotes
