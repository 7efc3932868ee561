/*
 * Converts between price texts, tick sizes and whole-tick counts. ReadNumber is the shared parser.
 * ReadTickSize adds the check that the value is positive, CellPrice first strips the direction
 * mark, and FormatPrice writes the texts that CellPrice reads back.
 */
#include "quotes/quote_units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quotes {

namespace {

// The text with the separator made a point, or none when it holds anything strtod
// would not read to its end.
std::optional<double> ReadNumber(std::string_view text, char decimal_separator) {
    std::string plain(text);
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    size_t start = 0;
    while (start < plain.size() && plain[start] == ' ') ++start;
    plain.erase(0, start);
    if (plain.empty()) return std::nullopt;
    // Only the given separator is replaced, so a point still reads as one: with ',' both "1,5" and
    // "1.5" give 1.5.
    for (char& c : plain)
        if (c == decimal_separator) c = '.';
    char* end = nullptr;
    const double value = std::strtod(plain.c_str(), &end);
    // Trailing text such as "1.5x", and results like "inf" or "nan", give none.
    if (end != plain.c_str() + plain.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

int64_t RoundHalfAway(double value) { return static_cast<int64_t>(std::round(value)); }

std::optional<double> ReadTickSize(std::string_view text, char decimal_separator) {
    const std::optional<double> tick = ReadNumber(text, decimal_separator);
    if (!tick || *tick <= 0) return std::nullopt;
    return tick;
}

// Example: log10(0.25) is -0.602, which rounds to -1, giving 1 digit; for 0.5 it is -0.301, which
// rounds to 0.
int QuoteDigits(double tick) { return static_cast<int>(std::llabs(RoundHalfAway(std::log10(tick)))); }

int64_t PriceUnits(double price, double tick) { return RoundHalfAway(price / tick); }

std::string FormatPrice(double price, int digits, char decimal_separator) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, price);
    std::string result(text);
    for (char& c : result)
        if (c == '.') c = decimal_separator;
    return result;
}

double CellPrice(std::string_view text, char decimal_separator) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    const std::optional<double> value = ReadNumber(text, decimal_separator);
    return value ? std::fabs(*value) : 0.0;
}

}  // namespace quotes
