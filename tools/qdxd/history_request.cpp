/*
 * Turns the first line of a history-port connection into a HistoryRequest. ParseHistoryRequest
 * trims the line's end, notes an HTTP version suffix and finds the "qhistory/?" query. It then
 * reads the query's name=value pairs through PercentDecode and the range-checked Number. A request
 * is valid only when all four fields came through and passed their checks.
 */
#include "history_request.h"

#include <cctype>
#include <charconv>

namespace qdxd {

namespace {

constexpr std::string_view kPath = "qhistory/?";

// Only the text is lowered, so the prefix must be given in lower case; "GET " and "get " both
// match "get ".
bool StartsWithCaseless(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// from_chars takes no '+' sign and no spaces, so "05" gives 5 but " 5" and "+5" fail; a value out
// of range, such as month "13", fails too.
bool Number(std::string_view text, int min, int max, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

}  // namespace

bool PercentDecode(std::string_view text, std::string& decoded) {
    decoded.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded.push_back(' ');
        } else if (text[i] != '%') {
            decoded.push_back(text[i]);
        } else {
            // A '%' with fewer than two characters after it, or with a character that is not a hex
            // digit, fails the whole decode: "a%4" and "a%zz" both return false.
            const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) return false;
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        }
    }
    return true;
}

HistoryRequest ParseHistoryRequest(std::string_view line) {
    HistoryRequest request;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!StartsWithCaseless(line, "get ")) return request;
    std::string_view address = line.substr(4);
    const size_t version = address.rfind(" HTTP/");
    if (version != std::string_view::npos) {
        request.http = true;
        address = address.substr(0, version);
    }
    const size_t path = address.find(kPath);
    if (path == std::string_view::npos) return request;
    std::string_view query = address.substr(path + kPath.size());
    bool has_item = false, has_interval = false, has_year = false, has_month = false;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t equals = pair.find('=');
        // Pairs without '=' are skipped. A name given twice keeps its last value and the result of
        // its last check.
        if (equals == std::string_view::npos) continue;
        const std::string_view name = pair.substr(0, equals);
        std::string value;
        // A broken escape ends parsing with valid still false but keeps the http flag, so an HTTP
        // client still gets its 400.
        if (!PercentDecode(pair.substr(equals + 1), value)) return request;
        if (name == "item") {
            request.item = value;
            has_item = !value.empty();
        } else if (name == "interval") {
            has_interval = Number(value, 1, 1 << 30, request.minutes);
        } else if (name == "year") {
            has_year = Number(value, 1, 9999, request.year);
        } else if (name == "month") {
            has_month = Number(value, 1, 12, request.month);
        }
    }
    request.valid = has_item && has_interval && has_year && has_month;
    return request;
}

}  // namespace qdxd
