// Ensign's files in real folders: period files appended, repeated records replaced,
// trimmed to their limit and cut after a torn record; symbols.dat and future.qot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "distribution/exports/ensign_files.h"
#include "tests/distribution/exports/ensign_test_support.h"
#include "tests/metastock/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

using ensign_test::Decoded;
using exports::EnsRecord;
using metastock::MsBytes;

// Periods are given in seconds, so 300 is the five-minute period, and its file is expected under
// the subfolder "tick" with the suffix ".5", as File() shows.
constexpr int32_t kM5 = 300;

// Record i of a 5-minute series from 15.03.2024 00:00, its close i.
EnsRecord Bar(int i, float close = -1) {
    EnsRecord record;
    // The bar time is counted in days, so each step of i adds 5/1440 of a day, which is five
    // minutes; Bar(3) falls at 00:15.
    exports::SetEnsRecordTime(record, kiv::EncodeDate(2024, 3, 15) + i * 5.0 / 1440);
    record.Open = record.High = record.Low = static_cast<float>(i);
    // A negative close means none was given, so the close equals i; Bar(i, x) then differs from
    // Bar(i) only in its close, which makes a replaced record visible.
    record.Close = close < 0 ? static_cast<float>(i) : close;
    record.Volume = i;
    return record;
}

std::vector<EnsRecord> Bars(int from, int to) {
    std::vector<EnsRecord> records;
    for (int i = from; i < to; ++i) records.push_back(Bar(i));
    return records;
}

// A period file is expected to hold nothing but the records' fixed-size encodings one after
// another, with no header, so this concatenation is the exact file content.
MsBytes Encoded(const std::vector<EnsRecord>& records) {
    MsBytes bytes;
    for (const EnsRecord& record : records) metastock::Append(exports::EncodeEnsRecord(record), &bytes);
    return bytes;
}

// The limit counts records, as the trim cases show, and 5000 is high enough that none of the small
// batches here trigger a trim.
void Write(const std::string& folder, const std::vector<EnsRecord>& records, int64_t limit = 5000) {
    exports::EnsPeriodFilePtr file = exports::ens_open_period_file(folder, "ABCD", kM5);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(exports::ens_write_records(*file, records, limit).ok());
}

class EnsignPeriodFiles : public ::testing::Test {
protected:
    vorn_test::TempFolder ensign_;
    // The path the writer is expected to use when it has to create the subfolder and the file
    // itself; the name is the symbol plus the period's suffix.
    std::string File() const { return ensign_ / "tick/ABCD.5"; }
};

TEST_F(EnsignPeriodFiles, FirstBatchMakesTheSubfolderAndTheFile) {
    Write(ensign_.Path(), Bars(0, 3));
    // The first write creates both the subfolder and the file, and the file holds exactly the
    // three encoded records.
    EXPECT_EQ(mstore::Bytes(File()), Encoded(Bars(0, 3)));
}

TEST_F(EnsignPeriodFiles, FindsAnExistingSubfolderAndFileWithoutRegardToCase) {
    // The subfolder and file are made in other letter cases, and the folder is passed with a
    // trailing slash; the batch must be appended to these rather than create "tick/ABCD.5" beside
    // them.
    ASSERT_EQ(::mkdir((ensign_ / "Tick").c_str(), 0777), 0);
    mstore::PutBytes(ensign_ / "Tick/abcd.5", Encoded(Bars(0, 2)));
    Write(ensign_.Path() + "/", Bars(2, 4));
    EXPECT_EQ(mstore::Bytes(ensign_ / "Tick/abcd.5"), Encoded(Bars(0, 4)));
    EXPECT_FALSE(vorn_test::ReadFile(File()).has_value());
}

