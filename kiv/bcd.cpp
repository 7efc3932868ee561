/*
 * Converts text and doubles to and from the 34-byte packed decimal form. Parsing gathers the whole
 * and fraction digits, drops leading whole zeros and trailing fraction zeros, then packs two
 * digits to a byte. Printing clamps every stored count, unpacks the digits, strips the same zeros
 * and writes a sign only for a value that is not zero. The double forms go through fixed-point
 * text with ".", so they use the same parser and printer.
 */
#include "kiv/bcd.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "kiv/format_settings.h"

namespace kiv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "0" stays as the one digit of a zero whole part.
std::string WithoutLeadingZeros(const std::string& digits) {
    const size_t first = digits.find_first_not_of('0');
    // An empty or all-zero whole part becomes "0", so ".5" is read as whole "0" and fraction "5".
    return first == std::string::npos ? std::string(1, '0') : digits.substr(first);
}

}  // namespace

bool BcdFromText(std::string_view text, char decimal_separator, uint8_t* bcd) {
    const std::string s = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string whole, fraction;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (IsDigit(c)) {
            (point ? fraction : whole) += c;
        } else if (!point && (c == decimal_separator || c == '.')) {
            point = true;
        } else {
            return false;
        }
    }
    // A sign or a point with no digits, such as "+" or ".", is rejected.
    if (whole.empty() && fraction.empty()) return false;
    whole = WithoutLeadingZeros(whole);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    const std::string digits = whole + fraction;
    // The kept "0" of a zero whole part counts as a digit, so "0.5" stores two digits. For
    // example, "-012.340" gives whole "12", fraction "34", count 4, bcd[1] = 0x80 | 2 and the
    // bytes 0x12 0x34.
    if (static_cast<int>(digits.size()) > kBcdMaxDigits) return false;
    std::memset(bcd, 0, kBcdSize);
    bcd[0] = static_cast<uint8_t>(digits.size());
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    // A zero such as "-0.0" never gets the sign bit.
    bcd[1] = static_cast<uint8_t>((negative && !zero ? 0x80 : 0) | fraction.size());
    for (size_t k = 0; k < digits.size(); ++k) {
        const uint8_t d = static_cast<uint8_t>(digits[k] - '0');
        bcd[2 + k / 2] |= k % 2 ? d : static_cast<uint8_t>(d << 4);
    }
    return true;
}

std::string BcdToText(const uint8_t* bcd, char decimal_separator) {
    // Stored bytes may come from anywhere: keep every count within the digit room.
    const int precision = bcd[0] > kBcdMaxDigits ? kBcdMaxDigits : bcd[0];
    int places = bcd[1] & 0x3F;
    if (places > precision) places = precision;
    std::string whole, fraction;
    for (int k = 0; k < precision; ++k) {
        const uint8_t byte = bcd[2 + k / 2];
        // The % 10 turns nibbles 10 to 15 into digits, so arbitrary bytes still print as digits.
        const char digit = static_cast<char>('0' + (k % 2 ? byte & 0x0F : byte >> 4) % 10);
        (k < precision - places ? whole : fraction) += digit;
    }
    whole = WithoutLeadingZeros(whole);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string out;
    if ((bcd[1] & 0x80) && (whole != "0" || !fraction.empty())) out += '-';
    out += whole;
    if (!fraction.empty()) {
        out += decimal_separator;
        out += fraction;
    }
    return out;
}

bool BcdFromDouble(double value, uint8_t* bcd) {
    if (!std::isfinite(value)) return false;
    char buf[400];
    // Fixed notation writes every digit. A large value such as 1e300 has far more than 64 of them,
    // and a tiny one has a long fraction, so BcdFromText rejects both. to_chars fails when the
    // text would not fit the buffer.
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return false;
    return BcdFromText(std::string_view(buf, static_cast<size_t>(ptr - buf)), '.', bcd);
}

double BcdToDouble(const uint8_t* bcd) {
    const std::string text = BcdToText(bcd, '.');
    double value = 0;
    // The text from BcdToText is an optional "-", digits and an optional "." with more digits,
    // which from_chars reads fully.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace kiv
