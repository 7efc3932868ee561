// Reading and writing one field of one record: the stored bytes of each field kind and
// the framework's conversions between kinds.
#include <cmath>
#include <limits>

#include "kiv/bcd.h"
#include "kiv/format_settings.h"
#include "kiv/kivmemds_internal.h"
#include "kiv/wide_text.h"

namespace kiv::detail {
namespace {

using T = TFieldType;

// Builds a message naming the field and the requested type and hands it to DatabaseError; it is
// declared [[noreturn]], so getters and setters can end with it and need no return after it.
[[noreturn]] void AccessError(const TField& field, const char* type) {
    DatabaseError("Cannot access field '" + field.FieldName() + "' as type " + type);
}

// Quotes the offending text, e.g. text "12x" with what "integer value" gives "'12x' is not a valid
// integer value".
[[noreturn]] void InvalidValue(std::string_view text, const char* what) {
    std::string message(1, '\'');
    message.append(text).append("' is not a valid ").append(what);
    DatabaseError(message);
}

// For 70000 written to an ftSmallint field the message reads "70000 is not a valid value for field
// 'X'. The allowed range is -32768 to 32767".
[[noreturn]] void RangeError(const TField& field, const std::string& value, int64_t min, int64_t max) {
    DatabaseError(value + " is not a valid value for field '" + field.FieldName() + "'. The allowed range is " +
                  std::to_string(min) + " to " + std::to_string(max));
}

// ftBoolean is left out on purpose, because it converts differently from the numeric kinds;
// callers that accept it test for it separately.
bool IsIntegerKind(T t) {
    return t == T::ftSmallint || t == T::ftWord || t == T::ftInteger || t == T::ftAutoInc || t == T::ftLargeint;
}
// ftBCD counts as a float kind, so StoredFloat decodes it to a double before any conversion.
bool IsFloatKind(T t) { return t == T::ftFloat || t == T::ftCurrency || t == T::ftBCD; }
bool IsDateKind(T t) { return t == T::ftDate || t == T::ftTime || t == T::ftDateTime; }

// Each field kept in the record block has one flag byte (non-zero means a value is present)
// followed by its value bytes, so the value starts one byte past the flag.
const uint8_t* ValuePtr(const TField& field, const TKivMemoryRecord& record) {
    return FieldAccess::Flag(field, record) + 1;
}

// Marks the field as holding a value and returns where the value goes.
uint8_t* BeginValue(const TField& field, TKivMemoryRecord& record) {
    uint8_t* flag = FieldAccess::Flag(field, record);
    flag[0] = 1;
    return flag + 1;
}

// Reads at most DataSize/2 UTF-16 units and stops at the first zero unit. For example, DataSize 42
// allows 21 units, so even an unterminated value cannot be read past its area.
std::string WideText(const TField& field, const TKivMemoryRecord& record) {
    const uint8_t* p = ValuePtr(field, record);
    const size_t room = static_cast<size_t>(field.DataSize()) / 2;
    std::u16string units;
    for (size_t i = 0; i < room; ++i) {
        const char16_t unit = Load<char16_t>(p + 2 * i);
        if (!unit) break;
        units += unit;
    }
    return Utf16ToUtf8(units);
}

// Widens the stored integer to int64 by the field's type. ftWord is read unsigned, so 65535 stays
// 65535 rather than -1. ftBoolean yields 0 or 1, and every other type (ftLargeint) reads all 8
// bytes.
int64_t StoredInteger(const TField& field, const uint8_t* p) {
    switch (field.DataType()) {
        case T::ftSmallint: return Load<int16_t>(p);
        case T::ftWord: return Load<uint16_t>(p);
        case T::ftBoolean: return Load<uint16_t>(p) != 0;
        case T::ftInteger:
        case T::ftAutoInc: return Load<int32_t>(p);
        default: return Load<int64_t>(p);
    }
}

double StoredFloat(const TField& field, const uint8_t* p) {
    return field.DataType() == T::ftBCD ? BcdToDouble(p) : Load<double>(p);
}

// Milliseconds as date-time fields store them; bytes written raw may hold anything.
TDateTime MSecsValue(double msecs) {
    // The limit keeps the cast to int64 below defined; NaN, infinities and larger magnitudes read
    // as 0 instead of failing.
    constexpr double kLimit = 9.0e15;
    if (!std::isfinite(msecs) || std::fabs(msecs) > kLimit) return 0;
    return MSecsToDateTime(static_cast<int64_t>(msecs));
}

// ftDate holds the timestamp's day number as an int32 and is rebuilt with a zero time part. ftTime
// holds an int32 that is divided by MSecsPerDay. ftDateTime holds a double millisecond count,
// which passes through MSecsValue.
TDateTime StoredDateTime(const TField& field, const uint8_t* p) {
    switch (field.DataType()) {
        case T::ftDate: return TimeStampToDateTime(TTimeStamp{0, Load<int32_t>(p)});
        case T::ftTime: return Load<int32_t>(p) / MSecsPerDay;
        default: return MSecsValue(Load<double>(p));
    }
}

// Accepts date-only text first; full date-time text is also accepted, and trunc drops its time
// part.
bool ParseDate(std::string_view text, TDateTime& value) {
    if (TryStrToDate(text, value)) return true;
    if (!TryStrToDateTime(text, value)) return false;
    value = std::trunc(value);
    return true;
}

// Date-time text keeps only its fractional part; fabs makes it positive for negative values, e.g.
// -1.25 gives -1.25 - (-1) = -0.25, stored as 0.25.
bool ParseTime(std::string_view text, TDateTime& value) {
    if (TryStrToTime(text, value)) return true;
    if (!TryStrToDateTime(text, value)) return false;
    value = std::fabs(value - std::trunc(value));
    return true;
}

// Tries date-time text first, then falls back to text that holds only a time.
bool ParseDateTime(std::string_view text, TDateTime& value) {
    return TryStrToDateTime(text, value) || TryStrToTime(text, value);
}

// Date-times a record can hold: day numbers from 0001-01-01 to 9999-12-31.
bool DateTimeInRange(TDateTime value) { return std::isfinite(value) && value >= -693594.0 && value <= 2958466.0; }

// Only the first character counts: "yes" and "Tx" are true, while anything else is false, so
// reading text as a boolean never raises an error.
bool TextAsBoolean(std::string_view text) {
    return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

// The framework's boolean text: any leading part of "True" or "False", in any case.
bool TryTextToBoolean(std::string_view text, bool& value) {
    // Matches case-insensitively when the text is no longer than the word, so "f", "FAL" and
    // "false" give false and "t" or "Tru" give true; "yes" is rejected. "False" is tested first.
    const auto prefix_of = [&](std::string_view word) {
        return text.size() <= word.size() && SameText(text, word.substr(0, text.size()));
    };
    if (prefix_of("False")) value = false;
    else if (prefix_of("True")) value = true;
    else return false;
    return true;
}

// Rounds half to even, as the framework does when a float goes into an integer field.
bool RoundToInt64(double value, int64_t& out) {
    // In the default round-to-nearest mode, nearbyint sends ties to the even neighbour: 2.5 gives
    // 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // The bounds are -2^63 inclusive and 2^63 exclusive, because 2^63 itself does not fit in
    // int64. Converting a double outside that range is undefined, so such values, like NaN and
    // infinities, report failure.
    if (!std::isfinite(rounded) || rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18)
        return false;
    out = static_cast<int64_t>(rounded);
    return true;
}

// Copies up to room bytes and zero-fills through index room, so room+1 bytes are always written
// and a terminator always follows. For ftGuid (room 38), 5 bytes of text leave 34 zero bytes after
// them.
void PutText(uint8_t* p, std::string_view text, size_t room) {
    const size_t n = std::min(text.size(), room);
    std::memcpy(p, text.data(), n);
    std::memset(p + n, 0, room + 1 - n);
}

// Fills exactly room bytes with no terminator: longer input is cut and shorter input is
// zero-padded.
void PutBytes(uint8_t* p, std::string_view bytes, size_t room) {
    const size_t n = std::min(bytes.size(), room);
    std::memcpy(p, bytes.data(), n);
    std::memset(p + n, 0, room - n);
}

// The first two bytes of a variant value hold its tag; the payload sits at offset 8 of the value,
// which is Flag + 9.
uint16_t VariantTag(const uint8_t* p) { return Load<uint16_t>(p); }

// Zeroes the 16-byte variant area and then writes the tag. Any tag other than kVarText empties the
// slot string, so text from an earlier value does not survive beside a numeric one.
void PutVariant(const TField& field, TKivMemoryRecord& record, uint16_t tag) {
    uint8_t* p = BeginValue(field, record);
    std::memset(p, 0, 16);
    Put<uint16_t>(p, tag);
    if (tag != kVarText) FieldAccess::SlotText(field, record).clear();
}

}  // namespace

// These spellings are accepted back by both TryTextToBoolean and TextAsBoolean, so a boolean
// written as text round-trips.
std::string BooleanText(bool value) { return value ? "True" : "False"; }

// Splits on ';', trims each piece and drops empty ones: "A; B;;C " gives A, B, C.
std::vector<std::string> SplitFieldNames(std::string_view names) {
    std::vector<std::string> out;
    size_t start = 0;
    // Using <= processes the piece after the last ';'. Once that piece is handled, start becomes
    // size+1 and the loop ends.
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string_view::npos) end = names.size();
        std::string name = Trim(names.substr(start, end - start));
        start = end + 1;
        if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
}

// Any other alternative, such as std::monostate, gives an empty string.
std::string ValueText(const TValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return BooleanText(*b);
    if (const int64_t* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    if (const double* d = std::get_if<double>(&value)) return FloatToStr(*d);
    if (const std::string* s = std::get_if<std::string>(&value)) return *s;
    return std::string();
}

// ----------------------------------------------------------------- reading

bool FieldIsNull(const TField& field, const TKivMemoryRecord* record) {
    // Checks run from the cheapest to the most specific. Slot-only fields are null exactly when
    // their slot string is empty, and fields outside the block are always null.
    if (!record || !FieldAccess::IsData(field)) return true;
    if (FieldAccess::SlotOnly(field)) return FieldAccess::SlotText(field, *record).empty();
    if (!FieldAccess::InBlock(field)) return true;
    const uint8_t* flag = FieldAccess::Flag(field, *record);
    if (!flag[0]) return true;
    // A set flag is not enough for text kinds: an empty string (first byte or first UTF-16 unit
    // zero) also counts as null, so storing "" reads back as null.
    switch (TextKindOf(field.DataType())) {
        case TextKind::Narrow:
        case TextKind::Guid: return flag[1] == 0;
        case TextKind::Wide: return Load<char16_t>(flag + 1) == 0;
        case TextKind::None: break;
    }
    // A variant is null when its tag is kVarEmpty; every other kind is non-null once its flag is
    // set.
    return field.DataType() == T::ftVariant && VariantTag(flag + 1) == kVarEmpty;
}

// Returns an empty string for null. Otherwise it renders each stored kind as text; kinds not
// listed also give an empty string.
std::string FieldAsString(const TField& field, const TKivMemoryRecord* record) {
    if (FieldIsNull(field, record)) return std::string();
    if (FieldAccess::SlotOnly(field)) return FieldAccess::SlotText(field, *record);
    const uint8_t* p = ValuePtr(field, *record);
    const T type = field.DataType();
    switch (type) {
        case T::ftString:
        case T::ftFixedChar:
        case T::ftGuid: return std::string(StoredText(field, *record));
        case T::ftWideString: return WideText(field, *record);
        case T::ftSmallint:
        case T::ftWord:
        case T::ftInteger:
        case T::ftAutoInc:
        case T::ftLargeint: return std::to_string(StoredInteger(field, p));
        case T::ftBoolean: return BooleanText(Load<uint16_t>(p) != 0);
        case T::ftFloat:
        case T::ftCurrency: return FloatToStr(Load<double>(p));
        // BCD text uses the current decimal separator, matching what FieldSetString parses for
        // ftBCD.
        case T::ftBCD: return BcdToText(p, CurrentFormatSettings().DecimalSeparator);
        case T::ftDate: return DateToStr(StoredDateTime(field, p));
        case T::ftTime: return TimeToStr(StoredDateTime(field, p));
        case T::ftDateTime: return DateTimeToStr(StoredDateTime(field, p));
        // Returns all DataSize bytes, including trailing zeros.
        case T::ftBytes: return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(field.DataSize()));
        case T::ftVarBytes: {
            // The first two bytes hold the length, capped at Size() so a corrupt prefix cannot
            // read past the value.
            const size_t n = std::min<size_t>(Load<uint16_t>(p), static_cast<size_t>(field.Size()));
            return std::string(reinterpret_cast<const char*>(p + 2), n);
        }
        case T::ftVariant:
            switch (VariantTag(p)) {
                case kVarBool: return BooleanText(Load<int64_t>(p + 8) != 0);
                case kVarInt: return std::to_string(Load<int64_t>(p + 8));
                case kVarFloat: return FloatToStr(Load<double>(p + 8));
                // Variant text lives in the slot string, not in the 16-byte block area.
                case kVarText: return FieldAccess::SlotText(field, *record);
                default: return std::string();
            }
        default: return std::string();
    }
}

namespace {

// Null gives 0, and type_name is used only in the access-error message. It tries native integers
// and booleans first, then floats (rounded half to even), then variant numeric payloads, and
// finally parses text.
int64_t AsLargeIntNamed(const TField& field, const TKivMemoryRecord* record, const char* type_name) {
    if (FieldIsNull(field, record)) return 0;
    const T type = field.DataType();
    int64_t value = 0;
    if (IsIntegerKind(type) || type == T::ftBoolean) return StoredInteger(field, ValuePtr(field, *record));
    if (IsFloatKind(type)) {
        const double f = StoredFloat(field, ValuePtr(field, *record));
        if (!RoundToInt64(f, value)) InvalidValue(FloatToStr(f), "integer value");
        return value;
    }
    if (type == T::ftVariant) {
        const uint8_t* p = ValuePtr(field, *record);
        switch (VariantTag(p)) {
            case kVarBool:
            // Variant booleans are stored as int64 0 or 1, so they read back the same way as
            // integers.
            case kVarInt: return Load<int64_t>(p + 8);
            case kVarFloat:
                if (!RoundToInt64(Load<double>(p + 8), value)) InvalidValue(FloatToStr(Load<double>(p + 8)), "integer value");
                return value;
            default: break;
        }
    }
    // A variant holding text falls through the tag switch and is parsed here from its slot string.
    if (IsTextualType(type) || type == T::ftVariant) {
        const std::string text = FieldAsString(field, record);
        if (!TryStrToInt64(text, value)) InvalidValue(text, "integer value");
        return value;
    }
    AccessError(field, type_name);
}

}  // namespace

int64_t FieldAsLargeInt(const TField& field, const TKivMemoryRecord* record, const char* type_name) {
    return AsLargeIntNamed(field, record, type_name);
}

// Null gives 0. Integers are widened, and date kinds return the TDateTime day number. A variant
// boolean is an access error rather than 0 or 1, unlike FieldAsLargeInt and FieldAsBoolean.
double FieldAsFloat(const TField& field, const TKivMemoryRecord* record) {
    if (FieldIsNull(field, record)) return 0;
    const T type = field.DataType();
    if (IsIntegerKind(type)) return static_cast<double>(StoredInteger(field, ValuePtr(field, *record)));
    if (IsFloatKind(type)) return StoredFloat(field, ValuePtr(field, *record));
    if (IsDateKind(type)) return StoredDateTime(field, ValuePtr(field, *record));
    if (type == T::ftVariant) {
        const uint8_t* p = ValuePtr(field, *record);
        if (VariantTag(p) == kVarInt) return static_cast<double>(Load<int64_t>(p + 8));
        if (VariantTag(p) == kVarFloat) return Load<double>(p + 8);
        if (VariantTag(p) == kVarBool) AccessError(field, "Float");
    }
    if (IsTextualType(type) || type == T::ftVariant) {
        const std::string text = FieldAsString(field, record);
        double value = 0;
        if (!TryStrToFloat(text, value)) InvalidValue(text, "floating point value");
        return value;
    }
    AccessError(field, "Float");
}

// Null gives 0. Float kinds are taken directly as a day number (1.5 means day 1 at noon). Text
// goes through ParseDateTime, so text that holds only a time is accepted too.
TDateTime FieldAsDateTime(const TField& field, const TKivMemoryRecord* record) {
    if (FieldIsNull(field, record)) return 0;
    const T type = field.DataType();
    if (IsDateKind(type)) return StoredDateTime(field, ValuePtr(field, *record));
    if (type == T::ftFloat || type == T::ftCurrency || type == T::ftBCD)
        return StoredFloat(field, ValuePtr(field, *record));
    if (type == T::ftVariant) {
        const uint8_t* p = ValuePtr(field, *record);
        if (VariantTag(p) == kVarInt) return static_cast<double>(Load<int64_t>(p + 8));
        if (VariantTag(p) == kVarFloat) return Load<double>(p + 8);
        if (VariantTag(p) == kVarBool) AccessError(field, "DateTime");
    }
    if (IsTextualType(type) || type == T::ftVariant) {
        const std::string text = FieldAsString(field, record);
        TDateTime value = 0;
        if (!ParseDateTime(text, value)) InvalidValue(text, "date and time");
        return value;
    }
    AccessError(field, "DateTime");
}

// Null gives false. Any non-zero number is true, variant 0.5 included. Text uses the first-letter
// rule, so unparsable text reads as false instead of raising an error.
bool FieldAsBoolean(const TField& field, const TKivMemoryRecord* record) {
    if (FieldIsNull(field, record)) return false;
    const T type = field.DataType();
    if (type == T::ftBoolean || IsIntegerKind(type)) return StoredInteger(field, ValuePtr(field, *record)) != 0;
    if (type == T::ftVariant) {
        const uint8_t* p = ValuePtr(field, *record);
        if (VariantTag(p) == kVarBool || VariantTag(p) == kVarInt) return Load<int64_t>(p + 8) != 0;
        if (VariantTag(p) == kVarFloat) return Load<double>(p + 8) != 0;
    }
    if (IsTextualType(type) || type == T::ftVariant) return TextAsBoolean(FieldAsString(field, record));
    AccessError(field, "Boolean");
}

// Maps the stored kind onto a TValue alternative: BCD and date kinds become doubles, variants
// return their payload by tag, and every other kind becomes text via FieldAsString.
TValue FieldValue(const TField& field, const TKivMemoryRecord* record) {
    if (FieldIsNull(field, record)) return std::monostate{};
    const T type = field.DataType();
    if (type == T::ftBoolean) return Load<uint16_t>(ValuePtr(field, *record)) != 0;
    if (IsIntegerKind(type)) return StoredInteger(field, ValuePtr(field, *record));
    if (IsFloatKind(type)) return StoredFloat(field, ValuePtr(field, *record));
    if (IsDateKind(type)) return StoredDateTime(field, ValuePtr(field, *record));
    if (type == T::ftVariant) {
        const uint8_t* p = ValuePtr(field, *record);
        switch (VariantTag(p)) {
            case kVarBool: return Load<int64_t>(p + 8) != 0;
            case kVarInt: return Load<int64_t>(p + 8);
            case kVarFloat: return Load<double>(p + 8);
            case kVarText: return FieldAccess::SlotText(field, *record);
            default: return std::monostate{};
        }
    }
    return FieldAsString(field, record);
}

// ----------------------------------------------------------------- writing

void FieldClear(const TField& field, TKivMemoryRecord& record) {
    // Zeroing the flag together with the value makes FieldIsNull report null. The slot is cleared
    // as well, because a field such as a variant can use both.
    if (FieldAccess::InBlock(field))
        std::memset(FieldAccess::Flag(field, record), 0, static_cast<size_t>(field.DataSize()) + 1);
    if (FieldAccess::Slot(field) >= 0) FieldAccess::SlotText(field, record).clear();
}

// Fields that are not stored ignore the write. Text, byte and variant kinds keep the text as it
// is. Other kinds parse it and go through the typed setters, so range checks apply: "70000" into
// ftSmallint raises RangeError.
void FieldSetString(const TField& field, TKivMemoryRecord& record, std::string_view text) {
    if (!FieldAccess::Stored(field)) return;
    if (FieldAccess::SlotOnly(field)) {
        FieldAccess::SlotText(field, record).assign(text);
        return;
    }
    const T type = field.DataType();
    switch (type) {
        case T::ftString:
        case T::ftFixedChar: PutNarrowText(field, record, text); return;
        case T::ftGuid: PutText(BeginValue(field, record), text, 38); return;
        case T::ftWideString: {
            const std::u16string units = Utf8ToUtf16(text);
            // One unit is reserved for a terminator. With DataSize 22 the room is 10 units, so 3
            // units copy 6 bytes and zero the other 16.
            const size_t room = static_cast<size_t>(field.DataSize()) / 2 - 1;
            const size_t n = std::min(units.size(), room);
            uint8_t* p = BeginValue(field, record);
            std::memcpy(p, units.data(), 2 * n);
            std::memset(p + 2 * n, 0, static_cast<size_t>(field.DataSize()) - 2 * n);
            return;
        }
        case T::ftBytes:
            PutBytes(BeginValue(field, record), text, static_cast<size_t>(field.DataSize()));
            return;
        case T::ftVarBytes: {
            uint8_t* p = BeginValue(field, record);
            // The value is a 2-byte length followed by the bytes. With DataSize 12 and 15 input
            // bytes, it stores length 10 and the first 10 bytes.
            const size_t room = static_cast<size_t>(field.DataSize()) - 2;
            Put<uint16_t>(p, static_cast<uint16_t>(std::min(text.size(), room)));
            PutBytes(p + 2, text, room);
            return;
        }
        case T::ftVariant:
            PutVariant(field, record, kVarText);
            FieldAccess::SlotText(field, record).assign(text);
            return;
        default: break;
    }
    // For non-text kinds, empty text sets null rather than failing to parse.
    if (text.empty()) {
        FieldClear(field, record);
        return;
    }
    if (IsIntegerKind(type)) {
        int64_t value = 0;
        if (!TryStrToInt64(text, value)) InvalidValue(text, "integer value");
        FieldSetLargeInt(field, record, value);
    } else if (type == T::ftBoolean) {
        bool value = false;
        if (!TryTextToBoolean(text, value)) InvalidValue(text, "boolean value");
        FieldSetBoolean(field, record, value);
    } else if (type == T::ftFloat || type == T::ftCurrency) {
        double value = 0;
        if (!TryStrToFloat(text, value)) InvalidValue(text, "floating point value");
        // Each parse happens before BeginValue, so invalid text raises an error while the field's
        // flag and bytes are still unchanged.
        Put<double>(BeginValue(field, record), value);
    } else if (type == T::ftBCD) {
        // The BCD is decoded into a local buffer first, so a failed parse leaves the stored value
        // intact.
        uint8_t bcd[kBcdSize];
        if (!BcdFromText(text, CurrentFormatSettings().DecimalSeparator, bcd)) InvalidValue(text, "BCD value");
        std::memcpy(BeginValue(field, record), bcd, kBcdSize);
    } else if (type == T::ftDate) {
        TDateTime value = 0;
        if (!ParseDate(text, value)) InvalidValue(text, "date");
        FieldSetDateTime(field, record, value);
    } else if (type == T::ftTime) {
        TDateTime value = 0;
        if (!ParseTime(text, value)) InvalidValue(text, "time");
        FieldSetDateTime(field, record, value);
    } else if (type == T::ftDateTime) {
        TDateTime value = 0;
        if (!ParseDateTime(text, value)) InvalidValue(text, "date and time");
        FieldSetDateTime(field, record, value);
    }
}

namespace {

// Range checks run before BeginValue, so an out-of-range value raises an error without touching
// the record. type_name only labels the access error.
void SetLargeIntNamed(const TField& field, TKivMemoryRecord& record, int64_t value, const char* type_name) {
    if (!FieldAccess::Stored(field)) return;
    const T type = field.DataType();
    const auto checked = [&](int64_t min, int64_t max) {
        if (value < min || value > max) RangeError(field, std::to_string(value), min, max);
    };
    switch (type) {
        case T::ftSmallint:
            checked(INT16_MIN, INT16_MAX);
            Put<int16_t>(BeginValue(field, record), static_cast<int16_t>(value));
            return;
        case T::ftWord:
            checked(0, UINT16_MAX);
            Put<uint16_t>(BeginValue(field, record), static_cast<uint16_t>(value));
            return;
        case T::ftInteger:
        case T::ftAutoInc:
            checked(INT32_MIN, INT32_MAX);
            Put<int32_t>(BeginValue(field, record), static_cast<int32_t>(value));
            return;
        case T::ftLargeint: Put<int64_t>(BeginValue(field, record), value); return;
        case T::ftBoolean: Put<uint16_t>(BeginValue(field, record), value != 0); return;
        case T::ftFloat:
        case T::ftCurrency: Put<double>(BeginValue(field, record), static_cast<double>(value)); return;
        // The decimal text of an integer never contains a locale separator, so '.' is passed here
        // whatever the current settings are.
        case T::ftBCD: BcdFromText(std::to_string(value), '.', BeginValue(field, record)); return;
        case T::ftVariant:
            PutVariant(field, record, kVarInt);
            // Flag + 9 is value offset 8, where PutVariant left the payload area zeroed.
            Put<int64_t>(FieldAccess::Flag(field, record) + 9, value);
            return;
        default: break;
    }
    // Textual fields receive the decimal digits, e.g. -42 becomes "-42".
    if (IsTextualType(type)) return FieldSetString(field, record, std::to_string(value));
    AccessError(field, type_name);
}

}  // namespace

void FieldSetLargeInt(const TField& field, TKivMemoryRecord& record, int64_t value, const char* type_name) {
    SetLargeIntNamed(field, record, value, type_name);
}

// For integer kinds the value is rounded half to even and then range-checked: 2.5 into ftSmallint
// stores 2, while 40000.4 rounds to 40000 and raises RangeError.
void FieldSetFloat(const TField& field, TKivMemoryRecord& record, double value) {
    if (!FieldAccess::Stored(field)) return;
    const T type = field.DataType();
    if (IsIntegerKind(type)) {
        int64_t rounded = 0;
        if (!RoundToInt64(value, rounded)) InvalidValue(FloatToStr(value), "integer value");
        return SetLargeIntNamed(field, record, rounded, "Float");
    }
    switch (type) {
        case T::ftFloat:
        case T::ftCurrency: Put<double>(BeginValue(field, record), value); return;
        case T::ftBCD: {
            uint8_t bcd[kBcdSize];
            if (!BcdFromDouble(value, bcd)) InvalidValue(FloatToStr(value), "BCD value");
            std::memcpy(BeginValue(field, record), bcd, kBcdSize);
            return;
        }
        case T::ftDate:
        case T::ftTime:
        // The double is taken as a day number and checked by FieldSetDateTime's range rule.
        case T::ftDateTime: return FieldSetDateTime(field, record, value);
        case T::ftVariant:
            PutVariant(field, record, kVarFloat);
            Put<double>(FieldAccess::Flag(field, record) + 9, value);
            return;
        default: break;
    }
    if (IsTextualType(type)) return FieldSetString(field, record, FloatToStr(value));
    AccessError(field, "Float");
}

void FieldSetDateTime(const TField& field, TKivMemoryRecord& record, TDateTime value) {
    if (!FieldAccess::Stored(field)) return;
    const T type = field.DataType();
    // The range check comes before any write: NaN, or a day number outside 0001-01-01 to
    // 9999-12-31, is rejected for date kinds.
    if (IsDateKind(type) && !DateTimeInRange(value)) InvalidValue(FloatToStr(value), "date and time");
    switch (type) {
        // ftDate keeps only the timestamp's day part and ftTime only its time part; the other part
        // is discarded.
        case T::ftDate: Put<int32_t>(BeginValue(field, record), DateTimeToTimeStamp(value).Date); return;
        case T::ftTime: Put<int32_t>(BeginValue(field, record), DateTimeToTimeStamp(value).Time); return;
        case T::ftDateTime:
            Put<double>(BeginValue(field, record), static_cast<double>(DateTimeToMSecs(value)));
            return;
        case T::ftFloat:
        case T::ftCurrency:
        case T::ftBCD:
        // The date-time is stored as a plain number through FieldSetFloat. For these kinds
        // FieldSetFloat never calls back here, so the two setters cannot loop.
        case T::ftVariant: return FieldSetFloat(field, record, value);
        default: break;
    }
    if (IsTextualType(type)) {
        if (!DateTimeInRange(value)) InvalidValue(FloatToStr(value), "date and time");
        return FieldSetString(field, record, DateTimeToStr(value));
    }
    AccessError(field, "DateTime");
}

// Integer kinds receive 0 or 1 through the range-checked integer setter, and variants store the
// boolean as an int64 payload. Any other non-textual type is an access error.
void FieldSetBoolean(const TField& field, TKivMemoryRecord& record, bool value) {
    if (!FieldAccess::Stored(field)) return;
    const T type = field.DataType();
    if (type == T::ftBoolean) {
        Put<uint16_t>(BeginValue(field, record), value);
    } else if (IsIntegerKind(type)) {
        SetLargeIntNamed(field, record, value, "Boolean");
    } else if (type == T::ftVariant) {
        PutVariant(field, record, kVarBool);
        Put<int64_t>(FieldAccess::Flag(field, record) + 9, value);
    } else if (IsTextualType(type)) {
        FieldSetString(field, record, BooleanText(value));
    } else {
        AccessError(field, "Boolean");
    }
}

// Null clears the field. An int64 aimed at a date kind is a whole day number, e.g. 45000 means
// midnight of day 45000. Every other alternative goes to the matching typed setter.
void FieldSetValue(const TField& field, TKivMemoryRecord& record, const TValue& value) {
    if (ValueIsNull(value)) return FieldClear(field, record);
    if (const bool* b = std::get_if<bool>(&value)) return FieldSetBoolean(field, record, *b);
    if (const int64_t* i = std::get_if<int64_t>(&value)) {
        if (IsDateKind(field.DataType())) return FieldSetDateTime(field, record, static_cast<double>(*i));
        return FieldSetLargeInt(field, record, *i);
    }
    if (const double* d = std::get_if<double>(&value)) return FieldSetFloat(field, record, *d);
    FieldSetString(field, record, std::get<std::string>(value));
}

// When both fields share type, size and storage layout, the raw flag, value bytes and slot string
// are copied as they are, with no conversion. Otherwise a null source clears the destination, and
// a non-null one is read and written through the destination's kind.
void FieldAssign(const TField& dest, TKivMemoryRecord& dest_record, const TField& source,
                 const TKivMemoryRecord& source_record) {
    if (!FieldAccess::Stored(dest)) return;
    const bool same_shape = dest.DataType() == source.DataType() && dest.DataSize() == source.DataSize() &&
                            FieldAccess::InBlock(dest) == FieldAccess::InBlock(source) &&
                            (FieldAccess::Slot(dest) >= 0) == (FieldAccess::Slot(source) >= 0);
    if (same_shape && FieldAccess::Stored(source)) {
        if (FieldAccess::InBlock(dest))
            std::memcpy(FieldAccess::Flag(dest, dest_record), FieldAccess::Flag(source, source_record),
                        static_cast<size_t>(dest.DataSize()) + 1);
        if (FieldAccess::Slot(dest) >= 0)
            FieldAccess::SlotText(dest, dest_record) = FieldAccess::SlotText(source, source_record);
        return;
    }
    if (FieldIsNull(source, &source_record)) return FieldClear(dest, dest_record);
    const T type = dest.DataType();
    // Blob destinations also take the source rendered as text.
    if (IsTextualType(type) || IsBlobType(type))
        FieldSetString(dest, dest_record, FieldAsString(source, &source_record));
    else if (IsDateKind(type))
        FieldSetDateTime(dest, dest_record, FieldAsDateTime(source, &source_record));
    else if (type == T::ftBoolean)
        FieldSetBoolean(dest, dest_record, FieldAsBoolean(source, &source_record));
    else if (IsIntegerKind(type))
        FieldSetLargeInt(dest, dest_record, FieldAsLargeInt(source, &source_record));
    else if (IsFloatKind(type))
        FieldSetFloat(dest, dest_record, FieldAsFloat(source, &source_record));
    else
        FieldSetValue(dest, dest_record, FieldValue(source, &source_record));
}

}  // namespace kiv::detail
