#include "common/timetext.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

#include "common/server_address.h"
#include "kiv/format_settings.h"

using kiv::TDateTime;

namespace {

constexpr int32_t kSecondsPerDay = 86400;

template <typename Int>
Int RoundToWhole(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);  // half away from zero
    // The limits of Int are powers of two, exact in a double.
    const double upper = -static_cast<double>(std::numeric_limits<Int>::min());
    if (rounded >= upper) return std::numeric_limits<Int>::max();
    if (rounded < -upper) return std::numeric_limits<Int>::min();
    return static_cast<Int>(rounded);
}

// ---- message boxes ----

void WriteToStderr(TMsgBoxKind, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

std::mutex& HandlerMutex() {
    static std::mutex m;
    return m;
}

TMessageBoxHandler& CurrentHandler() {
    static TMessageBoxHandler handler = WriteToStderr;
    return handler;
}

void Show(TMsgBoxKind kind, const std::string& text) {
    TMessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerMutex());
        handler = CurrentHandler();
    }
    // Called outside the lock: a handler may well show another box.
    handler(kind, text);
}

// ---- periods ----

char UpperLetter(std::string_view text) {
    return text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The count after the period letter; false when it is not a whole number.
bool PeriodCount(std::string_view period, int32_t& count) {
    return period.size() > 1 && kiv::TryStrToInt(period.substr(1), count);
}

// ---- durations ----

bool ParseDurationPart(std::string_view part, double& value) {
    const std::string trimmed = kiv::Trim(part);
    // Only the whole text carries a sign.
    if (trimmed.empty() || trimmed[0] == '-' || trimmed[0] == '+') return false;
    return kiv::TryStrToFloat(trimmed, value) && std::isfinite(value);
}

std::vector<std::string_view> SplitAtBlanks(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// ---- time zone ----

// Days 0001-01-01 to 9999-12-31: the dates the calendar code knows.
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958466.0;

// A local date-time as seconds counted like a UTC time: the wall clock's reading.
bool WallSeconds(TDateTime days, int64_t& seconds) {
    if (!std::isfinite(days) || days < kFirstDay || days >= kLastDay) return false;
    seconds = static_cast<int64_t>(std::floor((days - Epoch) * kSecondsPerDay));
    return true;
}

bool LocalAt(int64_t instant, std::tm& parts) {
    const time_t t = static_cast<time_t>(instant);
    return localtime_r(&t, &parts) != nullptr;
}

bool OffsetAt(int64_t instant, long& offset) {
    std::tm parts{};
    if (!LocalAt(instant, parts)) return false;
    offset = parts.tm_gmtoff;
    return true;
}

// The offset (local minus UTC) in force when the wall clock reads `wall`. A reading
// that occurs twice, in the hour repeated when daylight time ends, takes the larger
// offset; a reading the clock skipped takes the offset after the change. So both hours
// count as daylight time, as the zone's start and end dates would say.
bool OffsetAtWallTime(int64_t wall, long& offset) {
    // A clock change moves the reading by less than a day, so the offsets a day either
    // side are the only ones that can apply.
    std::vector<long> candidates;
    for (const int64_t shift : {-kSecondsPerDay, 0, kSecondsPerDay}) {
        long o = 0;
        if (OffsetAt(wall + shift, o)) candidates.push_back(o);
    }
    if (candidates.empty()) return false;
    bool found = false;
    long best = 0;
    for (const long o : candidates) {
        long actual = 0;
        if (OffsetAt(wall - o, actual) && actual == o && (!found || o > best)) {
            best = o;
            found = true;
        }
    }
    if (found) {
        offset = best;
        return true;
    }
    const long smallest = *std::min_element(candidates.begin(), candidates.end());
    return OffsetAt(wall - smallest, offset);
}

struct TYearZone {
    bool KeepsDaylightTime = false;
    long StandardOffset = 0;  // local standard time minus UTC, seconds
};

// The zone's standard offset for a year is its lowest offset of the year: zones whose
// tables mark winter as the daylight period (negative daylight saving) have their
// standard time in summer, yet their clocks still run an hour ahead in summer. A zone
// on daylight time all year has its standard offset from the zone's own rule.
TYearZone ReadYearZone(int year) {
    TYearZone zone;
    TDateTime first = 0;
    if (!kiv::TryEncodeDate(year, 1, 1, first)) return zone;
    // Noon UTC of the year's first day is inside that year in every zone; 53 weekly
    // samples reach its last week.
    const int64_t start = static_cast<int64_t>(first - Epoch) * kSecondsPerDay + kSecondsPerDay / 2;
    long lowest = std::numeric_limits<long>::max();
    bool any_standard = false;
    for (int week = 0; week < 53; ++week) {
        std::tm parts{};
        if (!LocalAt(start + static_cast<int64_t>(week) * 7 * kSecondsPerDay, parts)) continue;
        lowest = std::min(lowest, parts.tm_gmtoff);
        if (parts.tm_isdst > 0)
            zone.KeepsDaylightTime = true;
        else if (parts.tm_isdst == 0)
            any_standard = true;
    }
    if (!zone.KeepsDaylightTime) return zone;
    zone.StandardOffset = any_standard ? lowest : std::min(lowest, -timezone);
    return zone;
}

// The zone's rules of the year last asked about, read again when the zone changes.
TYearZone YearZone(int year) {
    static std::mutex mutex;
    static bool valid = false;
    static std::string cached_zone;
    static int cached_year = 0;
    static TYearZone cached;
    const char* tz = std::getenv("TZ");
    const std::string zone_name = tz ? std::string("=") + tz : std::string();
    std::lock_guard<std::mutex> guard(mutex);
    if (!valid || cached_year != year || cached_zone != zone_name) {
        cached = ReadYearZone(year);
        cached_year = year;
        cached_zone = zone_name;
        valid = true;
    }
    return cached;
}

int YearOfWall(int64_t wall) {
    const time_t t = static_cast<time_t>(wall);
    std::tm parts{};
    if (!gmtime_r(&t, &parts)) return 0;
    return parts.tm_year + 1900;
}

// ---- host names ----

std::string NameOfAddress(const in_addr& address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    char name[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return {};
    return name;
}

std::string OfficialName(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
    std::string name = found && found->ai_canonname ? found->ai_canonname : "";
    freeaddrinfo(found);
    return name;
}

}  // namespace

TDateTime SecondsToDays(int32_t seconds, bool duration, TTimeByteOrder order) {
    if (order != HostTimeByteOrder())
        seconds = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(seconds)));
    const TDateTime days = seconds / static_cast<double>(kSecondsPerDay);
    return duration ? days : Epoch + days;
}

