// Group commit of the catalogue: the bars first, synced, then the folder's "IMASTER".
#include <csignal>
#include <cstdlib>

#include "metastock/writer/bar_writer.h"

namespace metastock {

namespace {

// The commit, counted from 1, at which the process kills itself after the data files are
// synced and before the folder file is saved: the crash tests' way to stop the program in
// exactly that window. 0, the default, never.
int KillAtCommitFromEnvironment() {
    const char* text = std::getenv("VORN_TEST_KILL_AT_COMMIT");
    return text ? std::atoi(text) : 0;
}

}  // namespace

bool TBarWriter::Commit() {
    if (!load_date_moved_ || !Store)
        return true;
    std::string failure;
    bool stored = metastock_sink_.Flush(failure);
    LogRepairs(Store.get());
    if (stored) {
        const MsStatus synced = ms_sync_appended(Store.get());
        stored = synced.ok();
        if (!stored)
            failure = "Can't sync the data files of " + StoreFolder + ": " + synced.ToString();
    }
    if (!stored) {
        Log(failure);
        for (const auto& [symbol, load_date] : stored_load_dates_)
            RestoreLoadDate(symbol, load_date);
    }
    stored_load_dates_.clear();
    static const int kill_at = KillAtCommitFromEnvironment();
    if (kill_at > 0 && ++commits_ == kill_at)
        std::raise(SIGKILL);
    if (context_.SaveFolder)
        context_.SaveFolder(StoreFolder);
    load_date_moved_ = false;
    last_commit_ms_ = FileSystem()->TickCount();
    return stored;
}

void TBarWriter::RestoreLoadDate(const std::string& symbol, kiv::TDateTime load_date) {
    for (kiv::TKivMemoryData* table : {context_.OptionsDir, context_.Options}) {
        const kiv::TBookmark position = table->GetBookmark();
        for (table->First(); !table->Eof(); table->Next()) {
            const kiv::TField* folder = table->FindField("Directory");
            if (table->FieldByName("Symbol").AsString() != symbol || (folder && folder->AsString() != StoreFolder))
                continue;
            table->Edit();
            table->FieldByName("LoadDate").SetAsDateTime(load_date);
            table->Post();
        }
        table->GotoBookmark(position);
    }
}

}  // namespace metastock
