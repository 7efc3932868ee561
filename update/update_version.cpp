/*
 * Parses a major.minor.build text into numbers and reads that version from the first line of a
 * version file's bytes.
 */
#include "update/update_version.h"

#include <charconv>

namespace update {
namespace {

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<int> Number(std::string_view piece) {
    piece = Trimmed(piece);
    // The first character must be a digit, so signs are refused, and nine digits always fit an
    // int.
    if (piece.empty() || piece.size() > 9 || piece.front() < '0' || piece.front() > '9') return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars must consume the whole trimmed piece, so "1a" is refused.
    if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string TUpdateVersion::Text() const {
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Build);
}

std::optional<TUpdateVersion> ParseUpdateVersion(std::string_view text) {
    text = Trimmed(text);
    int numbers[3] = {};
    for (int& number : numbers) {
        const size_t dot = text.find('.');
        const std::optional<int> value = Number(text.substr(0, dot));
        if (!value) return std::nullopt;
        number = *value;
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
        // A text that runs out before its third piece, such as "3.0", gives none.
        if (dot == std::string_view::npos && &number != &numbers[2]) return std::nullopt;
    }
    return TUpdateVersion{numbers[0], numbers[1], numbers[2]};
}

TVersionFile ReadVersionFile(std::string_view bytes) {
    if (bytes.size() > kMaxVersionFileBytes) return {TVersionFileStatus::TooLarge, {}};
    // Only the text up to the first newline counts; a CR before it is dropped for CRLF files.
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // kMaxVersionLine is checked after the CR is removed.
    if (line.size() > kMaxVersionLine) return {TVersionFileStatus::Malformed, {}};
    const std::optional<TUpdateVersion> version = ParseUpdateVersion(line);
    if (!version) return {TVersionFileStatus::Malformed, {}};
    return {TVersionFileStatus::Ok, *version};
}

}  // namespace update