TEST_F(EnsignPeriodFiles, ABatchReplacesTheRecordsItRepeats) {
    Write(ensign_.Path(), Bars(0, 5));
    // The closing record of the first batch (at bar 5) and bar 4 come again.
    std::vector<EnsRecord> again = {Bar(4, 40), Bar(5, 50), Bar(6, 60)};
    // The batch starts at bar 4, so the file is cut at bar 4 and the whole batch is appended: the
    // old bar 4 gives way to the one with close 40.
    Write(ensign_.Path(), again);
    std::vector<EnsRecord> expected = Bars(0, 4);
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(Decoded(mstore::Bytes(File())), expected);
}

TEST_F(EnsignPeriodFiles, AShorterBatchCutsEverythingAfterIt) {
    Write(ensign_.Path(), Bars(0, 10));
    // A single record at bar 3 cuts the file at bar 3, so bars 4 to 9 disappear as well, even
    // though the batch does not repeat them.
    Write(ensign_.Path(), {Bar(3, 33)});
    std::vector<EnsRecord> expected = Bars(0, 3);
    expected.push_back(Bar(3, 33));
    EXPECT_EQ(Decoded(mstore::Bytes(File())), expected);
}

TEST_F(EnsignPeriodFiles, ATornLastRecordIsCutOnTheNextOpen) {
    MsBytes torn = Encoded(Bars(0, 2));
    const MsBytes part = Encoded({Bar(2)});
    // Two whole records are followed by only the first 11 bytes of a third, which is a torn
    // record.
    torn.insert(torn.end(), part.begin(), part.begin() + 11);
    ASSERT_EQ(::mkdir((ensign_ / "tick").c_str(), 0777), 0);
    mstore::PutBytes(File(), torn);

    exports::EnsPeriodFilePtr file = exports::ens_open_period_file(ensign_.Path(), "ABCD", kM5);
    ASSERT_NE(file, nullptr);
    // Opening alone cuts the file back to its whole records, before anything is written.
    EXPECT_EQ(mstore::Bytes(File()), Encoded(Bars(0, 2)));
    ASSERT_TRUE(exports::ens_write_records(*file, Bars(2, 3), 5000).ok());
    EXPECT_EQ(Decoded(mstore::Bytes(File())), Bars(0, 3));
}

TEST_F(EnsignPeriodFiles, TrimKeepsTheNewestRecordsWhenTheFileNearsItsLimit) {
    struct Case {
        int held;
        int added;
        int64_t limit;
        int kept;  // of the held records, the newest this many stay
    };
    // In these cases a margin is 256 or the batch size, whichever is larger. A file holding at
    // least limit minus margin records keeps only its newest limit minus twice the margin before
    // the batch is appended. Otherwise nothing is cut: 4743 is below 5000 - 256 = 4744 and stays
    // whole.
    const Case cases[] = {
        {4900, 10, 5000, 4488},  // 4900 >= 5000 - 256: keep 5000 - 2 * 256
        {4743, 10, 5000, 4743},  // just under the trim
        {4744, 10, 5000, 4488},  // just at it
        {900, 300, 1000, 400},   // a large batch counts itself: 1000 - 2 * 300
        {100, 1, 300, 0},        // 300 - 2 * 256 is not positive: the file empties
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder so that no case sees another's file.
        vorn_test::TempFolder ensign;
        ASSERT_EQ(::mkdir((ensign / "tick").c_str(), 0777), 0);
        mstore::PutBytes(ensign / "tick/ABCD.5", Encoded(Bars(0, c.held)));
        Write(ensign.Path(), Bars(c.held, c.held + c.added), c.limit);
        // The newest c.kept of the held bars come first, then all added bars; when c.kept is 0
        // only the batch remains.
        std::vector<EnsRecord> expected = Bars(c.held - c.kept, c.held + c.added);
        EXPECT_EQ(Decoded(mstore::Bytes(ensign / "tick/ABCD.5")), expected) << c.held << " held, limit " << c.limit;
    }
}

