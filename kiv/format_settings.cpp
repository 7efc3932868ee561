/*
 * Holds the number, date and time form the program writes and reads, together with the converters
 * that follow it. The user's form is read from the process locale on first use and kept behind a
 * mutex. Each thread keeps its own copy and refreshes it whenever a generation counter changes.
 * ScopedStorageFormat points the calling thread at the fixed storage form until the scope ends,
 * and nested scopes work because each one restores the previous pointer. Every converter without a
 * form argument uses CurrentFormatSettings, so its result depends on the calling thread's override
 * at that moment.
 */
#include "kiv/format_settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <vector>

namespace kiv {
namespace {

// The blanks that ApplyDatePattern and ReadLocale skip over, as opposed to separators.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Turns a C library date or time pattern ("%d.%m.%Y", "%H:%M:%S") into our form and
// picks its separator. Two-digit years are widened: stored dates must not be ambiguous.
void ApplyDatePattern(const std::string& pattern, TFormatSettings& fs) {
    std::string format;
    char separator = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            char c = pattern[++i];
            // The E and O modifiers, and a "-" flag, are skipped so that the letter after them is
            // the one read.
            if (c == 'E' || c == 'O' || c == '-') {
                if (i + 1 >= pattern.size()) break;
                c = pattern[++i];
            }
            switch (c) {
                case 'd': case 'e': format += "dd"; break;
                case 'm': format += "mm"; break;
                // Every year conversion becomes four digits, so a pattern written with %y is
                // stored as "yyyy".
                case 'y': case 'Y': case 'C': format += "yyyy"; break;
                // %D and %F are whole patterns, so they replace whatever has been built so far
                // along with the separator.
                case 'D': format = "mm/dd/yyyy"; separator = '/'; break;
                case 'F': format = "yyyy/mm/dd"; separator = '-'; break;
                default: break;
            }
        } else if (!std::isalnum(static_cast<unsigned char>(pattern[i])) && !IsBlank(pattern[i])) {
            if (!separator) separator = pattern[i];
            format += '/';
        }
    }
    // A usable pattern names day, month and year once each.
    if (format.find("dd") != std::string::npos && format.find("mm") != std::string::npos &&
        format.find("yyyy") != std::string::npos && separator) {
        fs.ShortDateFormat = format;
        fs.DateSeparator = separator;
    }
}

TFormatSettings ReadLocale() {
    TFormatSettings fs;
    // An empty name takes each category from the environment.
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return fs;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // Only a one-byte decimal mark is used; a longer one leaves the default.
    if (radix && radix[0] && !radix[1]) fs.DecimalSeparator = radix[0];
    const char* dfmt = nl_langinfo_l(D_FMT, loc);
    if (dfmt) ApplyDatePattern(dfmt, fs);
    const char* tfmt = nl_langinfo_l(T_FMT, loc);
    if (tfmt) {
        // Only the separator is taken: times are always shown on the 24-hour clock.
        for (const char* p = tfmt; *p; ++p)
            if (*p == '%' && p[1]) ++p;
            else if (!IsBlank(*p) && !std::isalnum(static_cast<unsigned char>(*p))) {
                fs.TimeSeparator = *p;
                break;
            }
    }
    freelocale(loc);
    return fs;
}

std::mutex& UserMutex() {
    static std::mutex m;
    return m;
}

TFormatSettings& UserSettingsStore() {
    // The locale is read on the first call only; every later call returns the same object, which
    // SetUserFormatSettings overwrites.
    static TFormatSettings settings = ReadLocale();
    return settings;
}

// Each thread reads a snapshot of the user's form that it refreshes when the form changes.
std::atomic<unsigned> user_generation{1};
thread_local TFormatSettings thread_user;
thread_local unsigned thread_generation = 0;
thread_local const TFormatSettings* thread_override = nullptr;

const TFormatSettings& ThreadUserSettings() {
    // The acquire load pairs with the increment in SetUserFormatSettings, so a changed counter is
    // seen together with the new form.
    const unsigned generation = user_generation.load(std::memory_order_acquire);
    if (thread_generation != generation) {
        std::lock_guard<std::mutex> guard(UserMutex());
        thread_user = UserSettingsStore();
        thread_generation = generation;
    }
    // The reference stays valid for the thread's lifetime, but its contents change at the next
    // refresh.
    return thread_user;
}

