// What the main window tests share: a private home and registry, a data folder with its
// catalogue file, the reference server serving bars the test writes as CSV files, and
// the folder read back as plain bars.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/vornwnd.h"
#include "settings/reg.h"
#include "kiv/datetime.h"
#include "metastock/ms_folder_reader.h"
#include "platform/paths.h"
#include "tests/catalogue/catalogue_table.h"
#include "tests/qdx/session/session_fixture.h"

namespace app_test {

using session_test::kPassword;
using session_test::kPrefix;
using session_test::kUser;
using session_test::WaitFor;

// Registry key under HKEY_CURRENT_USER that SetSetting writes to; UseFolders adds "\Sources" to it
// and the tests read "\Login" under it.
inline constexpr const char* kVorn4 = "\\SOFTWARE\\Morva\\Vorn4";

// One bar as the server serves it: its start and its prices as text.
struct CsvBar {
    // The bar's start: date, then hour h and minute n.
    int y, m, d, h, n;
    // Kept as text so that WriteBars writes them exactly as given; Expected parses them with
    // std::stod.
    std::string open, high, low, close, volume;
};

// A bar as the folder holds it.
struct StoredBar {
    int date = 0;  // yyyymmdd
    int time = 0;  // hhmm
    double open = 0, high = 0, low = 0, close = 0, volume = 0;
    // Compares every field exactly; ExpectSameBars is the comparison that allows for single
    // precision in prices.
    friend bool operator==(const StoredBar&, const StoredBar&) = default;
};

// Lets gtest print a StoredBar in failure messages as "date time open/high/low/close vvolume".
inline std::ostream& operator<<(std::ostream& out, const StoredBar& bar) {
    return out << bar.date << " " << bar.time << " " << bar.open << "/" << bar.high << "/" << bar.low << "/"
               << bar.close << " v" << bar.volume;
}

// Bars every step_minutes from the day and time on (across midnight too), a rising walk.
inline std::vector<CsvBar> MinuteBars(int y, int m, int d, int h, int n, int count, int step_minutes = 1) {
    std::vector<CsvBar> bars;
    // Day zero of the walk; whole days are added to it as the minute count passes 1440.
    const kiv::TDateTime first = kiv::EncodeDate(y, m, d);
    for (int i = 0; i < count; ++i) {
        // Minutes from midnight of the first day, e.g. h=20, n=0, i=60, step 5 gives
        // 1200+300=1500, which is the next day (1500/1440=1) at 1500%1440=60, so 01:00.
        const int minutes = h * 60 + n + i * step_minutes;
        int by, bm, bd;
        kiv::DecodeDate(first + minutes / 1440, by, bm, bd);
        // Each bar rises 0.001 on the one before; high, low and close are fixed offsets from it,
        // printed with four decimals.
        const double base = 1.1 + i * 0.001;
        char open[32], high[32], low[32], close[32];
        std::snprintf(open, sizeof open, "%.4f", base);
        std::snprintf(high, sizeof high, "%.4f", base + 0.0007);
        std::snprintf(low, sizeof low, "%.4f", base - 0.0004);
        std::snprintf(close, sizeof close, "%.4f", base + 0.0002);
        // The volume is 10+i, so every bar is positive and Expected drops none of them.
        bars.push_back({by, bm, bd, (minutes % 1440) / 60, minutes % 60, open, high, low, close,
                        std::to_string(10 + i)});
    }
    return bars;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // data_dir_ is the server's market folder; folder_ is the program's data folder and ends
        // in "/" because file names such as "IMASTER" are appended to it directly.
        data_dir_ = home_ / "market";
        folder_ = home_ / "data" + "/";
        ASSERT_TRUE(platform::ForceDirectories(data_dir_));
        ASSERT_TRUE(platform::ForceDirectories(folder_));
        // A single account line, prefix+user:password, which the server reads through
        // "--accounts".
        std::ofstream(home_ / "accounts") << kPrefix << kUser << ":" << kPassword << "\n";
        // The program's presence (its one-copy rule) is private to the test too.
        setenv("VORN_PRESENCE_DIR", home_.Path().c_str(), 1);
    }

    void TearDown() override {
        // A test may have stopped the server itself; a nonzero exit code from the stop fails the
        // test.
        if (server_.running()) {
            EXPECT_EQ(server_.Stop(), 0);
        }
        unsetenv("VORN_PRESENCE_DIR");
    }

