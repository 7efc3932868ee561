// The Omega export's own data: the "MORVA" exchange and the symbol rows in Omega's symbol
// universe ("universe.mdb", an SQLite file, see export_database.h), the 20-byte record of
// the Omega server's symbol filter file "symfilt.dat", and the arguments of the converter
// that turns MetaStock folders into Omega data. The converter is given its arguments as a
// list, never a command line for a shell, so a folder with blanks, quotes or a leading
// "-" reaches it as it is.
//
// Plain C++, one thread at a time; failures come back as ExpStatus values with the
// database's own error text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "distribution/exports/export_database.h"
#include "metastock/ms_file_system.h"
#include "metastock/ms_status.h"

namespace exports {

// 01 80 02 00 05 00 "MORVA" FF DE 00 FF 01 00 2A 00 00; DE is the exchange ID 222.
inline constexpr size_t kOmegaFilterSize = 20;
extern const std::array<uint8_t, kOmegaFilterSize> kOmegaFilterRecord;

// Adds the filter record to the file's bytes unless it is there at any offset: appended,
// and the byte at offset 4 (the file's count) one up. False when it was there already.
bool AddOmegaFilterRecord(metastock::MsBytes& file);

// The symbol filter file in the Omega server's folder with the record added, replaced
// atomically when it changes. kMissing when the folder has no such file (nothing to do),
// kFileError when it cannot be read or replaced.
metastock::MsStatus RegisterOmegaSymbolFilter(const std::string& server_folder,
                                              metastock::MsFileSystem& fs = metastock::PosixFileSystem());

// Appends the exchange row unless a row has "Abbr" "MORVA", calling adding first.
ExpStatus RegisterOmegaExchange(ExpDatabase& universe, const std::function<void()>& adding = {});
// Appends a symbol row on exchange "MORVA" for each symbol "Forex" does not hold yet.
ExpStatus RegisterOmegaSymbols(ExpDatabase& universe, const std::vector<std::string>& symbols);

// The converter's arguments: "/o:" and the folder for Omega's zip files (without its
// trailing "/"), then the switches of the mode and of smart import.
enum class TOmegaExportMode { Automatic, Manual };
std::vector<std::string> OmegaConverterArguments(TOmegaExportMode mode, const std::string& zip_folder,
                                                 bool smart_import);

}  // namespace exports
