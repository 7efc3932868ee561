/*
 * Builds the download address of one archive month and splits the same setting text into a host
 * and a port. MonthUrl prefixes the scheme and appends a slash only when they are missing, then
 * adds four query values, each percent-encoded. ParseEndpoint trims blanks, drops a leading scheme
 * written in any case, cuts off any path and reads a port after the last colon. The two functions
 * share only the scheme text and the lower-casing helper, and each works on its own copy of the
 * setting.
 */
#include "history/archive/month_url.h"

#include <cctype>
#include <charconv>

namespace history {

namespace {

constexpr std::string_view kScheme = "http://";

// The bytes PercentEncode copies unchanged; every other byte, including any byte of 128 or above,
// is escaped.
bool Unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

// Each byte becomes one character or three. The reserve covers the case where no byte needs
// escaping.
std::string PercentEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            // The high nibble comes first, in upper-case hex. A space (0x20) becomes "%20" and "/"
            // becomes "%2F"; c is unsigned, so the shift always gives 0 to 15.
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    return encoded;
}

std::string MonthUrl(std::string_view setting, std::string_view item_name, int64_t minutes, const TMonth& month) {
    std::string url;
    if (setting.find(kScheme) == std::string_view::npos) url += kScheme;
    url += setting;
    if (url.empty() || url.back() != '/') url += '/';
    // The name is lowered before encoding, so "ABC" and "abc" give the same address.
    url += "qhistory/?item=" + PercentEncode(Lower(item_name));
    // The digits and a leading "-" are all unreserved, so encoding leaves these numbers as they
    // are.
    url += "&interval=" + PercentEncode(std::to_string(minutes));
    url += "&year=" + PercentEncode(std::to_string(month.Year));
    url += "&month=" + PercentEncode(std::to_string(month.Month));
    return url;
}

THistoryEndpoint ParseEndpoint(std::string_view setting) {
    THistoryEndpoint endpoint;
    while (!setting.empty() && std::isspace(static_cast<unsigned char>(setting.front()))) setting.remove_prefix(1);
    while (!setting.empty() && std::isspace(static_cast<unsigned char>(setting.back()))) setting.remove_suffix(1);
    if (Lower(setting.substr(0, kScheme.size())) == kScheme) setting.remove_prefix(kScheme.size());
    // Everything from the first slash on is path and is discarded; with no slash, the whole text
    // stays.
    setting = setting.substr(0, setting.find('/'));
    // The last colon separates host from port. With no colon, substr(0, npos) keeps the whole text
    // as the host and the default port of 80 stays.
    const size_t colon = setting.rfind(':');
    endpoint.Host = std::string(setting.substr(0, colon));
    if (colon != std::string_view::npos) {
        const std::string_view port = setting.substr(colon + 1);
        int value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // "host:", "host:80x" and "host:0" all return here with the host filled in but Valid still
        // false.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return endpoint;
        endpoint.Port = value;
    }
    // A port with no host, as in ":8080", still leaves the endpoint invalid.
    endpoint.Valid = !endpoint.Host.empty();
    return endpoint;
}

}  // namespace history
