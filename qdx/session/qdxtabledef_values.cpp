/*
 * Turns field values from the packet readers into what the remote table shows, and gives the
 * dataset kind, size and default text that a field definition calls for. ShapeFieldValue clears
 * the reused TFieldValue, then routes by enumeration first and by type code second: enumerations
 * go through qdx_enumeration_text, time types through ShapeTime, and fixed and double numbers
 * through FormatFixed64 and FormatUpToDecimals. Date and date-time values keep their days so that
 * TimeValueText can make their text later, while other kinds leave text, and integers and packed
 * decimals also carry a double. Shaping takes its decimal separator from the caller, while
 * DefaultTextFor reads the current one itself.
 */
#include "qdx/session/qdxtabledef_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "kiv/format_settings.h"
#include "kiv/wide_text.h"
#include "qdx/wire/packet_packed.h"
#include "qdx/wire/packet_text.h"
#include "common/timetext.h"

namespace qdx_table {

namespace {

// Reads the current settings on each call. Only DefaultTextFor uses it; shaping takes its
// separator as a parameter.
char DecimalSeparator() { return kiv::CurrentFormatSettings().DecimalSeparator; }

void IntegerText(int64_t number, std::string& text) {
    // 24 bytes hold the longest int64 text, the 20 characters of the most negative value with its
    // sign, so to_chars cannot run out of room and result.ptr always ends the digits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    text.assign(buffer, result.ptr);
}

bool IsDuration(const TQDXFieldDef& def) { return (def.Flags() & QDX_FIELD_DURATION) != 0; }

// A time field's value: durations become text, points in time stay times.
void ShapeTime(const TQDXFieldDef& def, int64_t raw, bool milliseconds, TFieldValue& value) {
    const bool duration = IsDuration(def);
    if (duration) {
        // A zero duration skips conversion and shows def.DefaultText as it stands. is_time stays
        // false, so that text is also what TimeValueText returns.
        if (raw == 0) {
            value.text = def.DefaultText;
            return;
        }
        // The true argument tells the converters that the raw count is a length, not a time since
        // the epoch. Seconds come from a 32-bit field, hence the narrowing cast.
        const kiv::TDateTime days = milliseconds ? MillisecondsToDays(raw, true)
                                                 : SecondsToDays(static_cast<int32_t>(raw), true);
        value.text = DurationText(days);
        return;
    }
    value.is_time = true;
    // A raw 0 is converted too, so days holds the epoch; time_null alone decides whether the cell
    // is blank.
    value.days = milliseconds ? MillisecondsToDays(raw, false) : SecondsToDays(static_cast<int32_t>(raw), false);
    // The epoch means "no time": it shows the default, or nothing.
    value.time_null = raw == 0 && !def.HasDefault();
    // Date-only fields drop the fraction of a day: 2.75 (day 2 at 18:00) becomes 2.
    if ((def.Flags() & QDX_FIELD_DATE_ONLY) != 0) value.days = std::trunc(value.days);
}

}  // namespace

// Prints with %f at the clamped count, strips trailing zeros, and swaps '.' for the separator only
// when a fraction remains. For example, 2.5 with 3 decimals prints "2.500", trims to "2.5" and
// shows "2,5" with ','.
std::string FormatUpToDecimals(double value, int decimals, char decimal_separator) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF");
    // Past 15 digits before the point the fixed form would not fit the field: the
    // general form ("1.5E25") keeps every digit that matters.
    if (std::fabs(value) >= 1e15) return kiv::FloatToStr(value);
    // A negative count becomes 0 places, and more than 15 is cut to 15.
    decimals = std::clamp(decimals, 0, 15);
    // Below 1e15 the integer part is at most 16 characters with its sign, so with the point and 15
    // places 64 bytes always suffice.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Zeros are stripped only after a point, so "100" printed with 0 decimals keeps its zeros.
    if (const size_t point = text.find('.'); point != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        else text[point] = decimal_separator;
    }
    // A small negative such as -0.004 at 2 places prints "-0.00", which trims to "-0"; that shows
    // as plain "0".
    if (text == "-0") text = "0";
    return text;
}

