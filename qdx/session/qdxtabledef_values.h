// Values of remote table fields: shaping a value the packet readers gave into the form
// the table shows. Shared by the table's source files and their tests.
#pragma once

#include <cstdint>
#include <string>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "qdx/wire/packet_values.h"
#include "qdx/session/qdxtabledef.h"

namespace qdx_table {

// One field's value as the table stores it. Date and date-time fields take the time
// itself (no text round trip through the user's date form); the others take the text.
struct TFieldValue {
    std::string text;
    bool is_time = false;  // a point in time for a date or date-time field
    bool time_null = false;  // the epoch shown as an empty cell
    kiv::TDateTime days = 0;
    bool boolean = false;
    // Integer and packed decimal fields carry their number beside the text: the double
    // the text reads as, NaN where the text is no number (empty, "NAN").
    bool carries_number = false;
    double number = 0;
};

enum class TShapeResult {
    Ok,
    BadEnumeration,  // an enumerated code with no entry: the text is left empty
};

// Shapes a value of the field's wire type (as the readers give it):
//   enumerated       the entry's text
//   integers         decimal; 0 empty unless the field has a default
//   fixed64          two decimals; 0 empty unless the field has a default
//   double           at most Decimals places; 0 empty unless the field has a default
//   boolean          "True" / "False"
//   time, duration   the epoch and a zero duration show the default text; dates with
//                    flag 0x04 keep the date alone
//   packed decimal   as it reads, the default when empty
//   texts, blobs     as they are
// Integers and packed decimals also give the number their text reads as.
// Numbers take the given decimal separator: the user's, read once for a record rather
// than once a value. `shaped` is meant to be reused from value to value: a text that
// fits its room then costs no allocation.
TShapeResult ShapeFieldValue(const TQDXFieldDef& def, const QDXValue& value, char decimal_separator,
                             TFieldValue& shaped);

// The text a time value shows (date alone with flag 0x04), for widths and comparisons.
std::string TimeValueText(const TQDXFieldDef& def, const TFieldValue& value);

// Numbers shown with at most `decimals` places, trailing zeros dropped ("1.5", "2").
std::string FormatUpToDecimals(double value, int decimals, char decimal_separator);
// ten-thousandths shown with exactly two places, rounded half away from zero.
std::string FormatFixed64(int64_t ten_thousandths, char decimal_separator);

// The dataset field kind and size a field of this definition takes.
kiv::TFieldType DataSetFieldType(const TQDXFieldDef& def, int string_size, int& size);

// What an empty or zero value of the field shows with flag 0x40 (empty without it).
std::string DefaultTextFor(uint32_t type_word, int decimals);

}  // namespace qdx_table
