// The data file as the truth about an entry's bars: what a data file holds, read under its
// lock, and an entry put right from it. A program that ends between writing bars and
// writing their entry leaves ~MSFL.SEC behind the data file (or, for a new security, with
// the placeholder dates it was added with); these routines find and repair that.
// Callers hold the locks the functions name; nothing here throws.
#pragma once

#include <cstdint>
#include <span>

#include "metastock/ms_codes.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_status.h"
#include "metastock/ms_store.h"

namespace metastock {

// What a data file holds: its bar count and, when it holds bars, its first and last bar.
struct DataFileState {
    int bar_count = 0;
    MsDateTime first;
    MsDateTime last;
    int64_t last_seconds = 0;     // the last bar as stored, in seconds since 1970
    int64_t size = 0;             // the file's length in bytes
};

// The calendar time of a stored record and the same in seconds. False when its date (or,
// under a mask with time, its time) is not a valid one.
bool RecordTime(uint8_t mask, std::span<const uint8_t> record, MsDateTime* time, int64_t* seconds);

// Reads the header and the first and last counted records of an open data file whose lock
// the caller holds. False when the header is damaged, counts more records than the file
// holds, or the first or last record has no valid date.
bool ReadDataFileState(MsFileSystem& fs, int handle, uint8_t mask, DataFileState* state);

// Takes the bar count from the data file and, when it holds bars, the first and last bar
// too; an entry whose dates differ is noted in the folder's repairs. True when its dates
// changed, so that its record is to be written again. Under the data file's lock.
bool PutEntryRight(MsFolder* folder, MsSecurity* security, const DataFileState& state);

// Every active entry whose data file can be locked now, put right from it; one that is
// busy is left to its writer. Under the folder lock, which is why no data file lock is
// waited for. True when an entry's dates changed.
bool ReconcileEntries(MsFolder* folder);

}  // namespace metastock
