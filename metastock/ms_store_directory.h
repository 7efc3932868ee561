// The table of a closed folder as the store and the folder reader take it: MASTER and
// EMASTER read together (BuildDirectoryTable), and the first and last bar of every
// security MASTER alone lists taken from its data file, since MASTER holds dates but no
// times. Reads data files only; the caller holds whatever lock it needs.
#pragma once

#include <span>
#include <string>

#include "metastock/ms_file_system.h"
#include "metastock/ms_status.h"
#include "metastock/ms_store_table.h"

namespace metastock {

// Malformed as BuildDirectoryTable says. A data file that cannot be read leaves the
// entry's first and last bar as MASTER has them.
MsStatus ReadDirectoryTable(MsFileSystem& fs, const std::string& folder, std::span<const uint8_t> master,
                            std::span<const uint8_t> emaster, DirectoryTable* table);

}  // namespace metastock
