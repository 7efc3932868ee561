#include "catalogue/catalogue_fields.h"

namespace catalogue {

void AddCatalogueFields(kiv::TKivMemoryData& table, bool with_directory) {
    using kiv::TFieldType;
    table.AddFieldDef("Name", TFieldType::ftString, 10);
    table.AddFieldDef("Period", TFieldType::ftLargeint);
    table.AddFieldDef("Active", TFieldType::ftBoolean);
    table.AddFieldDef("Symbol", TFieldType::ftString, 20);
    table.AddFieldDef("LoadDate", TFieldType::ftDateTime);
    table.AddFieldDef("Reserved", TFieldType::ftString, 50);
    table.AddFieldDef("PeriodStr", TFieldType::ftString, 10);
    table.AddFieldDef("IsNew", TFieldType::ftBoolean);
    table.AddFieldDef("IsExpired", TFieldType::ftBoolean);
    if (with_directory) table.AddFieldDef("Directory", TFieldType::ftString, 255);
}

}  // namespace catalogue
