// Locate: the first visible record, from the top, whose fields equal the values.
#include <cmath>
#include <cstring>

#include "kiv/format_settings.h"
#include "kiv/kivmemds_internal.h"

namespace kiv {

using namespace detail;

namespace {

// One field of the search with its value turned once into the field's stored form.
class Matcher {
public:
    // The search value is converted once to the field's stored form; a value that cannot be
    // converted sets Never, so no record matches and no error is raised.
    Matcher(const TField& field, const TValue& value, TLocateOptions options)
        : field_(field), options_(options) {
        // A null search value matches only records whose field is null.
        if (ValueIsNull(value)) {
            mode_ = Mode::Null;
            return;
        }
        const TFieldType type = field.DataType();
        switch (type) {
            case TFieldType::ftBoolean: mode_ = ToBoolean(value) ? Mode::Boolean : Mode::Never; return;
            case TFieldType::ftSmallint:
            case TFieldType::ftWord:
            case TFieldType::ftInteger:
            case TFieldType::ftAutoInc:
            case TFieldType::ftLargeint:
                mode_ = ToInteger(value) ? Mode::Integer : Mode::Never;
                // The Int32 path is taken only when the value fits in 32 bits; 5000000000 against
                // an ftInteger field stays on the general Integer path.
                if (mode_ == Mode::Integer && (type == TFieldType::ftInteger || type == TFieldType::ftAutoInc) &&
                    integer_ >= INT32_MIN && integer_ <= INT32_MAX)
                    fast_ = Fast::Int32;
                return;
            case TFieldType::ftFloat:
            case TFieldType::ftCurrency:
            case TFieldType::ftBCD: mode_ = ToFloat(value) ? Mode::Float : Mode::Never; return;
            case TFieldType::ftDate:
            case TFieldType::ftTime:
            case TFieldType::ftDateTime: mode_ = ToStamp(value, type) ? Mode::Stamp : Mode::Never; return;
            default: break;
        }
        // Every other kind compares as text: textual kinds honour the case and partial-key
        // options, while the rest need an exact match with the field's string form.
        text_ = ValueText(value);
        mode_ = IsTextualType(type) ? Mode::Text : Mode::Bytes;
        // An exact search for a non-empty text that fits the field, without NUL inside.
        if (TextKindOf(type) == TextKind::Narrow && !options.CaseInsensitive && !options.PartialKey && !text_.empty() &&
            text_.size() <= static_cast<size_t>(field.Size()) && text_.find('\0') == std::string::npos)
            fast_ = Fast::ExactText;
    }

    bool Matches(const TKivMemoryRecord& record) const {
        // The common searches read the stored bytes straight away.
        if (fast_ == Fast::Int32) {
            const uint8_t* flag = FieldAccess::Flag(field_, record);
            // A clear flag byte means null, so a null field never matches a number search.
            return flag[0] && Load<int32_t>(flag + 1) == integer_;
        }
        if (fast_ == Fast::ExactText) {
            const uint8_t* flag = FieldAccess::Flag(field_, record);
            const char* stored = reinterpret_cast<const char*>(flag + 1);
            // The stored text must equal the search text and end right after it: stored "abc"
            // against "ab" passes memcmp but fails because stored[2] is 'c'.
            return flag[0] && std::memcmp(stored, text_.data(), text_.size()) == 0 && stored[text_.size()] == 0;
        }
        // In Null mode only nullness counts; every other mode rejects a null field before
        // converting it.
        if (mode_ == Mode::Null) return FieldIsNull(field_, &record);
        if (mode_ == Mode::Never || FieldIsNull(field_, &record)) return false;
        switch (mode_) {
            case Mode::Boolean: return FieldAsBoolean(field_, &record) == boolean_;
            case Mode::Integer: return FieldAsLargeInt(field_, &record) == integer_;
            case Mode::Float: return FieldAsFloat(field_, &record) == float_;
            case Mode::Stamp: {
                // Stamps are compared in their stored form: a date-time as a double of
                // milliseconds, a date or time as a 32-bit part, matching what ToStamp computed.
                const uint8_t* p = FieldAccess::Flag(field_, record) + 1;
                if (field_.DataType() == TFieldType::ftDateTime) return Load<double>(p) == float_;
                return Load<int32_t>(p) == integer_;
            }
            case Mode::Text:
                // Narrow text is read straight from the stored bytes without building a string.
                if (TextKindOf(field_.DataType()) == TextKind::Narrow) return SameAsText(StoredText(field_, record));
                return SameAsText(FieldAsString(field_, &record));
            case Mode::Bytes: return FieldAsString(field_, &record) == text_;
            default: return false;
        }
    }

private:
    enum class Mode { Null, Never, Boolean, Integer, Float, Stamp, Text, Bytes };
    enum class Fast { None, Int32, ExactText };

