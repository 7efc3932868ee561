// A request on qdxd's history port: either the history endpoint's own single line
// ("get http://host/qhistory/?item=abcd&interval=5&year=2005&month=3" and a line feed,
// answered with the bare archive) or an HTTP GET of the same address, answered as HTTP.
#pragma once

#include <string>
#include <string_view>

namespace qdxd {

struct HistoryRequest {
    bool http = false;   // an HTTP request line ("GET /... HTTP/1.1")
    bool valid = false;  // the query names an item, a period, a year and a month
    std::string item;    // as sent (the client sends it in lower case)
    int minutes = 0;
    int year = 0;
    int month = 0;
};

// The request in its first line (without the line feed).
HistoryRequest ParseHistoryRequest(std::string_view line);

// "%41" and "+" decoded; false for a broken escape.
bool PercentDecode(std::string_view text, std::string& decoded);

}  // namespace qdxd
