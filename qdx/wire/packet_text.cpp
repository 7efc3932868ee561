/*
 * Renders a decoded value as display text, choosing the format by the value's type: times use the
 * field's duration flag, and fixed and packed numbers use the current decimal separator.
 * qdx_enumeration_text maps an enumeration code to its entry's text.
 */
#include "qdx/wire/packet_text.h"

#include <cstdlib>

#include "kiv/format_settings.h"
#include "kiv/wide_text.h"
#include "qdx/wire/packet_packed.h"
#include "common/timetext.h"

namespace {

// value / 10000 exactly: a double would round values above 15 digits.
std::string Fixed64Text(int64_t ten_thousandths) {
    const bool negative = ten_thousandths < 0;
    // Through unsigned so that the smallest int64 has a magnitude too.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(ten_thousandths)
                                        : static_cast<uint64_t>(ten_thousandths);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    // The remainder is padded to four digits and its trailing zeros dropped. For example, 1 gives
    // "0" and "0001", so 0.0001; 50000 gives "5" with an empty fraction and no separator; and
    // -12345 gives -1.2345.
    fraction.insert(0, 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += kiv::CurrentFormatSettings().DecimalSeparator + fraction;
    return text;
}

std::string TimeText(kiv::TDateTime days, bool duration) {
    return duration ? DurationText(days) : DateTimeText(days);
}

}  // namespace

std::string qdx_value_text(const QDXValue& value, uint8_t field_flags) {
    const bool duration = (field_flags & QDX_FIELD_DURATION) != 0;
    switch (value.Type()) {
    case QDX_TYPE_BOOLEAN: return value.AsInt64() ? "True" : "False";
    case QDX_TYPE_INT8:
    case QDX_TYPE_INT16:
    case QDX_TYPE_INT32:
    case QDX_TYPE_INT64: return std::to_string(value.AsInt64());
    case QDX_TYPE_DOUBLE: return kiv::FloatToStr(value.AsDouble());
    case QDX_TYPE_TIME32:
        // TIME32 holds seconds and TIME64 milliseconds; both become days before formatting, with
        // the duration flag passed to the conversion as well.
        return TimeText(SecondsToDays(static_cast<int32_t>(value.AsInt64()), duration), duration);
    case QDX_TYPE_TIME64: return TimeText(MillisecondsToDays(value.AsInt64(), duration), duration);
    case QDX_TYPE_STRING: return std::string(value.Text());
    case QDX_TYPE_WIDESTRING: return kiv::Utf16ToUtf8(value.Wide());
    case QDX_TYPE_BLOB: {
        const auto bytes = value.Bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    case QDX_TYPE_FIXED64: return Fixed64Text(value.AsInt64());
    case QDX_TYPE_PACKED:
        return qdx_packed_text(static_cast<uint32_t>(value.AsInt64()),
                               kiv::CurrentFormatSettings().DecimalSeparator);
    default: return {};  // null, picture, and cells that hold nothing
    }
}

bool qdx_enumeration_text(const QDXEnumeration& enumeration, int code, std::string& text) {
    for (const QDXEnumEntry& entry : enumeration.Entries) {
        if (entry.Code == code) {
            text = qdx_value_text(entry.Value);
            return true;
        }
    }
    // No entry has the code, so it is taken as a position: with entries whose codes are 10 and 20,
    // code 1 gives the second entry's text.
    if (code >= 0 && static_cast<size_t>(code) < enumeration.Entries.size()) {
        text = qdx_value_text(enumeration.Entries[static_cast<size_t>(code)].Value);
        return true;
    }
    // Any other code clears text and returns false.
    text.clear();
    return false;
}