TEST_F(EnsignPeriodFiles, AFileTrimmedAndWrittenAgainThroughOneHandleStaysWhole) {
    ASSERT_EQ(::mkdir((ensign_ / "tick").c_str(), 0777), 0);
    mstore::PutBytes(File(), Encoded(Bars(0, 400)));
    exports::EnsPeriodFilePtr file = exports::ens_open_period_file(ensign_.Path(), "ABCD", kM5);
    ASSERT_NE(file, nullptr);
    // 400 >= 600 - 256, so the file is cut to its newest 88 records, 312 to 399, before bar 400 is
    // appended.
    ASSERT_TRUE(exports::ens_write_records(*file, Bars(400, 401), 600).ok());  // trims to 600 - 2 * 256
    // The file now holds 89 records, below 344, so nothing is trimmed; the record must land right
    // after bar 400 through the same handle.
    ASSERT_TRUE(exports::ens_write_records(*file, Bars(401, 402), 600).ok());
    EXPECT_EQ(Decoded(mstore::Bytes(File())), Bars(400 - 88, 402));
}

TEST_F(EnsignPeriodFiles, PeriodsWithoutAFileOpenNothing) {
    // Two days has no period file, so opening returns null, as does an empty folder.
    EXPECT_EQ(exports::ens_open_period_file(ensign_.Path(), "ABCD", 2 * 86400), nullptr);  // D2
    EXPECT_EQ(exports::ens_open_period_file("", "ABCD", kM5), nullptr);
    // Neither refused open may create anything in the folder.
    EXPECT_TRUE(ensign_.Names().empty());
}

TEST_F(EnsignPeriodFiles, AFailedWriteIsReported) {
    mstore::FaultyFileSystem fs;
    exports::EnsPeriodFilePtr file = exports::ens_open_period_file(ensign_.Path(), "ABCD", kM5, fs);
    ASSERT_NE(file, nullptr);
    // The budget is set only after the open, so opening succeeds and the write of three records
    // runs out of budget and must report failure.
    fs.write_budget = 30;
    EXPECT_FALSE(exports::ens_write_records(*file, Bars(0, 3), 5000).ok());
}

// symbols.dat records of the given groups and names, decimals code 4.
MsBytes Symbols(const std::vector<std::pair<uint8_t, std::string>>& records) {
    MsBytes bytes;
    for (const auto& [group, name] : records) {
        exports::EnsSymbolBytes record = exports::EncodeEnsSymbol(name, 4);
        // Every record is encoded with the group byte EncodeEnsSymbol gives, and it is then
        // overwritten so that the tests can set each group themselves.
        record[exports::kEnsSymbolGroupAt] = group;
        metastock::Append(record, &bytes);
    }
    return bytes;
}

ino_t Inode(const std::string& path) {
    struct stat st{};
    // The result is 0 when stat fails; comparing inode numbers shows whether the file was replaced
    // by a new one or rewritten in place.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class EnsignRegistration : public ::testing::Test {
protected:
    metastock::MsStatus Register(const std::string& name, int decimals) {
        // The decimals passed here are a count of decimal places; the symbol record stores a code
        // for them, so 4 places show up as code 9 and 2 places as code 4.
        return exports::ens_register_symbol(ensign_.Path(), "future.qot", "symbols.dat", name, "17", decimals);
    }
    vorn_test::TempFolder ensign_;
};

TEST_F(EnsignRegistration, ANewInstrumentGoesBeforeTheFirstHigherGroupAndIntoTheQuoteList) {
    // The groups are not sorted: LATE in group 8 stands after ZZZ in group 9.
    mstore::PutBytes(ensign_ / "symbols.dat", Symbols({{7, "AAA"}, {8, "BBB"}, {9, "ZZZ"}, {8, "LATE"}}));
    const ino_t before = Inode(ensign_ / "symbols.dat");
    ASSERT_TRUE(Register("EURUSD", 4).ok());

    MsBytes expected = Symbols({{7, "AAA"}, {8, "BBB"}});
    // The new record carries the group EncodeEnsSymbol gives, 8. It goes before ZZZ, the first
    // record of a higher group, and not after LATE, the last of its own group.
    metastock::Append(exports::EncodeEnsSymbol("EURUSD", 9), &expected);
    const MsBytes rest = Symbols({{9, "ZZZ"}, {8, "LATE"}});
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(mstore::Bytes(ensign_ / "symbols.dat"), expected);
    // Replaced whole, never rewritten in place; nothing left beside it.
    EXPECT_NE(Inode(ensign_ / "symbols.dat"), before);
    std::vector<std::string> names = ensign_.Names();
    std::sort(names.begin(), names.end());
    // Sorted names show that only the two files exist, with no temporary file left from the
    // replacement.
    EXPECT_EQ(names, (std::vector<std::string>{"future.qot", "symbols.dat"}));
    // A missing quote list is created holding the new name and a CRLF line break.
    EXPECT_EQ(vorn_test::ReadFile(ensign_ / "future.qot"), "EURUSD\r\n");
}

