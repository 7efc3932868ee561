// Bars as mstool reads and writes them: comma-separated lines with the columns a
// security's field mask selects, in record order (Date, Time, Open, High, Low, Close,
// Volume, OpenInterest). Dates are YYYY-MM-DD, times HH:MM (HH:MM:SS is read,
// but bars are stored in whole minutes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metastock/ms_codes.h"
#include "metastock/ms_datafile.h"
#include "metastock/ms_store.h"

namespace mstool {

// "Date,Time,Open,..." for the mask.
std::string HeaderLine(uint8_t mask);
// Whether a line is the header line (its first column reads "Date").
bool IsHeaderLine(std::string_view line);
// A stored bar as a line; fields the codes cannot name are written as their raw numbers.
std::string BarLine(uint8_t mask, const metastock::BarRecord& bar);
// "2005-03-04 09:30", or the date alone.
std::string DateTimeText(const metastock::MsDateTime& dt, bool with_time);
// The shortest text that reads back as the same single-precision number.
std::string NumberText(double value);

// One line into a bar; false with a reason in error, also for a bar the data file
// cannot hold as it is: a date outside 1900 to 3577, a time with seconds, a number
// beyond single precision or below its smallest normal value, a negative volume.
bool ParseBarLine(uint8_t mask, std::string_view line, metastock::MsBar* bar, std::string* error);

}  // namespace mstool
