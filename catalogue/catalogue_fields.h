// The fields of an item catalogue record, in their order: the order of a folder's
// "IMASTER" blocks too. The combined catalogue adds the item's folder, "Directory".
#pragma once

#include "kiv/kivmemds.h"

namespace catalogue {

void AddCatalogueFields(kiv::TKivMemoryData& table, bool with_directory);

}  // namespace catalogue