// Rounds the magnitude to hundredths, half up, then puts the sign back. For example, -12345 has
// magnitude 12345, which is 123 hundredths with 45 left over (below 50), giving "-1.23"; 12350
// gives 124 and "1.24".
std::string FormatFixed64(int64_t ten_thousandths, char decimal_separator) {
    const bool negative = ten_thousandths < 0;
    // Negating in unsigned arithmetic also covers the most negative int64, which signed negation
    // would overflow.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(ten_thousandths)
                                        : static_cast<uint64_t>(ten_thousandths);
    const uint64_t hundredths = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
    std::string fraction = std::to_string(hundredths % 100);
    // Pads a one-digit fraction, so 5 hundredths reads "0.05" and not "0.5".
    if (fraction.size() < 2) fraction.insert(0, 1, '0');
    // The minus is dropped when the value rounds to zero, so -49 ten-thousandths shows "0.00".
    return (negative && hundredths ? "-" : "") + std::to_string(hundredths / 100) + decimal_separator +
           fraction;
}

// The flags sit in bits 16 to 23 of the type word and the type in its low byte, as QDXTextToValue
// reads them. Enumerated fields and types without a case get an empty default.
std::string DefaultTextFor(uint32_t type_word, int decimals) {
    const auto flags = static_cast<uint8_t>((type_word >> 16) & 0xFF);
    if ((flags & QDX_FIELD_HAS_DEFAULT) == 0) return {};
    const auto type_byte = static_cast<uint8_t>(type_word & 0xFF);
    if (type_byte & QDX_TYPE_ENUMERATED) return {};
    switch (type_byte) {
    case QDX_TYPE_DOUBLE:
        // A double's default shows one zero per decimal of the field: 3 decimals with '.' give
        // "0.000".
        return decimals > 0 ? "0" + std::string(1, DecimalSeparator()) + std::string(static_cast<size_t>(decimals), '0')
                            : "0";
    case QDX_TYPE_FIXED64: return "0" + std::string(1, DecimalSeparator()) + "00";
    case QDX_TYPE_PACKED:
    case QDX_TYPE_INT8:
    case QDX_TYPE_INT16:
    case QDX_TYPE_INT32:
    case QDX_TYPE_INT64: return "0";
    case QDX_TYPE_BOOLEAN: return "False";
    case QDX_TYPE_TIME32:
    case QDX_TYPE_TIME64: return (flags & QDX_FIELD_DURATION) ? "0:0:0" : DateTimeText(Epoch);
    default: return {};
    }
}

kiv::TFieldType DataSetFieldType(const TQDXFieldDef& def, int string_size, int& size) {
    using kiv::TFieldType;
    // size is reset first, so the boolean, date, date-time and blob kinds report 0.
    size = 0;
    if (def.Enumerated()) {
        // Enumerated fields start at 5 characters and grow to their longest entry text, so a list
        // of short texts still gets width 5.
        size_t longest = 5;
        for (const QDXEnumEntry& entry : def.Enumeration.Entries)
            longest = std::max(longest, qdx_value_text(entry.Value).size());
        size = static_cast<int>(longest);
        return TFieldType::ftString;
    }
    switch (def.TypeCode()) {
    case QDX_TYPE_BOOLEAN: return TFieldType::ftBoolean;
    case QDX_TYPE_INT8: size = 5; return TFieldType::ftString;
    // Room for the sign of the most negative value.
    case QDX_TYPE_INT16: size = 6; return TFieldType::ftString;
    // 11 characters fit "-2147483648".
    case QDX_TYPE_INT32: size = 11; return TFieldType::ftString;
    case QDX_TYPE_INT64:
    case QDX_TYPE_DOUBLE:
    case QDX_TYPE_FIXED64:
    // 20 characters fit the most negative int64 with its sign.
    case QDX_TYPE_PACKED: size = 20; return TFieldType::ftString;
    case QDX_TYPE_TIME32:
    case QDX_TYPE_TIME64:
        if (def.Flags() & QDX_FIELD_DURATION) {
            size = 20;
            return TFieldType::ftString;
        }
        return (def.Flags() & QDX_FIELD_DATE_ONLY) ? TFieldType::ftDate : TFieldType::ftDateTime;
    case QDX_TYPE_STRING:
    case QDX_TYPE_WIDESTRING: size = string_size; return TFieldType::ftString;
    case QDX_TYPE_BLOB: return TFieldType::ftBlob;
    case QDX_TYPE_PICTURE: size = 10; return TFieldType::ftGraphic;
    default: return TFieldType::ftUnknown;  // null: nothing to hold
    }
}

