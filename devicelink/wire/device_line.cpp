#include "devicelink/wire/device_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/timetext.h"

namespace devicelink {

namespace {

constexpr size_t kFieldCount = 9;
// A period beyond a year is no bar the device sends; it also keeps seconds in 32 bits.
constexpr double kLongestPeriodMinutes = 366.0 * 24 * 60;

// The first kFieldCount non-empty pieces between commas; false when there are fewer.
bool SplitFields(std::string_view line, std::array<std::string_view, kFieldCount>& fields) {
    size_t count = 0;
    size_t pos = 0;
    while (pos < line.size() && count < kFieldCount) {
        size_t comma = line.find(',', pos);
        if (comma == std::string_view::npos) comma = line.size();
        if (comma > pos) fields[count++] = line.substr(pos, comma - pos);
        pos = comma + 1;
    }
    return count == kFieldCount;
}

// A decimal number with "." and nothing else in the field; no infinity, no NaN.
bool ReadNumber(std::string_view text, double& value) {
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Decimal digits only, at least one, small enough for any calendar part.
bool ReadDigits(const std::string& digits, int& value) {
    if (digits.empty() || digits.size() > 9) return false;
    int parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    value = parsed;
    return true;
}

// Walks the format and the text position by position, up to the shorter of the two, and
// hands each character of the text to the part its format letter names.
template <class Collect>
void WalkFormat(std::string_view format, std::string_view text, Collect collect) {
    const size_t length = std::min(format.size(), text.size());
    for (size_t i = 0; i < length; ++i) collect(static_cast<char>(format[i] | 0x20), text[i]);
}

bool ReadDate(std::string_view text, kiv::TDateTime& date) {
    std::string year, month, day;
    WalkFormat("yyyymmdd", text, [&](char letter, char c) {
        if (letter == 'y') year += c;
        else if (letter == 'm') month += c;
        else if (letter == 'd') day += c;
    });
    int y = 0, m = 0, d = 0;
    // Day numbers before 1899-12-30 would carry their time of day backwards.
    return ReadDigits(year, y) && ReadDigits(month, m) && ReadDigits(day, d) && y >= 1900 &&
           kiv::TryEncodeDate(y, m, d, date);
}

bool ReadTime(std::string_view text, kiv::TDateTime& time) {
    std::string hour, minute;
    WalkFormat("hhmmss", text, [&](char letter, char c) {
        if (letter == 'h') hour += c;
        else if (letter == 'm' || letter == 'n') minute += c;
    });
    int h = 0, m = 0;
    return ReadDigits(hour, h) && ReadDigits(minute, m) && kiv::TryEncodeTime(h, m, 0, 0, time);
}

}  // namespace

std::string_view DeviceLineFaultText(TDeviceLineFault fault) {
    switch (fault) {
    case TDeviceLineFault::None: return "no fault";
    case TDeviceLineFault::MissingFields: return "missing fields";
    case TDeviceLineFault::BadPeriod: return "bad period";
    case TDeviceLineFault::BadDate: return "bad date";
    case TDeviceLineFault::BadTime: return "bad time";
    case TDeviceLineFault::BadNumber: return "bad number";
    case TDeviceLineFault::BadTicker: return "bad ticker";
    }
    return "unknown fault";
}

std::string_view TrimDeviceLine(std::string_view line) {
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
    return line;
}

TDeviceLineFault ParseDeviceLine(std::string_view line, TDeviceBar& bar) {
    std::array<std::string_view, kFieldCount> fields;
    if (!SplitFields(TrimDeviceLine(line), fields)) return TDeviceLineFault::MissingFields;
    for (const char c : fields[0])
        if (c == '_' || static_cast<unsigned char>(c) < ' ' || c == 0x7F) return TDeviceLineFault::BadTicker;

    double minutes = 0;
    if (!ReadNumber(fields[1], minutes) || minutes <= 0 || minutes > kLongestPeriodMinutes)
        return TDeviceLineFault::BadPeriod;
    const auto seconds = static_cast<int32_t>(std::round(minutes * 60));  // half away from zero
    if (seconds <= 0) return TDeviceLineFault::BadPeriod;

    kiv::TDateTime date = 0, time = 0;
    if (!ReadDate(fields[2], date)) return TDeviceLineFault::BadDate;
    if (!ReadTime(fields[3], time)) return TDeviceLineFault::BadTime;

    std::array<double, 5> values{};
    for (size_t i = 0; i < values.size(); ++i)
        if (!ReadNumber(fields[4 + i], values[i])) return TDeviceLineFault::BadNumber;

    bar.Symbol.assign(fields[0]);
    bar.Symbol += '_';
    bar.Symbol += SecondsToPeriod(seconds);
    bar.StaTS = date + time;
    bar.Opn = values[0];
    bar.High = values[1];
    bar.Low = values[2];
    bar.Cls = values[3];
    bar.Vol = values[4];
    return TDeviceLineFault::None;
}

kiv::TDateTime DeviceBarTime(kiv::TDateTime local) { return UtcPlusOneWithDaylight(LocalToUtc(local)); }

}  // namespace devicelink
