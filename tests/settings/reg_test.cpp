// The storage routines on the registry: single values, tables and lists as numbered
// subkeys.
#include "settings/reg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/sample_table.h"
#include "tests/support/temp_folder.h"

namespace settings {
namespace {

using platform::TRegistry;
using vorn_test::ReadFile;
using vorn_test::Records;
using vorn_test::ScopedEnv;
using vorn_test::TempFolder;

constexpr const char* kKey = "\\SOFTWARE\\Morva\\Vorn4";
// The table key lies under kKey.
constexpr const char* kTable = "\\SOFTWARE\\Morva\\Vorn4\\Morva\\Items";

class RegTest : public ::testing::Test {
protected:
    // folder_ is declared before env_ and so is built first, which this initialiser needs.
    RegTest() : env_("VORN_REGISTRY", folder_ / "registry.reg") {}

    // The names of the values under the key, as stored.
    std::vector<std::string> ValueNames(const std::string& key) {
        // The key is opened without creating it, so a missing key answers "<no key>" rather than
        // an empty list.
        TRegistry reg;
        if (!reg.OpenKey(key, false)) return {"<no key>"};
        return reg.GetValueNames();
    }

    std::vector<std::string> SubKeys(const std::string& key) {
        // Works like ValueNames, but returns subkey names.
        TRegistry reg;
        if (!reg.OpenKey(key, false)) return {"<no key>"};
        return reg.GetKeyNames();
    }

    TempFolder folder_;
    ScopedEnv env_;
};

TEST_F(RegTest, WriteAndReadText) {
    EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, "MSPath", "/data/Morva/"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "MSPath"), "/data/Morva/");
    // Key and value names match regardless of case.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, "\\software\\morva\\VORN4", "mspath"), "/data/Morva/");
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, kKey));
    // HKEY_LOCAL_MACHINE is a separate root, so the key written under the current user is not
    // found there.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kKey));
}

TEST_F(RegTest, EmptyTextDeletesTheValue) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, "A", "1"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, "B", "2"));
    // Writing empty text removes the value rather than storing an empty one, which leaves only B.
    EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, "A", ""));
    EXPECT_EQ(ValueNames(kKey), std::vector<std::string>{"B"});
    // Asking for no value where there is none already is no failure.
    EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, "A", ""));
    // Even under a missing key an empty write succeeds, and it creates no key.
    EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, "\\No\\Such\\Key", "A", ""));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "\\No\\Such\\Key"));
}

TEST_F(RegTest, MissingThingsReadEmptyAndZero) {
    {
        // The block ends this registry object before the routines below read.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        ASSERT_TRUE(reg.WriteInteger("Number", 30));
        ASSERT_TRUE(reg.WriteString("Text", "30"));
    }
    struct Case {
        const char* key;
        const char* name;
        std::string text;
        int32_t number;
    };
    // A value is read only as the type it was written with. The wrong type, a missing name, a
    // missing key or a key path with an empty segment all read "" and 0.
    const Case cases[] = {
        {kKey, "Number", "", 30},    // a number is not a text
        {kKey, "Text", "30", 0},     // nor a text a number
        {kKey, "Missing", "", 0},
        {"\\SOFTWARE\\Missing", "Text", "", 0},
        {"\\SOFTWARE\\Morva\\\\Vorn4", "Text", "", 0},  // no such key name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, c.key, c.name), c.text) << c.key << " " << c.name;
        EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, c.key, c.name), c.number) << c.key << " " << c.name;
    }
}

