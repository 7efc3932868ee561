/*
 * Builds the directory table from MASTER and EMASTER, then, for each entry that only MASTER lists,
 * reads and decodes its data file and sets the entry's first and last bar from the date and, when
 * the mask has the time bit, the time of the first and last record.
 */
#include "metastock/ms_store_directory.h"

#include <vector>

#include "metastock/ms_datafile.h"
#include "metastock/ms_layout.h"
#include "metastock/ms_names.h"
#include "metastock/ms_store_io.h"

namespace metastock {

namespace {

// The calendar time of a stored bar; false when its date or time is none.
bool BarTime(const BarRecord& bar, uint8_t mask, MsDateTime* dt) {
    MsDateTime t;
    // Without the time bit the time is not decoded and stays as MsDateTime default-constructs it.
    if (!DecodeShortDate(bar.date, &t.date) || ((mask & layout::mask::kTime) && !DecodeClockTime(bar.time, &t.time)))
        return false;
    *dt = t;
    return true;
}

void TakeFirstAndLastBar(MsFileSystem& fs, const std::string& folder, MsSecurity* s) {
    const uint8_t mask = static_cast<uint8_t>(s->field_mask);
    MsBytes bytes;
    std::vector<BarRecord> bars;
    MsDateTime first;
    MsDateTime last;
    // Any failure returns before either field is set, so both keep their earlier values.
    if (!ReadWholeFile(fs, ResolveFilePath(fs, folder, DataFileName(s->file_number)), &bytes) ||
        !DecodeDataFile(mask, bytes, &bars).ok() || bars.empty() || !BarTime(bars.front(), mask, &first) ||
        !BarTime(bars.back(), mask, &last))
        return;
    s->first_bar = first;
    s->last_bar = last;
}

}  // namespace

MsStatus ReadDirectoryTable(MsFileSystem& fs, const std::string& folder, std::span<const uint8_t> master,
                            std::span<const uint8_t> emaster, DirectoryTable* table) {
    DirectoryTable t;
    if (MsStatus s = BuildDirectoryTable(master, emaster, &t); !s.ok())
        return s;
    for (size_t k : t.master_only)
        TakeFirstAndLastBar(fs, folder, &t.securities[k]);
    *table = std::move(t);
    return MsStatus::Ok();
}

}  // namespace metastock
