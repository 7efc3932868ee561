// The bar writer: turns rows of a downloaded bar table into bars, checked and rounded
// once, and hands them to its sinks (bar_sink.h): the item's MetaStock security first,
// then the text file of switch "f:", then the outputs the caller adds. It advances the
// item's last-load date once the MetaStock security holds the bars. It keeps the one
// folder the main window holds open while it walks items of that folder, creating the
// folder and its securities on first use.
//
// Producers call PrepareItem for the current catalogue item (the current row of
// TblOptions) and, when that answers 1, hand each answer to WriteBars: with bid and ask
// on, first with the variant "ASK", then "BID", then the empty variant. A 0 from either
// ends the item. Nothing here throws to the caller: failures are logged or shown.
//
// Group commit. The data file is the truth and LoadDate may lag behind it, because
// PrepareItem cuts whatever lies past LoadDate. So LoadDate moves in the catalogue tables
// with every answer, but "IMASTER" is saved by Commit: at most once a second from WriteBars,
// at the end of every item (PrepareItem of the next one) and when the store closes (the end
// of a pass, Stop, closing the program), and always after the bars it describes are in their
// data files and synced. A crash costs a re-download, never a gap or a doubled bar. The
// crash tests set VORN_TEST_KILL_AT_COMMIT=N to have the process kill itself at its Nth
// commit, between the sync and the save.
//
// The main window owns one writer and forwards TVornWnd::PrepareItem, WriteBars and the
// store calls to it; the writer itself shows no window. It runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_store.h"
#include "metastock/writer/bar_sink.h"
#include "metastock/writer/bar_sinks.h"
#include "metastock/writer/bar_writer_settings.h"

namespace metastock {

// The period character and interval of a security, from a "PeriodStr" text.
struct TPeriodCode {
    char PeriodChar = 'I';
    int Interval = 1;
    friend bool operator==(const TPeriodCode&, const TPeriodCode&) = default;
};

// Numbers of a bar table's rows as the producer got them, beside the texts the table's
// fields show: where a column carries them, the writer takes them instead of reading the
// texts back (each is the double its text reads as, NaN where the text is no number). A
// row is found by its record id (the table's bookmark), rising by one from FirstId; rows
// outside the range, and tables of another field count, are read from their texts.
struct TRowNumbers {
    int32_t FirstId = 0;
    int Rows = 0;
    int Columns = 0;                   // values per row: one per table field, by field index
    const uint8_t* Carried = nullptr;  // Columns entries: 1 where the column carries numbers
    const double* Values = nullptr;    // Rows × Columns
};

class TBarWriter {
public:
    struct TContext {
        kiv::TKivMemoryData* Options = nullptr;     // TblOptions: its current record is the item
        kiv::TKivMemoryData* OptionsDir = nullptr;  // TblOptionsDir: the open folder's rows
        kiv::TKivMemoryData* Items = nullptr;       // the server's instruments ("Name", "TickSize"); may be null
        std::function<TBarWriterSettings()> Settings;
        std::function<void(const std::string& folder)> LoadFolder;  // the folder's rows into OptionsDir
        std::function<void(const std::string& folder)> SaveFolder;  // OptionsDir into the folder's "IMASTER"
        std::function<void(const std::string& text)> Log;           // the application log
        std::function<void()> BringToFront;
        std::function<void()> RefreshGrid;
        // The outputs after the MetaStock security and the text file, in order (the Ensign
        // period files, the TradingSolutions database, client programs); not owned.
        std::vector<TBarSink*> Sinks;
        MsFileSystem* FileSystem = nullptr;        // null: the POSIX one
    };

    explicit TBarWriter(TContext context);
    ~TBarWriter();  // closes the store
    TBarWriter(const TBarWriter&) = delete;
    TBarWriter& operator=(const TBarWriter&) = delete;

    MsFolderPtr Store;                   // the open folder, or null
    std::string StoreFolder;             // its path; empty when none is open
    kiv::TDateTime LatestLoadDate = 0;   // the latest LoadDate written by any item
    std::string OutputFile;              // the bar output file; empty for none

    // 1 when the current item can be written, 0 to skip it. With cut set, bars stored
    // after the item's LoadDate are removed first, from its ASK and BID securities too.
    int PrepareItem(int cut);
    // 1 when the table was processed, 0 when the item is to end. tick_size 0 looks it up.
    // An ASK or BID symbol longer than the store holds has no security: its rows are left
    // out and the item goes on. numbers: the producer's numbers of the rows, or null.
    int WriteBars(kiv::TKivMemoryData& table, const std::string& variant, double tick_size,
                  const TRowNumbers* numbers = nullptr);

    // The folder, created when it has no MASTER yet, or null.
    MsFolderPtr OpenStore(const std::string& folder, bool add_missing);
    // Commits, then closes the folder.
    void CloseStore();
    // When a LoadDate moved since the last commit: the bars waiting for the MetaStock
    // security are stored, the data files appended to are synced, then the folder's
    // "IMASTER" is saved. False, logged, when the bars could not be stored: the LoadDates
    // of the items they belonged to go back to what their data files hold before the save.
    bool Commit();
    // The least time between two commits from WriteBars.
    static constexpr uint32_t kCommitIntervalMs = 1000;
    // True when every active row of OptionsDir has its securities in the folder.
    bool AddMissingSecurities(MsFolder* folder);
    // A new entry for the current OptionsDir row and the variant.
    void FillSecurity(MsSecurity& entry, const std::string& variant);
    // One entry per active row of OptionsDir; false when there is none.
    bool BuildSecurityList(std::vector<MsSecurity>& list);

