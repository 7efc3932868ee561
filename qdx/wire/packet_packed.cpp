#include "qdx/wire/packet_packed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "kiv/format_settings.h"

namespace {

constexpr uint32_t kMantissaSign = 1u << 24;
constexpr int kPlacesShift = 25;
constexpr int kExponentShift = 28;
constexpr uint32_t kExponentSign = 1u << 31;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps m × 10^(exponent − places) while bringing both into range; precision goes
// before magnitude, and false when neither can be kept.
bool Normalise(uint32_t& mantissa, int& places, int& exponent) {
    if (mantissa == 0) {
        exponent = 0;
        return true;
    }
    while (exponent > QDX_PACKED_MAX_EXPONENT) {
        if (places > 0) {
            --places;
            --exponent;
        } else if (mantissa <= QDX_PACKED_MAX_MANTISSA / 10) {
            mantissa *= 10;
            --exponent;
        } else {
            return false;
        }
    }
    while (exponent < -QDX_PACKED_MAX_EXPONENT) {
        if (places < QDX_PACKED_MAX_PLACES) {
            ++places;
        } else {
            mantissa /= 10;  // the last digit goes: below the smallest step there is
            if (mantissa == 0) return false;
        }
        ++exponent;
    }
    return true;
}

}  // namespace

QDXPackedParts qdx_packed_split(uint32_t word) {
    QDXPackedParts parts;
    parts.mantissa = word & QDX_PACKED_MAX_MANTISSA;
    parts.negative = (word & kMantissaSign) != 0;
    parts.places = static_cast<int>((word >> kPlacesShift) & 7);
    const int magnitude = static_cast<int>((word >> kExponentShift) & 7);
    parts.exponent = (word & kExponentSign) ? -magnitude : magnitude;
    return parts;
}

bool qdx_packed_join(const QDXPackedParts& parts, uint32_t& word) {
    if (parts.mantissa > QDX_PACKED_MAX_MANTISSA || parts.places < 0 ||
        parts.places > QDX_PACKED_MAX_PLACES || parts.exponent < -QDX_PACKED_MAX_EXPONENT ||
        parts.exponent > QDX_PACKED_MAX_EXPONENT)
        return false;
    // 0 × 10^−7 would otherwise be the not-a-number word.
    const int exponent = parts.mantissa == 0 ? 0 : parts.exponent;
    uint32_t w = parts.mantissa;
    if (parts.negative) w |= kMantissaSign;
    w |= static_cast<uint32_t>(parts.places) << kPlacesShift;
    w |= static_cast<uint32_t>(exponent < 0 ? -exponent : exponent) << kExponentShift;
    if (exponent < 0) w |= kExponentSign;
    word = w;
    return true;
}

double qdx_packed_to_double(uint32_t word) {
    if (word == QDX_PACKED_NAN) return std::nan("");
    const QDXPackedParts parts = qdx_packed_split(word);
    // Every power of ten up to 10^14 is exact, and so is the mantissa (24 bits): one
    // multiplication (exact below 2^53) or one division (rounded once) gives the double
    // nearest the value, which is also what its text reads as.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    const int scale = parts.exponent - parts.places;
    const double mantissa = static_cast<double>(parts.mantissa);
    const double magnitude = scale >= 0 ? mantissa * kPowers[scale] : mantissa / kPowers[-scale];
    return parts.negative ? -magnitude : magnitude;
}

std::string qdx_packed_text(uint32_t word, char decimal_separator) {
    std::string text;
    qdx_packed_text(word, decimal_separator, text);
    return text;
}

void qdx_packed_text(uint32_t word, char decimal_separator, std::string& text) {
    if (word == 0) {
        text.assign("0");
        return;
    }
    if (word == QDX_PACKED_NAN) {
        text.assign("NAN");
        return;
    }
    const QDXPackedParts parts = qdx_packed_split(word);
    // Written into one buffer, no string on the way: bars carry four of these each.
    // The mantissa has at most 8 digits and at most 7 places, so with sign, zeros in
    // front, separator and "e-7" the text takes at most 14 bytes.
    char digits[8];
    const auto written = std::to_chars(digits, digits + sizeof digits, parts.mantissa).ptr;
    const size_t count = static_cast<size_t>(written - digits);
    const size_t places = static_cast<size_t>(parts.places);
    const size_t whole = count > places ? count - places : 0;  // digits before the separator
    char buffer[16];
    char* out = buffer;
    if (parts.negative) *out++ = '-';
    if (whole > 0) {
        std::memcpy(out, digits, whole);
        out += whole;
    } else {
        *out++ = '0';
    }
    *out++ = decimal_separator;
    if (places > count) {
        std::memset(out, '0', places - count);
        out += places - count;
    }
    std::memcpy(out, digits + whole, count - whole);
    out += count - whole;
    if (parts.exponent != 0) {
        *out++ = 'e';
        if (parts.exponent < 0) *out++ = '-';
        *out++ = static_cast<char>('0' + (parts.exponent < 0 ? -parts.exponent : parts.exponent));
    }
    text.assign(buffer, out);
    if (decimal_separator != '.') {
        kiv::TFormatSettings form;
        form.DecimalSeparator = decimal_separator;
        double ignored = 0;
        if (!kiv::TryStrToFloat(text, ignored, form)) text.assign("0");
    }
}

bool qdx_packed_parse(std::string_view text, uint32_t& word) {
    word = 0;
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < '!') ++i;
    if (text.substr(i).starts_with("NAN")) {
        word = QDX_PACKED_NAN;
        return true;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    uint32_t mantissa = 0;
    int places = 0;
    int dropped_whole_digits = 0;
    bool point = false;
    bool full = false;  // once a digit is dropped, every later one is too
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDigit(c)) break;
        const uint32_t digit = static_cast<uint32_t>(c - '0');
        if (point && places >= QDX_PACKED_MAX_PLACES) full = true;
        if (!full && mantissa > (QDX_PACKED_MAX_MANTISSA - digit) / 10) full = true;
        if (full) {
            if (!point) ++dropped_whole_digits;
            continue;
        }
        mantissa = mantissa * 10 + digit;
        if (point) ++places;
    }

    int exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool exponent_negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent_negative = text[j++] == '-';
        if (j < text.size() && IsDigit(text[j])) {
            for (; j < text.size() && IsDigit(text[j]); ++j)
                exponent = std::min(exponent * 10 + (text[j] - '0'), 100000);
            if (exponent_negative) exponent = -exponent;
        }
    }
    exponent += dropped_whole_digits;

    if (!Normalise(mantissa, places, exponent)) return false;
    QDXPackedParts parts;
    parts.negative = negative && mantissa != 0;
    parts.mantissa = mantissa;
    parts.places = places;
    parts.exponent = exponent;
    return qdx_packed_join(parts, word);
}
