/*
 * Reads an HTTP answer's status line and headers from a buffer that may still be growing, and
 * reports whether to wait for more bytes, refuse the head, or use it. ParseHttpHead first finds
 * the blank line that ends the head. It then reads the status line and splits each header line at
 * its first colon, trimming padding and ignoring case. Only Content-Length and Transfer-Encoding
 * are kept.
 */
#include "history/archive/http_head.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace history {

namespace {

constexpr std::string_view kHttp = "HTTP/";

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast to unsigned char keeps tolower defined for bytes above 127.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Only the end loses '\r', which is what a CR LF leaves after splitting at '\n'.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

template <typename T>
bool WholeNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "12x" reads 12 but fails here, and empty text fails.
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "HTTP/1.1 200 OK": the three-digit code.
bool ReadStatusLine(std::string_view line, int& status) {
    const size_t blank = line.find(' ');
    if (line.substr(0, kHttp.size()) != kHttp || blank == std::string_view::npos) return false;
    // For "HTTP/1.1 200 OK" the first blank is at 8 and the code is "200". The character at 12
    // must be a blank or the end, so "2000" fails.
    const std::string_view code = line.substr(blank + 1, 3);
    return code.size() == 3 && WholeNumber(code, status) && status >= 100 && status <= 999 &&
           (line.size() == blank + 4 || line[blank + 4] == ' ' || line[blank + 4] == '\r');
}

}  // namespace

bool LooksLikeHttp(std::string_view start) {
    // Compares at most five bytes, so "HT" and empty input give true while "PK" gives false.
    const size_t n = std::min(start.size(), kHttp.size());
    return start.substr(0, n) == kHttp.substr(0, n);
}

THttpHeadResult ParseHttpHead(std::string_view bytes, THttpHead& head) {
    // A head ends with an empty line; servers end lines with CR LF, a few with LF alone.
    size_t end = std::string_view::npos, body = 0;
    // For "HTTP/1.1 200 OK\r\n\r\n" the newline at 16 is followed by CR LF, so end is 16 and the
    // body starts at 19.
    for (size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n') {
            end = at;
            body = at + 2;
            break;
        }
        if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') {
            end = at;
            body = at + 3;
            break;
        }
    }
    // Without a blank line the head may still be arriving, unless the buffer already exceeds the
    // limit.
    if (end == std::string_view::npos)
        return bytes.size() > kMaxHttpHead ? THttpHeadResult::Malformed : THttpHeadResult::NeedMore;
    if (body > kMaxHttpHead) return THttpHeadResult::Malformed;

    THttpHead read;
    read.BodyOffset = body;
    std::string_view lines = bytes.substr(0, end);
    const size_t first = lines.find('\n');
    if (!ReadStatusLine(Trim(lines.substr(0, first)), read.Status)) return THttpHeadResult::Malformed;
    lines = first == std::string_view::npos ? std::string_view() : lines.substr(first + 1);
    while (!lines.empty()) {
        const size_t next = lines.find('\n');
        const std::string_view line = lines.substr(0, next);
        lines = next == std::string_view::npos ? std::string_view() : lines.substr(next + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return THttpHeadResult::Malformed;
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (SameText(name, "Content-Length")) {
            uint64_t length = 0;
            // A repeated Content-Length is accepted only with the same value.
            if (!WholeNumber(value, length) || (read.ContentLength && *read.ContentLength != length))
                return THttpHeadResult::Malformed;
            read.ContentLength = length;
        } else if (SameText(name, "Transfer-Encoding") && !SameText(value, "identity")) {
            read.Chunked = true;
        }
    }
    // head is written only on Complete, so NeedMore and Malformed leave the caller's struct as it
    // was.
    head = read;
    return THttpHeadResult::Complete;
}

}  // namespace history
