// Tables in text files, as a data folder's "IMASTER" holds its catalogue: the exact text
// written, round trips under any user format, and files that are damaged or were written
// by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "settings/reg.h"
#include "tests/catalogue/catalogue_table.h"
#include "tests/support/temp_folder.h"

namespace catalogue {
namespace {

using vorn_test::At;
using vorn_test::Item;
using vorn_test::ReadFile;
using vorn_test::Records;
using vorn_test::ScopedUserForm;
using vorn_test::TempFolder;
using vorn_test::WriteFile;
using settings::CountFields;
using settings::ExtractField;
using settings::kMaxTextFileLine;
using settings::LoadTableFromTextFile;
using settings::SaveTableToTextFile;

// The user's form is switched for this test alone. The file must still be written in the storage
// form, and the user's form must be restored once the test is done.
TEST(ImasterFile, WrittenTextIsTheFolderFileFormat) {
    // Whatever the user's form, the file has the storage form.
    ScopedUserForm user({'/', ':', '.', "mm/dd/yyyy", "hh:nn:ss"});
    TempFolder folder;
    kiv::TKivMemoryData table;
    vorn_test::MakeCatalogue(table);
    vorn_test::AddItem(table, {"ABCD", 60, true, "ABCD_M1", At(2024, 3, 15, 10, 30), "", "M1", false, false});
    vorn_test::AddItem(table, {"EF", -60, false, "EF_N1", At(1970, 1, 1), "r", "N1", true, true});
    table.Append();  // nothing set: every line names its field and holds nothing
    table.Post();

    const std::string path = folder / "IMASTER";
    ASSERT_TRUE(SaveTableToTextFile(path, ';', table, ""));
    // The empty header gives an empty first line. Each field then gets its own "name;value" line,
    // and a blank line ends each record. LoadDate is a day count with a comma decimal: 10:30 is
    // 10.5 of 24 hours, so 0.4375 of a day. The appended record with nothing set still lists every
    // field with no value.
    EXPECT_EQ(ReadFile(path), "\n"
                              "Name;ABCD\nPeriod;60\nActive;True\nSymbol;ABCD_M1\nLoadDate;45366,4375\n"
                              "Reserved;\nPeriodStr;M1\nIsNew;False\nIsExpired;False\n"
                              "\n"
                              "Name;EF\nPeriod;-60\nActive;False\nSymbol;EF_N1\nLoadDate;25569\n"
                              "Reserved;r\nPeriodStr;N1\nIsNew;True\nIsExpired;True\n"
                              "\n"
                              "Name;\nPeriod;\nActive;\nSymbol;\nLoadDate;\nReserved;\nPeriodStr;\nIsNew;\nIsExpired;\n"
                              "\n");
    EXPECT_EQ(kiv::CurrentFormatSettings().DecimalSeparator, '.');  // the user's form is back
}

// A header that is given becomes the first line, and tab works as the separator. The float 1.5 is
// written "1,5". The loaded table matches the saved one, header included.
TEST(ImasterFile, OtherSeparatorAndHeader) {
    TempFolder folder;
    kiv::TKivMemoryData table;
    table.AddFieldDef("A", kiv::TFieldType::ftString, 10);
    table.AddFieldDef("B", kiv::TFieldType::ftFloat);
    table.Open();
    table.AppendRecord({std::string("x"), 1.5});
    const std::string path = folder / "t.txt";
    ASSERT_TRUE(SaveTableToTextFile(path, '\t', table, "my header"));
    EXPECT_EQ(ReadFile(path), "my header\nA\tx\nB\t1,5\n\n");

    kiv::TKivMemoryData loaded;
    loaded.AddFieldDef("A", kiv::TFieldType::ftString, 10);
    loaded.AddFieldDef("B", kiv::TFieldType::ftFloat);
    loaded.Open();
    std::string header;
    ASSERT_TRUE(LoadTableFromTextFile(path, '\t', loaded, header));
    EXPECT_EQ(header, "my header");
    EXPECT_EQ(Records(loaded), Records(table));
}

// User forms that differ from the stored one in every separator and in the date order.
const kiv::TFormatSettings kUserForms[] = {
    {'.', ':', ',', "dd/mm/yyyy", "hh:nn:ss"},
    {'/', ':', '.', "mm/dd/yyyy", "hh:nn:ss"},
    {',', '.', '.', "yyyy/mm/dd", "hh:nn:ss"},
    {'-', ';', ',', "dd/mm/yyyy", "h:n:s"},
};

class ImasterRoundTrip : public ::testing::TestWithParam<kiv::TFormatSettings> {};

// The NOW record adds 0.25 / 86400000 × 4 days, which is one millisecond, to check that sub-second
// times survive the trip. NODATE sets only Name, so its other fields are saved as empty.
TEST_P(ImasterRoundTrip, RecordsReadBackTheSame) {
    ScopedUserForm user(GetParam());
    TempFolder folder;
    kiv::TKivMemoryData table;
    vorn_test::MakeCatalogue(table);
    for (const auto& item : vorn_test::SampleItems()) vorn_test::AddItem(table, item);
    vorn_test::AddItem(table, {"NOW", 3600, true, "NOW_H1", At(2024, 2, 29, 0, 0, 1) + 0.25 / 86400000.0 * 4, "",
                               "H1", false, false});
    table.Append();
    table.FieldByName("Name").SetAsString("NODATE");
    table.Post();
    const auto written = Records(table);

    const std::string path = folder / "IMASTER";
    ASSERT_TRUE(SaveTableToTextFile(path, ';', table, ""));
    kiv::TKivMemoryData loaded;
    vorn_test::MakeCatalogue(loaded);
    std::string header = "stale";
    // The header starts as "stale" and must come back empty, so loading overwrites it even when
    // the file's first line is blank.
    ASSERT_TRUE(LoadTableFromTextFile(path, ';', loaded, header));
    EXPECT_EQ(header, "");
    EXPECT_EQ(Records(loaded), written);
    loaded.First();
    EXPECT_EQ(loaded.FieldByName("Name").AsString(), "ABCD");
    // Empty Reserved text is written as nothing and read back as null, not as an empty string.
    EXPECT_EQ(loaded.FieldByName("Reserved").IsNull(), true);
    loaded.Last();
    EXPECT_TRUE(loaded.FieldByName("LoadDate").IsNull());  // no date stays no date
    // After both saving and loading, the user's own form is in place again.
    EXPECT_EQ(kiv::CurrentFormatSettings().DateSeparator, GetParam().DateSeparator);
}

INSTANTIATE_TEST_SUITE_P(UserForms, ImasterRoundTrip, ::testing::ValuesIn(kUserForms));

// A smaller table for the reading cases.
void MakeSmall(kiv::TKivMemoryData& table) {
    // Four fields of different types give the reading cases one column each for text, integer,
    // boolean and date-time. Records show in that order, joined by "|".
    table.AddFieldDef("Name", kiv::TFieldType::ftString, 10);
    table.AddFieldDef("Period", kiv::TFieldType::ftLargeint);
    table.AddFieldDef("Active", kiv::TFieldType::ftBoolean);
    table.AddFieldDef("LoadDate", kiv::TFieldType::ftDateTime);
    table.Open();
}

// The label becomes the test name. The records list the expected rows as
// "Name|Period|Active|LoadDate", with "<null>" for a field left unset.
struct ReadCase {
    const char* label;
    std::string text;
    std::string header;
    std::vector<std::string> records;  // Name|Period|Active|LoadDate
};

class ImasterRead : public ::testing::TestWithParam<ReadCase> {};

// The table starts with an OLD record and the header with "stale", so each case also shows that
// loading replaces both. A loaded table that isn't empty must be positioned on its first record.
TEST_P(ImasterRead, LoadsWhatIsValid) {
    TempFolder folder;
    const std::string path = folder / "IMASTER";
    WriteFile(path, GetParam().text);
    kiv::TKivMemoryData table;
    MakeSmall(table);
    table.AppendRecord({std::string("OLD")});
    std::string header = "stale";
    ASSERT_TRUE(LoadTableFromTextFile(path, ';', table, header));
    EXPECT_EQ(header, GetParam().header);
    EXPECT_EQ(Records(table), GetParam().records);
    if (!table.IsEmpty()) {
        EXPECT_EQ(table.RecNo(), 1);
    }
}

// Seventy thousand digits, used by the cases that expect a line to be skipped as over-long.
const std::string kLongDigits(70000, '1');
// "Period;" is 7 characters, plus kMaxTextFileLine − 9 zeros, plus "60". That totals exactly
// kMaxTextFileLine, so this is the longest line still read, and its value is 60.
const std::string kLongestPeriodLine = "Period;" + std::string(kMaxTextFileLine - 9, '0') + "60";

// The first line is the header unless it names a known field ("Title" names none). Reading accepts
// a point or a comma as the decimal. A repeated field name starts a new record even without a
// blank line. Unknown fields are skipped, values of the wrong form stay null, and a record with
// nothing valid is dropped. A value keeps everything after the field's name, blanks and separators
// included. An over-long line is skipped, but an over-long header is cut to kMaxTextFileLine
// characters.
INSTANTIATE_TEST_SUITE_P(
    Files, ImasterRead,
    ::testing::Values(
        ReadCase{"well formed",
                 "hdr\nName;A\nPeriod;60\nActive;True\nLoadDate;45366,5\n\nName;B\nPeriod;5\nActive;False\nLoadDate;25569\n\n",
                 "hdr",
                 {"A|60|True|45366,5", "B|5|False|25569"}},
        ReadCase{"decimal point also read", "\nName;A\nLoadDate;45366.25\n\n", "", {"A|<null>|<null>|45366,25"}},
        ReadCase{"no header", "Name;A\nPeriod;60\n\nName;B\n\n", "", {"A|60|<null>|<null>", "B|<null>|<null>|<null>"}},
        ReadCase{"header naming no field", "Title;of the file\nName;A\n", "Title;of the file", {"A|<null>|<null>|<null>"}},
        ReadCase{"no blank line between records",
                 "\nName;A\nPeriod;60\nActive;True\nLoadDate;1\nName;B\nPeriod;5\nActive;False\nLoadDate;2\n",
                 "",
                 {"A|60|True|1", "B|5|False|2"}},
        ReadCase{"no blank line, records of some fields", "\nName;A\nPeriod;60\nName;B\nPeriod;5\nName;C\n", "",
                 {"A|60|<null>|<null>", "B|5|<null>|<null>", "C|<null>|<null>|<null>"}},
        ReadCase{"unknown field keeps the rest of the record",
                 "\nName;A\nColour;red\nPeriod;60\nActive;True\nLoadDate;1\n\nName;B\n\n",
                 "",
                 {"A|60|True|1", "B|<null>|<null>|<null>"}},
        ReadCase{"values of the wrong form",
                 "\nName;A\nPeriod;sixty\nActive;perhaps\nLoadDate;yesterday\n\n"
                 "Name;B\nPeriod;9999999999999999999999\nLoadDate;1E300\n\n"
                 "Name;C\nLoadDate;nan\n\nName;D\nLoadDate;-inf\n\nName;E\nLoadDate;15.03.2024\n\n",
                 "",
                 {"A|<null>|<null>|<null>", "B|<null>|<null>|<null>", "C|<null>|<null>|<null>",
                  "D|<null>|<null>|<null>", "E|<null>|<null>|<null>"}},
        ReadCase{"date-times at the ends of the range", "\nName;A\nLoadDate;-693593\n\nName;B\nLoadDate;2958465,5\n\n", "",
                 {"A|<null>|<null>|-693593", "B|<null>|<null>|2958465,5"}},
        ReadCase{"over-long line skipped", "\nName;A\nPeriod;" + kLongDigits + "\nActive;True\n\n", "",
                 {"A|<null>|True|<null>"}},
        ReadCase{"longest line read", "\nName;A\n" + kLongestPeriodLine + "\n\n", "", {"A|60|<null>|<null>"}},
        ReadCase{"longest line read with another system's line end", "\nName;A\r\n" + kLongestPeriodLine + "\r\n\r\n",
                 "", {"A|60|<null>|<null>"}},
        ReadCase{"one character too long", "\nName;A\n0" + kLongestPeriodLine + "\n\n", "", {"A|<null>|<null>|<null>"}},
        ReadCase{"over-long line without a line end", "\nName;A\nName" + kLongDigits, "", {"A|<null>|<null>|<null>"}},
        ReadCase{"over-long header cut", std::string(70000, 'h') + "\nName;A\n", std::string(kMaxTextFileLine, 'h'),
                 {"A|<null>|<null>|<null>"}},
        ReadCase{"line ends of another system", "hdr\r\nName;A\r\nPeriod;60\r\nLoadDate;2,5\r\n\r\nName;B\r\n", "hdr",
                 {"A|60|<null>|2,5", "B|<null>|<null>|<null>"}},
        ReadCase{"blank lines around records", "\n\n\n  \t\nName;A\n\n\n \nName;B\n\n\n", "",
                 {"A|<null>|<null>|<null>", "B|<null>|<null>|<null>"}},
        ReadCase{"empty values", "\nName;A\nPeriod;\nActive; \nLoadDate;;\n\n", "", {"A|<null>|<null>|<null>"}},
        ReadCase{"value holding the separator", "\nName;A;B\n\nName;;;C;\n\n", "",
                 {"A;B|<null>|<null>|<null>", "C;|<null>|<null>|<null>"}},
        ReadCase{"blanks around the name", "\n  Name  ; A\nPeriod ;7\n\n", "", {" A|7|<null>|<null>"}},
        ReadCase{"garbage lines", std::string("\nName;A\ngarbage\n\x01\x02\0;\n;;;\n\n", 24), "",
                 {"A|<null>|<null>|<null>"}},
        ReadCase{"record of nothing valid is dropped", "\nColour;red\nSize;9\n\nName;B\n\n", "",
                 {"B|<null>|<null>|<null>"}},
        ReadCase{"no final line end", "\nName;A\nPeriod;60", "", {"A|60|<null>|<null>"}},
        ReadCase{"only a header", "hdr\n", "hdr", {}},
        ReadCase{"empty file", "", "", {}}),
    [](const auto& info) {
        // Test parameter names may hold only letters, digits and underscores, so every other
        // character of the label becomes "_".
        std::string name;
        for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A file that is missing gives false and leaves both the old record and the header untouched.
TEST(ImasterFile, MissingFileLeavesTheTableAlone) {
    TempFolder folder;
    kiv::TKivMemoryData table;
    MakeSmall(table);
    table.AppendRecord({std::string("KEEP")});
    std::string header = "unchanged";
    EXPECT_FALSE(LoadTableFromTextFile(folder / "IMASTER", ';', table, header));
    EXPECT_EQ(Records(table), std::vector<std::string>{"KEEP|<null>|<null>|<null>"});
    EXPECT_EQ(header, "unchanged");
}

// A folder passed as the path gives false, because it opens but cannot be read as a file.
TEST(ImasterFile, UnreadableFileIsAFailure) {
    TempFolder folder;
    kiv::TKivMemoryData table;
    MakeSmall(table);
    std::string header;
    // A folder opens but cannot be read as a file.
    EXPECT_FALSE(LoadTableFromTextFile(folder.Path(), ';', table, header));
}

// Saving fails into a folder that doesn't exist and onto a path that is a directory. A table that
// was never opened fails too, and the old file's contents stay as they were. The two names left
// are the IMASTER directory and "other".
TEST(ImasterFile, SaveFailsWithoutTouchingTheOldFile) {
    TempFolder folder;
    kiv::TKivMemoryData table;
    vorn_test::MakeCatalogue(table);
    vorn_test::AddItem(table, vorn_test::SampleItems()[0]);

    EXPECT_FALSE(SaveTableToTextFile(folder / "missing/IMASTER", ';', table, ""));
    const std::string dir = folder / "IMASTER";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    EXPECT_FALSE(SaveTableToTextFile(dir, ';', table, ""));

    // A table that cannot be walked does not replace the file with part of it.
    const std::string path = folder / "other";
    WriteFile(path, "old contents");
    kiv::TKivMemoryData closed;
    closed.AddFieldDef("Name", kiv::TFieldType::ftString, 10);
    EXPECT_FALSE(SaveTableToTextFile(path, ';', closed, ""));
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_EQ(folder.Names().size(), 2u);  // no temporary files left
}

// Saving walks the table but leaves it on record 2 afterwards. The old file is 100000 bytes,
// longer than the new text, and no "xx" may remain. IMASTER must be the only name left, so no
// temporary file stays behind.
TEST(ImasterFile, SavingKeepsThePositionAndReplacesTheFile) {
    TempFolder folder;
    kiv::TKivMemoryData table;
    vorn_test::MakeCatalogue(table);
    for (const auto& item : vorn_test::SampleItems()) vorn_test::AddItem(table, item);
    table.SetRecNo(2);
    const std::string path = folder / "IMASTER";
    WriteFile(path, std::string(100000, 'x'));  // a longer old file leaves nothing behind
    ASSERT_TRUE(SaveTableToTextFile(path, ';', table, ""));
    EXPECT_EQ(table.RecNo(), 2);
    const auto text = ReadFile(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("xx"), std::string::npos);  // nothing of the old bytes
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"IMASTER"});
}

// Line ends inside values are written as spaces. The header "two\nlines" comes back as "two
// lines", and Reserved's two line ends become two spaces. The embedded "Active;True" therefore
// stays inside Reserved and never sets Active.
TEST(ImasterFile, LineEndsInValuesCannotForgeLines) {
    TempFolder folder;
    kiv::TKivMemoryData table;
    vorn_test::MakeCatalogue(table);
    vorn_test::AddItem(table, {"A", 60, false, "A_M1", 0, "x\n\nActive;True", "M1", false, false});
    const std::string path = folder / "IMASTER";
    ASSERT_TRUE(SaveTableToTextFile(path, ';', table, "two\nlines"));
    kiv::TKivMemoryData loaded;
    vorn_test::MakeCatalogue(loaded);
    std::string header;
    ASSERT_TRUE(LoadTableFromTextFile(path, ';', loaded, header));
    EXPECT_EQ(header, "two lines");
    ASSERT_EQ(loaded.RecordCount(), 1);
    EXPECT_FALSE(loaded.FieldByName("Active").AsBoolean());
    EXPECT_EQ(loaded.FieldByName("Reserved").AsString(), "x  Active;True");
}

// CountFields skips empty stretches between separators, so ";a;;b;" counts 2. ExtractField is
// 1-based over those same non-empty fields and returns "" for any position outside 1 to count.
// Only the given separator splits, so "a,b;c" split on ";" keeps "a,b" whole.
TEST(Fields, CountAndExtract) {
    struct Case {
        const char* text;
        char separator;
        int count;
        std::vector<std::string> fields;  // ExtractField 1 … count
    };
    const Case cases[] = {
        {"", ';', 0, {}},
        {";", ';', 0, {}},
        {";;;", ';', 0, {}},
        {"a", ';', 1, {"a"}},
        {";a;;b;", ';', 2, {"a", "b"}},
        {"a;;b", ';', 2, {"a", "b"}},
        {"a;b;c", ';', 3, {"a", "b", "c"}},
        {" ; ", ';', 2, {" ", " "}},
        {"Name; ABCD ", ';', 2, {"Name", " ABCD "}},
        {"a,b;c", ';', 2, {"a,b", "c"}},
        {",a,,b", ',', 2, {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountFields(c.text, c.separator), c.count) << c.text;
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(ExtractField(c.text, i + 1, c.separator), c.fields[i]) << c.text;
        for (int beyond : {-1, 0, c.count + 1, c.count + 5})
            EXPECT_EQ(ExtractField(c.text, beyond, c.separator), "") << c.text << " " << beyond;
    }
}

}  // namespace
}  // namespace catalogue
