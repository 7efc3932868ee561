/*
 * Moves the folder's shared files (~MSFL.SEC, ~MSFL.INX, ~MSFL.LCK and ~MSFL.USR) between disk and
 * the MsFolder. The first three stay open as handles in the folder from OpenSharedFiles until
 * CloseSharedFiles, while ~MSFL.USR is opened anew on each load and replaced whole on each store.
 * Loading ~MSFL.SEC copies into the MsSecurity objects already in the table, so they keep their
 * addresses. Each store rebuilds its file from the in-memory table, and a single record can be
 * written or re-read at its own offset. The lock and slot functions only edit memory, so the
 * matching store must follow for other programs to see the change.
 */
#include "metastock/ms_store_shared.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "metastock/ms_inx.h"
#include "metastock/ms_lck.h"
#include "metastock/ms_names.h"
#include "metastock/ms_sec.h"
#include "metastock/ms_store_table.h"

namespace metastock {

namespace {

// Where in ~MSFL.LCK a running user marks its slot: far past the records, so the marks
// never touch bytes another program reads.
constexpr int64_t kSlotMarkerBase = int64_t{1} << 30;

// The date this program was built, as ~MSFL.USR carries it.
std::string ProgramBuildDate() {
    // Built once, on the first call; later calls return the cached text.
    static const std::string text = [] {
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // The day starts at offset 4 and is space-padded when it has one digit, which atoi skips;
        // the year starts at offset 7.
        const char* built = __DATE__;  // "Mmm dd yyyy"
        MsDate date;
        // The month number is the name's index plus one, so "Jan" gives 1.
        for (int m = 0; m < 12; ++m)
            if (std::strncmp(built, kMonths[m], 3) == 0)
                date.month = m + 1;
        date.day = std::atoi(built + 4);
        date.year = std::atoi(built + 7);
        return BuildDateText(date);
    }();
    return text;
}

bool SlotAlive(MsFolder* f, int slot) {
    // A slot counts as alive only while someone holds the marker at kSlotMarkerBase plus the slot
    // number on the open lock file. When no lock file is open, every slot reads as not alive.
    return f->lock_file >= 0 && f->fs->IsMarkerHeld(f->lock_file, kSlotMarkerBase + slot);
}

void CopyTableFields(const MsSecurity& from, MsSecurity* to) {
    // The handle, the bar count and the locks are not in ~MSFL.SEC.
    const bool same_file = to->file_number == from.file_number;
    const int data_file = to->data_file;
    const int bar_count = same_file ? to->bar_count : -1;
    const int lock_flags = to->lock_flags;
    const int holder_mask = to->holder_mask;
    *to = from;
    to->data_file = data_file;
    to->bar_count = bar_count;
    to->lock_flags = lock_flags;
    to->holder_mask = holder_mask;
}

SecurityRecord RecordAt(MsFolder* f, size_t k) {
    const auto& table = f->securities;
    // The links are the record numbers of the neighbours in table order, with 0 at either end. For
    // k = 0 in a three-entry table, previous is 0 and next is entry 1's record number.
    const int previous = k == 0 ? 0 : table[k - 1]->record_number;
    const int next = k + 1 < table.size() ? table[k + 1]->record_number : 0;
    return SecurityRecordOf(*table[k], previous, next);
}

}  // namespace

std::string FolderFile(MsFolder* f, const char* name) { return ResolveFilePath(*f->fs, f->path, name); }

// Create mode builds each path directly, since there is no existing file to match by case. Joining
// resolves each name case-insensitively through FolderFile. The first failure closes all three
// handles and names only that file.
MsStatus OpenSharedFiles(MsFolder* f, MsOpenMode mode) {
    struct Target {
        const char* name;
        MsFileKind kind;
        int* handle;
    };
    // The order the other programs use, so a failure names the same file they would.
    const Target index{kIndexFileName, MsFileKind::kIndex, &f->index_file};
    const Target lock{kLockFileName, MsFileKind::kLock, &f->lock_file};
    const Target security{kSecurityFileName, MsFileKind::kSecurity, &f->security_file};
    const Target created[] = {index, lock, security};
    const Target joined[] = {security, lock, index};
    for (const Target& t : mode == MsOpenMode::kCreate ? created : joined) {
        const std::string path = mode == MsOpenMode::kCreate ? FolderFilePath(f->path, t.name) : FolderFile(f, t.name);
        *t.handle = f->fs->Open(path, mode);
        if (*t.handle < 0) {
            CloseSharedFiles(f);
            return FileError(MsFileAction::kOpening, t.kind);
        }
    }
    return MsStatus::Ok();
}

void CloseSharedFiles(MsFolder* f) {
    // Each handle is reset to -1 after closing, so SharedFilesInPlace and SlotAlive see the files
    // as closed.
    for (int* handle : {&f->security_file, &f->index_file, &f->lock_file}) {
        f->fs->Close(*handle);
        *handle = -1;
    }
}

// True only when all three handles are open and each is still the file its name resolves to in the
// folder now.
bool SharedFilesInPlace(MsFolder* f) {
    return f->security_file >= 0 && f->index_file >= 0 && f->lock_file >= 0 &&
           f->fs->IsSameFile(f->security_file, FolderFile(f, kSecurityFileName)) &&
           f->fs->IsSameFile(f->index_file, FolderFile(f, kIndexFileName)) &&
           f->fs->IsSameFile(f->lock_file, FolderFile(f, kLockFileName));
}

MsStatus LoadSecurityTable(MsFolder* f) {
    MsBytes bytes;
    SharedTable table;
    // The whole file is decoded before any entry is touched, so a failed read leaves the table and
    // the counters as they were.
    if (!ReadWholeFile(*f->fs, f->security_file, &bytes) || !BuildSharedTable(bytes, &table).ok())
        return FileError(MsFileAction::kReading, MsFileKind::kSecurity);
    auto& entries = f->securities;
    // Entry k is matched with record k. Existing entries are updated in place through
    // CopyTableFields, which keeps their handle, locks and, if the file number is unchanged, their
    // bar count.
    for (size_t k = 0; k < table.securities.size(); ++k) {
        if (k < entries.size())
            CopyTableFields(table.securities[k], entries[k].get());
        else
            entries.push_back(std::make_unique<MsSecurity>(std::move(table.securities[k])));
    }
    // Entries another program dropped keep their place for the pointers handed out, but
    // are no longer found.
    for (size_t k = table.securities.size(); k < entries.size(); ++k)
        entries[k]->active = 0;
    f->version = table.header.version;
    f->serial = table.header.serial;
    // entry_count follows the file, not the vector, so dropped entries past it are ignored by
    // every later store.
    f->entry_count = static_cast<int>(table.securities.size());
    f->active_count = 0;
    for (size_t k = 0; k < table.securities.size(); ++k)
        f->active_count += entries[k]->active ? 1 : 0;
    // BuildSharedTable has already raised this to at least the highest file number any record
    // uses.
    f->highest_file_number = table.header.highest_file_number;
    return MsStatus::Ok();
}

MsStatus StoreSecurityTable(MsFolder* f) {
    std::vector<SecurityRecord> records;
    // Only the first entry_count entries are written. Dropped entries kept at the vector's end do
    // not reach the file.
    const size_t count = static_cast<size_t>(f->entry_count);
    records.reserve(count);
    for (size_t k = 0; k < count; ++k)
        records.push_back(RecordAt(f, k));
    SecurityHeader header;
    header.version = f->version;
    header.serial = f->serial;
    header.highest_file_number = f->highest_file_number;
    MsBytes bytes;
    if (!EncodeSecurityFile(header, records, &bytes).ok() ||
        !RewriteInPlace(*f->fs, f->security_file, bytes, layout::sec::kHeaderSize))
        return FileError(MsFileAction::kWriting, MsFileKind::kSecurity);
    return MsStatus::Ok();
}

MsStatus StoreSecurityRecord(MsFolder* f, const MsSecurity& s) {
    // Record numbers are 1-based positions. The entry must be the very object stored at that
    // position, so a copy or an entry past entry_count is refused.
    const int k = s.record_number - 1;
    if (k < 0 || k >= f->entry_count || f->securities[static_cast<size_t>(k)].get() != &s)
        return FileError(MsFileAction::kWriting, MsFileKind::kSecurity);
    MsBytes bytes;
    // Only this record's bytes are written. Its previous and next links are taken from its current
    // neighbours in the table.
    if (!EncodeSecurityRecord(RecordAt(f, static_cast<size_t>(k)), &bytes).ok() ||
        !f->fs->Write(f->security_file, SecurityRecordOffset(s.record_number), bytes))
        return FileError(MsFileAction::kWriting, MsFileKind::kSecurity);
    return MsStatus::Ok();
}

MsStatus RefreshSecurity(MsFolder* f, MsSecurity* s) {
    // The buffer holds exactly one record, and a short read counts as a failure.
    MsBytes bytes(layout::sec::kRecordSize);
    SecurityRecord record;
    MsSecurity fresh;
    // The decoded record must carry the same record number as the entry, so a record that has
    // moved in the file is not taken for this one.
    if (s->record_number < 1 ||
        f->fs->Read(f->security_file, SecurityRecordOffset(s->record_number), bytes) !=
            static_cast<int64_t>(bytes.size()) ||
        !DecodeSecurityRecord(bytes, &record).ok() || record.record_number != s->record_number ||
        !SecurityFromRecord(record, &fresh).ok())
        return FileError(MsFileAction::kReading, MsFileKind::kSecurity);
    CopyTableFields(fresh, s);
    return MsStatus::Ok();
}

MsStatus StoreIndex(MsFolder* f) {
    std::vector<IndexRecord> records;
    // One index record per counted entry, in table order, deleted ones included.
    for (int k = 0; k < f->entry_count; ++k)
        records.push_back(IndexRecordOf(*f->securities[static_cast<size_t>(k)]));
    IndexHeader header;
    header.version = f->version;
    header.serial = f->serial;
    MsBytes bytes;
    if (!EncodeIndexFile(header, records, &bytes).ok() ||
        !RewriteInPlace(*f->fs, f->index_file, bytes, layout::inx::kHeaderSize))
        return FileError(MsFileAction::kWriting, MsFileKind::kIndex);
    return MsStatus::Ok();
}

MsStatus LoadLocks(MsFolder* f) {
    MsBytes bytes;
    LockFile file;
    if (!ReadWholeFile(*f->fs, f->lock_file, &bytes) || !DecodeLockFile(bytes, &file).ok())
        return FileError(MsFileAction::kReading, MsFileKind::kLock);
    // The lock file may list fewer or more records than the table. Extra records are ignored, and
    // entries beyond the file keep their current values.
    const size_t count = std::min(file.records.size(), static_cast<size_t>(f->entry_count));
    for (size_t k = 0; k < count; ++k) {
        f->securities[k]->lock_flags = file.records[k].lock_flags;
        f->securities[k]->holder_mask = file.records[k].holder_mask;
    }
    return MsStatus::Ok();
}

MsStatus StoreLocks(MsFolder* f) {
    std::vector<LockRecord> records;
    for (int k = 0; k < f->entry_count; ++k) {
        const MsSecurity& s = *f->securities[static_cast<size_t>(k)];
        // Only the low 8 bits of each field are stored.
        records.push_back(LockRecord{static_cast<uint8_t>(s.lock_flags), static_cast<uint8_t>(s.holder_mask)});
    }
    LockHeader header;
    header.version = f->version;
    header.serial = f->serial;
    MsBytes bytes;
    if (!EncodeLockFile(header, records, &bytes).ok() ||
        !RewriteInPlace(*f->fs, f->lock_file, bytes, layout::lck::kHeaderSize))
        return FileError(MsFileAction::kWriting, MsFileKind::kLock);
    return MsStatus::Ok();
}

bool ClearStaleLocks(MsFolder* f) {
    bool changed = false;
    for (int k = 0; k < f->entry_count; ++k) {
        MsSecurity& s = *f->securities[static_cast<size_t>(k)];
        // Deleted entries, and entries with no flags and no holders, are left as they are.
        if (!s.active || (s.lock_flags == 0 && s.holder_mask == 0))
            continue;
        // A holder bit survives only if its slot lies below slot_count and that slot still has a
        // stamp.
        int holders = s.holder_mask & 0xFF;
        for (int slot = 0; slot < layout::usr::kMaxSlots; ++slot)
            if ((holders & HolderBit(slot)) && (slot >= f->slot_count || f->user_slots[static_cast<size_t>(slot)].stamp == 0))
                holders &= ~HolderBit(slot);
        int flags = s.lock_flags & 0xFF;
        // Each flag bit needs one live holder. For example, two flag bits with one holder left
        // clears both fields, which frees the entry.
        if (std::popcount(static_cast<unsigned>(flags)) != std::popcount(static_cast<unsigned>(holders)))
            flags = holders = 0;
        // The comparison is with the unmasked originals, so bits above 0xFF that were dropped also
        // count as a change.
        if (flags != s.lock_flags || holders != s.holder_mask) {
            s.lock_flags = flags;
            s.holder_mask = holders;
            changed = true;
        }
    }
    return changed;
}

bool DropOwnHolds(MsFolder* f) {
    if (f->own_slot < 0)
        return false;
    bool changed = false;
    for (int k = 0; k < f->entry_count; ++k) {
        MsSecurity& s = *f->securities[static_cast<size_t>(k)];
        if (s.holder_mask & HolderBit(f->own_slot)) {
            s.holder_mask &= ~HolderBit(f->own_slot);
            changed = true;
        }
    }
    // ClearStaleLocks runs first, and always, because removing this opener's bit can leave more
    // flag bits than holders.
    return ClearStaleLocks(f) || changed;
}

MsStatus LoadUsers(MsFolder* f, UserFile* file) {
    // Opened read-only by its case-insensitive name, for this call only.
    MsHandle h(*f->fs, f->fs->Open(FolderFile(f, kUserFileName), MsOpenMode::kRead));
    if (!h.ok())
        return FileError(MsFileAction::kOpening, MsFileKind::kUser);
    MsBytes bytes;
    if (!ReadWholeFile(*f->fs, h.get(), &bytes) || !DecodeUserFile(bytes, file).ok())
        return FileError(MsFileAction::kReading, MsFileKind::kUser);
    // The slots themselves say which are taken; the count must name them all.
    f->slot_count = static_cast<int>(file->user_slots.size());
    // All slots are emptied first. A slot is kept only when the file marks it in use and gives it
    // a stamp, so an in-use slot with a zero stamp reads as free.
    f->user_count = file->header.user_count;
    f->user_slots = {};
    for (size_t s = 0; s < file->user_slots.size(); ++s) {
        const UserSlot& slot = file->user_slots[s];
        if (slot.in_use && slot.stamp != 0)
            f->user_slots[s] = MsUserSlot{slot.stamp, slot.user_text, slot.owner_text};
    }
    return MsStatus::Ok();
}

MsStatus StoreUsers(MsFolder* f) {
    UserHeader header;
    header.version = f->version;
    header.serial = f->serial;
    header.user_count = f->user_count;
    // The date this program was built, taken from the compiler's __DATE__ text.
    header.build_date = ProgramBuildDate();
    std::vector<UserSlot> slots(static_cast<size_t>(f->slot_count));
    for (size_t s = 0; s < slots.size(); ++s) {
        const MsUserSlot& own = f->user_slots[s];
        // A slot is written as in use exactly when it has a stamp.
        slots[s] = UserSlot{own.stamp != 0, own.stamp, own.user_text, own.owner_text};
    }
    MsBytes bytes;
    if (!EncodeUserFile(header, slots, &bytes).ok() ||
        !ReplaceFileAtomically(*f->fs, FolderFile(f, kUserFileName), bytes))
        return FileError(MsFileAction::kWriting, MsFileKind::kUser);
    return MsStatus::Ok();
}

void ClaimUsers(MsFolder* f, const UserFile& file) {
    // own_slot is reset first, so the result depends only on the slots just read. This expects
    // LoadUsers to have filled user_slots from the same file.
    f->own_slot = -1;
    for (size_t s = 0; s < file.user_slots.size(); ++s) {
        MsUserSlot& slot = f->user_slots[s];
        if (slot.stamp == 0 || !UserSlotMatches(file.user_slots[s], f->user_text, f->owner_text) ||
            SlotAlive(f, static_cast<int>(s)))
            continue;
        // For example, if slots 1 and 4 both match and neither holder runs, slot 1 becomes the own
        // slot. Slot 4 is then emptied and user_count drops by one, never below 0.
        if (f->own_slot < 0) {
            f->own_slot = static_cast<int>(s);
        } else {
            slot = MsUserSlot{};
            f->user_count = std::max(0, f->user_count - 1);
        }
    }
}

void TakeSlot(MsFolder* f) {
    // Does nothing when a slot is already held or the user count has reached kMaxSlots.
    if (f->own_slot >= 0 || f->user_count >= layout::usr::kMaxSlots)
        return;
    int free_slot = -1;
    // The lowest free slot below slot_count is reused. Only when there is none is a new slot
    // appended, and only while slot_count is below kMaxSlots.
    for (int s = 0; s < f->slot_count && free_slot < 0; ++s)
        if (f->user_slots[static_cast<size_t>(s)].stamp == 0)
            free_slot = s;
    if (free_slot < 0) {
        if (f->slot_count >= layout::usr::kMaxSlots)
            return;
        free_slot = f->slot_count++;
    }
    ++f->user_count;
    // The stamp is derived from the folder's current serial.
    f->user_slots[static_cast<size_t>(free_slot)] = MsUserSlot{UserStamp(f->serial), f->user_text, f->owner_text};
    f->own_slot = free_slot;
}

void GiveUpSlot(MsFolder* f) {
    const int own = f->own_slot;
    // own_slot is cleared even when the slot turns out not to be freed.
    f->own_slot = -1;
    if (own < 0 || own >= f->slot_count)
        return;
    MsUserSlot& slot = f->user_slots[static_cast<size_t>(own)];
    // The slot is freed only if it is still stamped with this opener's texts, because another
    // program may have taken it since.
    if (slot.stamp == 0 || !UserSlotMatches(UserSlot{true, slot.stamp, slot.user_text, slot.owner_text}, f->user_text,
                                            f->owner_text))
        return;
    slot = MsUserSlot{};
    f->user_count = std::max(0, f->user_count - 1);
    // Only a free last slot shortens the count, and by one. Free slots below it stay counted.
    if (own == f->slot_count - 1)
        --f->slot_count;
}

// Holds the marker that SlotAlive checks in other openers, so they do not treat this slot as
// abandoned.
void MarkOwnSlotAlive(MsFolder* f) {
    if (f->own_slot >= 0 && f->lock_file >= 0)
        f->fs->HoldMarker(f->lock_file, kSlotMarkerBase + f->own_slot);
}

}  // namespace metastock
