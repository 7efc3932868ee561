// Compacting an open folder: the securities a caller no longer uses leave the table with
// their data files, and the data files of the rest are numbered 1, 2, … in table order.
//
// The folder must be this opener's alone: the renumbering goes into the shared table and
// reaches MASTER and EMASTER when the caller closes the folder, which only the last user
// does. A crash at any point leaves a folder whose table names data files that hold the
// bars: kept files are copied to their new numbers (each copy synced, never over an
// existing file) before the table changes, and the old files go only after it changed.
// Plain functions, no exceptions; calls on one MsFolder must not overlap.
#pragma once

#include <functional>
#include <vector>

#include "metastock/ms_status.h"
#include "metastock/ms_store.h"

namespace metastock {

// The message of the kRefused status while another program holds the folder.
inline constexpr const char* kMsFolderInUse = "another program has the folder open";
// ... and while a security of it is locked.
inline constexpr const char* kMsSecurityLocked = "a security of the folder is locked";

struct MsCompactResult {
    int kept = 0;
    int dropped = 0;
    int moved = 0;  // kept securities whose data file got a new number
    // Old file numbers of kept securities whose data file could not be copied to the new
    // number (a file of that name was there, or the copy failed): they keep their number
    // and their bars.
    std::vector<int> copy_failures;
};

// Keeps the active entries keep accepts and drops the others with their data files and
// their chart files ("MSSmart/c" + file number + ".mws"). Afterwards the table holds the
// kept entries only, with record numbers 1 to n and file numbers 1 to n (failed copies
// aside); the highest file number is the largest one in use. Entry pointers taken before
// are no longer valid. kRefused (kMsFolderInUse, kMsSecurityLocked) when the folder is not
// this opener's alone, with nothing changed; kBusy when the folder's lock stays taken;
// kFileError naming the file when the shared table cannot be read or written (the old
// table then still describes every file).
MsStatus ms_compact_folder(MsFolder* folder, const std::function<bool(const MsSecurity&)>& keep,
                           MsCompactResult* result);

}  // namespace metastock
