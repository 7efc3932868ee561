// The machine's clocks: a steady tick count for measuring intervals, the local time
// zone's offset, and setting the local clock (which needs the right to; without it the
// request fails with the reason, and the caller logs it and goes on).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "kiv/datetime.h"

namespace platform {

// Milliseconds on CLOCK_MONOTONIC: never jumps when the clock is set.
int64_t TickCount();

// Seconds by which local time runs ahead of UTC at the moment (tm_gmtoff): 3600 in
// Central Europe in winter, negative west of Greenwich.
long LocalUtcOffset(time_t at);
long LocalUtcOffset();
// UTC minus local time in seconds, the other sign of LocalUtcOffset.
long TimeZoneBias();

// The local wall clock. Programs use the process-wide instance; tests install one they
// move and that records what it is asked to set.
class TClock {
public:
    virtual ~TClock() = default;
    // Local date and time now.
    virtual kiv::TDateTime Now();
    // Sets the machine's clock so that local time reads `local`. False with the reason
    // in `error` when the system refuses (no right to set the clock).
    virtual bool SetLocalTime(kiv::TDateTime local, std::string& error);
};

TClock& Clock();
// Installs a clock (null restores the system's) and returns the previous one, or null
// when that was the system's. The caller keeps ownership.
TClock* SetClock(TClock* clock);

// The time_t of a local date-time (through mktime, so the zone's rules apply); -1 when
// the date-time cannot be represented.
time_t LocalDateTimeToTime(kiv::TDateTime local);

}  // namespace platform