TEST_F(RegTest, DeleteValueAndKey) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, "A", "1"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, std::string(kKey) + "\\Sub\\Deeper", "B", "2"));

    // "a" deletes "A". A second delete, or a delete under a missing key, reports false.
    EXPECT_TRUE(RegDeleteValue(HKEY_CURRENT_USER, kKey, "a"));
    EXPECT_FALSE(RegDeleteValue(HKEY_CURRENT_USER, kKey, "a"));  // gone already
    EXPECT_FALSE(RegDeleteValue(HKEY_CURRENT_USER, "\\No\\Key", "a"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "A"), "");

    // Deleting "SUB" removes Sub along with its subkey Deeper, but leaves the parent key.
    EXPECT_TRUE(RegDeleteKey(HKEY_CURRENT_USER, std::string(kKey) + "\\SUB"));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, std::string(kKey) + "\\Sub\\Deeper"));
    EXPECT_FALSE(RegDeleteKey(HKEY_CURRENT_USER, std::string(kKey) + "\\Sub"));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, kKey));
}

TEST_F(RegTest, RoutinesInsideAnUpdateWriteTheFileOnce) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, "Before", "1"));
    const auto before = ReadFile(folder_ / "registry.reg");
    TRegistry update;
    // Between BeginUpdate and EndUpdate, the routines (each opening its own registry object)
    // change the in-process registry at once but leave the file as it was. EndUpdate writes all of
    // it in one go.
    update.BeginUpdate();
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, name, name));
    ASSERT_TRUE(SaveListToRegistry(HKEY_CURRENT_USER, std::string(kKey) + "\\List", "Val", {"1", "5"}));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "B"), "B");  // seen at once by this process
    EXPECT_EQ(ReadFile(folder_ / "registry.reg"), before);       // not yet in the file
    ASSERT_TRUE(update.EndUpdate());
    EXPECT_NE(ReadFile(folder_ / "registry.reg"), before);
    // Value names keep the order in which they were first written.
    EXPECT_EQ(ValueNames(kKey), (std::vector<std::string>{"Before", "A", "B", "C"}));
    std::vector<std::string> list;
    LoadListFromRegistry(HKEY_CURRENT_USER, std::string(kKey) + "\\List", "Val", list);
    EXPECT_EQ(list, (std::vector<std::string>{"1", "5"}));
}

TEST_F(RegTest, WriteFailureIsReported) {
    // A folder where the settings file should be: nothing can be saved.
    TempFolder other;
    const std::string blocked = other / "registry.reg";
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    ScopedEnv env("VORN_REGISTRY", blocked);
    // Silences the registry's log for the failing writes. The previous logger is returned and put
    // back at the end.
    auto previous = platform::SetRegistryLog([](const std::string&) {});
    EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, kKey, "A", "1"));
    // A failed write leaves nothing to read back.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, "A"), "");
    kiv::TKivMemoryData table;
    vorn_test::MakeSampleTable(table);
    vorn_test::AddItem(table, vorn_test::SampleItems()[0]);
    // Table and list saves report the failure as well.
    EXPECT_FALSE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, table));
    EXPECT_FALSE(SaveListToRegistry(HKEY_CURRENT_USER, kTable, "ID", {"1"}));
    platform::SetRegistryLog(previous);
}

class RegTableTest : public RegTest {
protected:
    RegTableTest() {
        // Four sample items, stored as subkeys 0 to 3.
        vorn_test::MakeSampleTable(table_);
        for (const auto& item : vorn_test::SampleItems()) vorn_test::AddItem(table_, item);
    }
    kiv::TKivMemoryData table_;
};

TEST_F(RegTableTest, TableIsStoredAsNumberedSubkeys) {
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, table_));
    // There is one subkey per record, numbered from 0 in table order.
    EXPECT_EQ(SubKeys(kTable), (std::vector<std::string>{"0", "1", "2", "3"}));
    // Empty texts are left out.
    EXPECT_EQ(ValueNames(std::string(kTable) + "\\0"),
              (std::vector<std::string>{"Name", "Period", "Active", "Symbol", "LoadDate", "PeriodStr", "IsNew",
                                        "IsExpired"}));
    // Record 1 stores nine values, its non-empty Reserved among them.
    EXPECT_EQ(ValueNames(std::string(kTable) + "\\1").size(), 9u);
    struct Stored {
        const char* subkey;
        const char* name;
        const char* text;
    };
    // Values are stored as text: booleans as "True", numbers in decimal, and date-times in
    // day.month.year form with the time added when there is one. The separator inside Reserved is
    // kept as it is.
    const Stored stored[] = {
        {"\\0", "Name", "ABCD"},        {"\\0", "Period", "60"},        {"\\0", "Active", "True"},
        {"\\0", "LoadDate", "15.03.2024 10:30:15"},                     {"\\1", "LoadDate", "01.01.1970"},
        {"\\1", "Reserved", "note; with separator"},                    {"\\2", "Period", "-60"},
        {"\\3", "IsExpired", "True"},   {"\\3", "LoadDate", "30.12.1899 06:00:00"},
    };
    for (const auto& s : stored)
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, std::string(kTable) + s.subkey, s.name), s.text)
            << s.subkey << " " << s.name;
}

