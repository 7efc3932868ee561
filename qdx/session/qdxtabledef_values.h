// Values of remote table fields: reading one from the wire and shaping its text the way
// the table shows it. Shared by the table's source files and their tests.
#pragma once

#include <cstdint>
#include <string>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "qdx/wire/packet_reader.h"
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
};

enum class TDecodeResult {
    Ok,
    Truncated,       // the data ended inside the value: the reader is left where it was
    BadEnumeration,  // an enumerated code with no entry: the value was read, text empty
};

// Reads the field's value (its wire type) and shapes it:
//   enumerated       the entry's text
//   integers         decimal; 0 empty unless the field has a default
//   fixed64          two decimals; 0 empty unless the field has a default
//   double           at most Decimals places; 0 empty unless the field has a default
//   boolean          "True" / "False"
//   time, duration   the epoch and a zero duration show the default text; dates with
//                    flag 0x04 keep the date alone
//   packed decimal   as it reads, the default when empty
//   texts, blobs     as they are
TDecodeResult DecodeFieldValue(const TQDXFieldDef& def, qdx_reader& reader, TFieldValue& value);

// The text a time value shows (date alone with flag 0x04), for widths and comparisons.
std::string TimeValueText(const TQDXFieldDef& def, const TFieldValue& value);

// Numbers shown with at most `decimals` places, trailing zeros dropped ("1.5", "2").
std::string FormatUpToDecimals(double value, int decimals);
// ten-thousandths shown with exactly two places, rounded half away from zero.
std::string FormatFixed64(int64_t ten_thousandths);

// The dataset field kind and size a field of this definition takes.
kiv::TFieldType DataSetFieldType(const TQDXFieldDef& def, int string_size, int& size);

// What an empty or zero value of the field shows with flag 0x40 (empty without it).
std::string DefaultTextFor(uint32_t type_word, int decimals);

}  // namespace qdx_table
