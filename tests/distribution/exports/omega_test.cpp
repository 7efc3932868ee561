// The Omega export's data: the symbol filter record byte for byte, the exchange and
// symbol rows read back with the sqlite3 tool, and the converter's arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distribution/exports/omega.h"
#include "tests/metastock/store_test_support.h"
#include "tests/support/sqlite_tool.h"
#include "tests/support/temp_folder.h"

namespace {

using metastock::MsBytes;

// The exact record the filter file must contain; it is compared byte for byte and never built from
// parts.
const MsBytes kRecord = {0x01, 0x80, 0x02, 0x00, 0x05, 0x00, 'M', 'O', 'R', 'V',
                         'A',  0xFF, 0xDE, 0x00, 0xFF, 0x01, 0x00, 0x2A, 0x00, 0x00};

// Concatenates the parts in order, to build files from headers, records and filler.
MsBytes Join(std::initializer_list<MsBytes> parts) {
    MsBytes out;
    for (const MsBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(OmegaSymbolFilter, TheRecordIsAddedOnceAndTheCountByteGrows) {
    // Byte 4 of the header is the record count, which goes from 3 to 4 when the record is
    // appended.
    const MsBytes header = {0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    const MsBytes other(20, 0x41);
    struct Case {
        const char* name;
        MsBytes before;
        MsBytes after;
    };
    MsBytes grown = header;
    grown[4] = 0x04;
    // The record is found at any offset, odd ones too, and then the file is left alone. A copy cut
    // short at the end does not count: the whole record is appended after it and the count grows.
    const Case cases[] = {
        {"no record yet", Join({header, other}), Join({grown, other, kRecord})},
        {"at the start", Join({kRecord, other}), Join({kRecord, other})},
        {"at an odd offset", Join({header, {0x07}, kRecord, other}), Join({header, {0x07}, kRecord, other})},
        {"at the very end", Join({header, kRecord}), Join({header, kRecord})},
        {"cut short at the end", Join({header, MsBytes(kRecord.begin(), kRecord.end() - 1)}),
         Join({grown, MsBytes(kRecord.begin(), kRecord.end() - 1), kRecord})},
    };
    for (const Case& c : cases) {
        MsBytes file = c.before;
        // The function reports true exactly when it changed the file.
        EXPECT_EQ(exports::AddOmegaFilterRecord(file), c.before != c.after) << c.name;
        EXPECT_EQ(file, c.after) << c.name;
    }
}

TEST(OmegaSymbolFilter, TheFileIsReplacedWholeAndAMissingOneIsLeftMissing) {
    vorn_test::TempFolder server;
    // A missing filter file is reported as missing and is not created.
    EXPECT_EQ(exports::RegisterOmegaSymbolFilter(server.Path()).code(), metastock::MsCode::kMissing);
    EXPECT_TRUE(server.Names().empty());

    const MsBytes header = {0x10, 0x00, 0x00, 0x00, 0x03, 0x00};
    mstore::PutBytes(server / "SymFilt.dat", header);
    ASSERT_TRUE(exports::RegisterOmegaSymbolFilter(server.Path()).ok());
    MsBytes expected = Join({header, kRecord});
    expected[4] = 0x04;
    EXPECT_EQ(mstore::Bytes(server / "SymFilt.dat"), expected);
    // A second registration finds the record and leaves the file unchanged, and no temporary file
    // remains beside it.
    ASSERT_TRUE(exports::RegisterOmegaSymbolFilter(server.Path()).ok());
    EXPECT_EQ(mstore::Bytes(server / "SymFilt.dat"), expected);
    EXPECT_EQ(server.Names(), std::vector<std::string>{"SymFilt.dat"});

    // A disk that fills leaves the file as it was.
    mstore::PutBytes(server / "SymFilt.dat", header);
    mstore::FaultyFileSystem fs;
    fs.write_budget = 10;
    // A write that runs out of budget is reported as a file error, and the old bytes stay in
    // place.
    EXPECT_EQ(exports::RegisterOmegaSymbolFilter(server.Path(), fs).code(), metastock::MsCode::kFileError);
    EXPECT_EQ(mstore::Bytes(server / "SymFilt.dat"), header);
}

class OmegaUniverse : public ::testing::Test {
protected:
    // Despite its extension, the database is one the sqlite3 tool can read, created with the
    // universe schema before each test.
    void SetUp() override { ASSERT_TRUE(db_.Create(Path(), exports::kOmegaUniverseSchema).ok); }
    std::string Path() const { return folder_ / "universe.mdb"; }
    vorn_test::TempFolder folder_;
    exports::ExpDatabase db_;
};

TEST_F(OmegaUniverse, TheExchangeRowIsAddedOnce) {
    int added = 0;
    // The callback runs only when the row is actually inserted, so two registrations count one
    // addition.
    ASSERT_TRUE(exports::RegisterOmegaExchange(db_, [&] { ++added; }).ok);
    ASSERT_TRUE(exports::RegisterOmegaExchange(db_, [&] { ++added; }).ok);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(vorn_test::Sqlite3(Path(), "SELECT * FROM Exchange"),
              "0|10|167837951|3|50397439|3|Morva Trade|111|1|1|0|60|-1|94306304|62|0|0|0|0|0|0|1|MORVA|0|0|222\n");
}

TEST_F(OmegaUniverse, SymbolsAlreadyThereAreNotAddedAgain) {
    ASSERT_TRUE(db_.Exec("INSERT INTO Forex (Symbol, Exchange) VALUES ('GOLD_D1', 'NYMEX')").ok);
    // GOLD_D1 already exists and EURUSD_M5 appears twice in the input, yet only one new row is
    // inserted; the existing row stays as it was, with its own exchange.
    ASSERT_TRUE(exports::RegisterOmegaSymbols(db_, {"EURUSD_M5", "GOLD_D1", "EURUSD_M5"}).ok);
    EXPECT_EQ(vorn_test::Sqlite3(Path(), "SELECT * FROM Forex ORDER BY rowid"),
              "||GOLD_D1||||NYMEX|||||||||||||||||\n"
              "1|-1|EURUSD_M5|EURUSD_M5|0|111|MORVA|0|1|1|0|1|5|5|94306304|62|0|0|0|0|0|0|0|0\n");
}

TEST(OmegaUniverseFile, AFileThatIsNoDatabaseFailsWithTheEnginesText) {
    vorn_test::TempFolder folder;
    vorn_test::WriteFile(folder / "universe.mdb", "Standard Jet DB, not SQLite at all..................");
    exports::ExpDatabase db;
    // Opening a file that is not SQLite fails, and the status carries the engine's own error text.
    const exports::ExpStatus status = db.Open(folder / "universe.mdb");
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.message, "file is not a database");
}

TEST(OmegaConverter, ArgumentsOfEachModeAndFolderAsTheyAre) {
    using exports::TOmegaExportMode;
    struct Case {
        TOmegaExportMode mode;
        const char* folder;
        bool smart;
        std::vector<std::string> arguments;
    };
    // A trailing slash is dropped from the folder. Automatic mode adds "/g". The smart flag
    // switches "/i" and "/d" between "+" and "-", and an empty folder still gives "/o:".
    const Case cases[] = {
        {TOmegaExportMode::Automatic, "/home/u/omega/", true,
         {"/o:/home/u/omega", "/m", "/g", "/x", "/s:+", "/a:+", "/i:+", "/d:+"}},
        {TOmegaExportMode::Automatic, "/home/u/omega", false,
         {"/o:/home/u/omega", "/m", "/g", "/x", "/s:+", "/a:+", "/i:-", "/d:-"}},
        {TOmegaExportMode::Manual, "/home/u/omega", true, {"/o:/home/u/omega", "/m", "/x", "/s:+", "/a:+", "/i:+", "/d:+"}},
        // Blanks, quotes and a leading "-" reach the converter as they are.
        {TOmegaExportMode::Manual, "-my \"zip\" files/", false,
         {"/o:-my \"zip\" files", "/m", "/x", "/s:+", "/a:+", "/i:-", "/d:-"}},
        {TOmegaExportMode::Manual, "", false, {"/o:", "/m", "/x", "/s:+", "/a:+", "/i:-", "/d:-"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exports::OmegaConverterArguments(c.mode, c.folder, c.smart), c.arguments) << c.folder;
}

}  // namespace
