#include "metastock/ms_folder_reader.h"

#include "metastock/ms_names.h"
#include "metastock/ms_store_directory.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_table.h"
#include "metastock/ms_usr.h"

namespace metastock {

namespace {

MsFileSystem& Use(MsFileSystem* fs) { return fs ? *fs : PosixFileSystem(); }

// Opens a data file for reading and holds a shared lock on it, opening it again when a
// writer replaced it while this one waited.
int OpenLockedForReading(MsFileSystem& fs, const std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int handle = fs.Open(path, MsOpenMode::kRead);
        if (handle < 0)
            return -1;
        if (fs.Lock(handle, MsLockMode::kShared) && fs.IsSameFile(handle, path))
            return handle;
        fs.Close(handle);
    }
    return -1;
}

int DataFileBarCount(MsFileSystem& fs, const std::string& folder, const MsSecurity& s) {
    MsHandle h(fs, OpenLockedForReading(fs, ResolveFilePath(fs, folder, DataFileName(s.file_number))));
    uint8_t prefix[layout::datafile::kHeaderPrefix];
    DataFileHeader header;
    if (!h.ok() || fs.Read(h.get(), 0, prefix) != static_cast<int64_t>(sizeof prefix) ||
        !DecodeDataFileHeader(prefix, &header).ok())
        return -1;
    return header.bar_count;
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
    MsHandle folder_handle(sys, sys.Open(folder, MsOpenMode::kFolder));
    MsFileLock lock(sys, folder_handle.get(), MsLockMode::kShared);
    // Looked at under the lock, which creation holds: both directory files or neither.
    if (!FolderFileExists(folder, kMasterFileName, &sys) || !FolderFileExists(folder, kEmasterFileName, &sys))
        return MsReadResult::kNoFolder;
    MsFolderSnapshot result;
    std::vector<MsSecurity> table;
    result.shared = FolderFileExists(folder, kUserFileName, &sys);
    if (result.shared) {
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
        result.user_count = users.header.user_count;
        result.highest_file_number = shared.header.highest_file_number;
        table = std::move(shared.securities);
    } else {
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
        result.highest_file_number = directory.highest_file_number;
        table = std::move(directory.securities);
    }
    for (MsSecurity& s : table) {
        if (!s.active)
            continue;
        s.bar_count = DataFileBarCount(sys, folder, s);
        result.securities.push_back(std::move(s));
    }
    *snapshot = std::move(result);
    return MsReadResult::kOk;
}

bool ReadSecurityBars(const std::string& folder, const MsSecurity& security, std::vector<BarRecord>* bars,
                      std::string* error, MsFileSystem* fs) {
    MsFileSystem& sys = Use(fs);
    const std::string name = DataFileName(security.file_number);
    MsHandle h(sys, OpenLockedForReading(sys, ResolveFilePath(sys, folder, name)));
    if (!h.ok()) {
        *error = "cannot open " + name;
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