TEST_F(RegTableTest, StoredFormDoesNotFollowTheUserLocale) {
    // The user's form uses '/' between date parts and puts the month first.
    vorn_test::ScopedUserForm user({'/', '.', '.', "mm/dd/yyyy", "hh:nn:ss"});
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, table_));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, std::string(kTable) + "\\0", "LoadDate"), "15.03.2024 10:30:15");
    // And the user's form is in force again afterwards.
    EXPECT_EQ(kiv::CurrentFormatSettings().DateSeparator, '/');
}

TEST_F(RegTableTest, TableReadsBackTheSameWhateverTheUserForm) {
    // Each save and load runs under a different user form, and every round trip must give the same
    // records.
    const auto before = Records(table_);
    const kiv::TFormatSettings user_forms[] = {
        kiv::UserFormatSettings(),
        {'/', ':', '.', "mm/dd/yyyy", "hh:nn:ss"},
        {',', '.', '.', "yyyy/mm/dd", "hh:nn:ss"},
    };
    for (const auto& form : user_forms) {
        vorn_test::ScopedUserForm user(form);
        ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, table_));
        kiv::TKivMemoryData loaded;
        vorn_test::MakeSampleTable(loaded);
        // The loaded table starts with one record, which the load must replace rather than add to.
        vorn_test::AddItem(loaded, {"OLD", 1, false, "OLD", 0, "", "", false, false});  // replaced
        ASSERT_TRUE(LoadTableFromRegistry(HKEY_CURRENT_USER, kTable, loaded));
        EXPECT_EQ(Records(loaded), before) << form.ShortDateFormat;
        EXPECT_EQ(loaded.RecNo(), 1);  // ends at the first record
        // The empty Reserved text was not stored and reads back as an empty field.
        EXPECT_TRUE(loaded.FieldByName("Reserved").IsNull());
    }
}

TEST_F(RegTableTest, KeyWithOrWithoutSlashesNamesTheSameTable) {
    // The table is saved under a key with no leading backslash. Each spelling below, with leading
    // or trailing backslashes or in lower case, loads all four records.
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, "SOFTWARE\\Morva\\Vorn4\\Sources", table_));
    for (const char* key : {"\\SOFTWARE\\Morva\\Vorn4\\Sources", "\\SOFTWARE\\Morva\\Vorn4\\Sources\\",
                            "software\\morva\\vorn4\\sources\\"}) {
        kiv::TKivMemoryData loaded;
        vorn_test::MakeSampleTable(loaded);
        ASSERT_TRUE(LoadTableFromRegistry(HKEY_CURRENT_USER, key, loaded));
        EXPECT_EQ(loaded.RecordCount(), 4) << key;
    }
}

TEST_F(RegTableTest, SavingKeepsTheTablePosition) {
    // Record 3 is XYZ. Saving walks the table but puts it back on that record.
    table_.SetRecNo(3);
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, table_));
    EXPECT_EQ(table_.RecNo(), 3);
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "XYZ");
}