TShapeResult ShapeFieldValue(const TQDXFieldDef& def, const QDXValue& value, char decimal_separator,
                             TFieldValue& shaped) {
    // Only the flags and the text are cleared. days, boolean and number keep their earlier values
    // unless the branch taken sets them, so read them only where the flags say.
    shaped.is_time = false;
    shaped.time_null = false;
    shaped.carries_number = false;
    shaped.text.clear();
    const bool zero_shows = def.HasDefault();
    const int64_t number = value.AsInt64();  // 0 for values that are no number
    if (def.Enumerated()) {
        // The code is cut to 16 bits, like the Int16 values that QDXTextToValue sends for
        // enumerated fields. With no matching entry the text stays empty.
        return qdx_enumeration_text(def.Enumeration, static_cast<int16_t>(number), shaped.text)
                   ? TShapeResult::Ok
                   : TShapeResult::BadEnumeration;
    }
    switch (def.TypeCode()) {
    case QDX_TYPE_BOOLEAN:
        shaped.boolean = number != 0;
        shaped.text = shaped.boolean ? "True" : "False";
        break;
    case QDX_TYPE_INT8:
    case QDX_TYPE_INT16:
    case QDX_TYPE_INT32:
    case QDX_TYPE_INT64:
        // A zero shows as "0" only with a default; otherwise the text stays empty and number
        // becomes NaN, so an empty cell carries no number.
        if (number != 0 || zero_shows) IntegerText(number, shaped.text);
        shaped.carries_number = true;
        shaped.number = shaped.text.empty() ? std::nan("") : static_cast<double>(number);
        break;
    case QDX_TYPE_FIXED64:
        if (number != 0 || zero_shows) shaped.text = FormatFixed64(number, decimal_separator);
        break;
    case QDX_TYPE_DOUBLE:
        // Doubles test AsDouble, not the integer reading used by the cases above.
        if (value.AsDouble() != 0 || zero_shows)
            shaped.text = FormatUpToDecimals(value.AsDouble(), def.Decimals, decimal_separator);
        break;
    case QDX_TYPE_TIME32: ShapeTime(def, number, false, shaped); break;
    case QDX_TYPE_TIME64: ShapeTime(def, number, true, shaped); break;
    case QDX_TYPE_PACKED:
        // The packed word passes as its 32-bit pattern. An empty text falls back to the field's
        // default text.
        qdx_packed_text(static_cast<uint32_t>(number), decimal_separator, shaped.text);
        if (shaped.text.empty()) shaped.text = def.DefaultText;
        shaped.carries_number = true;
        // A text the separator would spoil shows "0" (see qdx_packed_text).
        shaped.number = shaped.text == "0" ? 0.0 : qdx_packed_to_double(static_cast<uint32_t>(number));
        break;
    case QDX_TYPE_STRING: shaped.text.assign(value.Text()); break;
    case QDX_TYPE_WIDESTRING: shaped.text = kiv::Utf16ToUtf8(value.Wide()); break;
    case QDX_TYPE_BLOB: shaped.text.assign(value.Bytes().begin(), value.Bytes().end()); break;
    default: break;  // null and picture hold nothing
    }
    return TShapeResult::Ok;
}

// Non-time values return their text unchanged, and a null time returns an empty string. Date-only
// fields format through DateToStr, and the others through DateTimeText.
std::string TimeValueText(const TQDXFieldDef& def, const TFieldValue& value) {
    if (!value.is_time) return value.text;
    if (value.time_null) return {};
    if (def.Flags() & QDX_FIELD_DATE_ONLY) return kiv::DateToStr(value.days);
    return DateTimeText(value.days);
}

}  // namespace qdx_table
