/*
 * Builds a market from a folder of CSV files. An optional items.csv gives names, full names, tick
 * sizes and enabled flags, and every other .csv file, named NAME_PERIOD, holds one bar series.
 * Load reads the files in name order through ReadBarFile, which takes its columns from a header or
 * from the first line's shape and parses each line with ParseBar. Instruments are then numbered:
 * those of items.csv in its order, then each unlisted name alphabetically, with a tick size from
 * the most decimal places seen in its prices. Bars looks a series up in series_ by name and
 * period.
 */
#include "market_csv.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "calendar.h"
#include "price.h"
#include "qdx/wire/packet_packed.h"

namespace qdxd {

namespace {

namespace fs = std::filesystem;

constexpr char kItemsFile[] = "items.csv";

// A trailing '\r' is dropped too, so files with CRLF line ends read like LF ones.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// There is always at least one field. Empty fields are kept, so "a,,b" gives three fields and a
// trailing comma gives an empty last one.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(Trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ParseNumber(std::string_view text, double& value) {
    // from_chars takes no leading '+', so it is dropped here. Infinities, NaN and trailing text
    // fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool ParsePrice(std::string_view text, uint32_t& word) {
    double value = 0;
    // The number check comes first. The packed word itself comes from qdx_packed_parse on the text
    // and must not be the NaN word.
    return ParseNumber(text, value) && qdx_packed_parse(text, word) && word != QDX_PACKED_NAN;
}

bool ParseVolume(std::string_view text, int32_t& volume) {
    double value = 0;
    if (!ParseNumber(text, value) || value < 0 || value > INT32_MAX) return false;
    // Rounded to the nearest count: "12.5" becomes 13.
    volume = static_cast<int32_t>(std::llround(value));
    return true;
}

// Column positions of a bar file; -1 where a column is missing.
struct Columns {
    enum Name {
        kDate, kTime, kOpen, kHigh, kLow, kClose, kVolume,
        kAskOpen, kAskHigh, kAskLow, kAskClose, kAskVolume,
        kBidOpen, kBidHigh, kBidLow, kBidClose, kBidVolume, kCount
    };
    int at[kCount];
    Columns() { std::fill(std::begin(at), std::end(at), -1); }
    // Testing one column is enough, because HeaderColumns and PositionalColumns set all ten quote
    // columns or none.
    bool HasQuotes() const { return at[kAskOpen] >= 0; }
};

const char* const kColumnNames[Columns::kCount] = {
    "date", "time", "open", "high", "low", "close", "volume",
    "askopen", "askhigh", "asklow", "askclose", "askvolume",
    "bidopen", "bidhigh", "bidlow", "bidclose", "bidvolume"};

bool HeaderColumns(const std::vector<std::string_view>& fields, Columns& columns, std::string& error) {
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string name = Lower(fields[i]);
        for (int c = 0; c < Columns::kCount; ++c)
            if (name == kColumnNames[c]) columns.at[c] = static_cast<int>(i);
    }
    for (int c : {Columns::kDate, Columns::kOpen, Columns::kHigh, Columns::kLow, Columns::kClose, Columns::kVolume}) {
        if (columns.at[c] < 0) {
            error = std::string("the header has no column ") + kColumnNames[c];
            return false;
        }
    }
    int quotes = 0;
    for (int c = Columns::kAskOpen; c <= Columns::kBidVolume; ++c) quotes += columns.at[c] >= 0;
    if (quotes != 0 && quotes != 10) {
        error = "the header names some ask and bid columns but not all ten";
        return false;
    }
    return true;
}

