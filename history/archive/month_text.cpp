/*
 * Reads a month file's text into bars and writes lines in the same layout. ReadMonthText splits
 * the text on line feeds, skips blank lines and passes each line to ParseMonthLine. ParseMonthLine
 * takes the first seven non-empty comma fields and reads the date, time, four prices and volume
 * from them. The first bad line stops the whole read and reports its number. FormatMonthLine
 * writes dates with two-digit years, so reading them back needs the same century.
 */
#include "history/archive/month_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace history {

namespace {

constexpr size_t kMonthFields = 7;

// Trailing '\r' is trimmed too, so files with CRLF line ends parse.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The first `wanted` non-empty fields; false when there are fewer.
bool SplitFields(std::string_view line, std::string_view* fields, size_t wanted) {
    // Empty fields are skipped rather than counted, so "1,,2" gives two fields; anything after the
    // seventh field is ignored.
    size_t found = 0;
    while (found < wanted && !line.empty()) {
        const size_t comma = line.find(',');
        const std::string_view field = Trim(line.substr(0, comma));
        line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
        if (!field.empty()) fields[found++] = field;
    }
    return found == wanted;
}

bool WholeNumber(std::string_view text, int& value) {
    // At most four characters, and the whole text must be digits that from_chars consumes
    // completely.
    if (text.empty() || text.size() > 4) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "a<sep>b" or "a<sep>b<sep>c" of whole numbers; the third is 0 when missing.
bool ReadTriple(std::string_view text, char separator, int (&parts)[3], bool third_optional) {
    // Example: "9:30" with the third optional gives {9, 30, 0}; "03/15" for a date fails, since
    // there the third part is required.
    size_t count = 0;
    while (count < 3) {
        const size_t at = text.find(separator);
        if (!WholeNumber(text.substr(0, at), parts[count++])) return false;
        if (at == std::string_view::npos) break;
        text = text.substr(at + 1);
    }
    if (count == 2 && third_optional) parts[2] = 0;
    return count == 3 || (count == 2 && third_optional);
}

bool ReadDate(std::string_view text, int century, kiv::TDateTime& date) {
    int parts[3];
    if (!ReadTriple(text, '/', parts, false)) return false;
    // Counts the digits after the last '/': "03/15/05" has 2, so with century 2000 the year is
    // 2005, while "03/15/2005" is taken as written.
    const size_t year_digits = text.size() - text.rfind('/') - 1;
    int year = parts[2];
    if (year_digits <= 2) year += century;
    // Impossible dates such as 02/30 fail here and make the line bad.
    return kiv::TryEncodeDate(year, parts[0], parts[1], date);
}

bool ReadTime(std::string_view text, kiv::TDateTime& time) {
    int parts[3];
    return ReadTriple(text, ':', parts, true) && kiv::TryEncodeTime(parts[0], parts[1], parts[2], 0, time);
}

// A decimal number with "." as the point, nothing else around it.
bool ReadNumber(std::string_view text, double& value) {
    // from_chars refuses a leading '+', so it is stripped; a lone "+" then fails the empty check.
    // The fixed format refuses exponents such as "1e5".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

bool ParseMonthLine(std::string_view line, int century, THistoryBar& bar) {
    // The length cap is checked before any splitting.
    if (line.size() > kMaxMonthLineLength) return false;
    std::string_view fields[kMonthFields];
    if (!SplitFields(line, fields, kMonthFields)) return false;
    kiv::TDateTime date = 0, time = 0;
    if (!ReadDate(fields[0], century, date) || !ReadTime(fields[1], time)) return false;
    THistoryBar read;
    // Date and time add, the date giving the day and the time its fraction.
    read.Start = date + time;
    if (!ReadNumber(fields[2], read.Open) || !ReadNumber(fields[3], read.High) || !ReadNumber(fields[4], read.Low) ||
        !ReadNumber(fields[5], read.Close) || !ReadNumber(fields[6], read.Volume))
        return false;
    // Volume is truncated toward zero: "12.9" becomes 12.
    read.Volume = std::trunc(read.Volume);
    // bar is written only once every field has read, so a failed line leaves it untouched.
    bar = read;
    return true;
}

TMonthTextResult ReadMonthText(std::string_view text, int century, kiv::TDateTime load_date,
                               std::vector<THistoryBar>& bars, int& bad_line, const std::atomic<bool>* stop) {
    int number = 0;
    while (!text.empty()) {
        // Checked before every line, so a stop takes effect within one line even in a large month.
        if (stop && stop->load(std::memory_order_relaxed)) return TMonthTextResult::Stopped;
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank lines are counted too, so bad_line is the 1-based line number in the file.
        ++number;
        if (Trim(line).empty()) continue;
        THistoryBar bar;
        if (!ParseMonthLine(line, century, bar)) {
            bad_line = number;
            return TMonthTextResult::BadLine;
        }
        // Bars before load_date are dropped and one exactly at it is kept, so part of a month can
        // be read.
        if (bar.Start >= load_date) bars.push_back(bar);
    }
    return TMonthTextResult::Read;
}

std::string FormatMonthLine(kiv::TDateTime start, std::string_view open, std::string_view high,
                            std::string_view low, std::string_view close, int64_t volume) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    kiv::DecodeDate(start, year, month, day);
    kiv::DecodeTime(start, hour, minute, second, msec);
    char stamp[40];
    // Seconds are written only when non-zero, e.g. 2005-03-15 09:30 gives "03/15/05,09:30";
    // milliseconds are never written.
    if (second == 0)
        std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d,%02d:%02d", month, day, year % 100, hour, minute);
    else
        std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d,%02d:%02d:%02d", month, day, year % 100, hour, minute,
                      second);
    std::string line = stamp;
    // The prices are copied as given text, with no reformatting or rounding.
    for (const std::string_view price : {open, high, low, close}) {
        line += ',';
        line += price;
    }
    line += ',' + std::to_string(volume);
    return line;
}

}  // namespace history
