// Ensign's files on disk: an item's period file (opened once per answer, appended to,
// kept under a size limit) and the registration of an instrument in "symbols.dat" and
// "future.qot". Every file goes through metastock::MsFileSystem, so tests can make any
// step fail. Names are found in the Ensign folder without regard to case.
//
// Crash rules: a period file is appended to, and a torn last record (a crash in the middle
// of a write) is cut when the file is next opened; a trim rewrites it whole, atomically.
// "symbols.dat" is always replaced atomically (temporary file, sync, rename).
//
// Plain C++, no Qt; one thread at a time per handle. Failures come back as MsStatus values
// with fixed texts naming the Ensign file ("Error writing Ensign period file").
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "distribution/exports/ensign_layout.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_status.h"

namespace exports {

// An open period file; closes itself.
class EnsPeriodFile {
public:
    EnsPeriodFile(metastock::MsFileSystem& fs, std::string path, int handle)
        : fs_(fs), path_(std::move(path)), handle_(handle) {}
    ~EnsPeriodFile();
    EnsPeriodFile(const EnsPeriodFile&) = delete;
    EnsPeriodFile& operator=(const EnsPeriodFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    friend metastock::MsStatus ens_write_records(EnsPeriodFile&, std::span<const EnsRecord>, int64_t);
    metastock::MsFileSystem& fs_;
    std::string path_;
    int handle_;
};
using EnsPeriodFilePtr = std::unique_ptr<EnsPeriodFile>;

// The period file of the item name with the period in seconds (see EnsPeriodFileFor for the
// names), in the Ensign folder; the file, and its subfolder, are made when missing, and a
// torn last record is cut. Null when the period has no file or it cannot be opened.
EnsPeriodFilePtr ens_open_period_file(const std::string& folder, const std::string& name, int32_t period,
                                      metastock::MsFileSystem& fs = metastock::PosixFileSystem());

// Appends the records (oldest first) after cutting what they repeat: the file's records
// from the first one at or after the first new record's time. Before that, a file of at
// least limit - L records (L: the larger of the count and 256) keeps only its newest
// limit - 2L, none when that is not positive.
metastock::MsStatus ens_write_records(EnsPeriodFile& file, std::span<const EnsRecord> records, int64_t limit);

// Registers the instrument with Ensign: in the symbol file its decimals code is set, or
// a new record is put before the first record of a group above 8 (at the end when there
// is none); in the quote list its name gets a line unless a line holds it already (case
// and surrounding blanks do not count). A missing symbol file stops the registration.
// id is the instrument's ID, which neither file carries.
metastock::MsStatus ens_register_symbol(const std::string& folder, const std::string& quote_list,
                                        const std::string& symbol_file, const std::string& name,
                                        const std::string& id, int decimals,
                                        metastock::MsFileSystem& fs = metastock::PosixFileSystem());

}  // namespace exports
