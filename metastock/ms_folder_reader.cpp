#include "metastock/ms_folder_reader.h"

#include "metastock/ms_names.h"
#include "metastock/ms_store_directory.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_reconcile.h"
#include "metastock/ms_store_table.h"
#include "metastock/ms_usr.h"

namespace metastock {

namespace {

MsFileSystem& Use(MsFileSystem* fs) { return fs ? *fs : PosixFileSystem(); }

// Opens a data file for reading and holds a shared lock on it. -1 when it cannot be
// opened or its lock stayed busy (*busy then says so).
int OpenLockedForReading(MsFileSystem& fs, const std::string& path, bool* busy) {
    MsLockResult locked = MsLockResult::kFailed;
    const int handle = OpenLocked(fs, path, MsOpenMode::kRead, MsLockMode::kShared, MsLockWait::kUpToLimit, &locked);
    *busy = locked == MsLockResult::kBusy;
    return handle;
}

// The entry's bar count and, when it holds bars, its first and last bar, from the data
// file. A file that cannot be read leaves the count -1; false only when its lock stayed busy.
bool ReadDataFileInto(MsFileSystem& fs, const std::string& folder, MsSecurity* s) {
    bool busy = false;
    MsHandle h(fs, OpenLockedForReading(fs, ResolveFilePath(fs, folder, DataFileName(s->file_number)), &busy));
    DataFileState state;
    s->bar_count = -1;
    if (!h.ok() || !ReadDataFileState(fs, h.get(), static_cast<uint8_t>(s->field_mask), &state))
        return !busy;
    s->bar_count = state.bar_count;
    if (state.bar_count > 0) {
        s->first_bar = state.first;
        s->last_bar = state.last;
    }
    return true;
}

// The table from the files in charge: ~MSFL.SEC while the folder is shared, else MASTER
// and EMASTER. Under the folder lock.
MsReadResult ReadTable(MsFileSystem& sys, const std::string& folder, MsFolderSnapshot* result,
                       std::vector<MsSecurity>* table, std::string* error) {
    result->shared = FolderFileExists(folder, kUserFileName, &sys);
    if (result->shared) {
        MsBytes sec;
        MsBytes usr;
        SharedTable shared;
        UserFile users;
        if (!ReadFolderFile(folder, kSecurityFileName, &sec, &sys)) {
            *error = "cannot read ~MSFL.SEC";
            return MsReadResult::kDamaged;
        }
        if (const MsStatus s = BuildSharedTable(sec, &shared); !s.ok()) {
            *error = s.ToString();
            return MsReadResult::kDamaged;
        }
        if (!ReadFolderFile(folder, kUserFileName, &usr, &sys) || !DecodeUserFile(usr, &users).ok()) {
            *error = "cannot read ~MSFL.USR";
            return MsReadResult::kDamaged;
        }
        result->user_count = users.header.user_count;
        result->highest_file_number = shared.header.highest_file_number;
        *table = std::move(shared.securities);
        return MsReadResult::kOk;
    }
    MsBytes master;
    MsBytes emaster;
    DirectoryTable directory;
    if (!ReadFolderFile(folder, kMasterFileName, &master, &sys) ||
        !ReadFolderFile(folder, kEmasterFileName, &emaster, &sys)) {
        *error = "cannot read MASTER or EMASTER";
        return MsReadResult::kDamaged;
    }
    if (const MsStatus s = ReadDirectoryTable(sys, folder, master, emaster, &directory); !s.ok()) {
        *error = s.ToString();
        return MsReadResult::kDamaged;
    }
    result->highest_file_number = directory.highest_file_number;
    *table = std::move(directory.securities);
    return MsReadResult::kOk;
}

}  // namespace

bool ReadFolderFile(const std::string& folder, const char* name, MsBytes* bytes, MsFileSystem* fs) {
    MsFileSystem& sys = Use(fs);
    return ReadWholeFile(sys, ResolveFilePath(sys, folder, name), bytes);
}

bool FolderFileExists(const std::string& folder, const char* name, MsFileSystem* fs) {
    MsFileSystem& sys = Use(fs);
    return sys.Exists(ResolveFilePath(sys, folder, name));
}

MsReadResult ReadFolderSnapshot(const std::string& folder, MsFolderSnapshot* snapshot, std::string* error,
                                MsFileSystem* fs) {
    MsFileSystem& sys = Use(fs);
    MsFolderSnapshot result;
    std::vector<MsSecurity> table;
    {
        MsHandle folder_handle(sys, sys.Open(folder, MsOpenMode::kFolder));
        MsFileLock lock(sys, folder_handle.get(), MsLockMode::kShared);
        if (lock.busy()) {
            *error = FolderLockBusy().ToString();
            return MsReadResult::kBusy;
        }
        // Looked at under the lock, which creation holds: both directory files or neither.
        if (!FolderFileExists(folder, kMasterFileName, &sys) || !FolderFileExists(folder, kEmasterFileName, &sys))
            return MsReadResult::kNoFolder;
        if (const MsReadResult read = ReadTable(sys, folder, &result, &table, error); read != MsReadResult::kOk)
            return read;
    }
    // The folder lock is let go first: a writer takes a data file's lock before the
    // folder's, and would wait for this reader while this reader waited for it.
    for (MsSecurity& s : table) {
        if (!s.active)
            continue;
        if (!ReadDataFileInto(sys, folder, &s)) {
            *error = DataFileLockBusy(s.file_number).ToString();
            return MsReadResult::kBusy;
        }
        result.securities.push_back(std::move(s));
    }
    *snapshot = std::move(result);
    return MsReadResult::kOk;
}

bool ReadSecurityBars(const std::string& folder, const MsSecurity& security, std::vector<BarRecord>* bars,
                      std::string* error, MsFileSystem* fs) {
    MsFileSystem& sys = Use(fs);
    const std::string name = DataFileName(security.file_number);
    bool busy = false;
    MsHandle h(sys, OpenLockedForReading(sys, ResolveFilePath(sys, folder, name), &busy));
    if (!h.ok()) {
        *error = busy ? DataFileLockBusy(security.file_number).ToString() : "cannot open " + name;
        return false;
    }
    MsBytes bytes;
    if (!ReadWholeFile(sys, h.get(), &bytes)) {
        *error = "cannot read " + name;
        return false;
    }
    if (const MsStatus s = DecodeDataFile(static_cast<uint8_t>(security.field_mask), bytes, bars); !s.ok()) {
        *error = name + ": " + s.ToString();
        return false;
    }
    return true;
}

}  // namespace metastock
