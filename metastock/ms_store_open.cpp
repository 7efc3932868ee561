// Opening and closing a folder: building the shared-access files from MASTER and EMASTER
// or joining them, and the last user's way back to a closed folder.
#include <string_view>

#include "metastock/ms_bytes.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_directory.h"
#include "metastock/ms_store_internal.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_reconcile.h"
#include "metastock/ms_store_shared.h"
#include "metastock/ms_store_table.h"

namespace metastock {

namespace {

// In the order they are removed. ~MSFL.USR goes first: from then on the folder counts as
// closed, and a program that ends before the others are gone leaves leftovers the next
// opener removes, not a shared folder without its index.
const char* const kSharedFileNames[] = {kUserFileName, kIndexFileName, kLockFileName, kSecurityFileName};

// The kind a directory-file decoding failure names.
MsFileKind DirectoryFileKind(const MsStatus& status) {
    return std::string_view(status.what()).starts_with("EMASTER") ? MsFileKind::kEmaster : MsFileKind::kMaster;
}

// What a program that ended while building or closing may have left: the shared-access
// files, notification files, read-only directory files.
void RemoveLeftovers(MsFolder* f, const std::string& master, const std::string& emaster) {
    MsFileSystem& fs = *f->fs;
    fs.SetReadOnly(master, false);
    fs.SetReadOnly(emaster, false);
    for (const char* name : kSharedFileNames) {
        const std::string path = FolderFile(f, name);
        if (fs.Exists(path) && fs.SetReadOnly(path, false))
            fs.Remove(path);
    }
    std::vector<std::string> names;
    if (fs.ListFolder(f->path, &names))
        for (const std::string& name : names)
            if (IsNotificationFileName(name))
                fs.Remove(FolderFilePath(f->path, name));
}

// Undoes a build that failed half-way: the folder is closed again, as it was.
void AbandonBuild(MsFolder* f, const std::string& master, const std::string& emaster) {
    CloseSharedFiles(f);
    for (const char* name : {kUserFileName, kSecurityFileName, kLockFileName, kIndexFileName})
        f->fs->Remove(FolderFilePath(f->path, name));
    f->fs->SetReadOnly(master, false);
    f->fs->SetReadOnly(emaster, false);
}

MsStatus WriteDirectoryFiles(MsFolder* f, const std::string& master, const std::string& emaster) {
    std::vector<const MsSecurity*> active;
    for (int k = 0; k < f->entry_count; ++k)
        if (f->securities[static_cast<size_t>(k)]->active)
            active.push_back(f->securities[static_cast<size_t>(k)].get());
    MsBytes master_bytes;
    MsBytes emaster_bytes;
    const MsStatus encoded = EncodeDirectoryFiles(active, f->highest_file_number, f->serial, &master_bytes, &emaster_bytes);
    if (!encoded.ok())
        return FileError(MsFileAction::kWriting, DirectoryFileKind(encoded));
    if (!ReplaceFileAtomically(*f->fs, master, master_bytes))
        return FileError(MsFileAction::kWriting, MsFileKind::kMaster);
    if (!ReplaceFileAtomically(*f->fs, emaster, emaster_bytes))
        return FileError(MsFileAction::kWriting, MsFileKind::kEmaster);
    return MsStatus::Ok();
}

// The first opener: the security table from MASTER and EMASTER, the shared-access files
// written from it, and the directory files marked read-only while the folder is shared.
MsStatus BuildShared(MsFolder* f) {
    MsFileSystem& fs = *f->fs;
    const std::string master = FolderFile(f, kMasterFileName);
    const std::string emaster = FolderFile(f, kEmasterFileName);
    RemoveLeftovers(f, master, emaster);
    const auto abandon = [&](MsStatus status) {
        AbandonBuild(f, master, emaster);
        return status;
    };
    if (MsStatus opened = OpenSharedFiles(f, MsOpenMode::kCreate); !opened.ok())
        return abandon(opened);
    MsHandle master_file(fs, fs.Open(master, MsOpenMode::kRead));
    if (!master_file.ok())
        return abandon(FileError(MsFileAction::kOpening, MsFileKind::kMaster));
    MsHandle emaster_file(fs, fs.Open(emaster, MsOpenMode::kRead));
    if (!emaster_file.ok())
        return abandon(FileError(MsFileAction::kOpening, MsFileKind::kEmaster));
    // Nobody else reads or writes the directory files while the table is built.
    MsFileLock master_lock(fs, master_file.get(), MsLockMode::kExclusive);
    if (master_lock.busy())
        return abandon(DirectoryFileLockBusy(MsFileKind::kMaster));
    MsFileLock emaster_lock(fs, emaster_file.get(), MsLockMode::kExclusive);
    if (emaster_lock.busy())
        return abandon(DirectoryFileLockBusy(MsFileKind::kEmaster));

    MsBytes master_bytes;
    MsBytes emaster_bytes;
    if (!ReadWholeFile(fs, master_file.get(), &master_bytes))
        return abandon(FileError(MsFileAction::kReading, MsFileKind::kMaster));
    if (!ReadWholeFile(fs, emaster_file.get(), &emaster_bytes))
        return abandon(FileError(MsFileAction::kReading, MsFileKind::kEmaster));
    DirectoryTable table;
    if (const MsStatus s = ReadDirectoryTable(fs, f->path, master_bytes, emaster_bytes, &table); !s.ok())
        return abandon(FileError(MsFileAction::kReading, DirectoryFileKind(s)));
    for (MsSecurity& s : table.securities)
        f->securities.push_back(std::make_unique<MsSecurity>(std::move(s)));
    f->entry_count = static_cast<int>(f->securities.size());
    f->active_count = f->entry_count;
    f->highest_file_number = table.highest_file_number;
    f->serial = NewSerial(fs, table.serial);
    ReconcileEntries(f);

    MsStatus status = StoreIndex(f);
    if (status.ok())
        status = StoreLocks(f);
    if (status.ok())
        status = StoreSecurityTable(f);
    if (status.ok()) {
        TakeSlot(f);
        // ~MSFL.USR goes last: while it is missing the folder still counts as closed.
        status = StoreUsers(f);
    }
    if (status.ok())
        status = WriteDirectoryFiles(f, master, emaster);
    if (!status.ok())
        return abandon(status);
    fs.SetReadOnly(master, true);
    fs.SetReadOnly(emaster, true);
    MarkOwnSlotAlive(f);
    return MsStatus::Ok();
}

// A later opener: the table, the locks and the users as the shared files have them.
MsStatus JoinShared(MsFolder* f) {
    if (MsStatus opened = OpenSharedFiles(f, MsOpenMode::kReadWrite); !opened.ok())
        return opened;
    UserFile users;
    MsStatus status = LoadSecurityTable(f);
    if (status.ok())
        status = LoadLocks(f);
    if (status.ok() && ReconcileEntries(f))
        status = StoreSecurityTable(f);
    if (status.ok())
        status = LoadUsers(f, &users);
    if (status.ok()) {
        ClaimUsers(f, users);
        TakeSlot(f);
        // Whatever the own slot held before belonged to a run of this program that ended.
        const bool stale_cleared = ClearStaleLocks(f);
        const bool own_dropped = DropOwnHolds(f);
        status = StoreUsers(f);
        if (status.ok() && (stale_cleared || own_dropped))
            status = StoreLocks(f);
    }
    if (!status.ok()) {
        CloseSharedFiles(f);
        return status;
    }
    MarkOwnSlotAlive(f);
    return MsStatus::Ok();
}

// The last user: MASTER and EMASTER from the shared table, then the shared files go, the
// user file first. When the directory files cannot be written the folder stays shared,
// with the shared table still the authority.
void LeaveLastUser(MsFolder* f) {
    MsFileSystem& fs = *f->fs;
    const std::string master = FolderFile(f, kMasterFileName);
    const std::string emaster = FolderFile(f, kEmasterFileName);
    // Nobody is told of a failure here: the folder stays shared and the next opener joins
    // it, so each step only decides whether the way to a closed folder goes on.
    // Other users may have added securities or bars since this one last read the table.
    if (!LoadSecurityTable(f).ok()) {
        static_cast<void>(StoreUsers(f));
        return;
    }
    // MASTER and EMASTER keep what the data files hold, whatever a writer that ended left.
    ReconcileEntries(f);
    fs.SetReadOnly(master, false);
    fs.SetReadOnly(emaster, false);
    if (!WriteDirectoryFiles(f, master, emaster).ok()) {
        fs.SetReadOnly(master, true);
        fs.SetReadOnly(emaster, true);
        static_cast<void>(StoreUsers(f));
        return;
    }
    CloseSharedFiles(f);
    for (const char* name : kSharedFileNames) {
        const std::string path = FolderFile(f, name);
        fs.SetReadOnly(path, false);
        fs.Remove(path);
    }
    fs.SyncFolder(f->path);
}

bool HasDirectoryFiles(MsFileSystem& fs, const std::string& path) {
    return fs.Exists(ResolveFilePath(fs, path, kMasterFileName)) && fs.Exists(ResolveFilePath(fs, path, kEmasterFileName));
}

void FreeFolder(MsFolder* f) {
    CloseSharedFiles(f);
    for (auto& s : f->securities)
        if (s->data_file >= 0)
            f->fs->Close(s->data_file);
    f->fs->Close(f->folder_handle);
    delete f;
}

}  // namespace

uint32_t NewSerial(MsFileSystem& fs, uint32_t old_serial) {
    // A slot's stamp is the serial's low 16 bits and 0 marks a free slot.
    const auto usable = [old_serial](uint32_t s) { return s != old_serial && (s & 0xFFFF) != 0; };
    uint32_t serial = fs.TickCount();
    // The clock moves on within a millisecond; one that stands still must not hang us.
    for (int reads = 0; !usable(serial) && reads < 100000; ++reads)
        serial = fs.TickCount();
    while (!usable(serial))
        ++serial;
    return serial;
}

MsStatus ms_open_folder(const std::string& path, int version, std::string_view user_text,
                        std::string_view owner_text, MsFolderPtr* folder, MsFileSystem* file_system) {
    folder->reset();
    MsFileSystem& fs = file_system ? *file_system : PosixFileSystem();
    auto* f = new MsFolder;
    f->fs = &fs;
    f->path = path;
    f->user_text = std::string(TextPart(user_text, layout::usr::kTextMax));
    f->owner_text = std::string(TextPart(owner_text, layout::usr::kTextMax));
    f->version = version;
    f->folder_handle = fs.Open(path, MsOpenMode::kFolder);
    MsStatus status;
    {
        MsFileLock lock(fs, f->folder_handle, MsLockMode::kExclusive);
        if (lock.busy())
            status = FolderLockBusy();
        // Looked at under the lock, which creation holds: both directory files or neither.
        else if (!HasDirectoryFiles(fs, path))
            status = MsStatus::Missing(kMsDirectoryFilesMissing);
        else if (!lock.locked())
            status = FileError(MsFileAction::kOpening, MsFileKind::kMaster);
        else
            status = fs.Exists(FolderFile(f, kUserFileName)) ? JoinShared(f) : BuildShared(f);
    }
    if (!status.ok()) {
        FreeFolder(f);
        return status;
    }
    folder->reset(f);
    return MsStatus::Ok();
}

void ms_close_folder(MsFolder* f) {
    if (!f)
        return;
    {
        MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
        UserFile users;
        // An opener without a slot may find the folder already closed by the others.
        if (lock.locked() && SharedFilesInPlace(f) && LoadUsers(f, &users).ok()) {
            const int own_slot = f->own_slot;
            const bool locks_read = LoadLocks(f).ok();
            DropOwnHolds(f);
            GiveUpSlot(f);
            if (f->user_count > 0 || own_slot < 0) {
                // What cannot be written here the next opener puts right: stale holds are
                // cleared and a lost slot is reclaimed by the same texts.
                if (locks_read) {
                    ClearStaleLocks(f);
                    static_cast<void>(StoreLocks(f));
                }
                static_cast<void>(StoreUsers(f));
            } else {
                LeaveLastUser(f);
            }
        }
    }
    FreeFolder(f);
}

}  // namespace metastock
