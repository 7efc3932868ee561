// One line of the receiving device: a bar as comma-separated text,
//   ticker,period minutes,date yyyymmdd,time hhmmss,open,high,low,close,volume
// Fields are counted over the non-empty pieces only (a run of commas is one separator,
// commas at either end are ignored), so an empty field shifts the ones after it. The
// period may have a fraction; it names the bar's symbol with the period text ("ABC_M1").
// The date and time are read digit by digit against the formats "yyyymmdd" and "hhmmss";
// the seconds are not used. The device stamps bars in the computer's local time;
// DeviceBarTime turns that into bar time (UTC + 1 h + the daylight hour).
//
// A line that cannot be read gives a fault and no bar: a line is never stored as a bar of
// zeros. Plain code, no I/O, no throwing; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "kiv/datetime.h"

namespace devicelink {

struct TDeviceBar {
    std::string Symbol;      // ticker + "_" + period text
    kiv::TDateTime StaTS = 0;  // start of the bar
    double Opn = 0;
    double High = 0;
    double Low = 0;
    double Cls = 0;
    double Vol = 0;
};

enum class TDeviceLineFault {
    None,
    MissingFields,  // fewer than nine non-empty fields
    BadPeriod,      // not a number, 0 or below, or beyond a year
    BadDate,        // digits missing, not digits, or no such day
    BadTime,        // digits missing, not digits, or no such hour and minute
    BadNumber,      // a price or the volume is not a finite number
    BadTicker,      // holds "_" (it parts ticker and period in a symbol) or a control character
};

std::string_view DeviceLineFaultText(TDeviceLineFault fault);

// Characters at or below the blank removed at both ends (a carriage return included).
std::string_view TrimDeviceLine(std::string_view line);

// Reads one line (without its line feed; trimmed or not). On success `bar` holds the
// device's local time in StaTS; on a fault `bar` is left as it was.
TDeviceLineFault ParseDeviceLine(std::string_view line, TDeviceBar& bar);

// The device's local time as bar time: to UTC, then UTC + 1 h + the daylight hour.
kiv::TDateTime DeviceBarTime(kiv::TDateTime local);

}  // namespace devicelink
