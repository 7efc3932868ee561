// The catalogue data module: its tables and their fields.
#include <gtest/gtest.h>

#include "catalogue/data.h"

namespace {

// Renders each field as "name:type:size". The expected lists give size 0 for every non-string
// type.
std::vector<std::string> FieldsOf(const kiv::TKivMemoryData& table) {
    std::vector<std::string> fields;
    for (int i = 0; i < table.FieldCount(); ++i)
        fields.push_back(table.Fields(i).FieldName() + ":" + kiv::FieldTypeName(table.Fields(i).DataType()) + ":" +
                         std::to_string(table.Fields(i).Size()));
    return fields;
}

// The module has three tables, all open and empty. TblOptions has the nine catalogue fields of
// TblOptionsDir plus Directory, and TblSources has its own three. The default sort is on Name,
// with direction 1.
TEST(CatalogueDataModule, TablesHaveTheCatalogueFieldsAndAreOpen) {
    TDm dm;
    EXPECT_EQ(dm.objectName(), "Dm");
    const std::vector<std::string> nine = {
        "Name:String:10",      "Period:LargeInt:0",    "Active:Boolean:0",
        "Symbol:String:20",    "LoadDate:DateTime:0",  "Reserved:String:50",
        "PeriodStr:String:10", "IsNew:Boolean:0",      "IsExpired:Boolean:0"};
    std::vector<std::string> ten = nine;
    ten.push_back("Directory:String:255");
    EXPECT_EQ(FieldsOf(dm.TblOptionsDir), nine);
    EXPECT_EQ(FieldsOf(dm.TblOptions), ten);
    EXPECT_EQ(FieldsOf(dm.TblSources),
              (std::vector<std::string>{"Active:Boolean:0", "Directory:String:255", "Source:String:20"}));
    for (kiv::TKivMemoryData* table : {&dm.TblOptions, &dm.TblOptionsDir, &dm.TblSources}) {
        EXPECT_TRUE(table->Active()) << table->Name;
        EXPECT_TRUE(table->IsEmpty()) << table->Name;
    }
    EXPECT_EQ(dm.SortField, "Name");
    EXPECT_EQ(dm.SortDirection, 1);
}

}  // namespace
