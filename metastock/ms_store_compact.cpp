// Compaction: copies to the new numbers first, then the table, then the old files go.
#include "metastock/ms_store_compact.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "metastock/ms_names.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_shared.h"

namespace metastock {

namespace {

std::string ChartFileName(int file_number) { return "MSSmart/c" + std::to_string(file_number) + ".mws"; }

// The data file and its chart file; a file that is already gone is no error.
void RemoveSecurityFiles(MsFolder* f, int file_number) {
    MsFileSystem& fs = *f->fs;
    for (const std::string& name : {DataFileName(file_number), ChartFileName(file_number)}) {
        const std::string path = ResolveFilePath(fs, f->path, name);
        if (fs.Exists(path)) {
            fs.SetReadOnly(path, false);
            fs.Remove(path);
        }
    }
}

// A whole copy of one data file under another number, synced; false, with nothing left
// under the new name, when that name is taken or any step fails.
bool CopyDataFile(MsFolder* f, int from, int to) {
    MsFileSystem& fs = *f->fs;
    const std::string target = ResolveFilePath(fs, f->path, DataFileName(to));
    if (fs.Exists(target)) return false;
    MsBytes bytes;
    MsHandle source(fs, fs.Open(ResolveFilePath(fs, f->path, DataFileName(from)), MsOpenMode::kRead));
    if (!source.ok()) return false;
    MsFileLock lock(fs, source.get(), MsLockMode::kShared, MsLockWait::kNever);
    return lock.locked() && ReadWholeFile(fs, source.get(), &bytes) && ReplaceFileAtomically(fs, target, bytes);
}

// The folder is this opener's alone and none of its securities is locked.
MsStatus CheckSoleUser(MsFolder* f) {
    UserFile users;
    if (!SharedFilesInPlace(f)) return FileError(MsFileAction::kReading, MsFileKind::kUser);
    if (MsStatus s = LoadUsers(f, &users); !s.ok()) return s;
    if (f->own_slot < 0 || f->user_count != 1) return MsStatus::Refused(kMsFolderInUse);
    if (MsStatus s = LoadSecurityTable(f); !s.ok()) return s;
    if (MsStatus s = LoadLocks(f); !s.ok()) return s;
    ClearStaleLocks(f);
    for (int k = 0; k < f->entry_count; ++k)
        if (f->securities[static_cast<size_t>(k)]->lock_flags != 0) return MsStatus::Refused(kMsSecurityLocked);
    return MsStatus::Ok();
}

// The table as it is now into the shared files, synced; the highest file number is the
// largest one in use.
MsStatus StoreTable(MsFolder* f) {
    int highest = 0;
    for (const auto& s : f->securities) highest = std::max(highest, s->file_number);
    f->highest_file_number = highest;
    MsStatus stored = StoreSecurityTable(f);
    if (stored.ok()) stored = StoreIndex(f);
    if (stored.ok()) stored = StoreLocks(f);
    if (stored.ok() && !f->fs->Sync(f->security_file)) stored = FileError(MsFileAction::kWriting, MsFileKind::kSecurity);
    if (stored.ok()) f->fs->SyncFolder(f->path);
    return stored;
}

}  // namespace

MsStatus ms_compact_folder(MsFolder* f, const std::function<bool(const MsSecurity&)>& keep, MsCompactResult* result) {
    *result = MsCompactResult{};
    MsFileSystem& fs = *f->fs;
    MsFileLock lock(fs, f->folder_handle, MsLockMode::kExclusive);
    if (lock.busy()) return FolderLockBusy();
    if (!lock.locked()) return FileError(MsFileAction::kOpening, MsFileKind::kMaster);
    if (MsStatus s = CheckSoleUser(f); !s.ok()) return s;

    // First the dropped entries leave the table; only then do their files go.
    std::vector<std::unique_ptr<MsSecurity>> kept;
    std::vector<int> dropped_files;
    for (size_t k = 0; k < static_cast<size_t>(f->entry_count); ++k) {
        std::unique_ptr<MsSecurity>& entry = f->securities[k];
        if (!entry->active) continue;
        if (keep(*entry)) kept.push_back(std::move(entry));
        else dropped_files.push_back(entry->file_number);
    }
    f->securities = std::move(kept);
    for (size_t k = 0; k < f->securities.size(); ++k) f->securities[k]->record_number = static_cast<int>(k) + 1;
    f->entry_count = static_cast<int>(f->securities.size());
    f->active_count = f->entry_count;
    if (MsStatus s = StoreTable(f); !s.ok()) return s;
    for (const int number : dropped_files) RemoveSecurityFiles(f, number);
    result->dropped = static_cast<int>(dropped_files.size());

    // Then each kept file moves down to its place, one at a time: copied, the table told,
    // the old file removed, so that a later file may move onto the number it leaves.
    for (size_t k = 0; k < f->securities.size(); ++k) {
        MsSecurity& s = *f->securities[k];
        const int wanted = static_cast<int>(k) + 1;
        if (wanted >= s.file_number) continue;
        const int old_number = s.file_number;
        if (!CopyDataFile(f, old_number, wanted)) {
            result->copy_failures.push_back(old_number);
            continue;
        }
        s.file_number = wanted;
        if (MsStatus stored = StoreTable(f); !stored.ok()) {
            // The table may still name the old file, which is still there.
            s.file_number = old_number;
            return stored;
        }
        RemoveSecurityFiles(f, old_number);
        ++result->moved;
    }
    fs.SyncFolder(f->path);
    result->kept = f->entry_count;
    return MsStatus::Ok();
}

}  // namespace metastock