TEST_F(RegTableTest, SavingReplacesAllOldRecords) {
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, table_));
    // Adds a stray subkey 7 beyond the stored records.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, std::string(kTable) + "\\7", "Name", "stray"));
    kiv::TKivMemoryData shorter;
    vorn_test::MakeSampleTable(shorter);
    vorn_test::AddItem(shorter, vorn_test::SampleItems()[2]);
    // Saving a one-record table removes subkeys 1 to 3 and the stray 7, leaving only 0 with XYZ.
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, shorter));
    EXPECT_EQ(SubKeys(kTable), std::vector<std::string>{"0"});
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, std::string(kTable) + "\\0", "Name"), "XYZ");
    // An empty table leaves no key.
    shorter.EmptyTable();
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, shorter));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kTable));
}

TEST_F(RegTableTest, RecordWithNothingButEmptyFieldsKeepsTheRecordsAfterIt) {
    kiv::TKivMemoryData table;
    table.AddFieldDef("ID", kiv::TFieldType::ftString, 10);
    table.AddFieldDef("Name", kiv::TFieldType::ftString, 10);
    table.Open();
    // The middle record leaves both fields unset.
    for (const char* id : {"1", "", "3"}) {
        table.Append();
        if (*id) table.FieldByName("ID").SetAsString(id);
        if (*id) table.FieldByName("Name").SetAsString(std::string("N") + id);
        table.Post();
    }
    // The middle record's subkey holds no values, yet loading goes on past it to the third record.
    // Its subkey is therefore still created, and it reads back as null fields.
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, table));
    kiv::TKivMemoryData loaded;
    loaded.AddFieldDef("ID", kiv::TFieldType::ftString, 10);
    loaded.AddFieldDef("Name", kiv::TFieldType::ftString, 10);
    loaded.Open();
    ASSERT_TRUE(LoadTableFromRegistry(HKEY_CURRENT_USER, kTable, loaded));
    EXPECT_EQ(Records(loaded), (std::vector<std::string>{"1|N1", "<null>|<null>", "3|N3"}));
}

// Values that cannot become their field's type are skipped and leave the field null. These are a
// non-numeric period, a boolean that is neither true nor false, an impossible day, and an integer
// value where text is expected. A value name with no matching field is ignored.
TEST_F(RegTableTest, ValuesThatDoNotFitAreSkipped) {
    const std::string record = std::string(kTable) + "\\0";
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, record, "Name", "ABCD"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, record, "Period", "sixty"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, record, "Active", "perhaps"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, record, "LoadDate", "31.02.2024"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, record, "PeriodStr", "M1"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, record, "Unknown", "x"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, std::string(kTable) + "\\1", "Name", "EF"));
    {
        TRegistry reg;  // a number value where a text is expected
        ASSERT_TRUE(reg.OpenKey(std::string(kTable) + "\\1", false));
        ASSERT_TRUE(reg.WriteInteger("Period", 60));
    }
    kiv::TKivMemoryData loaded;
    vorn_test::MakeSampleTable(loaded);
    ASSERT_TRUE(LoadTableFromRegistry(HKEY_CURRENT_USER, kTable, loaded));
    EXPECT_EQ(Records(loaded), (std::vector<std::string>{"ABCD|<null>|<null>|<null>|<null>|<null>|M1|<null>|<null>",
                                                         "EF|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>"}));
}

// Subkey 2 is missing, so loading stops after 0 and 1 and never reaches 3.
TEST_F(RegTableTest, LoadingStopsAtTheFirstGap) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, std::string(kTable) + "\\0", "Name", "A"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, std::string(kTable) + "\\1", "Name", "B"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, std::string(kTable) + "\\3", "Name", "D"));
    kiv::TKivMemoryData loaded;
    vorn_test::MakeSampleTable(loaded);
    ASSERT_TRUE(LoadTableFromRegistry(HKEY_CURRENT_USER, kTable, loaded));
    EXPECT_EQ(loaded.RecordCount(), 2);
    // A missing table key loads successfully as an empty table, clearing the records already
    // there.
    ASSERT_TRUE(LoadTableFromRegistry(HKEY_CURRENT_USER, "\\No\\Such\\Table", loaded));
    EXPECT_EQ(loaded.RecordCount(), 0);
}

