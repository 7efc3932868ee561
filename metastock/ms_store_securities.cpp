// Creating a folder, finding and adding securities.
#include "metastock/ms_datafile.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_internal.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_shared.h"
#include "metastock/ms_store_table.h"

namespace metastock {

namespace {

// An empty data file: one header record counting no bars.
MsStatus CreateDataFile(MsFileSystem& fs, const std::string& folder, const MsSecurity& s) {
    MsBytes header;
    if (!EncodeDataFileHeader(static_cast<uint8_t>(s.field_mask), DataFileHeader{0}, &header).ok() ||
        !ReplaceFileAtomically(fs, ResolveFilePath(fs, folder, DataFileName(s.file_number)), header))
        return FileError(MsFileAction::kWriting, MsFileKind::kData);
    return MsStatus::Ok();
}

MsSecurity* FindActive(MsFolder* f, std::string_view symbol) {
    for (int k = 0; k < f->entry_count && k < static_cast<int>(f->securities.size()); ++k) {
        MsSecurity* s = f->securities[static_cast<size_t>(k)].get();
        if (s->active && s->symbol == symbol)
            return s;
    }
    return nullptr;
}

// Why an entry with this symbol cannot be added; Ok when it can.
MsStatus CheckNewSymbol(MsFolder* f, const MsSecurity& entry) {
    if (entry.symbol.empty())
        return MsStatus::Refused("Empty symbol");
    if (FindActive(f, entry.symbol))
        return MsStatus::Refused("Symbol already present");
    return MsStatus::Ok();
}

// Why the folder takes no further security; Ok when it does. Each refusal says which
// limit it met: a table of 255 entries, file numbers used up by securities since
// deleted, or a highest file number no MASTER can hold, which only a damaged shared
// table or directory file names.
MsStatus CheckRoom(const MsFolder& f) {
    if (f.entry_count >= kMsMaxSecurities)
        return MsStatus::Refused("Folder full");
    if (f.highest_file_number > kMsMaxSecurities)
        return MsStatus::Refused("Highest file number past 255: the folder's table is damaged");
    if (f.highest_file_number == kMsMaxSecurities)
        return MsStatus::Refused("No file number left");
    return MsStatus::Ok();
}

}  // namespace

MsStatus ms_create_folder(const std::string& path, int version, int count, const MsSecurity* securities,
                          MsFileSystem* file_system) {
    (void)version;  // only the shared-access files carry it, and none are created here
    MsFileSystem& fs = file_system ? *file_system : PosixFileSystem();
    if (count < 0 || count > kMsMaxSecurities || (count > 0 && !securities))
        return MsStatus::OutOfRange("security count");
    MsHandle folder(fs, fs.Open(path, MsOpenMode::kFolder));
    MsFileLock lock(fs, folder.get(), MsLockMode::kExclusive);
    if (!lock.locked())
        return FolderLockFailure(lock, FileError(MsFileAction::kOpening, MsFileKind::kMaster));
    // Looked at under the lock, so that of two creators the second finds the first's
    // folder, whole, and leaves it be.
    if (fs.Exists(ResolveFilePath(fs, path, kMasterFileName)) || fs.Exists(ResolveFilePath(fs, path, kEmasterFileName)))
        return MsStatus::Refused(kMsFolderExists);
    // Programs holding the folder would write their own table over the new one.
    if (fs.Exists(ResolveFilePath(fs, path, kUserFileName)))
        return FileError(MsFileAction::kOpening, MsFileKind::kUser);
    std::vector<MsSecurity> table(securities, securities + count);
    std::vector<const MsSecurity*> entries;
    for (int i = 0; i < count; ++i) {
        MsSecurity& s = table[static_cast<size_t>(i)];
        NormalizeSecurity(&s);
        s.file_number = i + 1;
        s.record_number = i + 1;
        if (MsStatus created = CreateDataFile(fs, path, s); !created.ok())
            return created;
        entries.push_back(&s);
    }
    MsBytes master;
    MsBytes emaster;
    if (!EncodeDirectoryFiles(entries, count, NewSerial(fs, 0), &master, &emaster).ok())
        return FileError(MsFileAction::kWriting, MsFileKind::kMaster);
    if (!ReplaceFileAtomically(fs, ResolveFilePath(fs, path, kMasterFileName), master))
        return FileError(MsFileAction::kWriting, MsFileKind::kMaster);
    if (!ReplaceFileAtomically(fs, ResolveFilePath(fs, path, kEmasterFileName), emaster))
        return FileError(MsFileAction::kWriting, MsFileKind::kEmaster);
    return MsStatus::Ok();
}

MsSecurity* ms_find_security(MsFolder* f, std::string_view symbol) { return f ? FindActive(f, symbol) : nullptr; }

MsStatus ms_add_security(MsFolder* f, const MsSecurity& security) {
    if (!f)
        return MsStatus::Refused("No folder open");
    MsSecurity entry = security;
    NormalizeSecurity(&entry);
    if (MsStatus allowed = CheckNewSymbol(f, entry); !allowed.ok())
        return allowed;
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (!lock.locked() || !SharedFilesInPlace(f))
        return FolderLockFailure(lock, FileError(MsFileAction::kOpening, MsFileKind::kSecurity));
    // Other users may have added securities since this one last looked.
    MsStatus status = LoadSecurityTable(f);
    if (status.ok())
        status = LoadLocks(f);
    if (status.ok())
        status = CheckNewSymbol(f, entry);
    if (!status.ok())
        return status;
    // MASTER holds file numbers in one byte; the index and lock files count in one byte.
    if (MsStatus room = CheckRoom(*f); !room.ok())
        return room;
    entry.file_number = f->highest_file_number + 1;
    entry.record_number = f->entry_count + 1;
    if (MsStatus created = CreateDataFile(*f->fs, f->path, entry); !created.ok())
        return created;

    const size_t slot = static_cast<size_t>(f->entry_count);
    if (slot < f->securities.size())
        *f->securities[slot] = entry;  // a place left by an entry another program dropped
    else
        f->securities.push_back(std::make_unique<MsSecurity>(entry));
    ++f->entry_count;
    ++f->active_count;
    ++f->highest_file_number;
    status = StoreIndex(f);
    if (status.ok())
        status = StoreLocks(f);
    if (status.ok())
        status = StoreSecurityTable(f);
    if (status.ok())
        return status;

    // Take the entry back so the table in memory matches what the files still count; the
    // first failure is what the caller hears of.
    f->securities[slot]->active = 0;
    --f->entry_count;
    --f->active_count;
    --f->highest_file_number;
    static_cast<void>(StoreSecurityTable(f));
    static_cast<void>(StoreIndex(f));
    static_cast<void>(StoreLocks(f));
    f->fs->Remove(ResolveFilePath(*f->fs, f->path, DataFileName(entry.file_number)));
    return status;
}

}  // namespace metastock
