// Appending bars to a security's data file and cutting them off its end.
//
// A data file is locked exclusively for the whole change, and opened again when another
// program replaced it while this one waited for the lock. New records always go to the
// file before the header counts them, and a shorter count goes to the header before the
// file is cut, so a program that dies half-way leaves a file whose header never claims
// records it does not hold.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "metastock/ms_bytes.h"
#include "metastock/ms_datafile.h"
#include "metastock/ms_lck.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_bars.h"
#include "metastock/ms_store_internal.h"
#include "metastock/ms_store_io.h"
#include "metastock/ms_store_reconcile.h"
#include "metastock/ms_store_shared.h"
#include "metastock/ms_store_table.h"

namespace metastock {

namespace {

constexpr int kWriteLock = layout::lck::kWriteLock;
constexpr const char* kNotTheFolders = "Security not in this folder";

// An open, locked data file and what it holds.
struct DataFile {
    DataFile(MsFileSystem& fs) : handle(fs, -1) {}
    std::string path;
    MsHandle handle;
    DataFileState state;
    size_t record_length = 0;
};

bool CreateMissingDataFile(MsFolder* f, const MsSecurity& s, const std::string& path) {
    // Under the folder lock, so two users finding it missing do not both create it. No
    // data file lock is held here: the file is not there to hold one on.
    MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
    if (f->fs->Exists(path))
        return true;
    MsBytes header;
    return EncodeDataFileHeader(static_cast<uint8_t>(s.field_mask), DataFileHeader{0}, &header).ok() &&
           ReplaceFileAtomically(*f->fs, path, header);
}

// Opens the entry's data file, creating an empty one when it is missing, locks it and
// reads what it holds. Fails when it cannot be opened, its lock stays busy, or its header
// counts more bars than it holds.
MsStatus OpenDataFile(MsFolder* f, const MsSecurity& s, DataFile* d, MsLockWait wait = MsLockWait::kUpToLimit) {
    MsFileSystem& fs = *f->fs;
    d->path = ResolveFilePath(fs, f->path, DataFileName(s.file_number));
    d->record_length = static_cast<size_t>(RecordLength(static_cast<uint8_t>(s.field_mask)));
    // Nothing else is locked yet (see the lock order); the lock is held until the handle
    // closes.
    MsLockResult locked = MsLockResult::kFailed;
    d->handle.Reset(OpenLocked(fs, d->path, MsOpenMode::kReadWrite, MsLockMode::kExclusive, wait, &locked));
    if (!d->handle.ok() && locked == MsLockResult::kFailed && !fs.Exists(d->path) &&
        CreateMissingDataFile(f, s, d->path))
        d->handle.Reset(OpenLocked(fs, d->path, MsOpenMode::kReadWrite, MsLockMode::kExclusive, wait, &locked));
    if (!d->handle.ok())
        return locked == MsLockResult::kBusy ? DataFileLockBusy(s.file_number)
                                             : FileError(MsFileAction::kOpening, MsFileKind::kData);
    if (!ReadDataFileState(fs, d->handle.get(), static_cast<uint8_t>(s.field_mask), &d->state))
        return FileError(MsFileAction::kReading, MsFileKind::kData);
    return MsStatus::Ok();
}

// The header's record count. A write that stops half-way must not leave a count above
// what the file holds: a growing count goes low byte first (the records are already
// there), a shrinking one high byte first (the file is cut only afterwards).
bool WriteHeader(MsFileSystem& fs, DataFile* d, int bar_count, bool shrinking = false) {
    const uint8_t low = static_cast<uint8_t>((bar_count + 1) & 0xFF);
    const uint8_t high = static_cast<uint8_t>(((bar_count + 1) >> 8) & 0xFF);
    if (shrinking) {
        const uint8_t high_byte[] = {high};
        const uint8_t rest[] = {0, 0, low};
        return fs.Write(d->handle.get(), 3, high_byte) && fs.Write(d->handle.get(), 0, rest);
    }
    const uint8_t prefix[layout::datafile::kHeaderPrefix] = {0, 0, low, high};
    return fs.Write(d->handle.get(), 0, prefix);
}

bool CalendarOf(int64_t seconds, MsDateTime* dt) { return DateTimeFromUnix(seconds, dt); }

// The newest kept old records, then the new ones, behind a fresh header counting them all,
// in a file that replaces the old one whole. first_new: the first new bar's time.
MsStatus RewriteNewest(MsFolder* f, MsSecurity* s, DataFile* d, int kept, std::span<const uint8_t> records, int count,
                       const MsDateTime& first_new) {
    MsFileSystem& fs = *f->fs;
    const size_t length = d->record_length;
    MsBytes bytes((static_cast<size_t>(kept) + 1) * length);
    const int64_t from = static_cast<int64_t>(d->state.bar_count - kept + 1) * static_cast<int64_t>(length);
    if (kept > 0 && fs.Read(d->handle.get(), from, std::span<uint8_t>(bytes).subspan(length)) !=
                        static_cast<int64_t>(kept) * static_cast<int64_t>(length))
        return FileError(MsFileAction::kReading, MsFileKind::kData);
    MsDateTime first = first_new;
    int64_t ignored = 0;
    if (kept > 0 && !RecordTime(static_cast<uint8_t>(s->field_mask), std::span<const uint8_t>(bytes).subspan(length),
                                &first, &ignored))
        return FileError(MsFileAction::kReading, MsFileKind::kData);
    const int held = kept + count;
    bytes[2] = static_cast<uint8_t>((held + 1) & 0xFF);
    bytes[3] = static_cast<uint8_t>(((held + 1) >> 8) & 0xFF);
    bytes.insert(bytes.end(), records.begin(), records.end());
    if (!ReplaceFileAtomically(fs, d->path, bytes))
        return FileError(MsFileAction::kWriting, MsFileKind::kData);
    s->first_bar = first;
    return MsStatus::Ok();
}

// Whether the first of the new records comes after the last stored one.
MsStatus CheckFollows(uint8_t mask, std::span<const uint8_t> records, const DataFile& d) {
    if (d.state.bar_count == 0)
        return MsStatus::Ok();
    MsDateTime first;
    int64_t first_seconds = 0;
    if (records.size() < d.record_length || !RecordTime(mask, records.first(d.record_length), &first, &first_seconds))
        return FileError(MsFileAction::kWriting, MsFileKind::kData);
    if (first_seconds <= d.state.last_seconds)
        return MsStatus::Refused("First bar not after the last stored bar");
    return MsStatus::Ok();
}

// The records after the counted ones, then the header.
MsStatus AppendInPlace(MsFolder* f, MsSecurity* s, DataFile* d, std::span<const uint8_t> records, int count,
                       const MsDateTime& first_new) {
    MsFileSystem& fs = *f->fs;
    const int64_t end = static_cast<int64_t>(d->state.bar_count + 1) * static_cast<int64_t>(d->record_length);
    const int64_t new_end = end + static_cast<int64_t>(records.size());
    // Bytes past the counted records are what an interrupted append left: overwritten.
    if (!fs.Write(d->handle.get(), end, records) || !WriteHeader(fs, d, d->state.bar_count + count) ||
        (d->state.size > new_end && !fs.Truncate(d->handle.get(), new_end)))
        return FileError(MsFileAction::kWriting, MsFileKind::kData);
    if (d->state.bar_count == 0)
        s->first_bar = first_new;
    // Synced with the others by ms_sync_appended; a file replaced whole is synced already.
    if (f->unsynced_files.empty() || f->unsynced_files.back() != s->file_number)
        f->unsynced_files.push_back(s->file_number);
    return MsStatus::Ok();
}

}  // namespace

namespace {

// The records of the bars under a mask that is a compile-time constant for the masks
// this program gives its securities, so the field tests fold away.
// The time word of every whole minute of a day.
const std::array<uint32_t, 1440>& MinuteWords() {
    static const std::array<uint32_t, 1440> words = [] {
        std::array<uint32_t, 1440> w{};
        for (int m = 0; m < 1440; ++m)
            w[static_cast<size_t>(m)] = WholeNumberMbf(m / 60 * 10000 + m % 60 * 100);
        return w;
    }();
    return words;
}

// The records of the bars under a mask that is a compile-time constant for the masks
// this program gives its securities, so the field tests fold away.
template <class Mask>
bool EncodeRecords(Mask mask, const MsBar* bars, int count, uint8_t* at) {
    const std::array<uint32_t, 1440>& minute_words = MinuteWords();
    // Bars of one day share their date word; the calendar is worked out once per day.
    int64_t day_start = 0;
    bool have_day = false;
    uint32_t date_word = 0;
    for (int i = 0; i < count; ++i) {
        const MsBar& bar = bars[i];
        if (!have_day || static_cast<uint64_t>(bar.time - day_start) >= 86400u) [[unlikely]] {
            MsDateTime dt;
            if (!CalendarOf(bar.time, &dt) || dt.date.year < 1900 || !FitsMbfExactly(ShortDateCode(dt.date)))
                return false;
            day_start = bar.time - (dt.time.hour * 3600 + dt.time.minute * 60 + dt.time.second);
            have_day = true;
            date_word = WholeNumberMbf(ShortDateCode(dt.date));
        }
        const int second_of_day = static_cast<int>(bar.time - day_start);
        const uint32_t time_word =
            second_of_day % 60 == 0
                ? minute_words[static_cast<size_t>(second_of_day / 60)]
                : WholeNumberMbf(second_of_day / 3600 * 10000 + second_of_day / 60 % 60 * 100 + second_of_day % 60);
        at = PutBarFields(mask, date_word, time_word, bar, at);
    }
    return true;
}

}  // namespace

bool EncodeBarsForStore(uint8_t mask, const MsBar* bars, int count, MsBytes* out) {
    if (!IsValidFieldMask(mask) || count < 0)
        return false;
    out->resize(static_cast<size_t>(RecordLength(mask)) * static_cast<size_t>(count));
    switch (mask) {
        case layout::mask::kIntraday:
            return EncodeRecords(std::integral_constant<uint8_t, layout::mask::kIntraday>(), bars, count, out->data());
        case layout::mask::kDaily:
            return EncodeRecords(std::integral_constant<uint8_t, layout::mask::kDaily>(), bars, count, out->data());
        default:
            return EncodeRecords(mask, bars, count, out->data());
    }
}

int ms_bars_after_appends(int held, std::span<const int> blocks) {
    for (const int count : blocks)
        held = held + count > kMsMaxBarsPerFile ? std::min(held, kMsBarsAfterTrim - count) + count : held + count;
    return held;
}

MsStatus ms_append_bars(MsFolder* f, MsSecurity* s, const MsBar* bars, int count, int* appended, int* dropped) {
    if (appended)
        *appended = 0;
    if (dropped)
        *dropped = 0;
    if (count < 1)
        return MsStatus::Ok();
    count = std::min(count, kMsMaxBarsPerAppend);
    const int blocks[] = {count};
    return ms_append_bar_blocks(f, s, blocks, bars, count, appended, dropped);
}

MsStatus ms_append_bar_blocks(MsFolder* f, MsSecurity* s, std::span<const int> blocks, const MsBar* newest,
                              int newest_count, int* appended, int* dropped) {
    int unused = 0;
    int& done = appended ? *appended : unused;
    done = 0;
    int trimmed = 0;
    int& bars_dropped = dropped ? *dropped : trimmed;
    bars_dropped = 0;
    if (blocks.empty())
        return MsStatus::Ok();
    if (!BelongsTo(f, s))
        return MsStatus::Refused(kNotTheFolders);
    if (!newest || newest_count < 1)
        return MsStatus::Refused("No bars given");
    int64_t total = 0;
    for (const int count : blocks) {
        if (count < 1 || count > kMsMaxBarsPerAppend)
            return MsStatus::Refused("Block of bars out of range");
        total += count;
    }
    if (newest_count > total)
        return MsStatus::Refused("More bars given than the blocks hold");
    const uint8_t mask = static_cast<uint8_t>(s->field_mask);
    // The first bar given, as stored, for the check that the new bars follow the old ones.
    MsBytes first_record;
    if (!EncodeBarsForStore(mask, newest, 1, &first_record))
        return FileError(MsFileAction::kWriting, MsFileKind::kData);

    DataFile d(*f->fs);
    if (MsStatus opened = OpenDataFile(f, *s, &d); !opened.ok())
        return opened;
    if (MsStatus locked = SetEntryLock(f, s, kWriteLock, d.state); !locked.ok())
        return locked;
    // What survives depends on what the file holds now, under its lock: another writer may
    // have appended since the caller last looked, and bars that do not follow the stored
    // ones would be there twice or out of order.
    const int held = ms_bars_after_appends(d.state.bar_count, blocks);
    const int new_kept = static_cast<int>(std::min<int64_t>(total, held));
    const int old_kept = held - new_kept;
    MsStatus written = CheckFollows(mask, first_record, d);
    if (written.ok() && newest_count < new_kept)
        written = MsStatus::Refused("Fewer bars given than the data file keeps");
    // Kept from one append to the next: a fresh buffer of a megabyte or more costs more
    // in page faults than its bars cost to encode. The bars the cap drops at once are
    // never encoded.
    thread_local MsBytes records;
    const MsBar* kept_bars = newest + (newest_count - new_kept);
    if (written.ok() && !EncodeBarsForStore(mask, kept_bars, new_kept, &records))
        written = FileError(MsFileAction::kWriting, MsFileKind::kData);
    MsDateTime first_new;
    MsDateTime last_new;
    CalendarOf(kept_bars[0].time, &first_new);
    CalendarOf(newest[newest_count - 1].time, &last_new);
    if (written.ok())
        written = old_kept == d.state.bar_count ? AppendInPlace(f, s, &d, records, new_kept, first_new)
                                                : RewriteNewest(f, s, &d, old_kept, records, new_kept, first_new);
    if (written.ok()) {
        s->last_bar = last_new;
        s->bar_count = held;
    } else if (written.code() != MsCode::kRefused) {
        s->bar_count = -1;
    }
    const MsStatus stored = FinishEntryChange(f, s, kWriteLock, written.ok());
    if (!written.ok())
        return written;
    if (!stored.ok())
        return stored;
    done = static_cast<int>(total);
    bars_dropped = static_cast<int>(d.state.bar_count + total - held);
    return MsStatus::Ok();
}

MsStatus ms_sync_appended(MsFolder* f) {
    if (!f)
        return MsStatus::Ok();
    std::vector<int> files;
    files.swap(f->unsynced_files);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const int number : files) {
        MsHandle handle(*f->fs, f->fs->Open(ResolveFilePath(*f->fs, f->path, DataFileName(number)), MsOpenMode::kRead));
        if (!handle.ok())
            return FileError(MsFileAction::kOpening, MsFileKind::kData);
        if (!f->fs->Sync(handle.get()))
            return FileError(MsFileAction::kWriting, MsFileKind::kData);
    }
    return MsStatus::Ok();
}