    // The user text this program leaves in a folder's user file.
    static constexpr const char* kStoreUserText = "QDX Vorn";

    // ABCD_EQ with "BID" is ABCD-BID_EQ, EURUSD with "ASK" EURUSD-ASK; other variants
    // leave the text as it is.
    static std::string VariantSymbol(const std::string& text, const std::string& variant);
    static TPeriodCode PeriodCode(const std::string& period_str);
    // A bar's stored time: start plus the period for periods under a day, else the start.
    static kiv::TDateTime BarEndTime(kiv::TDateTime start, int64_t period);
    // The LoadDate an answer's rows lead to once stored: the end of the bar its last row
    // starts ("StaTS"), whether or not that row is stored, so a row left out is not asked
    // for again. None for an answer without rows. The controller asks for the next block
    // from here before the writer has stored this one: both take it from this function.
    static std::optional<kiv::TDateTime> AnswerLoadDate(kiv::TKivMemoryData& table, int64_t period);
    // The time moved by midnight_adj minutes when it lies just after a midnight and the
    // move stays well inside one bar of the period.
    static kiv::TDateTime MidnightAdjusted(kiv::TDateTime time, int64_t period, double midnight_adj);
    // Seconds since 1970, rounded half away from zero.
    static int64_t DateTimeToSeconds(kiv::TDateTime time);
    // The same cut to whole minutes, as bars are stored.
    static int64_t BarSeconds(kiv::TDateTime time);
    // The price on the tick grid, rounded half away from zero.
    static double RoundToTick(double price, double tick_size);

private:
    TBarWriterSettings ReadSettings() const;
    void Log(const std::string& text) const;
    void BringToFrontUnlessNormal(const TBarWriterSettings& settings) const;
    void BringToFront() const;
    // The entries the store put right from their data files since the last call, logged.
    void LogRepairs(MsFolder* folder) const;
    // Whether the security may be written, asking or logging per "Locked items:".
    bool LockCheck(MsSecurity* security, const std::string& symbol, const TBarWriterSettings& settings);
    // A store symbol holds at most 14 characters; a longer one would name another security.
    static bool FitsStore(const std::string& symbol);
    // The variants of an item's symbol that have securities: the plain one, and with bid
    // and ask the ASK and BID ones. A symbol too long for the store has none; an item
    // whose ASK and BID symbols are too long is stored without them. Either is logged
    // once per symbol.
    std::vector<std::string> StoredVariants(const std::string& symbol, bool bid_ask);
    void LogOnce(const std::string& symbol, const std::string& text);
    // Cuts the bars after the time from every security of the item (plain, ASK, BID)
    // that the folder holds; false, logged, when one cannot be cut or is locked.
    bool CutVariants(const std::string& symbol, int64_t seconds, const TBarWriterSettings& settings);
    double TickSizeOf(const std::string& name, double given) const;
    // The answer's rows into rows_ (texts only when a sink wants them).
    void ReadRows(kiv::TKivMemoryData& table, const std::string& variant, double tick,
                  const TBarWriterSettings& settings, const TRowNumbers* numbers);
    // rows_ to every sink in order; false when the MetaStock sink failed, which ends the
    // list there. Every failure is logged.
    bool DeliverRows(const TBarWriterSettings& settings);
    // Sets the item's LoadDate in both catalogue tables; commits when the last commit is
    // kCommitIntervalMs old. False when that commit failed.
    bool AdvanceLoadDate(kiv::TDateTime load_date);
    // Sets a LoadDate in both catalogue tables, the item found by its symbol in the open
    // folder; the tables' current rows stay where they were.
    void RestoreLoadDate(const std::string& symbol, kiv::TDateTime load_date);
    MsFileSystem* FileSystem() const;
    int PrepareItemUnguarded(int cut);
    int WriteBarsUnguarded(kiv::TKivMemoryData& table, const std::string& variant, double tick_size,
                           const TRowNumbers* numbers);
    MsFolderPtr OpenStoreUnguarded(const std::string& folder, bool add_missing);

    TContext context_;
    TMetaStockSink metastock_sink_{Store, [this](const std::string& text) { Log(text); }};
    TTextFileSink text_file_sink_{OutputFile};
    std::vector<TBarSink*> sinks_;  // metastock_sink_, text_file_sink_, then the context's
    TItemRows rows_;                // the answer being written; kept for its capacity
    std::set<std::string> logged_symbols_;  // symbols whose length was logged
    bool load_date_moved_ = false;          // since the last commit
    uint32_t last_commit_ms_ = 0;           // the file system's tick count then
    int commits_ = 0;                       // counted for VORN_TEST_KILL_AT_COMMIT
    // Items whose bars wait in the MetaStock sink, with the LoadDate their files hold.
    std::vector<std::pair<std::string, kiv::TDateTime>> stored_load_dates_;
};

}  // namespace metastock
