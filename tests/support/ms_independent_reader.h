// A second reader of MetaStock folders for the tests, written from the format's
// description alone (MASTER, EMASTER, F<n>.DAT: record sizes, Microsoft Binary Format
// numbers, date and time codes) and sharing no code with the store, so that a folder the
// store leaves is judged the way another program would read it.
//
// It is strict: every disagreement between MASTER, EMASTER and the data files, every bar
// that the format cannot hold (a date or time that is no calendar date or time, a time
// with seconds, bars out of order, a negative or fractional volume) and every byte a
// data file holds past its counted bars is a fault. It reads only the two directory
// files and the data files, as a program that does not share folders would; the
// shared-access files (~MSFL.*) are only noticed. Plain C++ and POSIX, no exceptions;
// call it on one thread at a time.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorn_test {

// One bar as the reader decodes it; every price field is left at 0 when the security's field mask
// leaves it out.
struct IndependentBar {
    std::string when;  // "2005-03-04 09:30", or "2005-03-04" for a security without times
    double open = 0, high = 0, low = 0, close = 0, volume = 0, open_interest = 0;
};

// One security, merged from its EMASTER record (preferred) and its MASTER record, with whatever
// bars its data file yielded.
struct IndependentSecurity {
    std::string symbol;
    std::string name;             // EMASTER's full name, else its short one, else MASTER's
    int file_number = 0;
    char period = 0;              // 'D', 'W', 'M' or 'I'
    int interval = 0;
    int field_mask = 0;           // from EMASTER; 0 for a security MASTER alone lists
    // Both flags are true when the two directories agree on the file number; a security found in
    // MASTER alone never gets its bars read, so its bar list stays empty.
    bool in_master = false;
    bool in_emaster = false;
    std::vector<IndependentBar> bars;
};

// The whole result of one read; a folder whose MASTER or EMASTER could not be read has no
// securities, only faults.
struct IndependentFolder {
    bool shared = false;          // ~MSFL.USR was there: MASTER and EMASTER may lag
    std::vector<IndependentSecurity> securities;  // EMASTER's order, then MASTER's own
    std::vector<std::string> faults;

    // A linear search that returns the first match, so when a symbol is listed twice (already a
    // fault) the earlier entry wins; null when no security has the symbol.
    const IndependentSecurity* Find(const std::string& symbol) const {
        for (const IndependentSecurity& s : securities)
            if (s.symbol == symbol)
                return &s;
        return nullptr;
    }
};