TEST_F(EnsignRegistration, WithoutAHigherGroupTheRecordGoesLast) {
    mstore::PutBytes(ensign_ / "symbols.dat", Symbols({{8, "AAA"}}));
    ASSERT_TRUE(Register("GBPUSD", 2).ok());
    MsBytes expected = Symbols({{8, "AAA"}});
    // No record has a group above 8, so the new record is appended at the end; 2 decimal places
    // become code 4.
    metastock::Append(exports::EncodeEnsSymbol("GBPUSD", 4), &expected);
    EXPECT_EQ(mstore::Bytes(ensign_ / "symbols.dat"), expected);
}

TEST_F(EnsignRegistration, AKnownInstrumentOnlyGetsItsDecimalsAndKeepsItsPlace) {
    const MsBytes held = Symbols({{8, "AAA"}, {8, "eurusd"}, {9, "ZZZ"}});
    mstore::PutBytes(ensign_ / "symbols.dat", held);
    vorn_test::WriteFile(ensign_ / "future.qot", "AAA\r\n  EurUsd \r\nZZZ");
    // The held name "eurusd" matches "EURUSD" regardless of case, so no record is added.
    ASSERT_TRUE(Register("EURUSD", 5).ok());

    MsBytes expected = held;
    // Only the second record's decimals byte changes, to code 10 for 5 places; every other byte
    // and the record's position stay as they were.
    expected[exports::kEnsSymbolSize + exports::kEnsSymbolDecimalsAt] = 10;
    EXPECT_EQ(mstore::Bytes(ensign_ / "symbols.dat"), expected);
    // The line "  EurUsd " already counts as this name despite its case and blanks, so the list is
    // left byte for byte.
    EXPECT_EQ(vorn_test::ReadFile(ensign_ / "future.qot"), "AAA\r\n  EurUsd \r\nZZZ");

    // A list without a last line break gets one before the new name.
    ASSERT_TRUE(Register("GBPUSD", 4).ok());
    EXPECT_EQ(vorn_test::ReadFile(ensign_ / "future.qot"), "AAA\r\n  EurUsd \r\nZZZ\r\nGBPUSD\r\n");
}

TEST_F(EnsignRegistration, WithoutASymbolFileNothingIsRegistered) {
    // Without a symbol file registration fails, and the quote list is not created either.
    EXPECT_FALSE(Register("EURUSD", 4).ok());
    EXPECT_TRUE(ensign_.Names().empty());
}

TEST_F(EnsignRegistration, AFailedReplacementLeavesTheSymbolFileAsItWas) {
    const MsBytes held = Symbols({{8, "AAA"}});
    mstore::PutBytes(ensign_ / "symbols.dat", held);
    mstore::FaultyFileSystem fs;
    fs.write_budget = 50;
    EXPECT_FALSE(
        exports::ens_register_symbol(ensign_.Path(), "future.qot", "symbols.dat", "EURUSD", "17", 4, fs).ok());
    EXPECT_EQ(mstore::Bytes(ensign_ / "symbols.dat"), held);
    // When the replacement fails, the old bytes remain, no temporary file is left, and the quote
    // list is not created.
    EXPECT_EQ(ensign_.Names(), std::vector<std::string>{"symbols.dat"});
}

}  // namespace