// Columns of a line without header: Date, [Time], Open, High, Low, Close, Volume and the
// ten ask and bid columns or none.
bool PositionalColumns(const std::vector<std::string_view>& fields, Columns& columns, std::string& error) {
    // A ':' in the second field marks it as a time. "2005-03-01,10:30,1.1,1.2,1.0,1.15,100" has 7
    // fields, one of them a time, which leaves 5 price columns; 15 would mean the ask and bid
    // columns follow.
    const bool with_time = fields.size() > 1 && fields[1].find(':') != std::string_view::npos;
    const size_t prices = fields.size() - 1 - (with_time ? 1 : 0);
    if (prices != 5 && prices != 15) {
        error = "expected Date,Time,Open,High,Low,Close,Volume and optionally the ten ask and bid columns";
        return false;
    }
    int position = 0;
    columns.at[Columns::kDate] = position++;
    if (with_time) columns.at[Columns::kTime] = position++;
    // This relies on the enum order: open, high, low, close and volume, then five ask columns and
    // five bid columns.
    for (int c = Columns::kOpen; c <= (prices == 15 ? Columns::kBidVolume : Columns::kVolume); ++c)
        columns.at[c] = position++;
    return true;
}

bool ParseQuote(const std::vector<std::string_view>& fields, const Columns& columns, int first, BarQuote& quote,
                int& places, std::string& error) {
    // first names the open column and the next four columns follow in enum order. places keeps the
    // most decimal places any price has had, across all calls.
    uint32_t* prices[] = {&quote.open, &quote.high, &quote.low, &quote.close};
    for (int i = 0; i < 4; ++i) {
        const std::string_view text = fields[static_cast<size_t>(columns.at[first + i])];
        if (!ParsePrice(text, *prices[i])) {
            error = "'" + std::string(text) + "' is not a price";
            return false;
        }
        places = std::max(places, DecimalPlaces(text));
    }
    const std::string_view volume = fields[static_cast<size_t>(columns.at[first + 4])];
    if (!ParseVolume(volume, quote.volume)) {
        error = "'" + std::string(volume) + "' is not a volume";
        return false;
    }
    return true;
}

bool ParseBar(const std::vector<std::string_view>& fields, const Columns& columns, Bar& bar, int& places,
              std::string& error) {
    // Unset columns hold -1, so only columns that lie past the line's end fail.
    for (int at : columns.at) {
        if (at >= static_cast<int>(fields.size())) {
            error = "the line has too few columns";
            return false;
        }
    }
    CivilDate date;
    const std::string_view date_text = fields[static_cast<size_t>(columns.at[Columns::kDate])];
    if (!ParseDate(date_text, date)) {
        error = "'" + std::string(date_text) + "' is not a date YYYY-MM-DD";
        return false;
    }
    int seconds = 0;
    if (columns.at[Columns::kTime] >= 0) {
        const std::string_view time_text = fields[static_cast<size_t>(columns.at[Columns::kTime])];
        // An empty time field is allowed and means midnight.
        if (!time_text.empty() && !ParseTimeOfDay(time_text, seconds)) {
            error = "'" + std::string(time_text) + "' is not a time HH:MM or HH:MM:SS";
            return false;
        }
    }
    // For example, 1970-01-02 at 01:00 gives 86400 + 3600 = 90000. Times before 1970 or past
    // INT32_MAX seconds are refused.
    const int64_t start = DaysFromCivil(date) * kSecondsPerDay + seconds;
    if (start < 0 || start > INT32_MAX) {
        error = "the time lies outside 1970-01-01 to 2038-01-18";
        return false;
    }
    bar.start = static_cast<int32_t>(start);
    if (!ParseQuote(fields, columns, Columns::kOpen, bar.trade, places, error)) return false;
    // Without quote columns, the ask and bid bars copy the trade bar.
    if (!columns.HasQuotes()) {
        bar.ask = bar.trade;
        bar.bid = bar.trade;
        return true;
    }
    return ParseQuote(fields, columns, Columns::kAskOpen, bar.ask, places, error) &&
           ParseQuote(fields, columns, Columns::kBidOpen, bar.bid, places, error);
}

