// The receiving device's byte stream as bars. A read may end inside a line: the
// unterminated tail is kept for the next read, so a line split across reads is parsed
// whole. The tail is bounded: a line longer than kMaxLineBytes is dropped (counted as
// overlong) up to its line feed, so a stream without line feeds cannot grow memory.
// Lines that are empty after trimming are not data and are not counted; every other line
// counts as received, and one that cannot be read counts as malformed and gives no bar.
//
// One reader belongs to one connection; Reset starts a new one (a tail of the previous
// connection is not joined to the new stream). Plain code, no I/O, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/wire/device_line.h"

namespace devicelink {

struct TDeviceLineCounts {
    int64_t Lines = 0;      // lines received, read or not
    int64_t Malformed = 0;  // lines that gave no bar (overlong ones included)
    int64_t Overlong = 0;   // lines dropped for their length
};

class TDeviceLineReader {
public:
    static constexpr size_t kMaxLineBytes = 4096;

    // Appends a bar for each complete line in `bytes` (in bar time) and says what this
    // read brought; the totals since the last Reset are in Counts().
    TDeviceLineCounts Feed(std::string_view bytes, std::vector<TDeviceBar>& bars);
    void Reset();

    const TDeviceLineCounts& Counts() const { return counts_; }
    size_t TailSize() const { return tail_.size(); }

private:
    void TakeLine(std::string_view line, std::vector<TDeviceBar>& bars, TDeviceLineCounts& read);
    void CountOverlong(TDeviceLineCounts& read);
    // DeviceBarTime of a local time. The zone lookup costs more than the rest of a line,
    // and bar time is local time moved by whole hours that change only where the zone's
    // offset or daylight time does: an hour whose first and last minute move by the same
    // amount moves every minute of it by that amount.
    kiv::TDateTime BarTime(kiv::TDateTime local);

    // The last local time turned into bar time: a read brings every symbol's bar of one
    // minute together.
    kiv::TDateTime last_local_ = -1;
    kiv::TDateTime last_bar_time_ = 0;
    int64_t shift_hour_ = INT64_MIN;  // the local hour (hours since day 0) shift_ holds for
    kiv::TDateTime shift_ = 0;
    std::string tail_;         // the unterminated end of the last read
    bool skipping_ = false;    // inside an overlong line: drop bytes up to its line feed
    TDeviceLineCounts counts_;
};

}  // namespace devicelink
