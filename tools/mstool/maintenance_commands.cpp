// mstool compact and rebuild: the folder maintenance the options dialog offers, for a
// folder without the desktop.
#include <ostream>

#include "catalogue/catalogue_fields.h"
#include "commands.h"
#include "kiv/kivmemds.h"
#include "metastock/ms_folder_reader.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_compact.h"
#include "metastock/ms_version.h"
#include "metastock/writer/folder_maintenance.h"

namespace mstool {

namespace {

// Used in messages and in rebuild's existence check.
constexpr char kCatalogueFile[] = "IMASTER";

// Both MASTER and EMASTER must exist; unlike import, maintenance never creates a folder.
bool IsMetaStockFolder(const std::string& folder, std::ostream& err) {
    if (metastock::FolderFileExists(folder, metastock::kMasterFileName) &&
        metastock::FolderFileExists(folder, metastock::kEmasterFileName))
        return true;
    err << "mstool: " << folder << " is not a MetaStock folder (no MASTER and EMASTER there)\n";
    return false;
}

// The folder opened through the store as one of its users, or null after saying why.
metastock::MsFolderPtr OpenForMaintenance(const std::string& folder, std::ostream& err) {
    metastock::MsFolderPtr f;
    const metastock::MsStatus opened =
        metastock::ms_open_folder(folder, metastock::MetaStockVersion(), kStoreUserText, StoreOwnerText(), &f);
    if (!opened.ok()) {
        err << "mstool: " << folder << " cannot be opened: " << opened.ToString() << '\n';
        return nullptr;
    }
    ReportRepairs(f.get(), err);
    return f;
}

}  // namespace

int CompactCommand(const std::string& folder, bool bid_ask, std::ostream& out, std::ostream& err) {
    if (!IsMetaStockFolder(folder, err)) return kExitFailed;
    // The catalogue is read into memory before the store is opened, so an unreadable catalogue
    // leaves the folder unopened and unchanged.
    kiv::TKivMemoryData rows;
    catalogue::AddCatalogueFields(rows, false);
    rows.Open();
    if (!catalogue::ReadFolderCatalogue(folder, rows)) {
        err << "mstool: " << folder << " has no readable catalogue file (" << kCatalogueFile
            << "), so nothing says which securities are still used; nothing was changed\n";
        return kExitFailed;
    }
    metastock::MsFolderPtr f = OpenForMaintenance(folder, err);
    if (!f) return kExitFailed;
    metastock::MsCompactResult result;
    const metastock::MsStatus compacted =
        metastock::ms_compact_folder(f.get(), metastock::UsedByCatalogue(rows, bid_ask), &result);
    // Copy failures are printed even when the compaction as a whole failed.
    for (const int number : result.copy_failures)
        err << "mstool: Error copying file \u2116" << number << ": the security keeps that number\n";
    if (!compacted.ok()) {
        err << "mstool: " << folder << " cannot be compacted: " << compacted.ToString() << '\n';
        return kExitFailed;
    }
    f.reset();  // the last user writes MASTER and EMASTER
    out << "Kept " << result.kept << " securities, removed " << result.dropped << ", renumbered " << result.moved
        << ".\n";
    // The counts are printed either way, but any copy failure still ends with exit code 1.
    return result.copy_failures.empty() ? kExitOk : kExitFailed;
}

int RebuildCommand(const std::string& folder, bool force, std::ostream& out, std::ostream& err) {
    // Worked out before the checks, for the messages at the end.
    const std::string catalogue_file = catalogue::FolderCatalogueFile(folder);
    if (!IsMetaStockFolder(folder, err)) return kExitFailed;
    // An existing catalogue is replaced only with --force.
    if (metastock::FolderFileExists(folder, kCatalogueFile) && !force) {
        err << "mstool: " << folder << " already has a catalogue file (" << kCatalogueFile
            << "); --force replaces it\n";
        return kExitFailed;
    }
    metastock::MsFolderPtr f = OpenForMaintenance(folder, err);
    if (!f) return kExitFailed;
    kiv::TKivMemoryData rows;
    catalogue::AddCatalogueFields(rows, false);
    rows.Open();
    kiv::TDateTime latest = 0;
    // The catalogue rows are built from the securities the opened store holds.
    if (const metastock::MsStatus rebuilt = metastock::RebuildCatalogueRows(*f, rows, &latest); !rebuilt.ok()) {
        err << "mstool: " << rebuilt.what() << '\n';
        return kExitFailed;
    }
    // The store is closed before the catalogue file is written.
    f.reset();
    if (!catalogue::WriteFolderCatalogue(folder, rows)) {
        err << "mstool: " << catalogue_file << " cannot be written\n";
        return kExitFailed;
    }
    // RecordCount is the number of catalogue rows written.
    out << "Wrote " << rows.RecordCount() << " items to " << catalogue_file << ".\n";
    return kExitOk;
}

}  // namespace mstool
