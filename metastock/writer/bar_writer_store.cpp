// The writer's open folder: opening (and creating) it, adding the securities its
// catalogue rows need, and the lock check before a security is written.
#include <exception>

#include "metastock/writer/bar_writer.h"
#include "metastock/ms_folder_reader.h"
#include "metastock/ms_layout.h"
#include "metastock/ms_version.h"
#include "platform/owner.h"
#include "platform/prompter.h"

namespace metastock {


// The writer's own MetaStock and text-file sinks come first in sinks_, followed by any sinks the
// context supplies, in the context's order.
TBarWriter::TBarWriter(TContext context) : context_(std::move(context)) {
    sinks_ = {&metastock_sink_, &text_file_sink_};
    sinks_.insert(sinks_.end(), context_.Sinks.begin(), context_.Sinks.end());
}

// CloseStore commits before it releases the folder, so work still pending when the writer is
// destroyed is committed first.
TBarWriter::~TBarWriter() { CloseStore(); }

// Settings are fetched from the context's callback on every call, and defaults are used when there
// is none. Each method below reads them once at its start, so a change made meanwhile applies from
// the next call.
TBarWriterSettings TBarWriter::ReadSettings() const {
    return context_.Settings ? context_.Settings() : TBarWriterSettings{};
}

void TBarWriter::Log(const std::string& text) const {
    if (context_.Log)
        context_.Log(text);
}

// Each repair the folder recorded while opening is logged once. Clearing the list afterwards keeps
// a later call on the same folder from logging them again. A null folder is ignored.
void TBarWriter::LogRepairs(MsFolder* folder) const {
    if (!folder)
        return;
    for (const MsEntryRepair& repair : folder->repairs)
        Log("MetaStock entry put right from its data file: " + ms_repair_text(repair));
    folder->repairs.clear();
}

void TBarWriter::BringToFront() const {
    if (context_.BringToFront)
        context_.BringToFront();
}

// The window is brought forward only when the settings ask for any state other than Normal.
void TBarWriter::BringToFrontUnlessNormal(const TBarWriterSettings& settings) const {
    if (settings.WindowState != TWindowState::Normal)
        BringToFront();
}

// Without a file system in the context, the POSIX one is used.
MsFileSystem* TBarWriter::FileSystem() const {
    return context_.FileSystem ? context_.FileSystem : &PosixFileSystem();
}

bool TBarWriter::FitsStore(const std::string& symbol) { return symbol.size() <= layout::kSymbolMax; }

// logged_symbols_ keeps every key for the writer's lifetime, so only the first call for a key
// logs. A later call with the same key logs nothing, even with a different text.
void TBarWriter::LogOnce(const std::string& symbol, const std::string& text) {
    if (logged_symbols_.insert(symbol).second)
        Log(text);
}

// Gives the variant suffixes to store for a row's symbol. None when the symbol itself is too long,
// {""} without bid and ask, and {"", "ASK", "BID"} when the ASK symbol fits too. Only {""} when it
// does not, in which case the note is logged once under the ASK symbol.
std::vector<std::string> TBarWriter::StoredVariants(const std::string& symbol, bool bid_ask) {
    const std::string longer = " is longer than " + std::to_string(layout::kSymbolMax) + " characters";
    if (!FitsStore(symbol)) {
        LogOnce(symbol, "Symbol " + symbol + longer + "; it has no MetaStock security.");
        return {};
    }
    if (!bid_ask)
        return {""};
    // The two variant symbols have the same length.
    const std::string ask = VariantSymbol(symbol, "ASK");
    if (FitsStore(ask))
        return {"", "ASK", "BID"};
    LogOnce(ask, "Symbol " + ask + longer + ": " + symbol + " is stored without its ASK and BID securities.");
    return {""};
}

// Commit runs while Store is still open, so pending work reaches the folder before it is released.
// An empty StoreFolder then marks that no folder is open.
void TBarWriter::CloseStore() {
    Commit();
    Store.reset();
    StoreFolder.clear();
}

// Any std::exception thrown while opening is logged and turned into a null result with StoreFolder
// cleared, so callers need only test for null.
MsFolderPtr TBarWriter::OpenStore(const std::string& folder, bool add_missing) {
    try {
        return OpenStoreUnguarded(folder, add_missing);
    } catch (const std::exception& error) {
        Log(error.what());
        StoreFolder.clear();
        return nullptr;
    }
}

// The flow is: create the folder when it has no MASTER file, open it, log its repairs, then add
// missing securities if asked. StoreFolder and last_commit_ms_ are set only after every step has
// succeeded.
MsFolderPtr TBarWriter::OpenStoreUnguarded(const std::string& folder, bool add_missing) {
    const TBarWriterSettings settings = ReadSettings();
    if (context_.LoadFolder)
        context_.LoadFolder(folder);

    MsFileSystem* fs = FileSystem();
    MsStatus status;
    // A folder without a MASTER file is created with one entry per active row. When no row yields
    // an entry, BuildSecurityList returns false and nothing is created.
    if (!FolderFileExists(folder, "MASTER", fs)) {
        std::vector<MsSecurity> list;
        if (!BuildSecurityList(list))
            return nullptr;
        status = ms_create_folder(folder, MetaStockVersion(), static_cast<int>(list.size()), list.data(), fs);
        // Another program made the folder meanwhile: it is opened as any existing one.
        if (status.code() == MsCode::kRefused)
            status = MsStatus::Ok();
    }
    MsFolderPtr store;
    // The folder is opened only when the creation step left status ok, including a kRefused that
    // was turned into Ok.
    if (status.ok())
        status = ms_open_folder(folder, MetaStockVersion(), kStoreUserText, platform::RegisteredOwner(), &store, fs);
    if (!status.ok()) {
        BringToFrontUnlessNormal(settings);
        Log("Can't open data files.");
        Log(status.ToString());
        StoreFolder.clear();
        return nullptr;
    }
    LogRepairs(store.get());
    if (add_missing && !AddMissingSecurities(store.get())) {
        StoreFolder.clear();
        return nullptr;
    }
    StoreFolder = folder;
    last_commit_ms_ = fs->TickCount();
    return store;
}

// Reads the options table's current row, so the caller must have it positioned. The name is
// PeriodStr + "_" + the variant of the row's Name, the form RebuildCatalogueRows splits at its
// first underscore. The bit 0x80 is added only when the period character is 'I'. The entry starts
// empty: no bars, and both bar times at 1970-01-01 00:00:00.
void TBarWriter::FillSecurity(MsSecurity& entry, const std::string& variant) {
    kiv::TKivMemoryData& rows = *context_.OptionsDir;
    const std::string period_str = rows.FieldByName("PeriodStr").AsString();
    const TPeriodCode code = PeriodCode(period_str);
    entry = MsSecurity{};
    entry.active = 1;
    entry.field_mask = 0x3F | (code.PeriodChar == 'I' ? 0x80 : 0);
    entry.bar_count = 0;
    entry.auxiliary = 0;
    entry.lock_flags = 0;
    entry.holder_mask = 0;
    entry.period_char = code.PeriodChar;
    entry.interval = code.Interval;
    entry.first_bar = MsDateTime{{1970, 1, 1}, {0, 0, 0}};
    entry.last_bar = entry.first_bar;
    entry.trading_day_start = 0;
    entry.trading_day_end = 0;
    entry.symbol = VariantSymbol(rows.FieldByName("Symbol").AsString(), variant);
    entry.name = period_str + "_" + VariantSymbol(rows.FieldByName("Name").AsString(), variant);
}

// variants.back() is "" without bid and ask, or when the ASK symbol is too long, and "BID" when
// all three variants fit. The loop leaves the table at its end. An empty list returns false, which
// stops OpenStoreUnguarded before any folder is created.
bool TBarWriter::BuildSecurityList(std::vector<MsSecurity>& list) {
    const TBarWriterSettings settings = ReadSettings();
    kiv::TKivMemoryData& rows = *context_.OptionsDir;
    list.clear();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (!rows.FieldByName("Active").AsBoolean())
            continue;
        // With bid and ask the entry is the row's BID security; the plain and ASK ones are
        // added when the new folder is opened.
        const std::vector<std::string> variants =
            StoredVariants(rows.FieldByName("Symbol").AsString(), settings.BidAskDownload);
        if (variants.empty())
            continue;
        MsSecurity entry;
        FillSecurity(entry, variants.back());
        list.push_back(entry);
    }
    return !list.empty();
}