    bool SameAsText(std::string_view stored) const {
        // With PartialKey the stored text is cut to the search length, so "Smithson" matches
        // "Smith".
        if (options_.PartialKey && stored.size() > text_.size()) stored = stored.substr(0, text_.size());
        return options_.CaseInsensitive ? SameText(stored, text_) : stored == text_;
    }

    // Strings convert only when they read "True" or "False" in any case; any other text leaves the
    // matcher in Never.
    bool ToBoolean(const TValue& value) {
        if (const bool* b = std::get_if<bool>(&value)) boolean_ = *b;
        else if (const int64_t* i = std::get_if<int64_t>(&value)) boolean_ = *i != 0;
        else if (const double* d = std::get_if<double>(&value)) boolean_ = *d != 0;
        else if (SameText(std::get<std::string>(value), "True")) boolean_ = true;
        else if (SameText(std::get<std::string>(value), "False")) boolean_ = false;
        else return false;
        return true;
    }

    bool ToInteger(const TValue& value) {
        if (const bool* b = std::get_if<bool>(&value)) integer_ = *b;
        else if (const int64_t* i = std::get_if<int64_t>(&value)) integer_ = *i;
        else if (const double* d = std::get_if<double>(&value)) {
            // The range check keeps the cast within int64 and also rejects NaN; fractions are
            // rejected, so 3.0 becomes 3 and 2.5 becomes Never.
            if (!(*d >= -9.2e18 && *d <= 9.2e18) || std::trunc(*d) != *d) return false;
            integer_ = static_cast<int64_t>(*d);
        } else return TryStrToInt64(std::get<std::string>(value), integer_);
        return true;
    }

    bool ToFloat(const TValue& value) {
        // A bool value is not accepted for a float field and gives Never.
        if (const int64_t* i = std::get_if<int64_t>(&value)) float_ = static_cast<double>(*i);
        else if (const double* d = std::get_if<double>(&value)) float_ = *d;
        else if (const std::string* s = std::get_if<std::string>(&value)) return TryStrToFloat(*s, float_);
        else return false;
        return true;
    }

    // Dates, times and date-times compare in the form the record stores them.
    bool ToStamp(const TValue& value, TFieldType type) {
        TDateTime when = 0;
        if (const int64_t* i = std::get_if<int64_t>(&value)) when = static_cast<double>(*i);
        else if (const double* d = std::get_if<double>(&value)) when = *d;
        else if (const std::string* s = std::get_if<std::string>(&value)) {
            // Text is tried first as a date-time and then as a time of day.
            if (!TryStrToDateTime(*s, when) && !TryStrToTime(*s, when)) return false;
        } else return false;
        // Infinite values and values outside this range give Never.
        if (!std::isfinite(when) || when < -693594.0 || when > 2958466.0) return false;
        // A date keeps the date part and a time keeps the time part in integer_; a date-time keeps
        // its milliseconds in float_.
        if (type == TFieldType::ftDate) integer_ = DateTimeToTimeStamp(when).Date;
        else if (type == TFieldType::ftTime) integer_ = DateTimeToTimeStamp(when).Time;
        else float_ = static_cast<double>(DateTimeToMSecs(when));
        return true;
    }

    const TField& field_;
    TLocateOptions options_;
    Mode mode_ = Mode::Never;
    Fast fast_ = Fast::None;
    std::string text_;
    int64_t integer_ = 0;
    double float_ = 0;
    bool boolean_ = false;
};

}  // namespace

// Each listed name must name a field, and values pair with names by position; values beyond the
// last name are ignored.
bool TKivMemoryData::Locate(std::string_view names, const std::vector<TValue>& values, TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    std::vector<Matcher> matchers;
    for (const std::string& name : detail::SplitFieldNames(names)) {
        const TField& field = FieldByName(name);
        // With more names than values this throws: "a;b" with one value fails at "b".
        if (matchers.size() >= values.size())
            DatabaseError("Locate has " + std::to_string(values.size()) + " value(s) for more fields");
        matchers.emplace_back(field, values[matchers.size()], options);
    }
    // An empty or blank name list finds nothing and leaves the cursor in place.
    if (matchers.empty()) return false;
    // Records are scanned from the top in list order, and the first visible match wins.
    for (int i = 0; i < RecordCount(); ++i) {
        const TKivMemoryRecord& record = *records_[static_cast<size_t>(i)];
        bool found = true;
        for (const Matcher& matcher : matchers)
            if (!matcher.Matches(record)) {
                found = false;
                break;
            }
        // A matching record that is not visible is skipped and the scan goes on.
        if (!found || !RecordVisible(i)) continue;
        // The cursor moves before the scroll notification, so listeners see the found record as
        // current.
        SetCursor(i, false, false);
        Scrolled();
        return true;
    }
    return false;
}

}  // namespace kiv
