// The month file inside a history archive ("data."): one bar per line, at most 254
// characters, fields separated by commas (runs of commas count as one, leading and
// trailing commas are ignored, each field trimmed of blanks):
//
//   03/04/05,09:30,10.5,10.7,10.4,10.6,1200.7
//   date (mm/dd/yy, a two-digit year in the given century), time of day (hh:mm or
//   hh:mm:ss), open, high, low, close with "." as decimal point, volume (its fraction cut
//   off); further fields are ignored.
//
// The reader takes the whole text as bytes and never touches a file, so tests and the
// fuzz target feed it anything. Plain code: no I/O, no exceptions, safe on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/datetime.h"

namespace history {

inline constexpr size_t kMaxMonthLineLength = 254;

// One bar of a month file.
struct THistoryBar {
    kiv::TDateTime Start = 0;  // the bar's start ("StaTS")
    double Open = 0;
    double High = 0;
    double Low = 0;
    double Close = 0;
    double Volume = 0;  // a whole number
    friend bool operator==(const THistoryBar&, const THistoryBar&) = default;
};

// One line as a bar; false when a field is missing or cannot be read. century is the
// first year of the century two-digit years lie in (2000).
bool ParseMonthLine(std::string_view line, int century, THistoryBar& bar);

enum class TMonthTextResult {
    Read,     // read to its end
    Stopped,  // a stop was asked for; bars holds what came before
    BadLine,  // a line could not be read; its number (from 1) is in bad_line
};

// Every bar of the text that starts at or after load_date, appended to bars in file order.
// Blank lines are skipped. stop, when given, is looked at before each line.
TMonthTextResult ReadMonthText(std::string_view text, int century, kiv::TDateTime load_date,
                               std::vector<THistoryBar>& bars, int& bad_line,
                               const std::atomic<bool>* stop = nullptr);

// The line ReadMonthText reads back as the bar (without the line feed). Prices are
// written as the caller gives them, so the archive keeps the server's digits.
std::string FormatMonthLine(kiv::TDateTime start, std::string_view open, std::string_view high,
                            std::string_view low, std::string_view close, int64_t volume);

}  // namespace history