std::string Pad(int value, int width) {
    std::string s = std::to_string(value);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

// Reads the numbers of a date or time text split at the separator; false when a part is
// not a plain unsigned number.
bool SplitNumbers(std::string_view text, char separator, std::vector<int>& parts, std::vector<int>& widths) {
    parts.clear();
    widths.clear();
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Empty parts, as in "1//2", fail, as do parts longer than nine characters; nine digits
        // always fit an int.
        if (part.empty() || part.size() > 9) return false;
        int value = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (ec != std::errc() || ptr != part.data() + part.size()) return false;
        parts.push_back(value);
        widths.push_back(static_cast<int>(part.size()));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

// Compares byte by byte after tolower; when one text is a prefix of the other, the shorter sorts
// first, so "ab" comes before "ABC".
int CompareFolded(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

TFormatSettings LocaleFormatSettings() { return ReadLocale(); }

const TFormatSettings& StorageFormatSettings() {
    // A fixed form that does not depend on the locale or the user, used by ScopedStorageFormat.
    static const TFormatSettings storage{'.', ':', ',', "dd/mm/yyyy", "hh:nn:ss"};
    return storage;
}

TFormatSettings UserFormatSettings() {
    std::lock_guard<std::mutex> guard(UserMutex());
    // Returns a copy taken under the lock rather than the thread's snapshot.
    return UserSettingsStore();
}

void SetUserFormatSettings(const TFormatSettings& settings) {
    std::lock_guard<std::mutex> guard(UserMutex());
    UserSettingsStore() = settings;
    // The counter moves only after the new form is stored, so each thread's next read copies the
    // new form.
    user_generation.fetch_add(1, std::memory_order_acq_rel);
}

const TFormatSettings& CurrentFormatSettings() {
    return thread_override ? *thread_override : ThreadUserSettings();
}

// The previous override is saved and restored by the destructor, so nested scopes unwind in order.
ScopedStorageFormat::ScopedStorageFormat() : previous_(thread_override) {
    thread_override = &StorageFormatSettings();
}

ScopedStorageFormat::~ScopedStorageFormat() { thread_override = previous_; }

std::string FloatToStr(double value) { return FloatToStr(value, CurrentFormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& fs) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char buf[64];
    // Fifteen significant digits in general notation, which uses an exponent for very large or
    // very small values.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    // to_chars fails only when the text does not fit the buffer, and 64 bytes holds any 15-digit
    // general form.
    if (ec != std::errc()) return "0";
    std::string raw(buf, ptr);
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '.') {
            out += fs.DecimalSeparator;
        } else if (c == 'e') {
            // "1e+15" → "1E15", "2.5e-07" → "2,5E-7"
            out += 'E';
            size_t j = i + 1;
            if (j < raw.size() && (raw[j] == '+' || raw[j] == '-')) {
                if (raw[j] == '-') out += '-';
                ++j;
            }
            while (j + 1 < raw.size() && raw[j] == '0') ++j;
            out.append(raw, j, std::string::npos);
            break;
        } else {
            out += c;
        }
    }
    return out;
}

bool TryStrToFloat(std::string_view text, double& value) {
    return TryStrToFloat(text, value, CurrentFormatSettings());
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
    std::string s = Trim(text);
    if (s.empty()) return false;
    // The user's mark becomes ".", and a "." already in the text also stays a point.
    for (char& c : s)
        if (c == fs.DecimalSeparator) c = '.';
    // from_chars does not accept a leading "+", so it is skipped here, but "+-1" is still
    // rejected.
    size_t start = s[0] == '+' ? 1 : 0;
    if (start && s.size() > 1 && s[1] == '-') return false;
    double parsed = 0;
    // General format also accepts "inf" and "nan", so the "INF" and "NAN" that FloatToStr writes
    // read back.
    auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + s.size(), parsed, std::chars_format::general);
    if (ec != std::errc() || ptr != s.data() + s.size()) return false;
    value = parsed;
    return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
    std::string s = Trim(text);
    if (s.empty()) return false;
    size_t start = s[0] == '+' ? 1 : 0;
    int64_t parsed = 0;
    auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + s.size(), parsed);
    // An out-of-range value makes from_chars report an error, so it fails rather than wrapping;
    // "+-5" is rejected here too.
    if (ec != std::errc() || ptr != s.data() + s.size() || (start && s.size() > 1 && s[1] == '-')) return false;
    value = parsed;
    return true;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    int64_t wide = 0;
    if (!TryStrToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
    value = static_cast<int32_t>(wide);
    return true;
}

