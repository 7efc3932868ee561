// Tables with the item catalogue's own fields, and the sample records and views the
// catalogue tests share.
#pragma once

#include "catalogue/catalogue_fields.h"
#include "kiv/kivmemds.h"
#include "tests/support/sample_table.h"

namespace vorn_test {

// The fields of a folder's catalogue as the program defines them, and the table opened.
inline void MakeCatalogue(kiv::TKivMemoryData& table) {
    catalogue::AddCatalogueFields(table, false);
    table.Open();
}

}  // namespace vorn_test