MsStatus ms_truncate_after(MsFolder* f, MsSecurity* s, int64_t time, int* bars_left) {
    int unused = 0;
    int& left = bars_left ? *bars_left : unused;
    left = -1;
    if (!BelongsTo(f, s))
        return MsStatus::Refused(kNotTheFolders);
    {
        // Another user may have appended since this one last looked at the entry.
        MsFileLock lock(*f->fs, f->folder_handle, MsLockMode::kExclusive);
        if (!lock.locked())
            return FolderLockFailure(lock, FileError(MsFileAction::kOpening, MsFileKind::kSecurity));
        // An entry that cannot be re-read is cut as this opener knows it.
        static_cast<void>(RefreshSecurity(f, s));
    }
    int64_t entry_last = 0;
    const bool entry_has_later = UnixFromDateTime(s->last_bar, &entry_last) && entry_last > time;
    // The data file, not the entry, says what there is to cut: the entry may lag behind
    // bars a writer left uncounted when it ended. Where the entry says there is nothing,
    // a data file busy with another writer is not waited for: that writer puts the entry
    // right itself.
    DataFile d(*f->fs);
    const MsStatus opened = OpenDataFile(f, *s, &d, entry_has_later ? MsLockWait::kUpToLimit : MsLockWait::kNever);
    if (!opened.ok() && !entry_has_later && opened.code() == MsCode::kBusy) {
        left = s->bar_count;
        return MsStatus::Ok();
    }
    if (!opened.ok())
        return opened;
    if (d.state.bar_count == 0 || d.state.last_seconds <= time) {
        const MsStatus checked = SetEntryLock(f, s, 0, d.state);
        if (checked.ok())
            left = d.state.bar_count;
        return checked;
    }
    MsDateTime cut;
    if (!CalendarOf(time, &cut))
        return MsStatus::OutOfRange("cut time");
    if (MsStatus locked = SetEntryLock(f, s, kWriteLock, d.state); !locked.ok())
        return locked;
    const uint8_t mask = static_cast<uint8_t>(s->field_mask);
    const size_t length = d.record_length;
    MsBytes bytes(static_cast<size_t>(d.state.bar_count) * length);
    int kept = 0;
    MsDateTime last_kept;
    bool ok = f->fs->Read(d.handle.get(), static_cast<int64_t>(length), bytes) == static_cast<int64_t>(bytes.size());
    for (; ok && kept < d.state.bar_count; ++kept) {
        MsDateTime bar;
        int64_t seconds = 0;
        ok = RecordTime(mask, std::span<const uint8_t>(bytes).subspan(static_cast<size_t>(kept) * length), &bar,
                        &seconds);
        if (!ok || seconds > time)
            break;
        last_kept = bar;
        if (seconds == time) {
            ++kept;
            break;
        }
    }
    if (!ok) {
        static_cast<void>(FinishEntryChange(f, s, kWriteLock, false));
        return FileError(MsFileAction::kReading, MsFileKind::kData);
    }
    // The shorter count first, then the cut.
    const int64_t new_end = static_cast<int64_t>(kept + 1) * static_cast<int64_t>(length);
    if (!WriteHeader(*f->fs, &d, kept, true) || !f->fs->Truncate(d.handle.get(), new_end)) {
        s->bar_count = -1;
        static_cast<void>(FinishEntryChange(f, s, kWriteLock, false));
        return FileError(MsFileAction::kWriting, MsFileKind::kData);
    }
    if (kept == 0)
        s->first_bar = cut;
    s->last_bar = kept == 0 ? cut : last_kept;
    s->bar_count = kept;
    const MsStatus stored = FinishEntryChange(f, s, kWriteLock, true);
    if (stored.ok())
        left = kept;
    return stored;
}

}  // namespace metastock