std::string DateToStr(TDateTime value) { return DateToStr(value, CurrentFormatSettings()); }

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    std::string out;
    const std::string& f = fs.ShortDateFormat;
    for (size_t i = 0; i < f.size();) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
        size_t run = 1;
        while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == c) ++run;
        // Letters run together: one "d" or "m" prints without padding, two or more pad to two
        // digits. Three or more "y" print four digits, fewer print the last two. For example,
        // "dd/mm/yyyy" with "." and 3 April 2005 gives "03.04.2005".
        if (c == 'd') out += Pad(d, run >= 2 ? 2 : 1);
        else if (c == 'm') out += Pad(m, run >= 2 ? 2 : 1);
        else if (c == 'y') out += run >= 3 ? Pad(y, 4) : Pad(y % 100, 2);
        else if (c == '/') out.append(run, fs.DateSeparator);
        else out.append(run, f[i]);
        i += run;
    }
    return out;
}

std::string TimeToStr(TDateTime value) { return TimeToStr(value, CurrentFormatSettings()); }

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(value, h, n, s, ms);
    std::string out;
    const std::string& f = fs.LongTimeFormat;
    for (size_t i = 0; i < f.size();) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
        size_t run = 1;
        while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == c) ++run;
        // "n" stands for minutes, as in the storage form "hh:nn:ss"; milliseconds are never
        // written.
        const int width = run >= 2 ? 2 : 1;
        if (c == 'h') out += Pad(h, width);
        else if (c == 'n') out += Pad(n, width);
        else if (c == 's') out += Pad(s, width);
        else if (c == ':') out.append(run, fs.TimeSeparator);
        else out.append(run, f[i]);
        i += run;
    }
    return out;
}

std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, CurrentFormatSettings()); }

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
    std::string out = DateToStr(value, fs);
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(value, h, n, s, ms);
    // A value at exactly midnight shows only the date.
    if (h || n || s) out += ' ' + TimeToStr(value, fs);
    return out;
}

