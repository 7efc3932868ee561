// Opening and closing a folder: the shared-access files, the user slots, read-only
// directory files, and the way back to a closed folder.
#include <gtest/gtest.h>

#include "metastock/ms_sec.h"
#include "metastock/ms_store.h"
#include "store_test_support.h"

namespace {

using namespace mstore;

class StoreOpenClose : public ::testing::Test {
protected:
    void SetUp() override { CreateFolder(dir.Path(), {Security("ABCD"), Security("WXYZ", 'D', 0, "D1_WXYZ")}); }

    vorn_test::TempFolder dir;
};

TEST_F(StoreOpenClose, OpeningAClosedFolderBuildsTheSharedFilesAndOneSlot) {
    // Read before opening, so the check further down can show that opening gives the folder a
    // serial of its own.
    const uint32_t old_serial = ReadEmaster(dir.Path()).header.serial;
    MsFolderPtr f;
    // The last two strings become the slot's user and owner texts, and the 651 passed in turns up
    // as the text "v6.51" in ~MSFL.USR below.
    const MsStatus status = ms_open_folder(dir.Path(), 651, "QDX Vorn", "Jane Doe", &f);
    // The pointer is checked before the status so that a failed opening stops here and prints its
    // reason.
    ASSERT_TRUE(f) << status.ToString();
    EXPECT_TRUE(status.ok());
    for (const char* name : {"~MSFL.SEC", "~MSFL.INX", "~MSFL.LCK", "~MSFL.USR"})
        EXPECT_TRUE(Exists(dir / name)) << name;
    // While the folder is open MASTER and EMASTER are read-only; closing the last user clears this
    // again.
    EXPECT_TRUE(PosixFileSystem().IsReadOnly(dir / "MASTER"));
    EXPECT_TRUE(PosixFileSystem().IsReadOnly(dir / "EMASTER"));

    const UserFile users = ReadUsers(dir.Path());
    EXPECT_EQ(users.header.user_count, 1);
    ASSERT_EQ(users.user_slots.size(), 1u);
    EXPECT_EQ(users.user_slots[0].user_text, "QDX Vorn");
    EXPECT_EQ(users.user_slots[0].owner_text, "Jane Doe");
    // The slot's stamp is tied to the folder's serial through UserStamp, so a new opening gives a
    // new stamp.
    EXPECT_EQ(users.user_slots[0].stamp, UserStamp(f->serial));
    EXPECT_EQ(users.header.build_date.size(), 11u);
    const MsBytes raw = Bytes(dir / "~MSFL.USR");
    // Fixed offsets in the raw file: bytes 29 to 33 hold the version as text.
    EXPECT_EQ(std::string(raw.begin() + 29, raw.begin() + 34), "v6.51");
    // Bytes 76 to 93 hold user and owner joined by a colon: 8 + 1 + 8 characters plus a closing
    // NUL make the 18 bytes compared.
    EXPECT_EQ(std::string(raw.begin() + 76, raw.begin() + 94), std::string("QDX Vorn:Jane Doe") + '\0');

    SecurityFile sec;
    ASSERT_TRUE(DecodeSecurityFile(Bytes(dir / "~MSFL.SEC"), &sec).ok());
    ASSERT_EQ(sec.records.size(), 2u);
    EXPECT_EQ(sec.header.serial, f->serial);
    // The serial in ~MSFL.SEC is the open folder's, and it differs from the one EMASTER held
    // before the opening.
    EXPECT_NE(sec.header.serial, old_serial);
    // MASTER already carries the new serial while the folder is still open.
    EXPECT_EQ(ReadMaster(dir.Path()).header.serial, f->serial);
    EXPECT_EQ(sec.records[0].symbol, "ABCD");
    EXPECT_EQ(sec.records[1].symbol, "WXYZ");
    // The records are chained by 1-based record number: the first points forward to 2, the second
    // back to 1.
    EXPECT_EQ(sec.records[0].next_record, 2);
    EXPECT_EQ(sec.records[1].previous_record, 1);

    ASSERT_EQ(f->entry_count, 2);
    // The first user of a closed folder takes slot 0.
    EXPECT_EQ(f->own_slot, 0);
    EXPECT_EQ(f->highest_file_number, 2);
    ASSERT_NE(ms_find_security(f.get(), "WXYZ"), nullptr);
    EXPECT_EQ(ms_find_security(f.get(), "WXYZ")->file_number, 2);
    // Lookup is case-sensitive: the lowercase symbol finds nothing.
    EXPECT_EQ(ms_find_security(f.get(), "wxyz"), nullptr);
}

TEST_F(StoreOpenClose, ClosingTheOnlyUserRemovesTheSharedFilesAndRewritesTheDirectory) {
    // Kept so the end of the test can show that closing changes MASTER only in its serial bytes.
    const MsBytes master_before = Bytes(dir / "MASTER");
    MsFolderPtr f = OpenFolder(dir.Path(), "QDX Vorn", "Jane Doe");
    ASSERT_TRUE(f);
    const uint32_t serial = f->serial;
    // release() hands ownership to ms_close_folder, so the smart pointer does not close the folder
    // a second time.
    ms_close_folder(f.release());
    // All four ~MSFL files are gone once the only user closes.
    EXPECT_EQ(Names(dir), (std::set<std::string>{"MASTER", "EMASTER", "F1.DAT", "F2.DAT"}));
    EXPECT_FALSE(PosixFileSystem().IsReadOnly(dir / "MASTER"));
    EXPECT_FALSE(PosixFileSystem().IsReadOnly(dir / "EMASTER"));
    const MasterFile master = ReadMaster(dir.Path());
    EXPECT_EQ(master.header.serial, serial);
    EXPECT_EQ(master.header.record_count, 2);
    EXPECT_EQ(ReadEmaster(dir.Path()).header.serial, serial);
    // Only the serial changed.
    MsBytes expected = master_before;
    // The serial is written little-endian into bytes 49 to 52: a serial of 0x0A0B0C0D becomes 0D
    // 0C 0B 0A.
    for (size_t i = 0; i < 4; ++i)
        expected[49 + i] = static_cast<uint8_t>(serial >> (8 * i));
    EXPECT_EQ(Bytes(dir / "MASTER"), expected);
}

// Each opening says what kept it from succeeding, whatever failed before it: a folder
// without MASTER or EMASTER is missing, never the earlier folder's unreadable index.
TEST_F(StoreOpenClose, AMissingDirectoryFileSaysSoWhateverFailedBefore) {
    // A failing open of ~MSFL.INX makes this first opening fail; the loop then checks that later
    // openings report their own cause, not this one.
    FaultyFileSystem fs;
    fs.failing_opens = {"~MSFL.INX"};
    MsFolderPtr f;
    const MsStatus failed = ms_open_folder(dir.Path(), 651, "u", "o", &f, &fs);
    ASSERT_EQ(failed.code(), MsCode::kFileError);
    ASSERT_EQ(failed.ToString(), "Error opening index");
    for (const char* missing : {"MASTER", "EMASTER"}) {
        // A fresh folder for each round, so MASTER's removal in one round cannot affect EMASTER's
        // round.
        vorn_test::TempFolder other;
        CreateFolder(other.Path(), {Security("X")});
        ASSERT_TRUE(PosixFileSystem().Remove(other / missing));
        const MsStatus status = ms_open_folder(other.Path(), 651, "u", "o", &f);
        EXPECT_EQ(f, nullptr) << missing;
        EXPECT_EQ(status.code(), MsCode::kMissing) << missing;
        EXPECT_EQ(status.ToString(), "MASTER or EMASTER missing") << missing;
        // A failed opening writes no user slot.
        EXPECT_FALSE(Exists(other / "~MSFL.USR"));
    }
}

TEST_F(StoreOpenClose, NamesWrittenInOtherCaseAreFound) {
    // Only MASTER and F1.DAT go lowercase; EMASTER and F2.DAT keep their uppercase names.
    ASSERT_TRUE(PosixFileSystem().Rename(dir / "MASTER", dir / "master"));
    ASSERT_TRUE(PosixFileSystem().Rename(dir / "F1.DAT", dir / "f1.dat"));
    MsFolderPtr f = OpenFolder(dir.Path());
    ASSERT_TRUE(f);
    const auto bars = Bars(kMarch4At0930, 3);
    // The append has to find the data file under its lowercase name.
    EXPECT_EQ(AppendBars(f.get(), ms_find_security(f.get(), "ABCD"), bars.data(), 3), 3);
    f.reset();
    // Closing writes back under the names it found and creates no uppercase copies beside them.
    EXPECT_EQ(Names(dir), (std::set<std::string>{"master", "EMASTER", "f1.dat", "F2.DAT"}));
    EXPECT_EQ(HeaderBarCount(dir.Path(), 1), -1);  // F1.DAT is not there under that name
    DataFileHeader h;
    ASSERT_TRUE(DecodeDataFileHeader(Bytes(dir / "f1.dat"), &h).ok());
    EXPECT_EQ(h.bar_count, 3);
}

// Leftover ~MSFL.SEC and ~MSFL.INX files and notification files named MS, four characters and
// .TMP, in either case, are removed by the opening.
TEST_F(StoreOpenClose, ABuildLeavesNoLeftoversOfAnEarlierRunBehind) {
    PutBytes(dir / "~MSFL.SEC", MsBytes(10, 0xEE));  // a build that died before ~MSFL.USR
    PutBytes(dir / "~MSFL.INX", MsBytes(3, 0xEE));
    PutBytes(dir / "MSabcd.TMP", MsBytes(4096, 0));
    PutBytes(dir / "msQRST.tmp", MsBytes(4096, 0));
    PutBytes(dir / "MSabcde.TMP", MsBytes(1, 0));  // not a notification file name
    // A read-only MASTER, as a run that died while open would leave it, must not stop the opening.
    ASSERT_TRUE(PosixFileSystem().SetReadOnly(dir / "MASTER", true));
    MsFolderPtr f = OpenFolder(dir.Path());
    ASSERT_TRUE(f);
    f.reset();
    // Only MSabcde.TMP, whose name does not fit the pattern, survives beside the folder's own
    // files.
    EXPECT_EQ(Names(dir), (std::set<std::string>{"MASTER", "EMASTER", "F1.DAT", "F2.DAT", "MSabcde.TMP"}));
}

// Another program that keeps only EMASTER up to date left MASTER with 3 records while
// EMASTER holds 5: the two it lacks stay securities, and closing writes them into both.
TEST_F(StoreOpenClose, AFolderWithFewerMasterThanEmasterRecordsKeepsEverySecurity) {
    vorn_test::TempFolder five;
    CreateFolder(five.Path(), {Security("A"), Security("B"), Security("C"), Security("D"), Security("E")});
    // MASTER is cut to its first three records and its highest file number lowered to match, then
    // written back; EMASTER keeps all five.
    MasterFile master = ReadMaster(five.Path());
    master.records.resize(3);
    master.header.highest_file_number = 3;
    MsBytes bytes;
    ASSERT_TRUE(EncodeMaster(master.header, master.records, &bytes).ok());
    PutBytes(five / "MASTER", bytes);

    MsFolderPtr f = OpenFolder(five.Path());
    ASSERT_TRUE(f);
    // D and E exist only in EMASTER, yet all five are counted.
    EXPECT_EQ(f->entry_count, 5);
    for (const char* symbol : {"A", "C", "D", "E"})
        EXPECT_NE(ms_find_security(f.get(), symbol), nullptr) << symbol;
    // File numbers 4 and 5 are in use: a new security must not get either.
    EXPECT_EQ(f->highest_file_number, 5);
    f.reset();
    // Closing writes all five records into both directory files.
    EXPECT_EQ(ReadEmaster(five.Path()).records.size(), 5u);
    EXPECT_EQ(ReadMaster(five.Path()).records.size(), 5u);
}

// A second creator finds the first one's folder and leaves it as it is, whichever of the
// directory files it finds.
TEST(StoreCreate, NeverReplacesAFolder) {
    // Three rounds: both directory files kept, only MASTER kept, only EMASTER kept.
    for (const char* kept : {"both", "MASTER", "EMASTER"}) {
        SCOPED_TRACE(kept);
        vorn_test::TempFolder dir;
        CreateFolder(dir.Path(), {Security("ABCD")});
        {
            MsFolderPtr f = OpenFolder(dir.Path());
            ASSERT_TRUE(f);
            const auto bars = Bars(kMarch4At0930, 3);
            ASSERT_EQ(AppendBars(f.get(), ms_find_security(f.get(), "ABCD"), bars.data(), 3), 3);
        }
        for (const char* name : {"MASTER", "EMASTER"}) {
            // Removes whichever directory file this round does not keep.
            if (std::string(kept) != "both" && kept != std::string(name)) {
                ASSERT_TRUE(PosixFileSystem().Remove(dir / name));
            }
        }
        // Every file's bytes are recorded, so any change the refused create makes to any file
        // shows up in the comparison.
        std::map<std::string, MsBytes> before;
        for (const std::string& name : dir.Names())
            before[name] = Bytes(dir / name);

        const MsSecurity other = Security("WXYZ");
        const MsStatus status = ms_create_folder(dir.Path(), kVersion, 1, &other);
        // ms_create_folder refuses as soon as either directory file exists.
        EXPECT_EQ(status.code(), MsCode::kRefused);
        EXPECT_EQ(status.ToString(), "MASTER or EMASTER already there");
        std::map<std::string, MsBytes> after;
        for (const std::string& name : dir.Names())
            after[name] = Bytes(dir / name);
        EXPECT_EQ(after, before);
    }
}

TEST(StoreCreate, CreatesEmptyDataFilesAndDirectoryFilesFromTheEntries) {
    vorn_test::TempFolder dir;
    // Leading and trailing spaces are trimmed from symbol and name; the name is then cut to 16
    // characters in MASTER and to 45 in EMASTER.
    MsSecurity daily = Security("  WXYZ ", 'D', 15, "  D1_A name longer than sixteen characters, cut at 45 here ok  ");
    daily.auxiliary = 200;
    daily.first_bar = MsDateTime{{105, 3, 4}, {0, 0, 0}};  // a two-digit year moves to 2005
    daily.trading_day_start = 90000;
    // An end earlier than the start.
    daily.trading_day_end = 100;
    const MsSecurity securities[] = {Security("ABCDEFGHIJKLMN"), daily};
    // A stray 100-byte F2.DAT that the create must overwrite.
    PutBytes(dir / "F2.DAT", MsBytes(100, 0x55));  // replaced
    ASSERT_TRUE(ms_create_folder(dir.Path(), 651, 2, securities).ok());
    EXPECT_EQ(Names(dir), (std::set<std::string>{"MASTER", "EMASTER", "F1.DAT", "F2.DAT"}));
    // The default security gets 28-byte records, the daily one 24-byte records.
    EXPECT_EQ(Bytes(dir / "F1.DAT"), EmptyDataFile(28));
    EXPECT_EQ(Bytes(dir / "F2.DAT"), EmptyDataFile(24));

    const MasterFile master = ReadMaster(dir.Path());
    EXPECT_EQ(master.header.record_count, 2);
    EXPECT_EQ(master.header.highest_file_number, 2);
    EXPECT_NE(master.header.serial, 0u);
    ASSERT_EQ(master.records.size(), 2u);
    EXPECT_EQ(master.records[0].symbol, "ABCDEFGHIJKLMN");
    EXPECT_EQ(master.records[0].record_length, 28);
    EXPECT_EQ(master.records[0].field_count, 7);
    EXPECT_EQ(master.records[0].period_char, 'I');
    EXPECT_EQ(master.records[0].interval, 5);
    EXPECT_EQ(master.records[0].first_date, 700101);
    EXPECT_EQ(master.records[1].symbol, "WXYZ");
    // "D1_A name longer" is the first 16 characters after trimming.
    EXPECT_EQ(master.records[1].name, "D1_A name longer");
    EXPECT_EQ(master.records[1].interval, 0);
    // The year 105 is stored as 1050304 here, and as 20050304 in EMASTER's long date below.
    EXPECT_EQ(master.records[1].first_date, 1050304);
    EXPECT_EQ(master.records[1].file_number, 2);

    const EmasterFile emaster = ReadEmaster(dir.Path());
    EXPECT_EQ(emaster.header.serial, master.header.serial);
    EXPECT_EQ(emaster.records[1].name, "D1_A name longer");
    // The 45-character cut falls right after "cut".
    EXPECT_EQ(emaster.records[1].full_name, "D1_A name longer than sixteen characters, cut");
    EXPECT_EQ(emaster.records[1].field_mask, 0x3F);
    // The auxiliary value of 200 set above is not carried into EMASTER.
    EXPECT_EQ(emaster.records[1].auxiliary, 0);
    EXPECT_EQ(emaster.records[1].trading_day_start, 235959);  // 90000 s is past the day
    EXPECT_EQ(emaster.records[1].trading_day_end, 240000);    // an end before the start
    EXPECT_EQ(emaster.records[1].first_date_long, 20050304);
}

}  // namespace
