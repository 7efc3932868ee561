// The data folder maintenance the options dialog offers: compacting the folder shown in
// "Path to MetaStock files" and rebuilding a folder's catalogue from its securities.
#include <string>

#include "app/vornwnd.h"
#include "catalogue/catalogue_fields.h"
#include "metastock/ms_folder_reader.h"
#include "metastock/ms_store_compact.h"
#include "metastock/ms_version.h"
#include "metastock/writer/folder_maintenance.h"
#include "platform/owner.h"
#include "platform/prompter.h"

namespace {

// What the desktop says when the folder cannot be compacted, and why.
std::string CompactRefusal(const std::string& folder, const std::string& reason) {
    return "Can't compact MetaStock data in " + folder + ": " + reason + ".";
}

// The user text a rebuild reads a folder under.
constexpr char kRebuildUserText[] = "QDX Vorn 3.5";

}  // namespace

void TVornWnd::CompactMetaStockData() {
    const std::string folder = FrmItemsList.EdtPath;
    if (!platform::Prompter().Confirm(
            "compact", "Are you sure you want to delete unused MetaStock data in " + folder + " folder ?", false))
        return;
    if (PassRunning()) {
        platform::Prompter().Error("compact", CompactRefusal(folder, "a download is writing to it; stop it first"));
        return;
    }
    // The folder's saved catalogue says what is still used: with none, nothing would be kept.
    kiv::TKivMemoryData rows;
    catalogue::AddCatalogueFields(rows, false);
    rows.Open();
    if (!catalogue::ReadFolderCatalogue(folder, rows)) {
        platform::Prompter().Error("compact", CompactRefusal(folder, "it has no catalogue of its items"));
        return;
    }
    BusyCursor(true);
    CloseStore();
    StoreFolder().clear();
    metastock::MsFolderPtr store;
    metastock::MsStatus status =
        metastock::ms_open_folder(folder, metastock::MetaStockVersion(), metastock::TBarWriter::kStoreUserText,
                                  platform::RegisteredOwner(), &store);
    metastock::MsCompactResult result;
    if (status.ok())
        status = metastock::ms_compact_folder(store.get(), metastock::UsedByCatalogue(rows, FrmItemsList.EdtBidAskDownload),
                                              &result);
    store.reset();  // the last user writes MASTER and EMASTER
    BusyCursor(false);
    for (const int number : result.copy_failures)
        platform::Prompter().Information("compact-copy", "Error copying file \u2116" + std::to_string(number));
    if (!status.ok()) {
        App.WriteToLog(nullptr, CompactRefusal(folder, status.ToString()));
        platform::Prompter().Error("compact", CompactRefusal(folder, status.what()));
        return;
    }
    App.WriteToLog(nullptr, "Compacted " + folder + ": kept " + std::to_string(result.kept) + " securities, removed " +
                                std::to_string(result.dropped) + ", renumbered " + std::to_string(result.moved) + ".");
}

void TVornWnd::RebuildCatalogue(const std::string& folder, bool force) {
    // A catalogue that is there is only replaced once the new one is written, so a folder
    // that cannot be read never loses it.
    if (metastock::FolderFileExists(folder, TFrmItemsList::kCatalogueFile) && !force) return;
    if (!metastock::FolderFileExists(folder, "MASTER")) return;
    metastock::MsFolderPtr store;
    if (!metastock::ms_open_folder(folder, metastock::MetaStockVersion(), kRebuildUserText, platform::RegisteredOwner(),
                                   &store)
             .ok())
        return;
    kiv::TKivMemoryData rows;
    catalogue::AddCatalogueFields(rows, false);
    rows.Open();
    kiv::TDateTime latest = 0;
    const metastock::MsStatus rebuilt = metastock::RebuildCatalogueRows(*store, rows, &latest);
    store.reset();
    if (!rebuilt.ok()) {
        platform::Prompter().Error("rebuild", rebuilt.what());
        return;
    }
    if (!catalogue::WriteFolderCatalogue(folder, rows)) {
        App.WriteToLog(nullptr, "Can't write " + catalogue::FolderCatalogueFile(folder) + ".");
        return;
    }
    LatestLoadDate() = latest;
    FrmItemsList.LoadFolder(folder);
    if (View != nullptr) View->FillItemGrid();
}
