// Pieces the store operations share beyond the shared-access files.
#pragma once

#include <cstdint>

#include "metastock/ms_file_system.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_reconcile.h"

namespace metastock {

// The millisecond tick count, read until it differs from the old serial and its low 16
// bits (a user slot's stamp) are not 0.
uint32_t NewSerial(MsFileSystem& fs, uint32_t old_serial);

// Whether the entry is one of this folder's.
bool BelongsTo(const MsFolder* folder, const MsSecurity* security);

// The lock flag around a change of an entry's data file, set while the caller holds the
// data file's lock (data: what the file holds now); with flag 0 the entry is only put
// right. Setting it also re-reads the entry
// from ~MSFL.SEC and puts it right from the data file, so that bars other users appended
// meanwhile, or left uncounted when they ended, are accounted for. Fails when the folder
// lock stays busy, the shared files are no longer the folder's (it was closed under an
// opener without a slot) or the entry cannot be read. A lock file that cannot be read or
// written changes nothing.
MsStatus SetEntryLock(MsFolder* folder, MsSecurity* security, int flag, const DataFileState& data);
// Writes the entry's ~MSFL.SEC record (when store_record is set and the entry is active)
// and clears the flag again. Fails when the folder lock stays busy or the record could
// not be written.
MsStatus FinishEntryChange(MsFolder* folder, MsSecurity* security, int flag, bool store_record);

}  // namespace metastock