namespace independent {

using Bytes = std::vector<uint8_t>;

// Fixed-width little-endian readers; the caller must make sure at and the bytes after it are
// inside b, since indexing is unchecked.
inline int U8(const Bytes& b, size_t at) { return b[at]; }
inline int I16(const Bytes& b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }
inline int U16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline uint32_t U32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline int32_t I32(const Bytes& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }
// The four bytes as an IEEE single, widened to double; EMASTER stores its dates and times this
// way, MASTER and the data files use Mbf.
inline double Ieee(const Bytes& b, size_t at) { return std::bit_cast<float>(U32(b, at)); }

// Microsoft Binary Format: exponent in the top byte (0 means zero, else IEEE's plus 2),
// then the sign bit, then the 23 bits of the mantissa with its leading 1 left out.
inline double Mbf(const Bytes& b, size_t at) {
    // Worked example: 0x81000000 has exponent byte 129 and an empty mantissa, giving 1.0 times 2
    // to the power 129 - 2 - 127 = 0, so 1.0.
    const uint32_t word = U32(b, at);
    const int exponent = static_cast<int>(word >> 24);
    if (exponent == 0)
        return 0.0;
    // 8388608 is 2 to the 23rd, turning the 23 stored bits into the fraction after the implied
    // leading 1.
    const double mantissa = 1.0 + static_cast<double>(word & 0x7FFFFF) / 8388608.0;
    const double value = std::ldexp(mantissa, exponent - 2 - 127);
    return (word & 0x800000) ? -value : value;
}

// Text padded with spaces or NULs, cut at the first NUL and without surrounding spaces.
inline std::string Text(const Bytes& b, size_t at, size_t width) {
    std::string text(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + width));
    // When no NUL is present, find returns npos and substr keeps the whole width.
    text = text.substr(0, text.find('\0'));
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // Text made only of spaces comes back empty, which the callers treat as "no symbol" or "no
    // name".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Returns nullopt when the folder cannot be listed, no entry matches, or the match cannot be
// opened; an existing empty file yields an empty byte vector, not nullopt.
inline std::optional<Bytes> ReadNamed(const std::string& folder, const std::string& name) {
    // Other programs write "master" or "f1.dat"; names are matched without regard to case.
    std::string found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string candidate = entry->d_name;
            const bool same = candidate.size() == name.size() &&
                              std::equal(candidate.begin(), candidate.end(), name.begin(), [](char a, char b) {
                                  return std::toupper(static_cast<unsigned char>(a)) ==
                                         std::toupper(static_cast<unsigned char>(b));
                              });
            // A spelling that matches exactly is kept over any other-case match, so with both
            // "master" and "MASTER" present, asking for "MASTER" reads "MASTER".
            if (same && (found.empty() || candidate == name))
                found = candidate;
        }
        ::closedir(dir);
    }
    if (found.empty())
        return std::nullopt;
    std::ifstream in(folder + "/" + found, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline bool IsCalendarDate(int y, int m, int d) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets its 29th day only in leap years, so 2004-02-29 passes and 2005-02-29 does not.
    return m >= 1 && m <= 12 && d >= 1 && d <= kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

// A short date code, (year - 1900) * 10000 + month * 100 + day, as "YYYY-MM-DD".
inline std::optional<std::string> ShortDate(double code) {
    // Negative, fractional and over-large codes are rejected before the integer cast.
    if (code < 0 || code != std::floor(code) || code > 99999999)
        return std::nullopt;
    const int c = static_cast<int>(code);
    // Example: 1050304 gives year 105 + 1900 = 2005, month 3, day 4, so "2005-03-04"; 1051304
    // fails with month 13.
    const int y = c / 10000 + 1900, m = c / 100 % 100, d = c % 100;
    if (!IsCalendarDate(y, m, d))
        return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return std::string(text);
}

// A clock time code, hour * 10000 + minute * 100 + seconds, as "HH:MM"; bars are whole
// minutes, so seconds are no time the format holds.
inline std::optional<std::string> ClockTime(double code) {
    if (code < 0 || code != std::floor(code))
        return std::nullopt;
    const int c = static_cast<int>(code);
    // Example: 93000 becomes "09:30"; 93015 is rejected for its 15 seconds and 240000 for hour 24.
    if (c / 10000 > 23 || c / 100 % 100 > 59 || c % 100 != 0)
        return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", c / 10000, c / 100 % 100);
    return std::string(text);
}

// The fields of a bar record in record order, from the field mask.
struct Layout {
    bool time = false, open = false, high = false, low = false, open_interest = false;
    int fields = 0;
};

// Bits 0x80 time, 0x40 open interest, 0x20 open, 0x10 low and 0x08 high are optional; the
// remaining count of 3 covers date, close and volume, which every record has.
inline Layout LayoutOf(int mask) {
    Layout l;
    l.time = mask & 0x80;
    l.open = mask & 0x20;
    l.high = mask & 0x08;
    l.low = mask & 0x10;
    l.open_interest = mask & 0x40;
    l.fields = 3 + l.time + l.open + l.high + l.low + l.open_interest;  // date, close, volume
    return l;
}

// One MASTER or EMASTER entry in a common shape; fields that one directory does not store stay at
// 0 (MASTER sets no mask, times or long date).
struct DirectoryRecord {
    std::string symbol, name;
    int file_number = 0, fields = 0, record_length = 0, mask = 0, interval = 0;
    char period = 0;
    double first_date = 0, last_date = 0, first_time = 0, last_time = 0;
    int32_t first_date_long = 0;
};

// Keeps its faults and securities in result_ across calls and never clears them, so each Reader is
// meant for one Read.
class Reader {
public:
    explicit Reader(std::string folder) : folder_(std::move(folder)) {}

    // Order of work: directories first, then each security's data file as Combine reaches it; a
    // directory that cannot be parsed ends the read with its fault only.
    IndependentFolder Read() {
        // Only the presence of the shared-access file is recorded; its contents are never read.
        result_.shared = ReadNamed(folder_, "~MSFL.USR").has_value();
        const std::optional<Bytes> master = ReadNamed(folder_, "MASTER");
        const std::optional<Bytes> emaster = ReadNamed(folder_, "EMASTER");
        if (!master || !emaster) {
            Fault(!master ? "MASTER missing" : "EMASTER missing");
            return result_;
        }
        std::vector<DirectoryRecord> m, e;
        int m_highest = 0, e_highest = 0;
        // Both directories use their first record as a header (53 and 192 bytes); if MASTER fails,
        // EMASTER is not examined at all because of the short-circuit.
        if (!Directory(*master, "MASTER", 53, &m, &m_highest) || !Directory(*emaster, "EMASTER", 192, &e, &e_highest))
            return result_;
        if (m.size() != e.size())
            Fault("MASTER counts " + std::to_string(m.size()) + " securities, EMASTER " + std::to_string(e.size()));
        if (m_highest != e_highest)
            Fault("highest file number: MASTER " + std::to_string(m_highest) + ", EMASTER " + std::to_string(e_highest));
        // Count and highest-number mismatches are faults but do not stop the merge.
        Combine(m, e, std::min(m_highest, e_highest));
        return result_;
    }

private:
    void Fault(const std::string& text) { result_.faults.push_back(text); }

    // The record size decides the layout: 192 means EMASTER, anything else is read as MASTER.
    // Returns false only when the header or the counted records are not all there; every other
    // problem is a fault and the record is still kept.
    bool Directory(const Bytes& b, const char* file, size_t size, std::vector<DirectoryRecord>* out, int* highest) {
        const bool emaster = size == 192;
        if (b.size() < size) {
            Fault(std::string(file) + " has no header");
            return false;
        }
        // Header: signed record count at offset 0, highest file number at offset 2; records start
        // right after the header.
        const int count = I16(b, 0);
        *highest = I16(b, 2);
        // Example: MASTER counting 3 records needs 53 * 4 = 212 bytes; 200 bytes is fatal, 220
        // bytes is read with the trailing-bytes fault below.
        if (count < 0 || b.size() < size * (static_cast<size_t>(count) + 1)) {
            Fault(std::string(file) + " counts " + std::to_string(count) + " records it does not hold");
            return false;
        }
        if (b.size() != size * (static_cast<size_t>(count) + 1))
            Fault(std::string(file) + " holds bytes past its counted records");
        for (int k = 0; k < count; ++k) {
            const size_t at = size * (static_cast<size_t>(k) + 1);
            DirectoryRecord r;
            if (emaster) {
                r.file_number = U8(b, at + 2);
                r.fields = U8(b, at + 6);
                r.mask = I16(b, at + 7) & 0xFF;
                r.symbol = Text(b, at + 11, 14);
                r.name = Text(b, at + 139, 45);
                if (r.name.empty())
                    r.name = Text(b, at + 32, 16);
                r.period = static_cast<char>(I16(b, at + 60));
                r.interval = I16(b, at + 62);
                r.first_date = Ieee(b, at + 64);
                r.first_time = Ieee(b, at + 68);
                r.last_date = Ieee(b, at + 72);
                r.last_time = Ieee(b, at + 76);
                r.first_date_long = I32(b, at + 126);
                // EMASTER has no record-length byte, so it is derived from the field count at 4
                // bytes per field.
                r.record_length = r.fields * 4;
                if (b[at] != '6' || b[at + 1] != '6')
                    Fault("EMASTER record " + std::to_string(k + 1) + " does not begin with \"66\"");
                // Both checks are needed: the mask's optional bits must add up to the field count,
                // and the total set bits must too, so the three fixed fields must also be marked.
                if (LayoutOf(r.mask).fields != r.fields || std::popcount(static_cast<unsigned>(r.mask)) != r.fields)
                    Fault("EMASTER record " + std::to_string(k + 1) + ": " + std::to_string(r.fields) +
                          " fields under mask " + std::to_string(r.mask));
            } else {
                r.file_number = U8(b, at);
                r.record_length = U8(b, at + 3);
                r.fields = U8(b, at + 4);
                r.name = Text(b, at + 7, 16);
                r.first_date = Mbf(b, at + 25);
                r.last_date = Mbf(b, at + 29);
                r.period = static_cast<char>(U8(b, at + 33));
                r.interval = I16(b, at + 34);
                r.symbol = Text(b, at + 36, 14);
                // MASTER carries its own record length, which must again be 4 bytes per field.
                if (r.record_length != r.fields * 4)
                    Fault("MASTER record " + std::to_string(k + 1) + ": record length " +
                          std::to_string(r.record_length) + " for " + std::to_string(r.fields) + " fields");
            }
            // The highest number from the same file's header bounds every record's file number, so
            // a header giving 0 faults every record.
            if (r.file_number < 1 || r.file_number > *highest)
                Fault(std::string(file) + " record " + std::to_string(k + 1) + ": file number " +
                      std::to_string(r.file_number) + " outside 1 to " + std::to_string(*highest));
            if (r.symbol.empty())
                Fault(std::string(file) + " record " + std::to_string(k + 1) + " has no symbol");
            out->push_back(r);
        }
        return true;
    }

    // Joins the two directories on file number: EMASTER's order first, then MASTER records that
    // EMASTER lacks. highest is not used.
    void Combine(const std::vector<DirectoryRecord>& m, const std::vector<DirectoryRecord>& e, int highest) {
        (void)highest;
        std::map<int, const DirectoryRecord*> by_file;
        // On a duplicate MASTER file number, emplace keeps the first record for joining.
        for (const DirectoryRecord& r : m)
            if (!by_file.emplace(r.file_number, &r).second)
                Fault("MASTER lists file number " + std::to_string(r.file_number) + " twice");
        std::set<int> in_emaster;
        std::set<std::string> symbols;
        const auto note_symbol = [&](const std::string& symbol) {
            if (!symbols.insert(symbol).second)
                Fault("symbol " + symbol + " listed twice");
        };
        for (const DirectoryRecord& r : e) {
            if (!in_emaster.insert(r.file_number).second) {
                Fault("EMASTER lists file number " + std::to_string(r.file_number) + " twice");
                // A repeated EMASTER file number is dropped entirely: no symbol check, no
                // comparison, no security.
                continue;
            }
            note_symbol(r.symbol);
            const auto it = by_file.find(r.file_number);
            const DirectoryRecord* master = it == by_file.end() ? nullptr : it->second;
            if (!master)
                Fault("EMASTER lists " + r.symbol + " (file " + std::to_string(r.file_number) + "), MASTER does not");
            else
                Compare(*master, r);
            // Called even when MASTER has no matching record, so an EMASTER-only security still
            // gets its data file read.
            Security(master, &r);
        }
        for (const DirectoryRecord& r : m)
            if (!in_emaster.count(r.file_number)) {
                Fault("MASTER lists " + r.symbol + " (file " + std::to_string(r.file_number) + "), EMASTER does not");
                note_symbol(r.symbol);
                // MASTER-only securities have no mask, so no data file is read for them.
                Security(&r, nullptr);
            }
    }

    void Compare(const DirectoryRecord& m, const DirectoryRecord& e) {
        const std::string where = e.symbol + " (file " + std::to_string(e.file_number) + "): MASTER and EMASTER differ in ";
        if (m.symbol != e.symbol) Fault(where + "symbol");
        if (m.fields != e.fields) Fault(where + "field count");
        if (m.period != e.period) Fault(where + "period");
        if (m.interval != e.interval) Fault(where + "interval");
        // MASTER's dates came from Mbf and EMASTER's from Ieee, so this compares decoded values,
        // not bytes.
        if (m.first_date != e.first_date) Fault(where + "first date");
        if (m.last_date != e.last_date) Fault(where + "last date");
        // MASTER keeps only 16 characters of name, so just that prefix of EMASTER's name (long or
        // short) is compared.
        if (e.name.substr(0, 16) != m.name) Fault(where + "name");
    }

    void Security(const DirectoryRecord* m, const DirectoryRecord* e) {
        // EMASTER's record supplies every field when present; MASTER's is used only when EMASTER
        // has none.
        const DirectoryRecord& r = e ? *e : *m;
        IndependentSecurity s;
        s.symbol = r.symbol;
        s.name = r.name;
        s.file_number = r.file_number;
        s.period = r.period;
        s.interval = r.interval;
        s.field_mask = e ? e->mask : 0;
        s.in_master = m != nullptr;
        s.in_emaster = e != nullptr;
        if (std::string("DWMI").find(r.period) == std::string::npos || r.period == 0)
            Fault(r.symbol + ": period '" + std::string(1, r.period) + "'");
        if (e)
            DataFile(*e, &s);
        result_.securities.push_back(std::move(s));
    }

    void DataFile(const DirectoryRecord& r, IndependentSecurity* s) {
        const std::string name = "F" + std::to_string(r.file_number) + ".DAT";
        const std::string where = r.symbol + " (" + name + "): ";
        const std::optional<Bytes> data = ReadNamed(folder_, name);
        if (!data) {
            Fault(where + "missing");
            return;
        }
        const Bytes& b = *data;
        const Layout l = LayoutOf(r.mask);
        const size_t length = static_cast<size_t>(l.fields) * 4;
        // A mask decoding to fewer than one field, or a file shorter than one record, leaves no
        // room for the header.
        if (length < 4 || b.size() < length) {
            Fault(where + "no header record");
            return;
        }
        // The header stores bars + 1; a stored 0 makes bars negative and the check below rejects
        // it.
        const int bars = U16(b, 2) - 1;
        if (I16(b, 0) != 0 || bars < 0 || std::any_of(b.begin() + 4, b.begin() + static_cast<std::ptrdiff_t>(length),
                                                      [](uint8_t byte) { return byte != 0; })) {
            Fault(where + "header record is not 0, bar count + 1, zeros");
            return;
        }
        // Example: 7 fields make 28-byte records, so a header of 11 (10 bars) needs 28 * 11 = 308
        // bytes.
        if (b.size() < length * (static_cast<size_t>(bars) + 1)) {
            Fault(where + "header counts " + std::to_string(bars) + " bars, the file holds fewer");
            return;
        }
        if (b.size() != length * (static_cast<size_t>(bars) + 1))
            Fault(where + std::to_string(b.size() - length * (static_cast<size_t>(bars) + 1)) +
                  " bytes past the counted bars");
        std::string previous;
        for (int i = 0; i < bars; ++i) {
            size_t at = length * (static_cast<size_t>(i) + 1);
            // Reads the next field as Mbf and moves at on, so fields are consumed in record order:
            // date, time, open, high, low, close, volume, open interest.
            const auto next = [&] {
                const double v = Mbf(b, at);
                at += 4;
                return v;
            };
            const std::string bar_where = where + "bar " + std::to_string(i + 1) + ": ";
            IndependentBar bar;
            const double date_code = next();
            const std::optional<std::string> date = ShortDate(date_code);
            // Starts as an empty but present value so a security without times passes the check
            // below.
            std::optional<std::string> time = std::string();
            double time_code = 0;
            if (l.time) {
                time_code = next();
                time = ClockTime(time_code);
            }
            // A bad date or time ends this file: later bars are not read and the directory's first
            // and last dates are not checked, though earlier bars stay.
            if (!date || !time) {
                Fault(bar_where + "no date and time of the format (" + std::to_string(date_code) + ", " +
                      std::to_string(time_code) + ")");
                return;
            }
            // Both texts are fixed-width and zero-padded, so comparing them as strings orders them
            // in time.
            bar.when = l.time ? *date + " " + *time : *date;
            if (l.open) bar.open = next();
            if (l.high) bar.high = next();
            if (l.low) bar.low = next();
            bar.close = next();
            bar.volume = next();
            if (l.open_interest) bar.open_interest = next();
            // Equal times fault too: each bar must come strictly after the one before.
            if (!previous.empty() && bar.when <= previous)
                Fault(bar_where + bar.when + " is not after " + previous);
            // Order and volume faults are noted and the bar is still kept.
            if (bar.volume < 0 || bar.volume != std::floor(bar.volume))
                Fault(bar_where + "volume " + std::to_string(bar.volume) + " is no count");
            previous = bar.when;
            s->bars.push_back(bar);
        }
        FirstAndLast(r, *s, where);
    }

    // Checks EMASTER's first and last dates (and times when the mask has the time bit) against the
    // bars read; an empty bar list skips every check.
    void FirstAndLast(const DirectoryRecord& e, const IndependentSecurity& s, const std::string& where) {
        if (s.bars.empty())
            return;
        const auto date_of = [](const IndependentBar& bar) { return bar.when.substr(0, 10); };
        const auto time_of = [](const IndependentBar& bar) { return bar.when.size() > 10 ? bar.when.substr(11) : ""; };
        const std::string first = ShortDate(e.first_date).value_or("none");
        const std::string last = ShortDate(e.last_date).value_or("none");
        if (first != date_of(s.bars.front()))
            Fault(where + "first date " + first + ", the data begins " + date_of(s.bars.front()));
        if (last != date_of(s.bars.back()))
            Fault(where + "last date " + last + ", the data ends " + date_of(s.bars.back()));
        // Example: a short first date of 1050304 must come with a long first date of 1050304 +
        // 19000000 = 20050304.
        if (e.first_date_long != static_cast<int32_t>(e.first_date) + 19000000)
            Fault(where + "long first date " + std::to_string(e.first_date_long) + " is not the short one");
        if (!(e.mask & 0x80))
            return;
        if (ClockTime(e.first_time).value_or("none") != time_of(s.bars.front()))
            Fault(where + "first time " + ClockTime(e.first_time).value_or("none") + ", the data begins " +
                  time_of(s.bars.front()));
        if (ClockTime(e.last_time).value_or("none") != time_of(s.bars.back()))
            Fault(where + "last time " + ClockTime(e.last_time).value_or("none") + ", the data ends " +
                  time_of(s.bars.back()));
    }

    // Folder given to the constructor, used for every file lookup.
    std::string folder_;
    IndependentFolder result_;
};

}  // namespace independent

// The securities of the folder with their bars, and every fault found on the way.
inline IndependentFolder ReadFolderIndependently(const std::string& folder) {
    // A fresh Reader on each call, so repeated calls never mix results.
    return independent::Reader(folder).Read();
}

}  // namespace vorn_test
