#include "catalogue/data.h"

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