    // ---- the market
    void WriteItems(const std::string& lines) { std::ofstream(data_dir_ + "/items.csv") << lines; }
    // One file per item and period, name_period.csv, with each line as
    // "yyyy-mm-dd,hh:mm,open,high,low,close,volume".
    void WriteBars(const std::string& name, const std::string& period, const std::vector<CsvBar>& bars) {
        std::ofstream out(data_dir_ + "/" + name + "_" + period + ".csv");
        for (const CsvBar& b : bars) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d,%02d:%02d", b.y, b.m, b.d, b.h, b.n);
            out << stamp << "," << b.open << "," << b.high << "," << b.low << "," << b.close << "," << b.volume
                << "\n";
        }
    }
    // The fixed arguments come first and the caller's extra ones after them; a failed start ends
    // only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void StartServer(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--accounts", home_ / "accounts", "--data",     data_dir_,
                                         "--key-bits", "512",              "--log",      home_ / "qdxd.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server_.Start(args)) << server_.error();
    }
    // qdxd with its history port; "Fast download from:" points at it.
    void StartHistoryServer(std::vector<std::string> extra = {}) {
        // The history-port option is put in front of the caller's own extras.
        extra.insert(extra.begin(), {"--history-port", "0"});
        ASSERT_NO_FATAL_FAILURE(StartServer(extra));
        std::string line;
        static const std::string prefix = "history on ";
        // The server's next output line must begin with "history on " (rfind at 0 is a starts-with
        // test); the text after it becomes the FAST setting.
        ASSERT_TRUE(server_.NextLine(line) && line.rfind(prefix, 0) == 0) << line;
        SetSetting("FAST", line.substr(prefix.size()));
    }

    // ---- the configuration
    void SetSetting(const std::string& name, const std::string& value) {
        // A write that fails aborts only this helper, and the test goes on unless the caller
        // checks for fatal failures.
        ASSERT_TRUE(settings::RegWriteString(settings::HKEY_CURRENT_USER, kVorn4, name, value));
    }
    // One active "Morva" folder, selected in the options.
    void UseFolder() { UseFolders({{folder_, "Morva"}}); }
    // Active folders with their sources ("Morva", "rorUror"); the data folder is selected.
    void UseFolders(const std::vector<std::pair<std::string, std::string>>& folders) {
        // The Sources table has Active, Directory (up to 255 characters) and Source (up to 20);
        // every row is appended as active.
        kiv::TKivMemoryData sources;
        sources.AddFieldDef("Active", kiv::TFieldType::ftBoolean);
        sources.AddFieldDef("Directory", kiv::TFieldType::ftString, 255);
        sources.AddFieldDef("Source", kiv::TFieldType::ftString, 20);
        sources.Open();
        for (const auto& [folder, source] : folders) sources.AppendRecord({true, folder, source});
        ASSERT_TRUE(settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, std::string(kVorn4) + "\\Sources",
                                                   sources));
        // MSPath is always folder_, even when the list given does not include it.
        SetSetting("MSPath", folder_);
    }
    // The folder's catalogue file with these items (another folder's when one is given).
    void WriteCatalogue(const std::vector<vorn_test::Item>& items, const std::string& folder = {}) {
        kiv::TKivMemoryData table;
        vorn_test::MakeCatalogue(table);
        for (const auto& item : items) vorn_test::AddItem(table, item);
        // A folder given here must end in "/" just as folder_ does, because "IMASTER" is appended
        // to it directly; the file is ';'-separated with an empty header.
        ASSERT_TRUE(settings::SaveTableToTextFile((folder.empty() ? folder_ : folder) + "IMASTER", ';', table, ""));
    }
    static vorn_test::Item NewItem(const std::string& name, const std::string& period_text, int64_t seconds,
                                   bool active = true) {
        // The fields are, in order, Name, Period in seconds, Active, Symbol as name_period,
        // LoadDate at 1970-01-01, an empty Reserved, PeriodStr, IsNew and IsExpired; ReadCatalogue
        // fills them in the same order.
        return {name, seconds, active, name + "_" + period_text, vorn_test::At(1970, 1, 1), "", period_text, false,
                false};
    }
    std::vector<vorn_test::Item> ReadCatalogue() {
        kiv::TKivMemoryData table;
        vorn_test::MakeCatalogue(table);
        std::string header;
        // A nonfatal check: when the file is missing the test goes on and gets an empty list; the
        // header that is read back is not used.
        EXPECT_TRUE(settings::LoadTableFromTextFile(folder_ + "IMASTER", ';', table, header));
        std::vector<vorn_test::Item> items;
        for (table.First(); !table.Eof(); table.Next()) {
            items.push_back({table.FieldByName("Name").AsString(), table.FieldByName("Period").AsLargeInt(),
                             table.FieldByName("Active").AsBoolean(), table.FieldByName("Symbol").AsString(),
                             table.FieldByName("LoadDate").AsDateTime(), table.FieldByName("Reserved").AsString(),
                             table.FieldByName("PeriodStr").AsString(), table.FieldByName("IsNew").AsBoolean(),
                             table.FieldByName("IsExpired").AsBoolean()});
        }
        return items;
    }
    // Returns the first match, pointing into items, so the pointer is valid only while that vector
    // lives unchanged; returns nullptr when nothing matches.
    const vorn_test::Item* FindItem(const std::vector<vorn_test::Item>& items, const std::string& name,
                                    const std::string& period_text) {
        for (const auto& item : items)
            if (item.Name == name && item.PeriodStr == period_text) return &item;
        return nullptr;
    }

    // Takes the port from server_, so the server must be started first; the caller's switches
    // follow the account, password and server.
    std::vector<std::string> Arguments(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {std::string("/u:") + kPrefix + kUser, std::string("/p:") + kPassword,
                                         "/s:127.0.0.1:" + std::to_string(server_.port())};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // ---- a run of the program's main window, as "/g /x" would start it, without the
    // ten seconds' wait.
    void Wire(TVornWnd& wnd) {
        // Short watch and reconnect intervals so that passes and reconnections finish quickly in
        // tests.
        wnd.Sck.Settings.Timings.WatchIntervalMs = 50;
        wnd.Sck.Settings.Timings.ReconnectTickMs = 5;
        // Collects every log line the application writes into log_ for LogHas, LogCount and
        // LogText.
        QObject::connect(&wnd.App, &TQDXApplication::LogLineWritten,
                         [this](const QString& line) { log_.push_back(line.toStdString()); });
    }
    void RunPass(TVornWnd& wnd, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = Arguments(std::move(extra));
        // "/x" goes last, after the caller's switches.
        args.push_back("/x");
        bool login_failed = false;
        // A failed login ends the wait at once instead of running into the 60-second limit.
        QObject::connect(&wnd, &TVornWnd::LoginFailed, [&] { login_failed = true; });
        wnd.FormShow(args);
        // Calling the timer handler directly starts the pass without waiting for Timer2 to fire.
        wnd.Timer2Timer();
        // Waits up to 60000 ms for the window to close or the login to fail, and prints the
        // collected log on failure.
        ASSERT_TRUE(WaitFor([&] { return wnd.IsClosed() || login_failed; }, 60000)) << LogText();
        ASSERT_FALSE(login_failed) << LogText();
    }
    void RunOnePass(std::vector<std::string> extra = {}) {
        // The window is local to this call; BarsReceived is copied out before it is destroyed.
        TVornWnd wnd;
        Wire(wnd);
        RunPass(wnd, std::move(extra));
        EXPECT_TRUE(wnd.LastPassCompleted()) << LogText();
        bars_received_ = wnd.BarsReceived;
    }

    // ---- the folder read back
    std::vector<std::string> Symbols() {
        metastock::MsFolderSnapshot snapshot;
        std::string error;
        // A nonfatal check, so a failed read gives an empty or partial list; symbols come in the
        // snapshot's order.
        EXPECT_EQ(metastock::ReadFolderSnapshot(folder_, &snapshot, &error), metastock::MsReadResult::kOk) << error;
        std::vector<std::string> symbols;
        for (const auto& s : snapshot.securities) symbols.push_back(s.symbol);
        return symbols;
    }
    // The security's bars in the data folder (another folder's when one is given).
    std::vector<StoredBar> Stored(const std::string& symbol, const std::string& other_folder = {}) {
        const std::string& folder = other_folder.empty() ? folder_ : other_folder;
        metastock::MsFolderSnapshot snapshot;
        std::string error;
        EXPECT_EQ(metastock::ReadFolderSnapshot(folder, &snapshot, &error), metastock::MsReadResult::kOk) << error;
        // Only the first security with this symbol is read.
        for (const auto& s : snapshot.securities) {
            if (s.symbol != symbol) continue;
            std::vector<metastock::BarRecord> records;
            EXPECT_TRUE(metastock::ReadSecurityBars(folder, s, &records, &error)) << error;
            std::vector<StoredBar> bars;
            for (const auto& r : records)
                bars.push_back({int(std::lround(r.date)) + 19000000, int(std::lround(r.time)) / 100, r.open, r.high,
                                r.low, r.close, r.volume});
            return bars;
        }
        // When no security has the symbol, a nonfatal failure is added and an empty list is
        // returned.
        ADD_FAILURE() << "no security " << symbol;
        return {};
    }

    // What the folder must hold for these server bars: intraday bars stamped with their
    // end, prices on the tick grid, no volume-0 rows, no weekend rows of daily items.
    static std::vector<StoredBar> Expected(const std::vector<CsvBar>& bars, int64_t period, double tick) {
        std::vector<StoredBar> out;
        for (const CsvBar& b : bars) {
            // Rows with zero or negative volume are skipped.
            if (std::stod(b.volume) <= 0) continue;
            kiv::TDateTime t = kiv::EncodeDate(b.y, b.m, b.d) + kiv::EncodeTime(b.h, b.n, 0, 0);
            // A period of 86400 seconds or more is treated as daily: Saturday and Sunday rows are
            // dropped and the time is left as it is. Shorter periods move the stamp to the bar's
            // end, e.g. a 20:00 bar with period 300 becomes 20:05.
            if (period >= 86400) {
                const int weekday = kiv::DayOfWeek(t);  // 1 Sunday … 7 Saturday
                if (weekday == 1 || weekday == 7) continue;
            } else {
                t += double(period) / 86400;
            }
            int y, m, d, h, n, s, ms;
            kiv::DecodeDate(t, y, m, d);
            kiv::DecodeTime(t, h, n, s, ms);
            // Adding a day fraction can decode to something like 20:04:59.9, which is counted as
            // the next minute.
            if (s == 59 && ms >= 500) ++n;  // day fractions round to the minute
            // Rounds a price to the nearest multiple of tick, e.g. 1.1007 with tick 0.001 gives
            // 1.101.
            auto grid = [tick](const std::string& text) { return std::round(std::stod(text) / tick) * tick; };
            // Daily rows get time 0; the volume is floored to a whole number.
            out.push_back({y * 10000 + m * 100 + d, period >= 86400 ? 0 : h * 100 + n, grid(b.open), grid(b.high),
                           grid(b.low), grid(b.close), std::floor(std::stod(b.volume))});
        }
        return out;
    }

    bool LogHas(const std::string& text) const {
        for (const auto& line : log_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Counts matching lines, not occurrences, so a line that holds the text twice counts once.
    int LogCount(const std::string& text) const {
        int count = 0;
        for (const auto& line : log_)
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }
    // Joins the lines with newlines, for failure messages.
    std::string LogText() const {
        std::string all;
        for (const auto& line : log_) all += line + "\n";
        return all;
    }

    // Declared first, so it is destroyed last, after server_ and every other member that uses
    // paths in the private home.
    session_test::PrivateHome home_;
    std::string data_dir_;
    std::string folder_;
    vorn_test::QdxdProcess server_;
    std::vector<std::string> log_;
    // Set only by RunOnePass.
    int64_t bars_received_ = 0;
};

// Stored prices are single-precision numbers: compare with their precision.
inline void ExpectSameBars(const std::vector<StoredBar>& actual, const std::vector<StoredBar>& expected) {
    // A fatal check on the sizes first, so the indexing below stays in range.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        EXPECT_EQ(actual[i].date, expected[i].date);
        EXPECT_EQ(actual[i].time, expected[i].time);
        // Prices are compared as floats with gtest's float tolerance; date, time and volume must
        // match exactly.
        EXPECT_FLOAT_EQ(float(actual[i].open), float(expected[i].open));
        EXPECT_FLOAT_EQ(float(actual[i].high), float(expected[i].high));
        EXPECT_FLOAT_EQ(float(actual[i].low), float(expected[i].low));
        EXPECT_FLOAT_EQ(float(actual[i].close), float(expected[i].close));
        EXPECT_EQ(actual[i].volume, expected[i].volume);
    }
}

}  // namespace app_test
