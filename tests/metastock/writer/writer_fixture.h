// A writer over a real data folder in a temporary directory: the catalogue tables built
// in code, the folder's "IMASTER" written and read through the catalogue's text-file
// routines, a bar table shaped like the server's, boxes answered by a script, and the
// stored bars read back through the folder reader.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/catalogue_fields.h"
#include "settings/reg.h"
#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "metastock/writer/bar_writer.h"
#include "metastock/ms_folder_reader.h"
#include "platform/prompter.h"
#include "tests/metastock/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace writer_test {

using kiv::TDateTime;
using kiv::TFieldType;
using metastock::TBarWriter;
using metastock::TBarWriterSettings;

// Whole days come from EncodeDate and the time of day is added as a fraction. For example,
// At(2024, 3, 15, 10, 5) gives 15 March 2024 at 10:05:00 with zero milliseconds.
inline TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return kiv::EncodeDate(y, m, d) + kiv::EncodeTime(h, n, s, 0);
}

// "2024-03-15 10:05", to the nearest second, for comparisons.
inline std::string Stamp(TDateTime t) {
    // Milliseconds are decoded but never printed.
    int y, m, d, h, n, s, ms;
    kiv::DecodeDate(t, y, m, d);
    kiv::DecodeTime(t, h, n, s, ms);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", y, m, d, h, n);
    // Seconds appear only when they are nonzero and are written at offset 16, the length of
    // "YYYY-MM-DD HH:MM". So 10:05:30 prints as "2024-03-15 10:05:30", while 10:05:00 stays
    // "2024-03-15 10:05".
    if (s)
        std::snprintf(text + 16, sizeof text - 16, ":%02d", s);
    return text;
}

// The defaults give an active row with a period of 300 and a LoadDate of 1970-01-01.
// WriteCatalogue copies the fields in the catalogue's column order.
struct CatalogueRow {
    std::string Name;
    int64_t Period = 300;
    bool Active = true;
    std::string Symbol;
    TDateTime LoadDate = At(1970, 1, 1);
    std::string PeriodStr;
};

// One row of the bar table; ask and bid texts (open, high, low, close, volume) only for
// a full table.
struct BarRow {
    // Ask and Bid default to empty, and Fill writes only as many columns as a vector has texts. A
    // row for the plain table therefore never touches the Ask or Bid columns that the table lacks.
    BarRow(TDateTime start, std::string open, std::string high, std::string low, std::string close,
           std::string volume, std::vector<std::string> ask = {}, std::vector<std::string> bid = {})
        : Start(start),
          Plain{std::move(open), std::move(high), std::move(low), std::move(close), std::move(volume)},
          Ask(std::move(ask)),
          Bid(std::move(bid)) {}
    TDateTime Start;
    std::vector<std::string> Plain, Ask, Bid;
};

// A stored bar in a form that compares and prints well.
struct StoredBar {
    std::string Time;
    double Open = 0, High = 0, Low = 0, Close = 0, Volume = 0;
};

inline void AddCatalogueFields(kiv::TKivMemoryData& table) { catalogue::AddCatalogueFields(table, false); }

// Every price and volume column is a string, so the writer has to parse the texts itself. The
// price columns of every prefix come first, then one volume column per prefix; full adds the Ask
// and Bid prefixes.
inline void MakeBarTable(kiv::TKivMemoryData& table, bool full) {
    table.AddField("_Id_", TFieldType::ftInteger);
    table.AddField("StaTS", TFieldType::ftDateTime);
    std::vector<std::string> prefixes = {""};
    if (full)
        prefixes = {"", "Ask", "Bid"};
    for (const std::string& prefix : prefixes)
        for (const char* column : {"Opn", "High", "Low", "Cls"})
            table.AddField(prefix + column, TFieldType::ftString, 20);
    for (const std::string& prefix : prefixes)
        table.AddField(prefix + "Vol", TFieldType::ftString, 10);
    table.Open();
}

class WriterTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the temporary folder must come before the
    // environment overrides that point into it.
    vorn_test::TempFolder home;
    vorn_test::ScopedEnv registry{"VORN_REGISTRY", home / "registry.reg"};
    vorn_test::ScopedEnv vorn_home{"VORN_HOME", home.Path()};
    // The path keeps its trailing slash because callers append "IMASTER" and data file names
    // directly.
    std::string folder = home / "data/";
    kiv::TKivMemoryData options;  // TblOptions
    kiv::TKivMemoryData rows;     // TblOptionsDir
    kiv::TKivMemoryData items;    // the server's instruments
    kiv::TKivMemoryData bars;     // "ItemsBars"
    kiv::TKivMemoryData full_bars;  // "FullItemsBars"
    TBarWriterSettings settings;
    std::vector<std::string> log;
    int saves = 0;
    std::vector<std::string> synced_at_save;  // the files synced before the last save
    int fronts = 0;
    int refreshes = 0;
    mstore::FaultyFileSystem fs;
    platform::TScriptedPrompter prompter;
    // The scoped prompter is declared after the prompter it installs, so it is destroyed first and
    // never outlives it.
    platform::TScopedPrompter scoped_prompter{prompter};
    // The list is copied into the context when MakeWriter runs. A subclass must therefore set it
    // before calling WriterTest::SetUp.
    std::vector<metastock::TBarSink*> sinks;  // after MetaStock and the text file
    std::unique_ptr<TBarWriter> writer;

    // mkdir's result is ignored. TblOptions gets the catalogue fields plus Directory, while the
    // folder's rows get the catalogue fields alone.
    void SetUp() override {
        ::mkdir(folder.c_str(), 0755);
        AddCatalogueFields(options);
        options.AddFieldDef("Directory", TFieldType::ftString, 255);
        options.Open();
        AddCatalogueFields(rows);
        rows.Open();
        items.AddField("_Id_", TFieldType::ftInteger);
        items.AddField("Name", TFieldType::ftString, 10);
        items.AddField("TickSize", TFieldType::ftString, 20);
        items.Open();
        MakeBarTable(bars, false);
        MakeBarTable(full_bars, true);
        MakeWriter();
    }

    // An existing writer closes its store before it is replaced, so its last LoadDate reaches the
    // folder file first.
    void MakeWriter() {
        if (writer)
            writer->CloseStore();
        TBarWriter::TContext context;
        context.Options = &options;
        context.OptionsDir = &rows;
        context.Items = &items;
        // The settings are copied at each call, so a test can change settings after MakeWriter and
        // the writer sees the change on its next call.
        context.Settings = [this] { return settings; };
        context.LoadFolder = [this](const std::string& path) {
            std::string header;
            // The result and the header of the load are ignored; rows receives whatever the file
            // holds.
            settings::LoadTableFromTextFile(path + "IMASTER", ';', rows, header);
        };
        context.SaveFolder = [this](const std::string& path) {
            ++saves;
            // The synced files are snapshotted at the moment of the save, so tests can check which
            // data files were synced before the catalogue was written.
            synced_at_save = fs.synced;
            ASSERT_TRUE(settings::SaveTableToTextFile(path + "IMASTER", ';', rows, ""));
        };
        context.Log = [this](const std::string& text) { log.push_back(text); };
        context.BringToFront = [this] { ++fronts; };
        context.RefreshGrid = [this] { ++refreshes; };
        context.Sinks = sinks;
        context.FileSystem = &fs;
        writer = std::make_unique<TBarWriter>(std::move(context));
    }

    // The writer is released before the tables, the file system and the log its context points to.
    void TearDown() override { writer.reset(); }

    // The folder's catalogue file with these rows, and the same items in TblOptions.
    void WriteCatalogue(const std::vector<CatalogueRow>& catalogue, const std::string& path = {}) {
        // An empty path means the fixture's own data folder.
        const std::string dir = path.empty() ? folder : path;
        kiv::TKivMemoryData table;
        AddCatalogueFields(table);
        table.Open();
        for (const CatalogueRow& row : catalogue) {
            // The empty value sits between LoadDate and PeriodStr in the catalogue column order.
            // TblOptions gets the same values plus the folder, for the Directory field that SetUp
            // added.
            table.AppendRecord({row.Name, row.Period, row.Active, row.Symbol, row.LoadDate, kiv::TValue{},
                                row.PeriodStr, false, false});
            options.AppendRecord({row.Name, row.Period, row.Active, row.Symbol, row.LoadDate, kiv::TValue{},
                                  row.PeriodStr, false, false, dir});
        }
        // The file is saved once, after every row has been appended, with an empty header.
        ASSERT_TRUE(settings::SaveTableToTextFile(dir + "IMASTER", ';', table, ""));
    }

    // Makes the item with this symbol the current one, as the controller does.
    void SelectItem(const std::string& symbol) { ASSERT_TRUE(options.Locate("Symbol", {symbol})) << symbol; }

    // This edits the current TblOptions record, which is the one SelectItem last located.
    void SetItemLoadDate(TDateTime when) {
        options.Edit();
        options.FieldByName("LoadDate").SetAsDateTime(when);
        options.Post();
    }

    void AddTick(const std::string& name, const std::string& tick) {
        // Ids run 1, 2, 3 and so on for as long as rows are only appended, or the table has just
        // been emptied.
        items.AppendRecord({int64_t{items.RecordCount() + 1}, name, tick});
    }

    static void Fill(kiv::TKivMemoryData& table, const std::vector<BarRow>& rows_to_add) {
        for (const BarRow& row : rows_to_add) {
            table.Append();
            table.FieldByName("_Id_").SetAsInteger(table.RecordCount() + 1);
            table.FieldByName("StaTS").SetAsDateTime(row.Start);
            // Each prefix is paired with its texts, and the column name is the prefix plus the
            // column. For example, "Ask" with index 4 writes "AskVol".
            const std::pair<const char*, const std::vector<std::string>*> sets[] = {
                {"", &row.Plain}, {"Ask", &row.Ask}, {"Bid", &row.Bid}};
            for (const auto& [prefix, texts] : sets) {
                const char* columns[] = {"Opn", "High", "Low", "Cls", "Vol"};
                // At most five texts are taken per set; an empty set writes nothing.
                for (size_t i = 0; i < texts->size() && i < 5; ++i)
                    table.FieldByName(std::string(prefix) + columns[i]).SetAsString((*texts)[i]);
            }
            table.Post();
        }
    }

    // Five-minute rows from start, one per price; volume 100 each.
    static std::vector<BarRow> FiveMinuteRows(TDateTime start, const std::vector<std::string>& opens) {
        std::vector<BarRow> out;
        for (size_t i = 0; i < opens.size(); ++i)
            out.push_back({start + static_cast<double>(i) * 300 / 86400, opens[i], opens[i], opens[i], opens[i], "100"});
        return out;
    }

    // The folder's securities as the reader sees them now.
    metastock::MsFolderSnapshot Snapshot() {
        metastock::MsFolderSnapshot snapshot;
        std::string error;
        // EXPECT is used instead of ASSERT, so a failed read is reported and the test goes on with
        // an empty snapshot.
        EXPECT_EQ(metastock::ReadFolderSnapshot(folder, &snapshot, &error), metastock::MsReadResult::kOk) << error;
        return snapshot;
    }

    std::vector<std::string> Symbols() {
        std::vector<std::string> symbols;
        for (const metastock::MsSecurity& s : Snapshot().securities)
            symbols.push_back(s.symbol);
        return symbols;
    }

    // The bars stored for the symbol; empty when it has none or does not exist.
    std::vector<StoredBar> Stored(const std::string& symbol) {
        std::vector<StoredBar> out;
        for (const metastock::MsSecurity& s : Snapshot().securities) {
            if (s.symbol != symbol)
                continue;
            std::vector<metastock::BarRecord> records;
            std::string error;
            EXPECT_TRUE(metastock::ReadSecurityBars(folder, s, &records, &error)) << error;
            for (const metastock::BarRecord& r : records) {
                metastock::MsDate date;
                metastock::MsTime time;
                EXPECT_TRUE(metastock::DecodeShortDate(r.date, &date));
                // Only securities with bit 0x80 of the field mask have their time decoded from the
                // record.
                if (s.field_mask & 0x80) {
                    EXPECT_TRUE(metastock::DecodeClockTime(r.time, &time));
                }
                // Each bar is rebuilt into a TDateTime and stamped, so it compares as text with
                // the expected times.
                out.push_back({Stamp(At(date.year, date.month, date.day, time.hour, time.minute, time.second)),
                               r.open, r.high, r.low, r.close, r.volume});
            }
        }
        return out;
    }

    std::vector<std::string> StoredTimes(const std::string& symbol) {
        std::vector<std::string> times;
        for (const StoredBar& bar : Stored(symbol))
            times.push_back(bar.Time);
        return times;
    }

    // This reads the current TblOptions record, not the file on disk.
    TDateTime ItemLoadDate() { return options.FieldByName("LoadDate").AsDateTime(); }

    // count five-minute bars from 2000 on, straight into the open folder's security.
    void StoreDirectly(const std::string& symbol, int count) {
        // The writer's open store is used, so PrepareItem must already have run for this symbol.
        metastock::MsSecurity* security = metastock::ms_find_security(writer->Store.get(), symbol);
        ASSERT_NE(security, nullptr) << symbol;
        const std::vector<metastock::MsBar> stored = mstore::Bars(946886400, count);
        // Bars are appended in chunks no larger than the append limit. The final chunk takes the
        // remainder, count - done, and each append must report every bar it was given.
        for (int done = 0; done < count; done += metastock::kMsMaxBarsPerAppend) {
            const int n = std::min(count - done, metastock::kMsMaxBarsPerAppend);
            ASSERT_EQ(mstore::AppendBars(writer->Store.get(), security, stored.data() + done, n), n);
        }
    }

    // LoadDate of the symbol's row in the folder's "IMASTER" as it is on disk.
    TDateTime SavedLoadDate(const std::string& symbol) {
        // A fresh table is loaded from the file, so the result shows what was saved, independent
        // of the in-memory rows.
        kiv::TKivMemoryData table;
        AddCatalogueFields(table);
        table.Open();
        std::string header;
        EXPECT_TRUE(settings::LoadTableFromTextFile(folder + "IMASTER", ';', table, header));
        EXPECT_TRUE(table.Locate("Symbol", {symbol})) << symbol;
        return table.FieldByName("LoadDate").AsDateTime();
    }

    // A line counts only when it matches a logged text exactly.
    bool Logged(const std::string& line) const {
        for (const std::string& text : log)
            if (text == line)
                return true;
        return false;
    }
};

}  // namespace writer_test