TEST_F(RegTableTest, ClosedTableSavesNothingAndLoadsNothing) {
    ASSERT_TRUE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, table_));
    kiv::TKivMemoryData closed;
    // The field is defined, but the table is never opened.
    closed.AddFieldDef("Name", kiv::TFieldType::ftString, 10);
    EXPECT_FALSE(SaveTableToRegistry(HKEY_CURRENT_USER, kTable, closed));
    // The failed save did not touch what was stored before.
    EXPECT_EQ(SubKeys(kTable).size(), 4u);  // the stored table is still whole
    EXPECT_FALSE(LoadTableFromRegistry(HKEY_CURRENT_USER, kTable, closed));
}

// A labelled list for the parameterised list test; the label names the test instance.
struct ListCase {
    const char* label;
    std::vector<std::string> items;
};

class RegListTest : public RegTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(RegListTest, ListReadsBackTheSame) {
    const std::string key = "\\SOFTWARE\\Morva\\Vorn4\\Morva\\Items";
    // Five old items are saved first, so a shorter list proves that the save removes the extra
    // subkeys.
    ASSERT_TRUE(SaveListToRegistry(HKEY_CURRENT_USER, key, "Name", {"old 1", "old 2", "old 3", "old 4", "old 5"}));
    ASSERT_TRUE(SaveListToRegistry(HKEY_CURRENT_USER, key, "Name", GetParam().items));
    // The loaded list replaces whatever the vector held.
    std::vector<std::string> list{"left over"};
    LoadListFromRegistry(HKEY_CURRENT_USER, key, "Name", list);
    EXPECT_EQ(list, GetParam().items);
    // Another value name under the same subkeys reads as empty items.
    LoadListFromRegistry(HKEY_CURRENT_USER, key, "ID", list);
    // A subkey is kept even for an empty item, so reading another value name gives one empty
    // string per stored item.
    EXPECT_EQ(list, std::vector<std::string>(GetParam().items.size()));
}

// The lists cover no items, one item, empty items, a backslash, quotes, a line break, a comma, a
// non-ASCII letter and 25 items.
INSTANTIATE_TEST_SUITE_P(Lists, RegListTest,
                         ::testing::Values(ListCase{"empty", {}}, ListCase{"one", {"ABCD"}},
                                           ListCase{"with empty items", {"", "b", "", ""}},
                                           ListCase{"odd texts", {"a\\b", "\"q\"", "line\nend", "1,5", "ü"}},
                                           ListCase{"many", [] {
                                                        std::vector<std::string> items;
                                                        for (int i = 0; i < 25; ++i) items.push_back(std::to_string(i) + "I");
                                                        return items;
                                                    }()}),
                         [](const auto& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character of the label becomes '_'. For example, "with empty
                             // items" becomes "with_empty_items".
                             for (const char* p = info.param.label; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                             return name;
                         });

TEST_F(RegTest, ListFromAMissingKeyIsEmpty) {
    std::vector<std::string> list{"left over"};
    // A missing key clears the list.
    LoadListFromRegistry(HKEY_CURRENT_USER, "\\No\\Such\\List", "Val", list);
    EXPECT_TRUE(list.empty());
}

TEST_F(RegTest, ListWrittenByHandStopsAtTheFirstGap) {
    // Subkeys 0 and 1 hold Val, subkey 2 holds only another name, and subkey 3 is missing.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "\\L\\0", "Val", "1"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "\\L\\1", "Val", "5"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "\\L\\2", "Other", "x"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "\\L\\4", "Val", "60"));
    std::vector<std::string> list;
    LoadListFromRegistry(HKEY_CURRENT_USER, "L", "Val", list);
    // Subkey 2, which has no Val, gives an empty item. The missing subkey 3 ends the list, so 4 is
    // never read.
    EXPECT_EQ(list, (std::vector<std::string>{"1", "5", ""}));
}

}  // namespace
}  // namespace settings
