/*
 * Converts bars between comma-separated text and the metastock record types. kColumns lists the
 * columns in record order with the mask bits that select them; HeaderLine and BarLine walk it to
 * write a line, and ParseBarLine walks it to learn which fields a line must hold, reads each with
 * the small parsers here and checks the values against what the data file can store. Every written
 * number goes through NumberText.
 */
#include "bar_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "metastock/ms_layout.h"

namespace mstool {

namespace {

namespace M = metastock::layout::mask;

struct Column {
    const char* name;
    uint8_t bits;  // the column is there when the mask has any of these
};

// Close and Volume share the date bits, so any mask that selects Date also selects them.
const Column kColumns[] = {{"Date", M::kAnyOfDate}, {"Time", M::kTime}, {"Open", M::kOpen},
                           {"High", M::kHigh},      {"Low", M::kLow},   {"Close", M::kAnyOfDate},
                           {"Volume", M::kAnyOfDate}, {"OpenInterest", M::kOpenInterest}};

// Always returns at least one field; spaces and tabs are trimmed at both ends and a CR at the end,
// so " 1.5 ,2\r" gives "1.5" and "2", and a trailing comma adds an empty last field.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        std::string_view field = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
            field.remove_prefix(1);
        while (!field.empty() && (field.back() == ' ' || field.back() == '\t' || field.back() == '\r'))
            field.remove_suffix(1);
        fields.push_back(field);
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

// Requires exactly digits characters, each 0 to 9, so no sign or padding: "7" as a two-digit month
// is refused, "07" gives 7.
bool ParseInt(std::string_view text, size_t digits, int* value) {
    if (text.size() != digits)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Accepts only YYYY-MM-DD, for example "2005-03-04", and leaves date untouched unless IsValidDate
// passes the calendar date.
bool ParseDate(std::string_view text, metastock::MsDate* date) {
    metastock::MsDate d;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ParseInt(text.substr(0, 4), 4, &d.year) ||
        !ParseInt(text.substr(5, 2), 2, &d.month) || !ParseInt(text.substr(8, 2), 2, &d.day) ||
        !metastock::IsValidDate(d))
        return false;
    *date = d;
    return true;
}

bool ParseTime(std::string_view text, metastock::MsTime* time) {
    metastock::MsTime t;
    if ((text.size() != 5 && text.size() != 8) || text[2] != ':' || !ParseInt(text.substr(0, 2), 2, &t.hour) ||
        !ParseInt(text.substr(3, 2), 2, &t.minute))
        return false;
    if (text.size() == 8 && (text[5] != ':' || !ParseInt(text.substr(6, 2), 2, &t.second)))
        return false;
    // Hour 24 is refused here whatever IsValidTime says about it.
    if (!metastock::IsValidTime(t) || t.hour == 24)
        return false;
    *time = t;
    return true;
}

// The empty check and the end check refuse blank and trailing text, and isfinite refuses "inf" and
// "nan", which from_chars would accept.
bool ParseNumber(std::string_view text, double* value) {
    double v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

}  // namespace

std::string HeaderLine(uint8_t mask) {
    std::string line;
    for (const Column& c : kColumns)
        if (mask & c.bits) {
            if (!line.empty())
                line += ',';
            line += c.name;
        }
    return line;
}

// Split always yields a field, so front() is defined even for an empty line; case is ignored, so
// "DATE,Close" counts as a header.
bool IsHeaderLine(std::string_view line) {
    const std::string_view first = Split(line).front();
    return first.size() == 4 && (first[0] == 'D' || first[0] == 'd') && (first[1] == 'a' || first[1] == 'A') &&
           (first[2] == 't' || first[2] == 'T') && (first[3] == 'e' || first[3] == 'E');
}

std::string NumberText(double value) {
    char text[400];
    const float single = static_cast<float>(value);
    // A value that survives the round trip through float is printed as the float, so a stored
    // 1.1f, 1.10000002384... as a double, is written "1.1".
    const bool is_single = static_cast<double>(single) == value;
    // Zero and magnitudes from 1e-6 up to 1e15 are written in fixed notation, anything else in
    // general notation, as 2.5e20 gives "2.5e+20".
    const double magnitude = std::fabs(value);
    // Prices and volumes read best without an exponent; the shortest digits that give the
    // same number back.
    const auto format = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15) ? std::chars_format::fixed
                                                                                  : std::chars_format::general;
    const auto result = is_single ? std::to_chars(text, text + sizeof text, single, format)
                                  : std::to_chars(text, text + sizeof text, value, format);
    return std::string(text, result.ptr);
}

std::string DateTimeText(const metastock::MsDateTime& dt, bool with_time) {
    char text[64];
    if (with_time)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", dt.date.year, dt.date.month, dt.date.day,
                      dt.time.hour, dt.time.minute);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", dt.date.year, dt.date.month, dt.date.day);
    return text;
}

