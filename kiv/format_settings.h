// Text forms of numbers and date-times. The user's forms come from the environment's
// locale; tables stored in the registry and in folder files use one fixed form (date
// "dd.mm.yyyy", time "hh:nn:ss", decimal ",") so that what one machine writes another
// reads, whatever its locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/datetime.h"

namespace kiv {

struct TFormatSettings {
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char DecimalSeparator = '.';
    // Order and width of the date parts: "d", "dd", "m", "mm", "yy", "yyyy"; "/" stands
    // for DateSeparator.
    std::string ShortDateFormat = "mm/dd/yyyy";
    // "h", "hh", "n", "nn", "s", "ss"; ":" stands for TimeSeparator.
    std::string LongTimeFormat = "hh:nn:ss";
};

// The form read off the environment's locale (LC_ALL, LC_TIME, LC_NUMERIC, LANG).
TFormatSettings LocaleFormatSettings();
// The fixed form of stored tables.
const TFormatSettings& StorageFormatSettings();

// The user's form, process-wide; starts as LocaleFormatSettings().
TFormatSettings UserFormatSettings();
void SetUserFormatSettings(const TFormatSettings& settings);

// The form in force on the calling thread: the storage form inside a
// ScopedStorageFormat, the user's form otherwise.
const TFormatSettings& CurrentFormatSettings();

// While alive, the calling thread formats and parses in the storage form; the user's
// form is back afterwards. Other threads are not affected.
class ScopedStorageFormat {
public:
    ScopedStorageFormat();
    ~ScopedStorageFormat();
    ScopedStorageFormat(const ScopedStorageFormat&) = delete;
    ScopedStorageFormat& operator=(const ScopedStorageFormat&) = delete;

private:
    const TFormatSettings* previous_;
};

// General floating-point form with 15 significant digits ("1,5", "1E15", "2,5E-7").
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);
// Accepts the decimal separator of the form (and "." too), an optional exponent and
// blanks around the number.
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs);
bool TryStrToInt64(std::string_view text, int64_t& value);
bool TryStrToInt(std::string_view text, int32_t& value);

std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& fs);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);
// The date, followed by a blank and the time when the time of day is not midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);

bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& fs);
// "h", "h:n", "h:n:s" or "h:n:s.zzz", optionally followed by AM or PM.
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& fs);
// A date, optionally followed by blanks and a time.
bool TryStrToDateTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs);

// Helpers shared by the text code.
std::string Trim(std::string_view text);
std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// The locale's comparison of texts, the same on every machine: letters compare
// alphabetically whatever their case, and only between texts that differ in nothing
// but case does a lower-case letter come before its capital. Negative, 0 or positive.
int AnsiCompareStr(std::string_view a, std::string_view b);
// The same without regard to case.
int AnsiCompareText(std::string_view a, std::string_view b);

}  // namespace kiv
