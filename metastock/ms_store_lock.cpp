// The lock flags of ~MSFL.LCK: set around every change of a data file and reported to
// callers who decide whether to write a locked security.
#include "metastock/ms_lck.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_internal.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_reconcile.h"
#include "metastock/ms_store_shared.h"

namespace metastock {

bool BelongsTo(const MsFolder* f, const MsSecurity* s) {
    if (!f || !s || s->record_number < 1 || s->record_number > static_cast<int>(f->securities.size()))
        return false;
    return f->securities[static_cast<size_t>(s->record_number - 1)].get() == s;
}

MsStatus SetEntryLock(MsFolder* f, MsSecurity* s, int flag, const DataFileState& data) {
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (!lock.locked() || !SharedFilesInPlace(f))
        return FolderLockFailure(lock, FileError(MsFileAction::kOpening, MsFileKind::kSecurity));
    if (MsStatus refreshed = RefreshSecurity(f, s); !refreshed.ok())
        return refreshed;
    // An entry left behind by a program that ended mid-append is written right at once;
    // should that fail, the record goes out again when the change is finished.
    if (PutEntryRight(f, s, data) && s->active)
        static_cast<void>(StoreSecurityRecord(f, *s));
    // The flag is what other programs see; without a readable lock file the change goes
    // ahead unflagged rather than not at all.
    if (flag == 0 || !LoadLocks(f).ok())
        return MsStatus::Ok();
    s->lock_flags |= flag;
    if (f->own_slot >= 0)
        s->holder_mask |= HolderBit(f->own_slot);
    static_cast<void>(StoreLocks(f));
    return MsStatus::Ok();
}

MsStatus FinishEntryChange(MsFolder* f, MsSecurity* s, int flag, bool store_record) {
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (!lock.locked() || !SharedFilesInPlace(f))
        return FolderLockFailure(lock, FileError(MsFileAction::kWriting, MsFileKind::kSecurity));
    const MsStatus stored = !store_record || !s->active ? MsStatus::Ok() : StoreSecurityRecord(f, *s);
    if (LoadLocks(f).ok()) {
        s->lock_flags &= ~flag;
        if (f->own_slot >= 0)
            s->holder_mask &= ~HolderBit(f->own_slot);
        ClearStaleLocks(f);
        static_cast<void>(StoreLocks(f));
    }
    return stored;
}

int ms_lock_state(MsFolder* f, MsSecurity* s) {
    if (!BelongsTo(f, s))
        return 0;
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (lock.locked() && SharedFilesInPlace(f) && LoadLocks(f).ok() && ClearStaleLocks(f))
        static_cast<void>(StoreLocks(f));  // the flags in memory are right either way
    return s->lock_flags;
}

}  // namespace metastock