std::string BarLine(uint8_t mask, const metastock::BarRecord& bar) {
    std::string line;
    metastock::MsDate date;
    // A date the codes cannot decode is written as its raw number rather than dropped, so the line
    // keeps its column count.
    if (metastock::DecodeShortDate(bar.date, &date))
        line = DateTimeText(metastock::MsDateTime{date, {}}, false);
    else
        line = NumberText(bar.date);
    if (mask & M::kTime) {
        metastock::MsTime time;
        char text[16];
        if (metastock::DecodeClockTime(bar.time, &time)) {
            // Seconds are written only when nonzero, so 09:30:00 becomes "09:30", a form ParseTime
            // reads back.
            if (time.second != 0)
                std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
            else
                std::snprintf(text, sizeof text, "%02d:%02d", time.hour, time.minute);
            line += ',';
            line += text;
        } else {
            line += ',' + NumberText(bar.time);
        }
    }
    if (mask & M::kOpen) line += ',' + NumberText(bar.open);
    if (mask & M::kHigh) line += ',' + NumberText(bar.high);
    if (mask & M::kLow) line += ',' + NumberText(bar.low);
    // Close and Volume are written for every mask, in their kColumns places.
    line += ',' + NumberText(bar.close);
    line += ',' + NumberText(bar.volume);
    if (mask & M::kOpenInterest) line += ',' + NumberText(bar.open_interest);
    return line;
}

bool ParseBarLine(uint8_t mask, std::string_view line, metastock::MsBar* bar, std::string* error) {
    const std::vector<std::string_view> fields = Split(line);
    std::vector<const Column*> columns;
    for (const Column& c : kColumns)
        if (mask & c.bits)
            columns.push_back(&c);
    // The expected columns are the ones HeaderLine(mask) names, in the same order, so the field
    // count must match exactly.
    if (fields.size() != columns.size()) {
        *error = std::to_string(fields.size()) + " columns where " + std::to_string(columns.size()) + " are expected (" +
                 HeaderLine(mask) + ")";
        return false;
    }
    metastock::MsDateTime dt;
    metastock::MsBar b;
    double* numbers[] = {&b.open, &b.high, &b.low, &b.close, &b.volume, &b.open_interest};
    // Indexes numbers[], which follows kColumns from Open on; since columns come in kColumns order
    // it only moves forward: with Open and Close but no High or Low, Open takes 0 and Close skips
    // to 3.
    size_t next_number = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string name = columns[i]->name;
        bool ok = true;
        if (name == "Date") {
            ok = ParseDate(fields[i], &dt.date);
        } else if (name == "Time") {
            ok = ParseTime(fields[i], &dt.time);
        } else {
            // The numeric columns come in the order of numbers[], some left out.
            while (std::string(kColumns[2 + next_number].name) != name)
                ++next_number;
            ok = ParseNumber(fields[i], numbers[next_number]);
        }
        if (!ok) {
            *error = name + " '" + std::string(fields[i]) + "' cannot be read";
            return false;
        }
        // Each number is checked as soon as it is read, so the first failing field in the line is
        // the one reported.
        if (name != "Date" && name != "Time") {
            const double value = *numbers[next_number];
            if (const metastock::MsStatus fits = metastock::ms_check_bar_value(value); !fits.ok()) {
                *error = name + " '" + std::string(fields[i]) + "' cannot be stored: " + fits.what();
                return false;
            }
            if (name == "Volume" && value < 0) {
                *error = name + " '" + std::string(fields[i]) + "' is negative";
                return false;
            }
        }
    }
    // Date and time are combined into the single seconds value the bar stores, and that value is
    // checked against the data file's range next.
    if (!metastock::UnixFromDateTime(dt, &b.time)) {
        *error = "the date and time cannot be read";
        return false;
    }
    if (const metastock::MsStatus fits = metastock::ms_check_bar_time(b.time); !fits.ok()) {
        // Only the time column can carry seconds.
        const bool time_at_fault = dt.time.second != 0;
        // The error names the Time column when the time has seconds and the Date column otherwise,
        // quoting that column's text.
        const auto column = std::find_if(columns.begin(), columns.end(), [&](const Column* c) {
            return std::string(c->name) == (time_at_fault ? "Time" : "Date");
        });
        *error = std::string((*column)->name) + " '" + std::string(fields[column - columns.begin()]) +
                 "' cannot be stored: " + fits.what();
        return false;
    }
    *bar = b;
    return true;
}

}  // namespace mstool
