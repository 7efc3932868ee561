/*
 * Shared helpers for the commands. LoadFolder turns the reader's result into an exit code plus a
 * message on err. StoreOwnerText gives the login name the store records for mstool. ReportRepairs
 * prints the folder's repair list and then empties it.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "commands.h"
#include "metastock/ms_folder_reader.h"
#include "metastock/ms_store.h"

namespace mstool {

int LoadFolder(const std::string& folder, metastock::MsFolderSnapshot* snapshot, std::ostream& err) {
    std::string error;
    switch (metastock::ReadFolderSnapshot(folder, snapshot, &error)) {
        case metastock::MsReadResult::kOk:
            return kExitOk;
        case metastock::MsReadResult::kNoFolder:
            err << "mstool: " << folder << " is not a MetaStock folder (no MASTER and EMASTER there)\n";
            return kExitFailed;
        case metastock::MsReadResult::kBusy:
            err << "mstool: " << folder << " cannot be read now: " << error << '\n';
            return kExitFailed;
        // kDamaged leaves the switch for the message below, as would any result the switch does
        // not name.
        case metastock::MsReadResult::kDamaged:
            break;
    }
    err << "mstool: " << folder << " cannot be read: " << error << " (mstool check lists what is wrong)\n";
    return kExitFailed;
}

std::string StoreOwnerText() {
    // The password database comes first, then USER, then an empty text when neither gives a name.
    if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

void ReportRepairs(metastock::MsFolder* f, std::ostream& err) {
    for (const metastock::MsEntryRepair& r : f->repairs) err << "mstool: " << f->path << ": " << metastock::ms_repair_text(r) << '\n';
    // Emptied so that a later call, such as the one import makes after each append, prints only
    // repairs made since.
    f->repairs.clear();
}

}  // namespace mstool