TDateTime MillisecondsToDays(int64_t milliseconds, bool duration, TTimeByteOrder order) {
    if (order != HostTimeByteOrder())
        milliseconds = static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(milliseconds)));
    const TDateTime days = static_cast<double>(milliseconds) / kiv::MSecsPerDay;
    return duration ? days : Epoch + days;
}

int32_t DaysToSeconds(TDateTime days, bool duration) {
    return RoundToWhole<int32_t>((duration ? days : days - Epoch) * kiv::SecsPerDay);
}

int64_t DaysToMilliseconds(TDateTime days, bool duration) {
    return RoundToWhole<int64_t>((duration ? days : days - Epoch) * kiv::MSecsPerDay);
}

std::string DurationText(TDateTime days) {
    double total = std::isfinite(days) ? days * kiv::SecsPerDay : 0.0;
    const bool negative = total < 0;
    total = std::fabs(total);
    // Beyond this the seconds no longer fit; no real duration comes near it.
    total = std::min(total, 9.0e15);
    const double whole = std::floor(total);
    const int64_t seconds = static_cast<int64_t>(whole) + (total - whole > 0.5 ? 1 : 0);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld:%02d:%02d", negative && seconds ? "-" : "",
                  static_cast<long long>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return buf;
}

TDateTime ParseDuration(std::string_view text) {
    std::string trimmed = kiv::Trim(text);
    if (trimmed.empty()) return 0;
    const bool negative = trimmed[0] == '-';
    if (negative) trimmed.erase(0, 1);
    const std::string_view body(trimmed);
    std::vector<std::string_view> parts;
    if (body.find(':') != std::string_view::npos)
        parts = SplitAt(body, ':');
    else if (body.find(' ') != std::string_view::npos)
        parts = SplitAtBlanks(body);
    else
        parts = {body};
    if (parts.empty() || parts.size() > 3) return 0;
    static const double kScale[] = {3600.0, 60.0, 1.0};
    double seconds = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        double value = 0;
        if (!ParseDurationPart(parts[i], value)) return 0;
        seconds += value * kScale[i];
    }
    const TDateTime days = seconds / kiv::SecsPerDay;
    return negative ? -days : days;
}

std::string DateTimeText(TDateTime days) {
    if (std::trunc(days) == 0) return kiv::TimeToStr(days);
    return kiv::DateTimeToStr(days);
}

TDateTime ParseDateTime(std::string_view text) {
    if (text.empty()) return Epoch;
    TDateTime value = 0;
    if (kiv::TryStrToDateTime(text, value) || kiv::TryStrToDate(text, value) || kiv::TryStrToTime(text, value))
        return value;
    ShowError("'" + std::string(text) + "' is not valid date/time.");
    return 0;
}

