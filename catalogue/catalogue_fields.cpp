/*
 * Builds the field list of a catalogue record and moves a folder's catalogue between its IMASTER
 * text file and a table as semicolon-separated text. Reading and writing both take the path from
 * FolderCatalogueFile, so they always agree on the file.
 */
#include "catalogue/catalogue_fields.h"

#include "platform/paths.h"
#include "settings/reg.h"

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
    // Directory is added last, so tables with and without it share the first nine fields in the
    // same order.
    if (with_directory) table.AddFieldDef("Directory", TFieldType::ftString, 255);
}

std::string FolderCatalogueFile(const std::string& folder) {
    return platform::IncludeTrailingPathDelimiter(folder) + "IMASTER";
}

bool ReadFolderCatalogue(const std::string& folder, kiv::TKivMemoryData& table) {
    std::string header;
    // The header line that was read is not used.
    if (settings::LoadTableFromTextFile(FolderCatalogueFile(folder), ';', table, header)) return true;
    // On failure the table is emptied, so a partly read file never leaves records behind.
    table.EmptyTable();
    return false;
}

bool WriteFolderCatalogue(const std::string& folder, kiv::TKivMemoryData& table) {
    return settings::SaveTableToTextFile(FolderCatalogueFile(folder), ';', table, "");
}

}  // namespace catalogue
