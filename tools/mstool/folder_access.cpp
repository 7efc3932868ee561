#include <ostream>

#include "commands.h"
#include "metastock/ms_folder_reader.h"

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
        case metastock::MsReadResult::kDamaged:
            break;
    }
    err << "mstool: " << folder << " cannot be read: " << error << " (mstool check lists what is wrong)\n";
    return kExitFailed;
}

}  // namespace mstool
