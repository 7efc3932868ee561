/*
 * Converts doubles to and from 4-byte MBF words, turns calendar fields into numeric date and time
 * codes and back, and derives field counts and record lengths from a field mask. Each decoder
 * validates its parts before writing its output, so a failed decode leaves the output untouched.
 */
#include "metastock/ms_codes.h"

#include <bit>
#include <cmath>

#include "kiv/datetime.h"
#include "metastock/ms_layout.h"

namespace metastock {

// ---- MBF ---------------------------------------------------------------------------------

namespace {
constexpr uint32_t kMbfSign = 0x00800000;
constexpr uint32_t kMbfMantissa = 0x007FFFFF;
constexpr int kMbfBias = 128;  // value = 0.1mantissa × 2^(exponent − 128)
}  // namespace

uint32_t MbfFromDouble(double value) {
    if (std::isnan(value) || value == 0.0)
        return 0;
    const uint32_t sign = std::signbit(value) ? kMbfSign : 0;
    if (std::isinf(value))
        return kMbfLargest | sign;
    int exp = 0;
    // frexp splits the magnitude into fraction × 2^exp. For 1.0 that is 0.5 × 2^1, so the mantissa
    // below is 2^23, the exponent is 1 + 128 = 129 (0x81) and the masked mantissa is 0, giving
    // 0x81000000.
    const double fraction = std::frexp(std::fabs(value), &exp);  // [0.5, 1)
    // 24 significant bits, rounded to nearest with ties to even as an IEEE single would.
    uint64_t mantissa = static_cast<uint64_t>(std::nearbyint(std::ldexp(fraction, 24)));
    // Rounding a fraction just under 1 can reach 2^24, one bit too wide. Halving it to 2^23 and
    // raising the exponent keeps the value.
    if (mantissa == (uint64_t{1} << 24)) {
        mantissa >>= 1;
        ++exp;
    }
    const int exponent = exp + kMbfBias;
    if (exponent > 255)
        return kMbfLargest | sign;
    // MBF has no smaller step, so any magnitude whose exponent falls below 1 is stored as 0.
    if (exponent < 1)
        return 0;
    return (static_cast<uint32_t>(exponent) << 24) | sign | (static_cast<uint32_t>(mantissa) & kMbfMantissa);
}

double MbfToDouble(uint32_t bits) {
    const int exponent = static_cast<int>(bits >> 24);
    if (exponent == 0)
        return 0.0;
    // ORs the implied leading 1 back into bit 23 and scales the 24-bit integer by 2^(exponent −
    // 152). For 0x81000000 that is 2^23 × 2^-23 = 1.0.
    const double magnitude = std::ldexp(static_cast<double>((bits & kMbfMantissa) | kMbfSign), exponent - kMbfBias - 24);
    return (bits & kMbfSign) ? -magnitude : magnitude;
}

// ---- Dates and times ---------------------------------------------------------------------

namespace {

constexpr int kSecondsPerDay = 86400;

// The whole number a date or time code stands for, if it is one and fits.
bool WholeCode(double code, double lo, double hi, int32_t* out) {
    // Rejecting fractions and out-of-range values here makes the int32 cast below exact.
    if (!std::isfinite(code) || code < lo || code > hi || std::trunc(code) != code)
        return false;
    *out = static_cast<int32_t>(code);
    return true;
}

bool FromParts(int year, int month, int day, MsDate* date) {
    const MsDate d{year, month, day};
    if (!IsValidDate(d))
        return false;
    *date = d;
    return true;
}

bool FromParts(int hour, int minute, int second, MsTime* time) {
    const MsTime t{hour, minute, second};
    if (!IsValidTime(t))
        return false;
    *time = t;
    return true;
}

}  // namespace

bool IsValidDate(const MsDate& d) {
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= kiv::DaysInMonth(d.year, d.month);
}

bool IsValidTime(const MsTime& t) {
    if (t.hour == 24)
        return t.minute == 0 && t.second == 0;
    return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

int32_t ShortDateCode(const MsDate& d) { return (d.year - 1900) * 10000 + d.month * 100 + d.day; }

bool DecodeShortDate(double code, MsDate* date) {
    int32_t c = 0;
    if (!WholeCode(code, 0, (9999 - 1900) * 10000.0 + 1231, &c))
        return false;
    // 1050304 splits into 105, 03 and 04, which is 4 March 2005. FromParts then rejects impossible
    // parts such as month 13 or 31 February.
    return FromParts(1900 + c / 10000, c / 100 % 100, c % 100, date);
}

int32_t LongDateCode(const MsDate& d) { return d.year * 10000 + d.month * 100 + d.day; }

bool DecodeLongDate(int32_t code, MsDate* date) {
    if (code < 0)
        return false;
    return FromParts(code / 10000, code / 100 % 100, code % 100, date);
}

int32_t ClockTimeCode(const MsTime& t) { return t.hour * 10000 + t.minute * 100 + t.second; }

bool DecodeClockTime(double code, MsTime* time) {
    int32_t c = 0;
    // The upper bound 240000 admits 24:00:00, which IsValidTime accepts as the end of the day.
    if (!WholeCode(code, 0, 240000, &c))
        return false;
    return FromParts(c / 10000, c / 100 % 100, c % 100, time);
}

int32_t PackedTimeCode(const MsTime& t) { return t.hour * 100000 + t.minute * 1000 + t.second * 10; }

bool DecodePackedTime(int32_t code, MsTime* time) {
    if (code < 0 || code > 2400000)
        return false;
    // The last three digits hold seconds and tenths: 2359595 gives 23, 59 and 595 / 10 = 59, and
    // the tenth is dropped.
    return FromParts(code / 100000, code / 1000 % 100, code % 1000 / 10, time);
}

int SecondsOfDay(const MsTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

bool TimeOfDay(int seconds, MsTime* time) {
    if (seconds < 0 || seconds > kSecondsPerDay)
        return false;
    *time = MsTime{seconds / 3600, seconds / 60 % 60, seconds % 60};
    return true;
}

bool DateTimeFromUnix(int64_t seconds, MsDateTime* out) {
    // Whole days since 1970 and the seconds into the last of them, rounding down.
    int64_t days = seconds / kSecondsPerDay;
    int64_t rest = seconds % kSecondsPerDay;
    // Division truncates toward zero, so a negative rest moves to the previous day. For example,
    // −1 becomes day −1 with 86399 seconds, which is 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const double first = kiv::EncodeDate(1, 1, 1) - kiv::UnixDateDelta;
    const double last = kiv::EncodeDate(9999, 12, 31) - kiv::UnixDateDelta;
    if (static_cast<double>(days) < first || static_cast<double>(days) > last)
        return false;
    MsDateTime dt;
    kiv::DecodeDate(static_cast<double>(days) + kiv::UnixDateDelta, dt.date.year, dt.date.month, dt.date.day);
    const int r = static_cast<int>(rest);
    dt.time = MsTime{r / 3600, r / 60 % 60, r % 60};
    *out = dt;
    return true;
}

bool UnixFromDateTime(const MsDateTime& in, int64_t* seconds) {
    kiv::TDateTime day = 0;
    if (!IsValidTime(in.time) || !kiv::TryEncodeDate(in.date.year, in.date.month, in.date.day, day))
        return false;
    const int64_t days = static_cast<int64_t>(day - kiv::UnixDateDelta);
    *seconds = days * kSecondsPerDay + SecondsOfDay(in.time);
    return true;
}

// ---- Field mask ----------------------------------------------------------------------------

bool IsValidFieldMask(uint8_t mask) {
    // A mask with only some of the date, close and volume bits is refused, not just one lacking
    // all three.
    return (mask & layout::mask::kDateCloseVolume) == layout::mask::kDateCloseVolume;
}

uint8_t NormalizeFieldMask(uint8_t mask) { return mask | layout::mask::kDateCloseVolume; }

// Counts bits, not fields: date, close, volume, open, high and low give 6 bits, so 6 × kFieldSize
// bytes.
int FieldCount(uint8_t mask) { return std::popcount(mask); }

int RecordLength(uint8_t mask) { return FieldCount(mask) * static_cast<int>(layout::kFieldSize); }

}  // namespace metastock
