/*
 * Parses the device's HTTP ticker-list answer in one pass over a string_view. NextLine takes the
 * status line, then the header lines up to the first blank one, then each body line, which Fields
 * splits into name and digits. Each fault returns at once with Fault set, and Status is set from
 * the status line on. TickSizeText and ReadTickSize turn a digit count into tick-size text and
 * such text back into a number.
 */
#include "devicelink/wire/ticker_list.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "devicelink/wire/device_line.h"

namespace devicelink {

namespace {

// The next line (without its line feed) from `text`, which is advanced past it.
std::string_view NextLine(std::string_view& text) {
    // Without a line feed the rest is the line and text becomes empty, which ends the callers'
    // loops.
    const size_t feed = text.find('\n');
    const std::string_view line = text.substr(0, feed);
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    return line;
}

// "HTTP/1.x 200 OK" → 200; 0 when the line is no status line.
int StatusOf(std::string_view line) {
    if (!line.starts_with("HTTP/")) return 0;
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return 0;
    // The code is the trimmed text after the first blank, cut to three characters: "HTTP/1.0 404
    // Not Found" gives "404".
    std::string_view code = TrimDeviceLine(line.substr(blank + 1)).substr(0, 3);
    int status = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
    // The whole piece must parse and be three characters long, so "20" or "2x0" give 0.
    return error == std::errc() && end == code.data() + code.size() && code.size() == 3 ? status : 0;
}

int DigitsOf(std::string_view text) {
    text = TrimDeviceLine(text);
    int digits = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), digits);
    // Digits with trailing text, below zero or above kMaxTickDigits read as 0, the same as a
    // missing field.
    if (error != std::errc() || end != text.data() + text.size() || digits < 0 || digits > kMaxTickDigits) return 0;
    return digits;
}

// Fields over the non-empty pieces between separators. The device's web server parts
// them with ";"; a list written by hand with "," as in the bar lines is read alike.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        // Either separator ends a field, and a run of separators yields no empty field: "A;;4"
        // gives "A" and "4".
        size_t comma = line.find_first_of(";,", pos);
        if (comma == std::string_view::npos) comma = line.size();
        if (comma > pos) fields.push_back(line.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return fields;
}

}  // namespace

TTickerList ParseTickerAnswer(std::string_view answer) {
    TTickerList list;
    // The size is checked before any parsing, so an oversized answer is refused even when its
    // status is 200.
    if (answer.size() > kMaxTickerAnswerBytes) {
        list.Fault = TTickerListFault::TooLarge;
        return list;
    }
    list.Status = StatusOf(TrimDeviceLine(NextLine(answer)));
    if (list.Status == 0) {
        list.Fault = TTickerListFault::NotHttp;
        return list;
    }
    if (list.Status != 200) {
        list.Fault = TTickerListFault::BadStatus;
        return list;
    }
    // The header ends with its first empty line.
    bool body = false;
    while (!answer.empty() && !body) body = TrimDeviceLine(NextLine(answer)).empty();
    if (!body) {
        list.Fault = TTickerListFault::NoBody;
        return list;
    }
    while (!answer.empty()) {
        const std::vector<std::string_view> fields = Fields(TrimDeviceLine(NextLine(answer)));
        // Blank lines and lines made only of separators add nothing.
        if (fields.empty()) continue;
        const std::string_view name = TrimDeviceLine(fields[0]);
        if (name.empty()) continue;
        // A line with a name but no second field gets 0 digits.
        list.Tickers.push_back({std::string(name), fields.size() > 1 ? DigitsOf(fields[1]) : 0});
    }
    if (list.Tickers.empty()) list.Fault = TTickerListFault::NoTickers;
    return list;
}

std::string TickerListFaultText(const TTickerList& list) {
    switch (list.Fault) {
    case TTickerListFault::None: return "no fault";
    case TTickerListFault::TooLarge: return "answer over " + std::to_string(kMaxTickerAnswerBytes) + " bytes";
    case TTickerListFault::NotHttp: return "no HTTP answer";
    case TTickerListFault::BadStatus: return "HTTP status " + std::to_string(list.Status);
    case TTickerListFault::NoBody: return "answer without a body";
    case TTickerListFault::NoTickers: return "no tickers in the list";
    }
    return "unknown fault";
}

std::string TickSizeText(int digits) {
    // Zero or negative digits give the tick size 1.
    if (digits <= 0) return "1";
    char text[32];
    // For example, 3 digits prints 10^-3 with three decimals as "0.001".
    std::snprintf(text, sizeof text, "%.*f", digits, std::pow(10.0, -digits));
    return text;
}

bool ReadTickSize(std::string_view text, double& tick_size) {
    std::string number(TrimDeviceLine(text));
    // A comma becomes a point, so "0,01" reads as 0.01 like "0.01".
    for (char& c : number)
        if (c == ',') c = '.';
    double parsed = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
    // The whole text must be the number, and it must be finite and above zero; otherwise tick_size
    // is left unchanged.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(parsed) || parsed <= 0)
        return false;
    tick_size = parsed;
    return true;
}

}  // namespace devicelink