bool ReadBarFile(const fs::path& path, BarSeries& bars, int& places, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.filename().string() + ": cannot be read";
        return false;
    }
    Columns columns;
    bool have_columns = false;
    std::string line;
    int number = 0;
    // number counts every physical line, blank ones too, so an error names the line as an editor
    // shows it.
    while (std::getline(in, line)) {
        ++number;
        const std::string_view text = Trim(line);
        if (text.empty()) continue;
        const std::vector<std::string_view> fields = SplitFields(text);
        std::string why;
        // Only the first non-blank line decides the columns. A header starting with "date" is
        // skipped, while a positional first line also falls through and is read as a bar.
        if (!have_columns) {
            have_columns = true;
            if (Lower(fields[0]) == "date") {
                if (!HeaderColumns(fields, columns, why)) {
                    error = path.filename().string() + ", line " + std::to_string(number) + ": " + why;
                    return false;
                }
                continue;
            }
            if (!PositionalColumns(fields, columns, why)) {
                error = path.filename().string() + ", line " + std::to_string(number) + ": " + why;
                return false;
            }
        }
        Bar bar;
        if (!ParseBar(fields, columns, bar, places, why)) {
            error = path.filename().string() + ", line " + std::to_string(number) + ": " + why;
            return false;
        }
        // Start times must rise strictly, so a repeated time fails as well as an earlier one.
        if (!bars.empty() && bar.start <= bars.back().start) {
            error = path.filename().string() + ", line " + std::to_string(number) +
                    ": the bar does not come after the one before";
            return false;
        }
        bars.push_back(bar);
    }
    return true;
}

struct ItemLine {
    std::string name;
    std::string full_name;
    uint32_t tick_size = 0;
    bool enabled = true;
};

bool ReadItemsFile(const fs::path& path, std::vector<ItemLine>& items, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string(kItemsFile) + ": cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    std::set<std::string> names;
    while (std::getline(in, line)) {
        ++number;
        const std::string_view text = Trim(line);
        if (text.empty()) continue;
        const std::vector<std::string_view> fields = SplitFields(text);
        if (number == 1 && Lower(fields[0]) == "name") continue;
        auto fail = [&](const std::string& why) {
            error = std::string(kItemsFile) + ", line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (fields.size() < 3 || fields.size() > 4) return fail("expected Name,FullName,TickSize[,Enabled]");
        ItemLine item;
        item.name = std::string(fields[0]);
        item.full_name = std::string(fields[1]);
        if (item.name.empty()) return fail("the name is empty");
        // Names are compared as written, so "EURUSD" and "eurusd" are two items.
        if (!names.insert(item.name).second) return fail("'" + item.name + "' is listed twice");
        TickSize tick;
        if (!ParseTickSize(fields[2], tick) || !PackedFromUnits(tick.units, tick.places, item.tick_size))
            return fail("'" + std::string(fields[2]) + "' is not a tick size");
        if (fields.size() == 4) {
            const std::string enabled = Lower(fields[3]);
            if (enabled == "1" || enabled == "true")
                item.enabled = true;
            else if (enabled == "0" || enabled == "false")
                item.enabled = false;
            else
                return fail("'" + std::string(fields[3]) + "' is not 1, 0, true or false");
        }
        items.push_back(std::move(item));
    }
    return true;
}

}  // namespace

bool ParsePeriodText(const std::string& text, int32_t& minutes) {
    if (text.size() < 2) return false;
    // Only the first letter is case-folded. The count must be a whole number from 1 to INT32_MAX /
    // 1440, so a day count times 1440 cannot overflow. "M5" gives 5, "h4" 240 and "D1" 1440; for N
    // and Y the count is checked but not used.
    const char letter = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 'a' + 'A' : text[0]);
    int count = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data() + 1, end, count);
    if (ec != std::errc() || ptr != end || count < 1) return false;
    const int limit = INT32_MAX / kMinutesPerDay;
    if (count > limit) return false;
    switch (letter) {
        case 'M': minutes = count; return true;
        case 'H': minutes = count * 60; return true;
        case 'D': minutes = count * kMinutesPerDay; return true;
        case 'N': minutes = kMonthPeriod; return true;
        case 'Y': minutes = kYearPeriod; return true;
        default: return false;
    }
}