// Variants already in the folder (found by symbol) are skipped. Before each add, the three
// counters are checked against kMsMaxSecurities. The first refusal prompts and returns false, and
// securities added before it stay in the folder.
bool TBarWriter::AddMissingSecurities(MsFolder* folder) {
    const TBarWriterSettings settings = ReadSettings();
    kiv::TKivMemoryData& rows = *context_.OptionsDir;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (!rows.FieldByName("Active").AsBoolean())
            continue;
        const std::string row_symbol = rows.FieldByName("Symbol").AsString();
        for (const std::string& variant : StoredVariants(row_symbol, settings.BidAskDownload)) {
            const std::string symbol = VariantSymbol(row_symbol, variant);
            if (ms_find_security(folder, symbol))
                continue;
            if (folder->entry_count >= kMsMaxSecurities || folder->active_count >= kMsMaxSecurities ||
                folder->highest_file_number >= kMsMaxSecurities) {
                platform::Prompter().Information("security-limit",
                                                 "Can't add new security (" + symbol + "). Maximum reached.");
                return false;
            }
            MsSecurity entry;
            FillSecurity(entry, variant);
            if (!ms_add_security(folder, entry).ok()) {
                platform::Prompter().Error("security-denied", "Can't add item " + symbol + ". Access denied.");
                return false;
            }
            Log("New security file for " + symbol + " created");
        }
    }
    return true;
}