bool TryStrToDate(std::string_view text, TDateTime& value) {
    return TryStrToDate(text, value, CurrentFormatSettings());
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
    const std::string s = Trim(text);
    std::vector<int> parts, widths;
    if (!SplitNumbers(s, fs.DateSeparator, parts, widths)) return false;
    // The order of day, month and year comes from the short date format.
    std::string order;
    for (char c : fs.ShortDateFormat) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The first appearance of each letter sets the order, so "yyyy/mm/dd" gives "ymd".
        if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
    }
    // A format that does not name all three fields falls back to month, day, year.
    if (order.size() != 3) order = "mdy";
    int y = 0, m = 0, d = 0;
    int year_width = 4;
    if (parts.size() == 3) {
        for (size_t i = 0; i < 3; ++i) {
            if (order[i] == 'd') d = parts[i];
            else if (order[i] == 'm') m = parts[i];
            else { y = parts[i]; year_width = widths[i]; }
        }
    } else if (parts.size() == 2) {
        // Day and month in the format's order, the current year.
        int cy = 0, cm = 0, cd = 0;
        DecodeDate(Now(), cy, cm, cd);
        y = cy;
        size_t next = 0;
        for (const char c : order)
            if (c != 'y') (c == 'd' ? d : m) = parts[next++];
    } else {
        return false;
    }
    // Only a year typed with at most two digits is widened, so "0005" stays year 5. For example,
    // if this year were 2040, "95" would first give 2095, more than 50 years ahead, and so become
    // 1995.
    if (year_width <= 2 && y < 100) {
        // Two-digit years fall within fifty years either side of this year.
        int cy = 0, cm = 0, cd = 0;
        DecodeDate(Now(), cy, cm, cd);
        int century = cy - cy % 100;
        y += century;
        if (y > cy + 50) y -= 100;
        else if (y < cy - 50) y += 100;
    }
    return TryEncodeDate(y, m, d, value);
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
    return TryStrToTime(text, value, CurrentFormatSettings());
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
    std::string s = Trim(text);
    int pm = -1;
    if (s.size() >= 2) {
        // The AM or PM suffix is matched in any case, and blanks before it are trimmed.
        std::string tail = UpperCase(std::string_view(s).substr(s.size() - 2));
        if (tail == "AM" || tail == "PM") {
            pm = tail == "PM";
            s = Trim(std::string_view(s).substr(0, s.size() - 2));
        }
    }
    int msec = 0;
    // Milliseconds follow the seconds after a decimal mark. Only a mark after the last
    // time separator counts, and a point that is the time separator ("14.07.09") is none.
    std::string marks;
    for (const char c : {fs.DecimalSeparator, '.'})
        if (c != fs.TimeSeparator) marks += c;
    const size_t last_separator = s.rfind(fs.TimeSeparator);
    // A decimal mark counts only after the last time separator: "09:30:15.250" gives 250 ms, while
    // "14.07.09" with "." as the time separator has no mark at all.
    const size_t dot = last_separator == std::string::npos ? std::string::npos : s.find_first_of(marks, last_separator);
    if (dot != std::string::npos) {
        std::string frac = s.substr(dot + 1);
        s.resize(dot);
        const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
        // One to three digits are accepted and padded on the right, so ".5" is 500 ms.
        if (frac.empty() || frac.size() > 3 || !std::all_of(frac.begin(), frac.end(), is_digit)) return false;
        while (frac.size() < 3) frac += '0';
        msec = std::stoi(frac);
    }
    std::vector<int> parts, widths;
    if (!SplitNumbers(s, fs.TimeSeparator, parts, widths) || parts.size() > 3) return false;
    // A successful SplitNumbers always yields at least one part.
    int h = parts[0];
    const int n = parts.size() > 1 ? parts[1] : 0;
    const int sec = parts.size() > 2 ? parts[2] : 0;
    if (pm >= 0) {
        if (h < 1 || h > 12) return false;
        // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
        h = h % 12 + (pm ? 12 : 0);
    }
    return TryEncodeTime(h, n, sec, msec, value);
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
    return TryStrToDateTime(text, value, CurrentFormatSettings());
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
    const std::string s = Trim(text);
    // The first blank separates the date from the time; text without a blank is read as a date
    // alone.
    const size_t blank = s.find(' ');
    TDateTime date = 0;
    if (blank == std::string::npos) return TryStrToDate(s, value, fs);
    TDateTime time = 0;
    if (!TryStrToDate(std::string_view(s).substr(0, blank), date, fs) ||
        !TryStrToTime(std::string_view(s).substr(blank + 1), time, fs))
        return false;
    // Joins date and time following the convention for negative values, as TimeStampToDateTime
    // does.
    value = date < 0 ? date - time : date + time;
    return true;
}

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(b, e - b));
}

std::string LowerCase(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string UpperCase(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool SameText(std::string_view a, std::string_view b) { return CompareFolded(a, b) == 0; }

int AnsiCompareStr(std::string_view a, std::string_view b) {
    const int folded = CompareFolded(a, b);
    if (folded) return folded;
    // Same letters: lower case first, at the first place the cases differ.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        // Folded equality implies equal sizes, so i is in range for both texts; at the first case
        // difference, the lower-case text sorts first, so "a" comes before "A".
        return std::islower(static_cast<unsigned char>(a[i])) ? -1 : 1;
    }
    return 0;
}

// Case-blind, the same order SameText uses.
int AnsiCompareText(std::string_view a, std::string_view b) { return CompareFolded(a, b); }

}  // namespace kiv
