// The fields of an item catalogue record, in their order: the order of a folder's
// "IMASTER" blocks too. The combined catalogue adds the item's folder, "Directory".
#pragma once

#include <string>

#include "kiv/kivmemds.h"

namespace catalogue {

void AddCatalogueFields(kiv::TKivMemoryData& table, bool with_directory);

// A folder's catalogue file: the folder + "IMASTER".
std::string FolderCatalogueFile(const std::string& folder);
// Reads the folder's catalogue file into a table with the catalogue's fields. False, with
// the table empty, when the file is missing or cannot be read.
bool ReadFolderCatalogue(const std::string& folder, kiv::TKivMemoryData& table);
// Writes the table as the folder's catalogue file, atomically. False when it cannot.
bool WriteFolderCatalogue(const std::string& folder, kiv::TKivMemoryData& table);

}  // namespace catalogue