// Returns true at once when the security is unlocked. While it is locked: with Ask, Retry tests
// the lock again and any other answer returns false. Skip logs and returns false. Ignore logs and
// returns true, so the security is written despite the lock.
bool TBarWriter::LockCheck(MsSecurity* security, const std::string& symbol, const TBarWriterSettings& settings) {
    while (ms_lock_state(Store.get(), security) != 0) {
        switch (settings.SkipLockedSecurities) {
            case TLockedSecurities::Ask: {
                platform::TPrompt prompt;
                prompt.Id = "item-locked";
                prompt.Kind = platform::TPromptKind::Error;
                prompt.Caption = "Error";
                prompt.Text = "Item " + symbol + " is locked.";
                prompt.Buttons = {{platform::TPromptAnswer::Retry, "&Retry"},
                                  {platform::TPromptAnswer::Cancel, "Cancel"}};
                // Unattended runs skip the item instead of waiting for a lock forever.
                prompt.Default = platform::TPromptAnswer::Cancel;
                if (platform::Prompter().Ask(prompt) != platform::TPromptAnswer::Retry)
                    return false;
                // Tests the lock state again; only an unlocked security ends the loop with true.
                continue;
            }
            case TLockedSecurities::Skip:
                BringToFrontUnlessNormal(settings);
                Log("Item " + symbol + " is locked. Skipped.");
                return false;
            case TLockedSecurities::Ignore:
                // This break leaves only the switch, so the lines below are reached only for
                // Ignore; the other cases return or continue.
                break;
        }
        BringToFrontUnlessNormal(settings);
        Log("Item " + symbol + " is locked. Ignored.");
        return true;
    }
    return true;
}

}  // namespace metastock
