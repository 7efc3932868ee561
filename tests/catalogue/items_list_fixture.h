// The options dialog's model on a registry file and data folders of its own: offers
// stored as the server would store them, catalogue files written in code, and a user
// who answers from a script.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/data.h"
#include "catalogue/items_list.h"
#include "settings/reg.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "tests/catalogue/catalogue_table.h"
#include "tests/support/temp_folder.h"

namespace vorn_test {

// Key under HKEY_CURRENT_USER that holds the dialog's settings. Setting reads its values directly,
// and StoreOffer puts each source's offer in a subkey named after the source.
constexpr const char* kVorn4 = "\\SOFTWARE\\Morva\\Vorn4";

// One row of a source's Items offer table. Enabled starts true, so a case only needs to spell it
// out for items that are switched off.
struct OfferItem {
    int Id;
    std::string Name;
    std::string FullName;
    bool Enabled = true;
};

// One row of the IntervalsForItem offer table, tying an item's Id to its list of intervals.
struct OfferPeriods {
    int ItemId;
    std::string Intervals;  // minutes, comma-separated
};

// The server's offer tables, shaped as it announces them.
inline void MakeOfferItems(kiv::TKivMemoryData& table, const std::vector<OfferItem>& items) {
    // Every field is defined before Open, and in the same order as the values each AppendRecord
    // below passes. Moving a field without moving its value would put data in the wrong column.
    table.AddFieldDef("ID", kiv::TFieldType::ftInteger);
    table.AddFieldDef("Name", kiv::TFieldType::ftString, 255);
    table.AddFieldDef("FullName", kiv::TFieldType::ftString, 255);
    table.AddFieldDef("Enabled", kiv::TFieldType::ftBoolean);
    table.Open();
    // Id is widened to int64_t for the integer field, the same type the record ids in
    // MakeOfferIntervals use.
    for (const OfferItem& item : items)
        table.AppendRecord({int64_t{item.Id}, item.Name, item.FullName, item.Enabled});
}

inline void MakeOfferIntervals(kiv::TKivMemoryData& table, const std::vector<std::string>& vals) {
    table.AddFieldDef("ID", kiv::TFieldType::ftInteger);
    table.AddFieldDef("Val", kiv::TFieldType::ftString, 255);
    table.Open();
    // Ids run from 1 in the order given, so vals {"5", "15"} become records (1, "5") and (2,
    // "15").
    int64_t id = 1;
    for (const std::string& val : vals) table.AppendRecord({id++, val});
}

// An empty rows list still gives an open table with both fields and no records. StoreOffer saves
// exactly that when a case passes no ifa.
inline void MakeOfferIfa(kiv::TKivMemoryData& table, const std::vector<OfferPeriods>& rows) {
    table.AddFieldDef("ItemID", kiv::TFieldType::ftInteger);
    table.AddFieldDef("Intervals", kiv::TFieldType::ftString, 255);
    table.Open();
    for (const OfferPeriods& row : rows) table.AppendRecord({int64_t{row.ItemId}, row.Intervals});
}

// Stores a source's offer under its key, the way the program keeps it.
inline void StoreOffer(const std::string& source, const std::vector<OfferItem>& items,
                       const std::vector<std::string>& vals, const std::vector<OfferPeriods>& ifa = {}) {
    // For source "S" the key is kVorn4 + "\S", and the three tables go under its Items, Intervals
    // and IntervalsForItem subkeys.
    const std::string key = std::string(kVorn4) + "\\" + source;
    kiv::TKivMemoryData table_items, table_vals, table_ifa;
    MakeOfferItems(table_items, items);
    MakeOfferIntervals(table_vals, vals);
    MakeOfferIfa(table_ifa, ifa);
    // The source's key is deleted first, so nothing from an earlier StoreOffer for the same source
    // survives next to the new tables.
    settings::RegDeleteKey(settings::HKEY_CURRENT_USER, key);
    // ASSERT_TRUE in a void helper returns only from the helper, so the calling test carries on
    // after a failed save.
    ASSERT_TRUE(settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, key + "\\Items", table_items));
    ASSERT_TRUE(settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, key + "\\Intervals", table_vals));
    ASSERT_TRUE(settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, key + "\\IntervalsForItem", table_ifa));
}

// The folder is joined to "IMASTER" by plain concatenation, so it must already end with "/", as
// the folders from DataFolder do.
inline void WriteCatalogueFile(const std::string& folder, const std::vector<Item>& items) {
    kiv::TKivMemoryData table;
    MakeCatalogue(table);
    for (const Item& item : items) AddItem(table, item);
    ASSERT_TRUE(settings::SaveTableToTextFile(folder + "IMASTER", ';', table, ""));
}