bool PeriodToSeconds(std::string_view text, int32_t& seconds) {
    const std::string period = kiv::Trim(text);
    if (period.empty()) {
        seconds = 0;
        return true;
    }
    const char letter = UpperLetter(period);
    if (!IsLetter(letter)) {
        int32_t plain = 0;
        if (kiv::TryStrToInt(period, plain)) {
            seconds = plain;
            return true;
        }
    } else {
        int32_t count = 0;
        int64_t unit = 0;
        switch (letter) {
            case 'D': unit = kSecondsPerDay; break;
            case 'H': unit = 3600; break;
            case 'M': unit = 60; break;
            case 'N': case 'Y': unit = -1; break;
            default: break;
        }
        // A negative count would alias the month and year codes ("M-1" is -60).
        if (unit != 0 && PeriodCount(period, count) && count >= 0) {
            if (letter == 'N') {
                seconds = -60;
                return true;
            }
            if (letter == 'Y') {
                seconds = -720;
                return true;
            }
            const int64_t total = count * unit;
            if (total <= std::numeric_limits<int32_t>::max()) {
                seconds = static_cast<int32_t>(total);
                return true;
            }
        }
    }
    ShowError("Invalid period: '" + std::string(text) + "'.");
    return false;
}

std::string SecondsToPeriod(int32_t seconds) {
    if (seconds == 0) return "M0";
    if (seconds == -60) return "N1";
    if (seconds == -720) return "Y1";
    // Other negative values have no letter form that reads back as the same value.
    if (seconds < 0) return std::to_string(seconds);
    if (seconds % kSecondsPerDay == 0) return "D" + std::to_string(seconds / kSecondsPerDay);
    if (seconds % 3600 == 0) return "H" + std::to_string(seconds / 3600);
    if (seconds % 60 == 0) return "M" + std::to_string(seconds / 60);
    return std::to_string(seconds);
}

std::string PeriodDescription(std::string_view period) {
    if (period.size() < 2) return std::string(period);
    const char* unit = nullptr;
    switch (UpperLetter(period)) {
        case 'D': unit = " day(s) period."; break;
        case 'H': unit = " hour(s) period."; break;
        case 'M': unit = " minute(s) period."; break;
        case 'N': unit = " month(s) period."; break;
        case 'Y': unit = " year(s) period."; break;
        default: return std::string(period);
    }
    return std::string(period.substr(1)) + unit;
}

char PeriodKind(std::string_view period) {
    switch (UpperLetter(period)) {
        case 'D': {
            int32_t days = 0;
            return PeriodCount(period, days) && days % 7 == 0 ? 'W' : 'D';
        }
        case 'N': case 'Y': return 'M';
        default: return 'I';
    }
}

int PeriodMinutes(std::string_view period) {
    switch (UpperLetter(period)) {
        case 'H': return 60;
        case 'M': {
            int32_t minutes = 0;
            if (!PeriodCount(period, minutes)) return 1;
            for (const int step : {60, 30, 20, 15, 10, 6, 5})
                if (minutes % step == 0) return step;
            return 1;
        }
        default: return 1;
    }
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerMutex());
    TMessageBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = handler ? std::move(handler) : TMessageBoxHandler(WriteToStderr);
    return previous;
}

void ShowInfo(const std::string& text) { Show(TMsgBoxKind::mbInformation, text); }

void ShowError(const std::string& text) { Show(TMsgBoxKind::mbError, text); }

bool IsDaylightTime() {
    tzset();
    std::tm parts{};
    if (!LocalAt(static_cast<int64_t>(std::time(nullptr)), parts)) return false;
    const TYearZone zone = YearZone(parts.tm_year + 1900);
    return zone.KeepsDaylightTime && parts.tm_gmtoff > zone.StandardOffset;
}

double DaylightHours(TDateTime days) {
    // The zone may have changed since the last call (TZ set by the program or a test).
    tzset();
    int64_t wall = 0;
    long offset = 0;
    if (!WallSeconds(days, wall) || !OffsetAtWallTime(wall, offset)) return 0;
    const TYearZone zone = YearZone(YearOfWall(wall));
    if (!zone.KeepsDaylightTime) return 0;
    return std::max(0L, offset - zone.StandardOffset) / 3600.0;
}

TDateTime UtcPlusOneWithDaylight(TDateTime days) { return days + (DaylightHours(days) + 1) / kiv::HoursPerDay; }

TDateTime LocalToUtc(TDateTime days) {
    tzset();
    int64_t wall = 0;
    long offset = 0;
    // The whole offset in force: standard difference and daylight shift together, so
    // the result is right even in years whose standard time differed from today's.
    if (!WallSeconds(days, wall) || !OffsetAtWallTime(wall, offset)) return days;
    return days - offset / kiv::SecsPerDay;
}

std::string CanonicalServerName(std::string_view text) {
    const TServerAddress server = ParseServerAddress(text);
    const std::string& host = server.Host;
    const int port = server.Port;  // 0 when there is none or it is not one
    // An embedded NUL would make the lookup ask for another name than the text shows.
    if (host.empty() || host.find('\0') != std::string::npos) return std::string(text);
    in_addr address{};
    const std::string name = inet_pton(AF_INET, host.c_str(), &address) == 1 ? NameOfAddress(address)
                                                                              : OfficialName(host);
    if (name.empty()) return std::string(text);
    return name + ":" + std::to_string(port);
}
