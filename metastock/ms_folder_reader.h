// Reading a folder without joining it: the security table as it stands now (from
// ~MSFL.SEC while the folder is shared, else from MASTER and EMASTER) and the bars of a
// data file. Nothing is written, so read-only folders can be read too. Used by tools
// that list, export and check folders.
#pragma once

#include <string>
#include <vector>

#include "metastock/ms_datafile.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_status.h"
#include "metastock/ms_store.h"

namespace metastock {

struct MsFolderSnapshot {
    bool shared = false;            // held by other programs: the table is ~MSFL.SEC's
    int user_count = 0;             // users holding it, when shared
    int highest_file_number = 0;
    // Active entries in table order. The data file is the truth about the bars: bar_count
    // comes from its header (-1 when it cannot be read) and, when it holds bars, first_bar
    // and last_bar from its first and last record, even where the table lags behind.
    std::vector<MsSecurity> securities;
};

enum class MsReadResult { kOk, kNoFolder, kDamaged, kBusy };

// kNoFolder when MASTER or EMASTER is missing; kDamaged, with what was wrong in error,
// when a file the table comes from cannot be read; kBusy, with the lock named in error,
// when another program held the folder or a data file past the wait limit. The table is
// read under the folder's lock and each data file afterwards under its own, never both
// at once (the store's lock order).
MsReadResult ReadFolderSnapshot(const std::string& folder, MsFolderSnapshot* snapshot, std::string* error,
                                MsFileSystem* fs = nullptr);

// Every bar of the entry's data file, oldest first. False, with error, when the file is
// missing, cannot be read, or counts more bars than it holds.
bool ReadSecurityBars(const std::string& folder, const MsSecurity& security, std::vector<BarRecord>* bars,
                      std::string* error, MsFileSystem* fs = nullptr);

// A file of the folder, its name matched without regard to case. False when missing or
// unreadable.
bool ReadFolderFile(const std::string& folder, const char* name, MsBytes* bytes, MsFileSystem* fs = nullptr);
bool FolderFileExists(const std::string& folder, const char* name, MsFileSystem* fs = nullptr);

}  // namespace metastock
