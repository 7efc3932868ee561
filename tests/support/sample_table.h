// Tables shaped like a folder's item catalogue (every kind of field the settings routines
// store), built in code, and a plain view of their records for comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/datetime.h"
#include "kiv/format_settings.h"
#include "kiv/kivmemds.h"
#include "tests/support/scoped_settings.h"

namespace vorn_test {

struct Item {
    std::string Name;
    int64_t Period = 0;
    bool Active = false;
    std::string Symbol;
    kiv::TDateTime LoadDate = 0;
    std::string Reserved;
    std::string PeriodStr;
    bool IsNew = false;
    bool IsExpired = false;
};

// The fields of a folder's catalogue, in their order, and the table opened.
inline void MakeSampleTable(kiv::TKivMemoryData& table) {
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
    table.Open();
}

inline void AddItem(kiv::TKivMemoryData& table, const Item& item) {
    table.Append();
    table.FieldByName("Name").SetAsString(item.Name);
    table.FieldByName("Period").SetAsLargeInt(item.Period);
    table.FieldByName("Active").SetAsBoolean(item.Active);
    table.FieldByName("Symbol").SetAsString(item.Symbol);
    table.FieldByName("LoadDate").SetAsDateTime(item.LoadDate);
    if (!item.Reserved.empty()) table.FieldByName("Reserved").SetAsString(item.Reserved);
    table.FieldByName("PeriodStr").SetAsString(item.PeriodStr);
    table.FieldByName("IsNew").SetAsBoolean(item.IsNew);
    table.FieldByName("IsExpired").SetAsBoolean(item.IsExpired);
    table.Post();
}

inline kiv::TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    const kiv::TDateTime date = kiv::EncodeDate(y, m, d);
    return date + kiv::EncodeTime(h, n, s, 0);
}

inline std::vector<Item> SampleItems() {
    return {
        {"ABCD", 60, true, "ABCD_M1", At(2024, 3, 15, 10, 30, 15), "", "M1", false, false},
        {"EF;GH", 86400, false, "EFGH_D1", At(1970, 1, 1), "note; with separator", "D1", true, false},
        {"XYZ", -60, true, "XYZ_N1", At(2001, 12, 31, 23, 59, 59), "x", "N1", false, true},
        {"Q", 300, false, "Q_M5", At(1899, 12, 30, 6), "", "M5", true, true},
    };
}

// Each record as "value|value|…" in the storage form, "<null>" for a null field; the
// same text whatever the user's form, so it compares records across locales.
inline std::vector<std::string> Records(kiv::TKivMemoryData& table) {
    kiv::ScopedStorageFormat storage;
    std::vector<std::string> records;
    const kiv::TBookmark position = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) {
        std::string record;
        for (int i = 0; i < table.FieldCount(); ++i) {
            const kiv::TField& field = table.Fields(i);
            if (i) record += '|';
            if (field.IsNull()) record += "<null>";
            else if (field.DataType() == kiv::TFieldType::ftDateTime) record += kiv::FloatToStr(field.AsDateTime());
            else record += field.AsString();
        }
        records.push_back(record);
    }
    if (position) table.GotoBookmark(position);
    return records;
}

}  // namespace vorn_test
