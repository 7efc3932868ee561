// Time values of the protocol, bar periods and durations as text and back, and the
// conversions between local time, UTC and the server's zone (UTC + 1 h + daylight hour).
// Times are day numbers (kiv::TDateTime); texts follow the user's form (kiv) unless a
// literal is given. Nothing here throws: parse failures are reported through the
// message box handler and answered with 0 or false.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kiv/datetime.h"

// 1970-01-01 00:00:00; protocol times count seconds or milliseconds from it.
inline constexpr kiv::TDateTime Epoch = kiv::UnixDateDelta;

// The byte order a time value arrived in; a packet says which in its flags.
enum class TTimeByteOrder { LittleEndian, BigEndian };

constexpr TTimeByteOrder HostTimeByteOrder() {
    return std::endian::native == std::endian::little ? TTimeByteOrder::LittleEndian
                                                      : TTimeByteOrder::BigEndian;
}

// A duration is a plain length of time; otherwise the value is a point in time after
// the epoch. Values in another byte order than the host's are swapped first.
kiv::TDateTime SecondsToDays(int32_t seconds, bool duration,
                             TTimeByteOrder order = HostTimeByteOrder());
kiv::TDateTime MillisecondsToDays(int64_t milliseconds, bool duration,
                                  TTimeByteOrder order = HostTimeByteOrder());
// Rounded half away from zero; values beyond the result type saturate, NaN gives 0.
int32_t DaysToSeconds(kiv::TDateTime days, bool duration);
int64_t DaysToMilliseconds(kiv::TDateTime days, bool duration);

// "h:mm:ss" with the hours unpadded and not wrapped at a day; a fraction of a second
// above one half counts as a whole second. Negative lengths carry a leading "-".
std::string DurationText(kiv::TDateTime days);
// "h:m:s", "h:m", "h" or the same parts split by blanks; 0 when a part is not a number.
kiv::TDateTime ParseDuration(std::string_view text);

// The date and time in the user's form; the time alone when the day part is 0.
std::string DateTimeText(kiv::TDateTime days);
// Date and time, a date, or a time; the empty text is the epoch. Anything else shows
// "'<text>' is not valid date/time." and gives 0.
kiv::TDateTime ParseDateTime(std::string_view text);

// A bar period: a letter and a count ("M5", "H1", "D7"; "N" = a month, "Y" = a year, in
// either case) or a plain number of seconds; the empty text is 0 (ticks). A month is
// -60 seconds and a year -720, whatever the count. A text that is no period shows
// "Invalid period: '<text>'." and gives false with `seconds` untouched.
bool PeriodToSeconds(std::string_view text, int32_t& seconds);
std::string SecondsToPeriod(int32_t seconds);
// "5 minute(s) period." and the like; other texts come back unchanged.
std::string PeriodDescription(std::string_view period);
// 'I' intraday, 'D' daily, 'W' weekly (days in whole weeks), 'M' monthly and yearly.
char PeriodKind(std::string_view period);
// The step of the minute grid the period's bars sit on: 60, 30, 20, 15, 10, 6, 5 or 1.
int PeriodMinutes(std::string_view period);

enum class TMsgBoxKind { mbInformation, mbError };
using TMessageBoxHandler = std::function<void(TMsgBoxKind, const std::string&)>;

// The desktop installs its prompter here; until then, and after an empty handler is
// set, the text goes to standard error. Returns the handler that was in place.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);
void ShowInfo(const std::string& text);
void ShowError(const std::string& text);

// Whether the local clock is on daylight-saving time now.
bool IsDaylightTime();
// Hours by which the local clock at this local date-time runs ahead of the zone's
// standard time for that year; 0 where the zone keeps no daylight-saving time. Inside
// the hour skipped in spring and the hour repeated in autumn, daylight time counts.
double DaylightHours(kiv::TDateTime days);
// The server's zone: UTC + 1 h, + 1 h more while daylight-saving time is in force.
kiv::TDateTime UtcPlusOneWithDaylight(kiv::TDateTime days);
// A local date-time as UTC.
kiv::TDateTime LocalToUtc(kiv::TDateTime days);

// "host:port" with the host replaced by its official name; a dotted address is looked up
// by address, a name by name. The text reads as every server text does (ParseServerAddress):
// a port that is not one becomes 0, no port is 0, a remark after a blank is left out.
// When the host is not found the text comes back unchanged.
std::string CanonicalServerName(std::string_view text);
