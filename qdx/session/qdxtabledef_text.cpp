// Text to wire values: what PutKey and PostData send for the user's texts.
#include <cmath>
#include <limits>
#include <string>

#include "kiv/format_settings.h"
#include "kiv/wide_text.h"
#include "qdx/wire/packet_packed.h"
#include "qdx/session/qdxtabledef.h"
#include "common/timetext.h"

namespace {

// A whole number in the type's range; 0 for empty, unreadable or out-of-range texts.
template <typename Int>
Int IntegerFrom(std::string_view text) {
    const std::string trimmed = kiv::Trim(text);
    int64_t value = 0;
    if (trimmed.empty() || !kiv::TryStrToInt64(trimmed, value)) return 0;
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) return 0;
    return static_cast<Int>(value);
}

double NumberFrom(std::string_view text) {
    const std::string trimmed = kiv::Trim(text);
    double value = 0;
    if (trimmed.empty() || !kiv::TryStrToFloat(trimmed, value) || !std::isfinite(value)) return 0;
    return value;
}

// Days after the epoch for a point in time, or a length of time; 0 when the text reads
// as neither. Quiet: a key typed by the user is no reason for a message box.
kiv::TDateTime TimeFrom(std::string_view text, bool duration) {
    const std::string trimmed = kiv::Trim(text);
    if (duration) return ParseDuration(trimmed);
    if (trimmed.empty()) return Epoch;
    kiv::TDateTime value = 0;
    if (kiv::TryStrToDateTime(trimmed, value) || kiv::TryStrToDate(trimmed, value) ||
        kiv::TryStrToTime(trimmed, value))
        return value;
    return Epoch;
}

uint32_t PackedFrom(std::string_view text) {
    // The user writes the locale's separator; the packed reader counts places after '.'.
    std::string number(kiv::Trim(text));
    const char separator = kiv::CurrentFormatSettings().DecimalSeparator;
    if (separator != '.')
        for (char& c : number)
            if (c == separator) c = '.';
    uint32_t word = 0;
    if (!qdx_packed_parse(number, word)) return 0;
    return word;
}

}  // namespace

QDXValue QDXTextToValue(uint32_t type_word, std::string_view text) {
    const auto type_byte = static_cast<uint8_t>(type_word & 0xFF);
    const auto flags = static_cast<uint8_t>((type_word >> 16) & 0xFF);
    const bool duration = (flags & QDX_FIELD_DURATION) != 0;
    if (type_byte & QDX_TYPE_ENUMERATED) return QDXValue::Int16(IntegerFrom<int16_t>(text));
    switch (type_byte) {
    case QDX_TYPE_BOOLEAN: {
        const std::string trimmed = kiv::Trim(text);
        return QDXValue::Boolean(!(trimmed.empty() || trimmed == "0" || kiv::SameText(trimmed, "false")));
    }
    case QDX_TYPE_INT8: return QDXValue::Int8(IntegerFrom<int8_t>(text));
    case QDX_TYPE_INT16: return QDXValue::Int16(IntegerFrom<int16_t>(text));
    case QDX_TYPE_INT32: return QDXValue::Int32(IntegerFrom<int32_t>(text));
    case QDX_TYPE_INT64: return QDXValue::Int64(IntegerFrom<int64_t>(text));
    case QDX_TYPE_DOUBLE: return QDXValue::Double(NumberFrom(text));
    case QDX_TYPE_TIME32: return QDXValue::Time32(DaysToSeconds(TimeFrom(text, duration), duration));
    case QDX_TYPE_TIME64: return QDXValue::Time64(DaysToMilliseconds(TimeFrom(text, duration), duration));
    case QDX_TYPE_STRING: {
        // A NUL would end the text early on the wire.
        const size_t nul = text.find('\0');
        return QDXValue::String(text.substr(0, nul));
    }
    case QDX_TYPE_WIDESTRING: {
        const size_t nul = text.find('\0');
        return QDXValue::WideString(kiv::Utf8ToUtf16(text.substr(0, nul)));
    }
    case QDX_TYPE_FIXED64: {
        const double hundredths = std::round(NumberFrom(text) * 100.0);
        // Beyond what int64 ten-thousandths hold the value cannot be sent.
        if (std::fabs(hundredths) >= 9.2e16) return QDXValue::Fixed64(0);
        return QDXValue::Fixed64(static_cast<int64_t>(hundredths) * 100);
    }
    case QDX_TYPE_PACKED: return QDXValue::Packed(PackedFrom(text));
    // A blob carries its length on the wire: the bytes go as one, empty or not.
    case QDX_TYPE_BLOB:
        return QDXValue::Blob({reinterpret_cast<const uint8_t*>(text.data()),
                               std::min(text.size(), static_cast<size_t>(QDX_BLOB_MAX))});
    case QDX_TYPE_PICTURE: return QDXValue::Picture();
    default: return QDXValue::Null();
    }
}
