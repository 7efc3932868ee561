// The address of a monthly archive and the endpoint that serves it, both from the text
// of the "Fast download from:" setting: a host ("history.example"), optionally with a
// port ("127.0.0.1:8080"), a leading "http://" and a path ("http://host:8080/data").
// Plain functions over text: no I/O, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "history/archive/month_calendar.h"

namespace history {

inline constexpr int kDefaultHistoryPort = 80;

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as "%XX", so
// an item name can never end a query value or start another.
std::string PercentEncode(std::string_view text);

// "http://" (unless the setting has it), the setting, "/" (unless it ends with one), then
// "qhistory/?item=" with the name in lower case, "&interval=" the period in whole minutes,
// "&year=" and "&month=" (no leading zero); every query value percent-encoded.
std::string MonthUrl(std::string_view setting, std::string_view item_name, int64_t minutes, const TMonth& month);

// Where the setting points: the host and the port to connect to.
struct THistoryEndpoint {
    std::string Host;
    int Port = kDefaultHistoryPort;
    bool Valid = false;  // a host, and a port from 1 to 65535 when one is given
};
THistoryEndpoint ParseEndpoint(std::string_view setting);

}  // namespace history
