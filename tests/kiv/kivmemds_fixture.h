// Small tables built in code for the in-memory table tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/format_settings.h"
#include "kiv/kivmemds.h"

namespace kiv::test {

// Every test runs in one known text form, whatever the machine's locale.
class KivTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = UserFormatSettings();
        TFormatSettings fs;
        fs.DateSeparator = '/';
        fs.TimeSeparator = ':';
        fs.DecimalSeparator = '.';
        fs.ShortDateFormat = "mm/dd/yyyy";
        fs.LongTimeFormat = "hh:nn:ss";
        SetUserFormatSettings(fs);
    }
    void TearDown() override { SetUserFormatSettings(saved_); }

private:
    TFormatSettings saved_;
};

// "r7" from ("r", 7).
inline std::string Numbered(const char* prefix, int n) {
    std::string text(prefix);
    text.append(std::to_string(n));
    return text;
}

// A table with an integer "N" and a text "S" (size 10), open, holding the rows given.
inline void FillNumbers(TKivMemoryData& table, const std::vector<int>& numbers) {
    for (int n : numbers) {
        table.Append();
        table.FieldByName("N").SetAsInteger(n);
        table.FieldByName("S").SetAsString(Numbered("r", n));
        table.Post();
    }
}

inline void OpenNumbers(TKivMemoryData& table, const std::vector<int>& numbers) {
    table.AddFieldDef("N", TFieldType::ftInteger);
    table.AddFieldDef("S", TFieldType::ftString, 10);
    table.Open();
    FillNumbers(table, numbers);
}

// The "N" column in list order.
inline std::vector<int> Column(TKivMemoryData& table, const std::string& name = "N") {
    std::vector<int> out;
    TField& field = table.FieldByName(name);
    for (int i = 0; i < table.RecordCount(); ++i) {
        const TValue value = table.RecordFieldValue(i, field);
        out.push_back(ValueIsNull(value) ? -1 : static_cast<int>(std::get<int64_t>(value)));
    }
    return out;
}

// The "N" values the cursor visits from First to Eof.
inline std::vector<int> Walk(TKivMemoryData& table) {
    std::vector<int> out;
    for (table.First(); !table.Eof(); table.Next()) out.push_back(table.FieldByName("N").AsInteger());
    return out;
}

}  // namespace kiv::test
