/*
 * Reads the machine's clocks through POSIX calls and converts between time_t and the kiv day-count
 * TDateTime. Clock() returns the clock installed with SetClock, else a function-local system
 * instance. The pointer is atomic, so installing and reading a clock need no lock.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace platform {
namespace {

std::atomic<TClock*> g_clock{nullptr};

TClock& SystemClock() {
    static TClock clock;
    return clock;
}

}  // namespace

int64_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds: seconds times 1000 plus nanoseconds divided down, e.g. 5 s and 250000000
    // ns give 5250.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long LocalUtcOffset(time_t at) {
    tm local{};
    // When the conversion fails, the offset is taken as zero, as if local time were UTC.
    if (localtime_r(&at, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

long LocalUtcOffset() { return LocalUtcOffset(time(nullptr)); }

long TimeZoneBias() { return -LocalUtcOffset(); }

kiv::TDateTime TClock::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Adds the zone offset so the value is local wall time, then turns seconds since 1970 into
    // days from the kiv epoch; an offset of 3600 s adds 1/24 of a day.
    const double seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9 + double(LocalUtcOffset(now.tv_sec));
    return kiv::UnixDateDelta + seconds / kiv::SecsPerDay;
}

time_t LocalDateTimeToTime(kiv::TDateTime local) {
    if (!std::isfinite(local)) return -1;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    kiv::DecodeDate(local, year, month, day);
    kiv::DecodeTime(local, hour, minute, second, msec);
    tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;  // let the zone's rules decide
    // mktime returns -1 both on failure and for one second before 1970, so errno, cleared first,
    // tells the two apart.
    errno = 0;
    const time_t result = mktime(&parts);
    if (result == time_t(-1) && errno != 0) return -1;
    return result;
}

bool TClock::SetLocalTime(kiv::TDateTime local, std::string& error) {
    const time_t seconds = LocalDateTimeToTime(local);
    if (seconds == time_t(-1)) {
        error = "invalid date and time";
        return false;
    }
    int hour = 0, minute = 0, second = 0, msec = 0;
    kiv::DecodeTime(local, hour, minute, second, msec);
    timespec to{};
    to.tv_sec = seconds;
    // mktime works in whole seconds, so the milliseconds are taken from the decoded time and added
    // back here.
    to.tv_nsec = long(msec) * 1000000;
    if (clock_settime(CLOCK_REALTIME, &to) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

TClock& Clock() {
    TClock* clock = g_clock.load();
    return clock ? *clock : SystemClock();
}

TClock* SetClock(TClock* clock) { return g_clock.exchange(clock); }

}  // namespace platform
