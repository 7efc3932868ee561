// mstool import: every line is read and checked before anything is written, so a bad
// line leaves the folder as it was.
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <unistd.h>
#include <vector>

#include "bar_text.h"
#include "commands.h"
#include "metastock/ms_folder_reader.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store.h"
#include "metastock/ms_version.h"
#include "period_text.h"
#include "platform/paths.h"

namespace mstool {

namespace {

// The UTF-8 byte-order mark.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Lowercases, then drops spaces, tabs and carriage returns, so header lines compare regardless of
// case and spacing: "Date, Open\r" becomes "date,open".
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r')
            out += c;
    return out;
}

// Unix seconds back to date-time text with the time shown, for the ordering complaints.
std::string TimeText(int64_t seconds) {
    metastock::MsDateTime dt;
    metastock::DateTimeFromUnix(seconds, &dt);
    return DateTimeText(dt, true);
}

// What the data file's cap took out, for the line that reports the import.
std::string DroppedNote(int64_t dropped) {
    // An empty note leaves the report line unchanged when the cap removed nothing.
    if (dropped == 0)
        return {};
    return ", the " + std::to_string(dropped) + " oldest dropped (a data file holds at most " +
           std::to_string(metastock::kMsMaxBarsPerFile) + " bars)";
}

// What the import appends to. mask picks the CSV columns, and last_bar holds the Unix seconds of
// the newest stored bar, which counts only while has_bars is true.
struct Target {
    uint8_t mask = 0;
    bool exists = false;
    bool has_bars = false;
    int64_t last_bar = 0;
};

// What the folder holds of the symbol already; kExitOk or the code to end with.
int FindTarget(const std::string& folder, const std::string& symbol, const SecurityPeriod& period, Target* target,
               std::ostream& err) {
    // The period's mask is the default for a new folder or a new symbol; an existing entry's own
    // mask replaces it below.
    target->mask = static_cast<uint8_t>(period.field_mask);
    // Only when both MASTER and EMASTER are absent is the folder taken as new; with just one of
    // them present, LoadFolder reads the folder and reports.
    if (!metastock::FolderFileExists(folder, metastock::kMasterFileName) &&
        !metastock::FolderFileExists(folder, metastock::kEmasterFileName))
        return kExitOk;  // a new folder
    metastock::MsFolderSnapshot snapshot;
    if (const int code = LoadFolder(folder, &snapshot, err); code != kExitOk)
        return code;
    for (const metastock::MsSecurity& s : snapshot.securities) {
        if (s.symbol != symbol)
            continue;
        // An existing symbol keeps its period and interval; bars of another period are refused.
        if (s.period_char != period.period_char || s.interval != period.interval) {
            err << "mstool: " << symbol << " is stored with period " << static_cast<char>(s.period_char) << ' '
                << s.interval << ", not " << period.period_char << ' ' << period.interval << '\n';
            return kExitFailed;
        }
        // A negative bar count marks a data file the reader could not read, so nothing is appended
        // to it.
        if (s.bar_count < 0) {
            err << "mstool: the data file of " << symbol << " cannot be read (mstool check lists what is wrong)\n";
            return kExitFailed;
        }
        target->exists = true;
        target->mask = static_cast<uint8_t>(s.field_mask);
        target->has_bars = s.bar_count > 0;
        // If the last bar's date cannot be turned into seconds, has_bars goes false and ReadBars
        // does not check the new bars against the stored ones.
        if (target->has_bars && !metastock::UnixFromDateTime(s.last_bar, &target->last_bar))
            target->has_bars = false;
        return kExitOk;
    }
    // A new symbol in a full folder is refused here, before any input is read.
    if (snapshot.securities.size() >= static_cast<size_t>(metastock::kMsMaxSecurities)) {
        err << "mstool: " << folder << " holds " << metastock::kMsMaxSecurities << " securities, no room for "
            << symbol << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

// Entries the store put right from their data files: a program ended between writing bars
// and writing their entry. Said once each, then forgotten.
// Every line checked; the bars in order, or the complaints with their line numbers.
bool ReadBars(std::istream& in, const Target& target, std::vector<metastock::MsBar>* bars, std::ostream& err) {
    std::string line;
    int number = 0;
    int faults = 0;
    bool first = true;
    // Seeded from the stored last bar, so the first imported bar must come after it.
    int64_t previous = target.last_bar;
    bool has_previous = target.has_bars;
    // Only the first 20 faults are printed; the rest are only counted.
    const auto fault = [&](const std::string& text) {
        if (++faults <= 20)
            err << "mstool: line " << number << ": " << text << '\n';
    };
    while (std::getline(in, line)) {
        ++number;
        // Editors on other systems start a UTF-8 file with a byte-order mark.
        if (number == 1 && line.starts_with(kByteOrderMark))
            line.erase(0, std::string_view(kByteOrderMark).size());
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Only the first non-blank line may be a header; a header-like line later on goes to
        // ParseBarLine like any other line.
        if (first && IsHeaderLine(line)) {
            first = false;
            // A mismatched header is a fault, but the line is still skipped rather than parsed as
            // a bar.
            if (Lower(line) != Lower(HeaderLine(target.mask)))
                fault("the columns are not " + HeaderLine(target.mask));
            continue;
        }
        first = false;
        metastock::MsBar bar;
        std::string error;
        if (!ParseBarLine(target.mask, line, &bar, &error)) {
            fault(error);
            continue;
        }
        // Times must strictly increase: a bar at the same time as the one before it is a fault.
        if (has_previous && bar.time <= previous)
            fault(TimeText(bar.time) + " is not after " +
                  (bars->empty() ? "the last stored bar, " : "the bar before it, ") + TimeText(previous));
        // previous advances even after a fault, so each line is checked against the line before
        // it, not against the last good one.
        previous = bar.time;
        has_previous = true;
        bars->push_back(bar);
    }
    // With 23 faults, 20 are printed and then "3 more faulty lines".
    if (faults > 20)
        err << "mstool: " << faults - 20 << " more faulty lines\n";
    if (faults > 0)
        err << "mstool: nothing imported\n";
    return faults == 0;
}

}  // namespace

int ImportCommand(const std::string& folder, const std::string& symbol, const std::string& name,
                  const std::string& period_text, std::istream& in, std::ostream& out, std::ostream& err) {
    SecurityPeriod period;
    // Argument errors end with kExitUsage before the folder is touched.
    if (!ParsePeriod(period_text, &period)) {
        err << "mstool: '" << period_text << "' is not a bar period (M5, H1, D1, D7, N1, Y1, ...)\n";
        return kExitUsage;
    }
    if (symbol.empty() || symbol.size() > metastock::layout::kSymbolMax || symbol.find(' ') != std::string::npos) {
        err << "mstool: a symbol has 1 to 14 characters and no spaces\n";
        return kExitUsage;
    }
    if (name.size() > metastock::layout::kNameMax) {
        err << "mstool: a name has at most 45 characters\n";
        return kExitUsage;
    }
    Target target;
    if (const int code = FindTarget(folder, symbol, period, &target, err); code != kExitOk)
        return code;
    std::vector<metastock::MsBar> bars;
    if (!ReadBars(in, target, &bars, err))
        return kExitFailed;

    // The folder is created only here, after every input line has passed, so faulty input leaves
    // no new folder behind.
    const int version = metastock::MetaStockVersion();
    if (!metastock::FolderFileExists(folder, metastock::kMasterFileName) ||
        !metastock::FolderFileExists(folder, metastock::kEmasterFileName)) {
        // Missing parent directories are made first.
        if (!platform::ForceDirectories(folder)) {
            err << "mstool: " << folder << " cannot be created: " << std::strerror(errno) << '\n';
            return kExitFailed;
        }
        // Refused when another program made the folder meanwhile: this one joins it.
        if (const metastock::MsStatus created = metastock::ms_create_folder(folder, version, 0, nullptr);
            !created.ok() && created.code() != metastock::MsCode::kRefused) {
            err << "mstool: " << folder << " cannot be created: " << created.ToString() << '\n';
            return kExitFailed;
        }
    }
    metastock::MsFolderPtr f;
    if (const metastock::MsStatus opened = metastock::ms_open_folder(folder, version, kStoreUserText, StoreOwnerText(), &f);
        !opened.ok()) {
        err << "mstool: " << folder << " cannot be opened: " << opened.ToString() << '\n';
        return kExitFailed;
    }
    ReportRepairs(f.get(), err);
    // Looked up in the opened store, not in FindTarget's snapshot; the entry is added when
    // missing.
    metastock::MsSecurity* s = metastock::ms_find_security(f.get(), symbol);
    if (!s) {
        metastock::MsSecurity entry;
        entry.symbol = symbol;
        entry.name = name;
        entry.period_char = period.period_char;
        entry.interval = period.interval;
        entry.field_mask = period.field_mask;
        entry.first_bar = metastock::MsDateTime{{1970, 1, 1}, {}};
        entry.last_bar = entry.first_bar;
        if (const metastock::MsStatus added = metastock::ms_add_security(f.get(), entry); !added.ok()) {
            err << "mstool: " << symbol << " cannot be added to " << folder << ": " << added.ToString() << '\n';
            return kExitFailed;
        }
        // Looked up again after adding, to get the entry as the store holds it.
        s = metastock::ms_find_security(f.get(), symbol);
    }
    size_t done = 0;
    int64_t dropped = 0;  // old bars the data file's cap pushed out
    while (done < bars.size()) {
        // Bars go in chunks of at most kMsMaxBarsPerAppend: with a cap of 1000, 2500 bars go in as
        // 1000, 1000 and 500.
        const int chunk = static_cast<int>(std::min<size_t>(bars.size() - done, metastock::kMsMaxBarsPerAppend));
        int chunk_dropped = 0;
        const metastock::MsStatus appended =
            metastock::ms_append_bars(f.get(), s, bars.data() + done, chunk, nullptr, &chunk_dropped);
        dropped += chunk_dropped;
        // Repairs are reported after every chunk, including one that failed.
        ReportRepairs(f.get(), err);
        if (!appended.ok()) {
            // Chunks appended before the failure stay written; the message says how many bars that
            // was.
            err << "mstool: appending to " << symbol << " failed after " << done << " bars" << DroppedNote(dropped)
                << ": " << appended.ToString() << '\n';
            return kExitFailed;
        }
        done += static_cast<size_t>(chunk);
    }
    // The count is of bars read; any the cap pushed out are named separately by DroppedNote.
    out << symbol << ": " << bars.size() << " bars imported" << DroppedNote(dropped) << '\n';
    return kExitOk;
}

}  // namespace mstool
