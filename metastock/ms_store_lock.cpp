// The lock flags of ~MSFL.LCK: set around every change of a data file and reported to
// callers who decide whether to write a locked security.
#include "metastock/ms_lck.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_internal.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_shared.h"

namespace metastock {

bool BelongsTo(const MsFolder* f, const MsSecurity* s) {
    if (!f || !s || s->record_number < 1 || s->record_number > static_cast<int>(f->securities.size()))
        return false;
    return f->securities[static_cast<size_t>(s->record_number - 1)].get() == s;
}

bool SetEntryLock(MsFolder* f, MsSecurity* s, int flag) {
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (!lock.locked() || !SharedFilesInPlace(f)) {
        ReportFileError(MsFileAction::kOpening, MsFileKind::kSecurity);
        return false;
    }
    if (!RefreshSecurity(f, s))
        return false;
    if (!LoadLocks(f))
        return true;
    s->lock_flags |= flag;
    if (f->own_slot >= 0)
        s->holder_mask |= HolderBit(f->own_slot);
    StoreLocks(f);
    return true;
}

bool FinishEntryChange(MsFolder* f, MsSecurity* s, int flag, bool store_record) {
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (!lock.locked() || !SharedFilesInPlace(f)) {
        ReportFileError(MsFileAction::kWriting, MsFileKind::kSecurity);
        return false;
    }
    const bool stored = !store_record || !s->active || StoreSecurityRecord(f, *s);
    if (LoadLocks(f)) {
        s->lock_flags &= ~flag;
        if (f->own_slot >= 0)
            s->holder_mask &= ~HolderBit(f->own_slot);
        ClearStaleLocks(f);
        StoreLocks(f);
    }
    return stored;
}

int ms_lock_state(MsFolder* f, MsSecurity* s) {
    if (!BelongsTo(f, s))
        return 0;
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (lock.locked() && SharedFilesInPlace(f) && LoadLocks(f) && ClearStaleLocks(f))
        StoreLocks(f);
    return s->lock_flags;
}

}  // namespace metastock
