// The bar writer: turns rows of a downloaded bar table into bars of the item's MetaStock
// security and advances the item's last-load date. It keeps the one folder the main
// window holds open while it walks items of that folder, creating the folder and its
// securities on first use.
//
// Producers call PrepareItem for the current catalogue item (the current row of
// TblOptions) and, when that answers 1, hand each answer to WriteBars: with bid and ask
// on, first with the variant "ASK", then "BID", then the empty variant. A 0 from either
// ends the item. Nothing here throws to the caller: failures are logged or shown.
//
// The main window owns one writer and forwards TVornWnd::PrepareItem, WriteBars and the
// store calls to it; the writer itself shows no window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_store.h"

namespace metastock {

// The options the writer reads, as the options dialog holds them.
struct TBarWriterSettings {
    int SkipLockedSecurities = 0;  // "Locked items:" 0 Ask, 1 Skip, 2 Ignore
    double MidnightAdj = 0;        // "Adjust midnight bar by" minutes
    int WindowState = 0;           // 0 Normal, 1 front on message, 2 front on data received
    bool BidAskDownload = false;   // "Download BID and ASK"
    bool Ms = false;               // "Send data to clients": notify a running MetaStock
    bool EnsignEnabled = false;    // "Enable Ensign support"
    std::string EnsignPath;        // "Ensign folder:"
    double DRTAdj = -2;            // "Adjust data record time (hours):"
    double EnsnFileFize = 5000;    // "Data file size (bars):"
    bool TradingSol = false;       // "Save history into TradingSolutions database"
};

// One record of an Ensign period file as the writer hands it over.
struct TEnsignRecord {
    float Open = 0;    // prices in units of 0.0001
    float High = 0;
    float Low = 0;
    float Close = 0;
    int64_t Volume = 0;
    kiv::TDateTime Time = 0;  // the stored bar time moved by "Adjust data record time"
};

// The outputs fed beside the MetaStock file: the Ensign period file and the
// TradingSolutions export.
class TBarOutlets {
public:
    virtual ~TBarOutlets() = default;
    // Opens the period file of the item in the folder; false when it cannot be opened.
    virtual bool EnsignOpen(const std::string& folder, const std::string& name, int64_t period) = 0;
    // Writes the records to the open period file, keeping it to size_limit bars.
    virtual void EnsignWrite(const std::vector<TEnsignRecord>& records, double size_limit) = 0;
    virtual void EnsignClose() = 0;
    // Hands bars just stored for the security to the TradingSolutions database.
    virtual void TradingSolutionsSave(const MsBar* bars, int count, const std::string& symbol) = 0;
};

// The period character and interval of a security, from a "PeriodStr" text.
struct TPeriodCode {
    char PeriodChar = 'I';
    int Interval = 1;
    friend bool operator==(const TPeriodCode&, const TPeriodCode&) = default;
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
        TBarOutlets* Outlets = nullptr;            // null: no Ensign or TradingSolutions output
        MsFileSystem* FileSystem = nullptr;        // null: the POSIX one
    };

    explicit TBarWriter(TContext context);
    ~TBarWriter();  // closes the store
    TBarWriter(const TBarWriter&) = delete;
    TBarWriter& operator=(const TBarWriter&) = delete;

    MsFolder* Store = nullptr;           // the open folder, or null
    std::string StoreFolder;             // its path; empty when none is open
    kiv::TDateTime LatestLoadDate = 0;   // the latest LoadDate written by any item
    std::string OutputFile;              // the bar output file; empty for none

    // 1 when the current item can be written, 0 to skip it. With cut set, bars stored
    // after the item's LoadDate are removed first.
    int PrepareItem(int cut);
    // 1 when the table was processed, 0 when the item is to end. tick_size 0 looks it up.
    int WriteBars(kiv::TKivMemoryData& table, const std::string& variant, double tick_size);

    // The folder, created when it has no MASTER yet, or null.
    MsFolder* OpenStore(const std::string& folder, bool add_missing);
    void CloseStore();
    // True when every active row of OptionsDir has its securities in the folder.
    bool AddMissingSecurities(MsFolder* folder);
    // A new entry for the current OptionsDir row and the variant.
    void FillSecurity(MsSecurity& entry, const std::string& variant);
    // One entry per active row of OptionsDir; false when there is none.
    bool BuildSecurityList(std::vector<MsSecurity>& list);

    // ABCD_EQ with "BID" is ABCD-BID_EQ, EURUSD with "ASK" EURUSD-ASK; other variants
    // leave the text as it is.
    static std::string VariantSymbol(const std::string& text, const std::string& variant);
    static TPeriodCode PeriodCode(const std::string& period_str);
    // A bar's stored time: start plus the period for periods under a day, else the start.
    static kiv::TDateTime BarEndTime(kiv::TDateTime start, int64_t period);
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
    // Whether the security may be written, asking or logging per "Locked items:".
    bool LockCheck(MsSecurity* security, const std::string& symbol, const TBarWriterSettings& settings);
    // A store symbol holds at most 14 characters; a longer one would name another security.
    bool FitsStore(const std::string& symbol) const;
    double TickSizeOf(const std::string& name, double given) const;
    bool AppendAll(MsSecurity* security, const std::vector<MsBar>& bars, const std::string& symbol);
    // Sets the item's LoadDate in both catalogue tables and saves the folder file.
    void AdvanceLoadDate(kiv::TDateTime load_date);
    MsFileSystem* FileSystem() const;
    int PrepareItemUnguarded(int cut);
    int WriteBarsUnguarded(kiv::TKivMemoryData& table, const std::string& variant, double tick_size);
    MsFolder* OpenStoreUnguarded(const std::string& folder, bool add_missing);

    TContext context_;
};

}  // namespace metastock
