// What the shared-access files hold, and the rules for locks left by users who are gone.
#include <gtest/gtest.h>

#include "metastock/ms_inx.h"
#include "metastock/ms_lck.h"
#include "metastock/ms_sec.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_shared.h"
#include "store_test_support.h"
#include "tests/metastock/ms_test_util.h"

namespace {

using namespace mstore;

// Opened with version 800, so the test can check that the index header carries it.
TEST(StoreSharedFiles, AnAdditionRewritesIndexLockAndSecurityFiles) {
    vorn_test::TempFolder dir;
    CreateFolder(dir.Path(), {Security("WXYZ", 'D', 0), Security("ABCD", 'i', 90)});
    MsFolderPtr f;
    ASSERT_TRUE(ms_open_folder(dir.Path(), 800, "u", "o", &f).ok());
    ASSERT_TRUE(ms_add_security(f.get(), Security("AAA")).ok());
    // A second AAA is refused even with another period, and so is a blank symbol; neither changes
    // the counts checked below.
    EXPECT_EQ(ms_add_security(f.get(), Security("AAA", 'D', 0)).code(), MsCode::kRefused);
    EXPECT_EQ(ms_add_security(f.get(), Security("  ")).code(), MsCode::kRefused);
    EXPECT_EQ(f->entry_count, 3);
    EXPECT_EQ(f->highest_file_number, 3);
    // The new security takes file number 3 and gets an empty data file with 28-byte records.
    EXPECT_EQ(Bytes(dir / "F3.DAT"), EmptyDataFile(28));

    IndexFile inx;
    ASSERT_TRUE(DecodeIndexFile(Bytes(dir / "~MSFL.INX"), &inx).ok());
    EXPECT_EQ(inx.header.version, 800);
    EXPECT_EQ(inx.header.serial, f->serial);
    ASSERT_EQ(inx.records.size(), 3u);
    // The index is sorted by symbol, and each entry keeps its record number in ~MSFL.SEC: AAA,
    // added last, is record 3, and ABCD's interval of 90 is stored as 60.
    const std::vector<std::tuple<std::string, char, int, int>> expected = {
        {"AAA", 'I', 5, 3}, {"ABCD", 'I', 60, 2}, {"WXYZ", 'D', 0, 1}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(inx.records[i].symbol, std::get<0>(expected[i]));
        EXPECT_EQ(inx.records[i].period_char, std::get<1>(expected[i]));
        EXPECT_EQ(inx.records[i].interval, std::get<2>(expected[i]));
        EXPECT_EQ(inx.records[i].record_number, std::get<3>(expected[i]));
    }

    LockFile lck;
    ASSERT_TRUE(DecodeLockFile(Bytes(dir / "~MSFL.LCK"), &lck).ok());
    // One lock record per security, all zero: nothing is held once the addition is done.
    EXPECT_EQ(lck.records, (std::vector<LockRecord>(3, LockRecord{0, 0})));

    SecurityFile sec;
    ASSERT_TRUE(DecodeSecurityFile(Bytes(dir / "~MSFL.SEC"), &sec).ok());
    EXPECT_EQ(sec.header.entry_count, 3);
    EXPECT_EQ(sec.header.active_count, 3);
    EXPECT_EQ(sec.header.highest_file_number, 3);
    EXPECT_EQ(sec.records[2].symbol, "AAA");
    EXPECT_EQ(sec.records[2].file_number, 3);
    // The new record is linked after the last one: its previous is 2, record 2's next becomes 3,
    // and 0 ends the chain.
    EXPECT_EQ(sec.records[2].previous_record, 2);
    EXPECT_EQ(sec.records[1].next_record, 3);
    EXPECT_EQ(sec.records[2].next_record, 0);
    EXPECT_EQ(sec.records[1].interval, 60);  // capped
}

TEST(StoreSharedFiles, AnAdditionTheStoreRefusesSaysWhyAndChangesNothing) {
    // kMsMaxSecurities entries fill the folder for the "no room left" case.
    std::vector<MsSecurity> full;
    for (int i = 0; i < kMsMaxSecurities; ++i)
        full.push_back(Security("S" + std::to_string(i)));
    struct Case {
        const char* what;
        std::vector<MsSecurity> folder;  // the folder's securities
        const char* symbol;
        const char* message;
        int highest = 0;                 // when set, the highest file number ~MSFL.SEC names
    };
    const Case cases[] = {
        {"empty symbol", {Security("ABCD")}, "   ", "Empty symbol"},
        {"symbol already present", {Security("ABCD")}, " ABCD", "Symbol already present"},
        {"no room left", full, "NEW", "Folder full"},
        {"file numbers used up by securities since deleted", {Security("ABCD")}, "NEW", "No file number left", 255},
        {"a highest file number no MASTER holds", {Security("ABCD")}, "NEW",
         "Highest file number past 255: the folder's table is damaged", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vorn_test::TempFolder dir;
        CreateFolder(dir.Path(), c.folder);
        MsFolderPtr f = OpenFolder(dir.Path());
        ASSERT_TRUE(f);
        if (c.highest > 0) {
            MsBytes sec = Bytes(dir / "~MSFL.SEC");
            // Writes highest + 1 as a little-endian 32-bit value at offset 26 of ~MSFL.SEC after
            // the opening, so the addition reads it from disk: 255 gives 256, 1000 gives 1001.
            mstest::PutLe32(sec, 26, static_cast<uint32_t>(c.highest + 1));  // the next file number
            PutBytes(dir / "~MSFL.SEC", sec);
        }
        // Each refusal must leave ~MSFL.SEC byte for byte as it was.
        const MsBytes sec_before = Bytes(dir / "~MSFL.SEC");
        const MsStatus status = ms_add_security(f.get(), Security(c.symbol));
        EXPECT_EQ(status.code(), MsCode::kRefused);
        EXPECT_EQ(status.ToString(), c.message);
        EXPECT_EQ(f->entry_count, static_cast<int>(c.folder.size()));
        EXPECT_EQ(Bytes(dir / "~MSFL.SEC"), sec_before);
        EXPECT_EQ(dir.Names().size(), c.folder.size() + 6);  // MASTER, EMASTER, ~MSFL.*, F<n>.DAT
    }
    // Without a folder the call only reports that none is open.
    EXPECT_EQ(ms_add_security(nullptr, Security("ABCD")).ToString(), "No folder open");
}

// One security's lock record and the slots around it. holders has one bit per slot, as the cases
// show: slot 0 is 0x80, slot 1 is 0x40, slot 3 is 0x10 and slot 7 is 0x01.
struct StaleCase {
    const char* what;
    int flags;
    int holders;
    std::vector<int> live_slots;  // slots with a stamp; the others are free
    int own_slot;                 // -1: this opener holds nothing to drop
    int expected_flags;
    int expected_holders;
};

class StoreStaleLocks : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StoreStaleLocks, FollowTheSlotsThatStillHoldThem) {
    const StaleCase c = GetParam();
    // A folder built by hand with one security and eight slots; a nonzero stamp marks a slot as
    // held by a live user.
    MsFolder f;
    f.securities.push_back(std::make_unique<MsSecurity>(Security("A")));
    f.entry_count = 1;
    f.slot_count = 8;
    for (int s : c.live_slots)
        f.user_slots[static_cast<size_t>(s)].stamp = 7;
    MsSecurity& s = *f.securities[0];
    s.lock_flags = c.flags;
    s.holder_mask = c.holders;
    f.own_slot = c.own_slot;
    // With an own slot, the opener drops whatever that slot held. Without one, a lock survives
    // only if it has holders and all of them are live; if any holder is gone, flags and holders
    // are both cleared, as "one of two holders gone" shows.
    if (c.own_slot >= 0)
        DropOwnHolds(&f);
    else
        ClearStaleLocks(&f);
    EXPECT_EQ(s.lock_flags, c.expected_flags);
    EXPECT_EQ(s.holder_mask, c.expected_holders);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreStaleLocks,
    ::testing::Values(StaleCase{"a live writer keeps its lock", 0x20, 0x80, {0}, -1, 0x20, 0x80},
                      StaleCase{"a freed slot's lock goes", 0x20, 0x80, {}, -1, 0, 0},
                      StaleCase{"a lock without a holder goes", 0x20, 0x00, {0, 1}, -1, 0, 0},
                      StaleCase{"reader and writer both live", 0x30, 0x40 | 0x01, {1, 7}, -1, 0x30, 0x41},
                      StaleCase{"one of two holders gone", 0x30, 0x40 | 0x01, {1}, -1, 0, 0},
                      StaleCase{"a holder bit alone goes", 0x00, 0x20, {}, -1, 0, 0},
                      StaleCase{"the own slot held it before", 0x20, 0x80, {0}, 0, 0, 0},
                      StaleCase{"another slot's lock stays", 0x20, 0x10, {3, 0}, 0, 0x20, 0x10}));

}  // namespace
