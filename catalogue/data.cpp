/*
 * Constructs the data module. It names its three tables and gives both catalogue tables the shared
 * catalogue fields, with Directory on TblOptions only. TblSources gets its three fields, and all
 * three tables are opened only after their fields are defined.
 */
#include "catalogue/data.h"

#include "catalogue/catalogue_fields.h"

using kiv::TFieldType;

TDm::TDm(QObject* parent) : QObject(parent) {
    setObjectName("Dm");
    TblOptions.Name = "TblOptions";
    TblOptionsDir.Name = "TblOptionsDir";
    TblSources.Name = "TblSources";
    AddCatalogueFields(TblOptions, true);
    AddCatalogueFields(TblOptionsDir, false);
    TblSources.AddFieldDef("Active", TFieldType::ftBoolean);
    TblSources.AddFieldDef("Directory", TFieldType::ftString, 255);
    TblSources.AddFieldDef("Source", TFieldType::ftString, 20);
    TblOptions.Open();
    TblOptionsDir.Open();
    TblSources.Open();
}

TDm::~TDm() = default;

void TDm::AddCatalogueFields(kiv::TKivMemoryData& table, bool with_directory) {
    catalogue::AddCatalogueFields(table, with_directory);
}
