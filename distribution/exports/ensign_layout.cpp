// Ensign's records, byte for byte.
#include "distribution/exports/ensign_layout.h"

#include <charconv>
#include <cmath>

namespace exports {

namespace {
// Used both to split a count of minutes into whole days and to find the minute within the last
// day.
constexpr double kMinutesPerDay = 1440;
}  // namespace

using metastock::GetI32;
using metastock::GetIeee;
using metastock::GetText;
using metastock::PutI16;
using metastock::PutI32;
using metastock::PutIeee;
using metastock::PutTerminatedText;
using metastock::PutU8;

// Each field takes 4 bytes at a fixed offset, from 0 for Date to 24 for Time, so the seven fields
// fill the 28 bytes exactly.
EnsRecordBytes EncodeEnsRecord(const EnsRecord& record) {
    EnsRecordBytes r{};
    PutI32<0>(r, record.Date);
    PutIeee<4>(r, record.Open);
    PutIeee<8>(r, record.High);
    PutIeee<12>(r, record.Low);
    PutIeee<16>(r, record.Close);
    PutI32<20>(r, record.Volume);
    PutI32<24>(r, record.Time);
    return r;
}

// Reads the same offsets that EncodeEnsRecord writes, so a record decoded from encoded bytes has
// the same Date, Volume and Time.
EnsRecord DecodeEnsRecord(metastock::RecordView<kEnsRecordSize> r) {
    EnsRecord record;
    record.Date = GetI32<0>(r);
    record.Open = GetIeee<4>(r);
    record.High = GetIeee<8>(r);
    record.Low = GetIeee<12>(r);
    record.Close = GetIeee<16>(r);
    record.Volume = GetI32<20>(r);
    record.Time = GetI32<24>(r);
    return record;
}

void SetEnsRecordTime(EnsRecord& record, kiv::TDateTime time) {
    // Whole minutes from whole seconds, so a bar stored at 10:04:59.9999 is 10:05.
    const double seconds = std::round((time - kiv::UnixDateDelta) * kiv::SecsPerDay);
    // floor rather than truncation, so a moment before the 1970 base (negative seconds) goes to
    // the earlier minute and day, and minute_of_day stays within 0..1439.
    const double minutes = std::floor(seconds / 60);
    const double days = std::floor(minutes / kMinutesPerDay);
    const int minute_of_day = static_cast<int>(minutes - days * kMinutesPerDay);
    int year = 0, month = 0, day = 0;
    kiv::DecodeDate(kiv::UnixDateDelta + days, year, month, day);
    record.Date = (year - 1900) * 10000 + month * 100 + day;
    // Example: minute_of_day 847 gives 847 / 60 = 14 and 847 % 60 = 7, so Time is 1407.
    record.Time = minute_of_day / 60 * 100 + minute_of_day % 60;
}

kiv::TDateTime EnsRecordTime(const EnsRecord& record) {
    kiv::TDateTime date = 0, time = 0;
    // Date 1240305 splits into year 124 + 1900, month 3 and day 5, and Time 1407 into 14:07. A
    // month of 13, a minute of 60 or a negative field all fall back to the base moment.
    if (record.Date < 0 || record.Time < 0 ||
        !kiv::TryEncodeDate(record.Date / 10000 + 1900, record.Date / 100 % 100, record.Date % 100, date) ||
        !kiv::TryEncodeTime(record.Time / 100, record.Time % 100, 0, 0, time))
        return kiv::UnixDateDelta;
    return date + time;
}

// The first character is the unit, and the rest must parse wholly as a positive count. "M5" gives
// tick and name.5, and "H2" gives tick and name.120. "D1" gives hist and name.d, any multiple of 7
// days ("D7", "D14") gives week and name.w, and "N1" gives month and name.m. "M", "M0", "M5x" and
// "D2" give an empty result.
EnsPeriodFileName EnsPeriodFileFor(std::string_view name, std::string_view period_text) {
    if (period_text.size() < 2) return {};
    int count = 0;
    const char* end = period_text.data() + period_text.size();
    const auto parsed = std::from_chars(period_text.data() + 1, end, count);
    if (parsed.ec != std::errc() || parsed.ptr != end || count <= 0) return {};
    const std::string base(name);
    switch (period_text[0]) {
        case 'M': case 'm': return {"tick", base + "." + std::to_string(count)};
        case 'H': case 'h': return {"tick", base + "." + std::to_string(count * 60)};
        case 'D': case 'd':
            if (count == 1) return {"hist", base + ".d"};
            if (count % 7 == 0) return {"week", base + ".w"};
            return {};
        case 'N': case 'n':
            if (count == 1) return {"month", base + ".m"};
            return {};
        default: return {};
    }
}

// The codes follow no formula, so they are listed. Zero decimals, and any count above 5, give 0.
uint8_t EnsDecimalsCode(int decimals) {
    switch (decimals) {
        case 1: return 3;
        case 2: return 4;
        case 3: return 7;
        case 4: return 9;
        case 5: return 10;
        default: return 0;
    }
}

int EnsDecimals(double tick_size) {
    // The negated test also catches NaN, which would fail "tick_size <= 0".
    if (!(tick_size > 0)) tick_size = 0.0001;
    // Example: 0.01 gives log10 -2, so 2 places, and 0.25 gives -0.602, which rounds to 1. Because
    // of fabs, a tick size of 100 also gives 2.
    return static_cast<int>(std::lround(std::fabs(std::log10(tick_size))));
}

EnsSymbolBytes EncodeEnsSymbol(std::string_view name, uint8_t decimals_code) {
    // The braces zero all 96 bytes, so every byte not set below is 0.
    EnsSymbolBytes r{};
    PutU8<kEnsSymbolGroupAt>(r, kEnsSymbolGroup);
    PutTerminatedText<kEnsSymbolNameAt, kEnsSymbolNameMax>(r, name);
    PutU8<kEnsSymbolDecimalsAt>(r, decimals_code);
    PutI16<94>(r, 1440);  // minutes of a session day
    return r;
}

std::string EnsSymbolName(metastock::RecordView<kEnsSymbolSize> r) {
    // Reads the whole span from the name's offset up to the decimals byte, 59 bytes, so the
    // terminator written after a name of up to 58 characters lies within it.
    return GetText<kEnsSymbolNameAt, kEnsSymbolDecimalsAt - kEnsSymbolNameAt>(r);
}

}  // namespace exports