std::unique_ptr<CsvMarket> CsvMarket::Load(const std::string& folder, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "--data " + folder + ": not a folder";
        return nullptr;
    }
    std::unique_ptr<CsvMarket> market(new CsvMarket());
    market->folder_ = folder;

    std::vector<ItemLine> items;
    const fs::path items_path = fs::path(folder) / kItemsFile;
    // items.csv is optional; without it, every name comes from the bar files.
    if (fs::exists(items_path, ec) && !ReadItemsFile(items_path, items, error)) return nullptr;

    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const fs::path& path = entry.path();
        // The extension test ignores case, so ".CSV" files count too.
        if (Lower(path.extension().string()) != ".csv" || path.filename() == kItemsFile) continue;
        files.push_back(path);
    }
    if (ec) {
        error = "--data " + folder + ": " + ec.message();
        return nullptr;
    }
    // Sorted so that files are read, and errors reported, in the same order on every run.
    std::sort(files.begin(), files.end());

    std::map<std::string, int> places_of;                  // largest decimal places seen per name
    std::map<std::string, std::vector<int32_t>> periods_of;
    for (const fs::path& path : files) {
        const std::string stem = path.stem().string();
        // The stem is split at its last underscore: "EUR_USD_M5.csv" is EUR_USD at 5 minutes. A
        // leading underscore would leave an empty name and is refused.
        const size_t underscore = stem.rfind('_');
        int32_t minutes = 0;
        if (underscore == std::string::npos || underscore == 0 ||
            !ParsePeriodText(stem.substr(underscore + 1), minutes)) {
            error = path.filename().string() + ": the name is not NAME_PERIOD.csv (EURUSD_M5.csv, EURUSD_D1.csv)";
            return nullptr;
        }
        const std::string name = stem.substr(0, underscore);
        auto bars = std::make_shared<BarSeries>();
        // The count is shared by every file of the name, so the decimal places found across all
        // its periods set its tick size.
        int& places = places_of[name];
        if (!ReadBarFile(path, *bars, places, error)) return nullptr;
        // Two files that give the same name and period fail here, such as EURUSD_M5.csv and
        // EURUSD_m5.csv.
        if (!market->series_.emplace(std::make_pair(name, minutes), std::move(bars)).second) {
            error = path.filename().string() + ": another file holds " + name + " at " + PeriodDescription(minutes);
            return nullptr;
        }
        periods_of[name].push_back(minutes);
    }

    // Ids run 1, 2, ... in the order instruments are added. An item from items.csv with no bar
    // file gets an empty period list.
    auto add = [&](const std::string& name, const std::string& full_name, uint32_t tick_size, bool enabled) {
        Instrument instrument;
        instrument.id = static_cast<int32_t>(market->instruments_.size() + 1);
        instrument.name = name;
        instrument.full_name = full_name;
        instrument.tick_size = tick_size;
        instrument.enabled = enabled;
        instrument.periods = periods_of[name];
        SortPeriods(instrument.periods);
        market->periods_.insert(market->periods_.end(), instrument.periods.begin(), instrument.periods.end());
        market->instruments_.push_back(std::move(instrument));
    };
    std::set<std::string> listed;
    for (const ItemLine& item : items) {
        add(item.name, item.full_name, item.tick_size, item.enabled);
        listed.insert(item.name);
    }
    for (const auto& [name, periods] : periods_of) {
        if (listed.count(name) != 0) continue;
        uint32_t tick_size = 0;
        // An unlisted name gets one unit at its most decimal places, capped at 7, as its tick
        // size; prices such as "1.23456" give 5 places.
        PackedFromUnits(1, std::min(places_of[name], 7), tick_size);
        add(name, name, tick_size, true);
    }
    // periods_ gathered every instrument's periods; sorting here also removes the repeats.
    SortPeriods(market->periods_);
    return market;
}

std::shared_ptr<const BarSeries> CsvMarket::Bars(const std::string& name, int32_t minutes) const {
    const auto found = series_.find({name, minutes});
    // The lookup is exact and case-sensitive, and the returned pointer shares the loaded series.
    return found == series_.end() ? nullptr : found->second;
}

std::string CsvMarket::Description() const {
    // For example: "CSV files in data, 4 series of 2 instruments".
    return "CSV files in " + folder_ + ", " + std::to_string(series_.size()) + " series of " +
           std::to_string(instruments_.size()) + " instruments";
}

}  // namespace qdxd
