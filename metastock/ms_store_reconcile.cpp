/*
 * Compares each active entry in the folder's table with its data file and corrects the entry from
 * what the file holds. ReconcileEntries lists the folder once and finds each entry's file in that
 * listing. It opens the file and tries its lock without waiting. It then checks that the handle
 * still belongs to the path and passes ReadDataFileState's result to PutEntryRight. That call
 * always takes the file's bar count, but only differing dates count as a change. Each change is
 * also recorded in the folder's repairs, and ms_repair_text turns such a record into a line of
 * text.
 */
#include "metastock/ms_store_reconcile.h"

#include <cstdio>

#include "metastock/ms_datafile.h"
#include "metastock/ms_layout.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store_io.h"

namespace metastock {

namespace {

// A daily record has no time: only the dates of such an entry are compared.
bool SameBar(uint8_t mask, const MsDateTime& a, const MsDateTime& b) {
    // Under a mask without kTime, 2020-01-02 09:30 and 2020-01-02 00:00 count as the same bar.
    return a.date == b.date && (!(mask & layout::mask::kTime) || a.time == b.time);
}

std::string Text(const MsDateTime& dt) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", dt.date.year, dt.date.month, dt.date.day,
                  dt.time.hour, dt.time.minute);
    return text;
}

}  // namespace

std::string ms_repair_text(const MsEntryRepair& r) {
    return DataFileName(r.file_number) + " (" + r.symbol + "): the table said " + Text(r.table_first) + " to " +
           Text(r.table_last) + ", the data file holds " + std::to_string(r.bar_count) + " bars from " +
           Text(r.first_bar) + " to " + Text(r.last_bar) + "; entry repaired";
}

// The time is decoded only under a mask with kTime; the outputs are written only on success, so a
// false return leaves the caller's values as they were.
bool RecordTime(uint8_t mask, std::span<const uint8_t> record, MsDateTime* time, int64_t* seconds) {
    BarRecord bar;
    MsDateTime dt;
    if (!DecodeBarRecord(mask, record, &bar).ok() || !DecodeShortDate(bar.date, &dt.date))
        return false;
    if ((mask & layout::mask::kTime) && !DecodeClockTime(bar.time, &dt.time))
        return false;
    int64_t s = 0;
    if (!UnixFromDateTime(dt, &s))
        return false;
    *time = dt;
    *seconds = s;
    return true;
}

// The header takes the place of record 0 and the bars are records 1 to bar_count. With 24-byte
// records and a header counting 10 bars, the file must hold at least 264 bytes; the product is
// taken in 64 bits.
bool ReadDataFileState(MsFileSystem& fs, int handle, uint8_t mask, DataFileState* state) {
    const size_t length = static_cast<size_t>(RecordLength(mask));
    uint8_t prefix[layout::datafile::kHeaderPrefix];
    DataFileHeader header;
    const int64_t size = fs.Size(handle);
    if (size < 0 || fs.Read(handle, 0, prefix) != static_cast<int64_t>(sizeof prefix) ||
        !DecodeDataFileHeader(prefix, &header).ok() ||
        static_cast<uint64_t>(size) < (static_cast<uint64_t>(header.bar_count) + 1) * length)
        return false;
    DataFileState read;
    read.bar_count = header.bar_count;
    read.size = size;
    if (read.bar_count > 0) {
        MsBytes record(length);
        int64_t first_seconds = 0;
        // Only the first and last counted records are read; the first bar's seconds are dropped,
        // as the state keeps seconds for the last bar alone.
        const auto offset = [length](int n) { return static_cast<int64_t>(n) * static_cast<int64_t>(length); };
        if (fs.Read(handle, offset(1), record) != static_cast<int64_t>(length) ||
            !RecordTime(mask, record, &read.first, &first_seconds) ||
            fs.Read(handle, offset(read.bar_count), record) != static_cast<int64_t>(length) ||
            !RecordTime(mask, record, &read.last, &read.last_seconds))
            return false;
    }
    *state = read;
    return true;
}

// The bar count is taken even when nothing else changes, and an empty file leaves the table's
// dates in place. The repair is recorded before the dates are overwritten, so it keeps the old
// ones.
bool PutEntryRight(MsFolder* f, MsSecurity* s, const DataFileState& state) {
    s->bar_count = state.bar_count;
    const uint8_t mask = static_cast<uint8_t>(s->field_mask);
    if (state.bar_count == 0 || (SameBar(mask, s->first_bar, state.first) && SameBar(mask, s->last_bar, state.last)))
        return false;
    f->repairs.push_back(
        MsEntryRepair{s->symbol, s->file_number, s->first_bar, s->last_bar, state.bar_count, state.first, state.last});
    s->first_bar = state.first;
    s->last_bar = state.last;
    return true;
}

bool ReconcileEntries(MsFolder* f) {
    MsFileSystem& fs = *f->fs;
    // One listing finds every data file: a folder of hundreds of securities is opened in
    // one look, not one per security.
    const MsFolderListing listing(fs, f->path);
    bool changed = false;
    for (int k = 0; k < f->entry_count; ++k) {
        MsSecurity* s = f->securities[static_cast<size_t>(k)].get();
        if (!s->active)
            continue;
        const std::string path = listing.Find(DataFileName(s->file_number));
        if (path.empty())
            continue;  // created on its first append
        MsHandle file(fs, fs.Open(path, MsOpenMode::kRead));
        if (!file.ok())
            continue;
        MsFileLock lock(fs, file.get(), MsLockMode::kShared, MsLockWait::kNever);
        DataFileState state;
        // A busy file is skipped, and so is one whose path now names a different file than the
        // handle. The call comes before changed in the or, so that every entry is put right.
        if (lock.locked() && fs.IsSameFile(file.get(), path) &&
            ReadDataFileState(fs, file.get(), static_cast<uint8_t>(s->field_mask), &state))
            changed = PutEntryRight(f, s, state) || changed;
    }
    return changed;
}

}  // namespace metastock