inline std::vector<Item> ReadItems(kiv::TKivMemoryData& table) {
    std::vector<Item> items;
    // Reads every record from first to last, then returns to the row that was current. This way,
    // reading dm_.TblOptionsDir does not move the dialog's cursor.
    const kiv::TBookmark position = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) {
        Item item;
        item.Name = table.FieldByName("Name").AsString();
        item.Period = table.FieldByName("Period").AsLargeInt();
        item.Active = table.FieldByName("Active").AsBoolean();
        item.Symbol = table.FieldByName("Symbol").AsString();
        item.LoadDate = table.FieldByName("LoadDate").AsDateTime();
        item.Reserved = table.FieldByName("Reserved").AsString();
        item.PeriodStr = table.FieldByName("PeriodStr").AsString();
        item.IsNew = table.FieldByName("IsNew").AsBoolean();
        item.IsExpired = table.FieldByName("IsExpired").AsBoolean();
        items.push_back(item);
    }
    // The cursor returns only to a bookmark that is still valid; otherwise it stays past the last
    // record.
    if (table.BookmarkValid(position)) table.GotoBookmark(position);
    return items;
}

inline std::vector<Item> ReadCatalogueFile(const std::string& folder) {
    kiv::TKivMemoryData table;
    MakeCatalogue(table);
    std::string header;
    // A missing or unreadable file gives an empty list instead of a failure, so callers compare
    // against {} or against a size.
    if (!settings::LoadTableFromTextFile(folder + "IMASTER", ';', table, header)) return {};
    return ReadItems(table);
}

// "Name PeriodStr active/expired/new" for each record: short enough to compare lists.
inline std::vector<std::string> Flags(const std::vector<Item>& items) {
    // For Name "BBB", PeriodStr "M5", Active on, and IsNew and IsExpired off, this gives "BBB M5
    // A". A flag that is off adds no letter.
    std::vector<std::string> out;
    for (const Item& item : items)
        out.push_back(item.Name + " " + item.PeriodStr + (item.Active ? " A" : "") + (item.IsNew ? " N" : "") +
                      (item.IsExpired ? " X" : ""));
    return out;
}

// Compares all nine fields that ReadItems fills, LoadDate included, so an item read back equals
// the one written only if nothing changed.
inline bool operator==(const Item& a, const Item& b) {
    return a.Name == b.Name && a.Period == b.Period && a.Active == b.Active && a.Symbol == b.Symbol &&
           a.LoadDate == b.LoadDate && a.Reserved == b.Reserved && a.PeriodStr == b.PeriodStr && a.IsNew == b.IsNew &&
           a.IsExpired == b.IsExpired;
}

class ItemsListTest : public ::testing::Test {
protected:
    // Both variables point into this test's own temp folder, so each test gets its own registry
    // file and home. Members are built in declaration order, so temp_ exists before these paths
    // are taken from it, and prompter_ exists before prompter_guard_ takes it.
    ItemsListTest()
        : registry_env_("VORN_REGISTRY", temp_ / "registry.reg"),
          home_env_("VORN_HOME", temp_ / "home"),
          prompter_guard_(prompter_) {}

    // A data folder under the test's temp folder, created, ending with "/".
    std::string DataFolder(const std::string& name) {
        // The name "a" gives temp_ / "a" followed by "/", and ForceDirectories creates that
        // folder.
        const std::string folder = temp_ / name + "/";
        platform::ForceDirectories(folder);
        return folder;
    }

    // Appends and posts one row after any rows already present. The folder is stored as given,
    // with no "/" added, so tests can see the dialog add it.
    void AddSource(const std::string& folder, const std::string& source, bool active = true) {
        kiv::TKivMemoryData& sources = dm_.TblSources;
        sources.Append();
        sources.FieldByName("Active").SetAsBoolean(active);
        sources.FieldByName("Directory").SetAsString(folder);
        sources.FieldByName("Source").SetAsString(source);
        sources.Post();
    }

    // Gives one text per row in table order. Each starts with "+" or "-" from the Active field's
    // text "True", then Directory and Source joined by ";", for example "+/data/a/;S".
    std::vector<std::string> SourceRows() {
        std::vector<std::string> rows;
        kiv::TKivMemoryData& sources = dm_.TblSources;
        for (int i = 0; i < sources.RecordCount(); ++i)
            rows.push_back(std::string(sources.RecordFieldAsString(i, sources.FieldByName("Active")) == "True" ? "+" : "-") +
                           sources.RecordFieldAsString(i, sources.FieldByName("Directory")) + ";" +
                           sources.RecordFieldAsString(i, sources.FieldByName("Source")));
        return rows;
    }

    std::string Setting(const std::string& name) {
        return settings::RegReadString(settings::HKEY_CURRENT_USER, kVorn4, name);
    }

    // Ids of every box and question shown so far.
    std::vector<std::string> AskedIds() const {
        std::vector<std::string> ids;
        for (const auto& asked : prompter_.Asked()) ids.push_back(asked.Prompt.Id);
        return ids;
    }

    // Pushes one scripted answer for a question the dialog asks later.
    void Answer(platform::TPromptAnswer answer) { prompter_.Push(platform::TScriptedPrompter::Answer(answer)); }

    TempFolder temp_;
    ScopedEnv registry_env_;
    ScopedEnv home_env_;
    platform::TScriptedPrompter prompter_;
    platform::TScopedPrompter prompter_guard_;
    TDm dm_;
    // Declared after dm_, so dm_ is built first. The form works on dm_'s tables, which AddSource
    // and SourceRows also reach directly.
    TFrmItemsList form_{dm_, nullptr};
};

}  // namespace vorn_test
