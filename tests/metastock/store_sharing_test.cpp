// Several programs holding one folder: each a real process working through the store.
#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "metastock/ms_folder_reader.h"
#include "metastock/ms_store.h"
#include "store_agent.h"
#include "store_test_support.h"

namespace {

using namespace mstore;

class StoreSharing : public ::testing::Test {
protected:
    void SetUp() override { CreateFolder(dir.Path(), {Security("BASE")}); }

    bool Shared() { return Exists(dir / "~MSFL.USR"); }

    vorn_test::TempFolder dir;
};

TEST_F(StoreSharing, ProcessesSeeEachOthersAdditionsAndTheLastToCloseRewritesTheDirectory) {
    StoreAgent a(dir.Path(), "Alpha", "o");
    StoreAgent b(dir.Path(), "Beta", "o");
    ASSERT_EQ(a.Ask("open"), "ok");
    ASSERT_EQ(b.Ask("open"), "ok");
    EXPECT_EQ(a.Ask("slot"), "0");
    EXPECT_EQ(b.Ask("slot"), "1");
    EXPECT_EQ(ReadUsers(dir.Path()).header.user_count, 2);

    ASSERT_EQ(a.Ask("add AAA"), "1");
    ASSERT_EQ(a.Ask("append AAA 10 " + std::to_string(kMarch4At0930)), "10");
    ASSERT_EQ(b.Ask("add BBB"), "1");
    EXPECT_EQ(b.Ask("find AAA"), "1");   // read back when B added its own
    EXPECT_EQ(b.Ask("add AAA"), "0");    // A has it already
    ASSERT_EQ(a.Ask("add CCC"), "1");
    EXPECT_EQ(a.Ask("find BBB"), "1");
    ASSERT_EQ(b.Ask("append BBB 5 " + std::to_string(kMarch4At0930 + 86400)), "5");
    // B appends to A's security too: the data file lock keeps both writers apart.
    ASSERT_EQ(b.Ask("append AAA 2 " + std::to_string(kMarch4At0930 + 3600)), "2");

    ASSERT_EQ(a.Ask("close"), "ok");
    EXPECT_TRUE(Shared());
    EXPECT_TRUE(PosixFileSystem().IsReadOnly(dir / "MASTER"));
    EXPECT_EQ(ReadUsers(dir.Path()).header.user_count, 1);
    // B never read the table after A added CCC; closing last, it still writes all four.
    ASSERT_EQ(b.Ask("close"), "ok");
    EXPECT_EQ(a.Finish(), 0);
    EXPECT_EQ(b.Finish(), 0);

    EXPECT_FALSE(Shared());
    EXPECT_EQ(Names(dir), (std::set<std::string>{"MASTER", "EMASTER", "F1.DAT", "F2.DAT", "F3.DAT", "F4.DAT"}));
    EXPECT_FALSE(PosixFileSystem().IsReadOnly(dir / "MASTER"));
    const MasterFile master = ReadMaster(dir.Path());
    ASSERT_EQ(master.records.size(), 4u);
    EXPECT_EQ(master.header.highest_file_number, 4);
    const std::vector<std::pair<std::string, int>> expected = {{"BASE", 1}, {"AAA", 2}, {"BBB", 3}, {"CCC", 4}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(master.records[i].symbol, expected[i].first);
        EXPECT_EQ(master.records[i].file_number, expected[i].second);
    }
    EXPECT_EQ(master.records[1].first_date, 1050304);
    EXPECT_EQ(master.records[2].last_date, 1050305);
    const EmasterFile emaster = ReadEmaster(dir.Path());
    EXPECT_EQ(emaster.records[1].last_time, 103100);  // B's two bars at 10:30 and 10:31
    EXPECT_EQ(ReadBars(dir.Path(), 2).size(), 12u);
    EXPECT_EQ(ReadBars(dir.Path(), 3).size(), 5u);
}

TEST_F(StoreSharing, AKilledHolderLeavesTheFolderSharedAndTheSameTextsReclaimItsSlot) {
    {
        StoreAgent a(dir.Path(), "QDX Vorn", "Jane");
        ASSERT_EQ(a.Ask("open"), "ok");
        a.Kill();
    }
    EXPECT_TRUE(Shared());
    EXPECT_TRUE(PosixFileSystem().IsReadOnly(dir / "MASTER"));

    // Another program joins beside the dead one's slot.
    MsFolderPtr other = OpenFolder(dir.Path(), "Other", "Jane");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->own_slot, 1);
    EXPECT_EQ(ReadUsers(dir.Path()).header.user_count, 2);

    MsFolderPtr again = OpenFolder(dir.Path(), "QDX Vorn", "Jane");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->own_slot, 0);
    const UserFile users = ReadUsers(dir.Path());
    EXPECT_EQ(users.header.user_count, 2);
    EXPECT_EQ(users.user_slots.size(), 2u);

    other.reset();
    EXPECT_TRUE(Shared());
    again.reset();
    EXPECT_FALSE(Shared());
    EXPECT_EQ(ReadMaster(dir.Path()).records.size(), 1u);
}

TEST_F(StoreSharing, AWriterKilledMidAppendLeavesAReadableFileAndItsLockGoesWithItsSlot) {
    MsFolderPtr watcher;
    {
        StoreAgent a(dir.Path(), "QDX Vorn", "Jane");
        ASSERT_EQ(a.Ask("open"), "ok");
        ASSERT_EQ(a.Ask("append BASE 10 " + std::to_string(kMarch4At0930)), "10");
        a.Send("stall BASE 5 " + std::to_string(kMarch4At0930 + 86400));
        ASSERT_EQ(a.Reply(), "stalled");

        watcher = OpenFolder(dir.Path(), "Watcher", "Jane");
        ASSERT_TRUE(watcher);
        MsSecurity* base = ms_find_security(watcher.get(), "BASE");
        ASSERT_TRUE(base);
        EXPECT_EQ(ms_lock_state(watcher.get(), base), 0x20);
        a.Kill();
    }
    // The new records are in the file, the header does not count them yet.
    EXPECT_EQ(HeaderBarCount(dir.Path(), 1), 10);
    EXPECT_EQ(Bytes(dir / "F1.DAT").size(), 28u * 16);
    EXPECT_EQ(ReadBars(dir.Path(), 1).size(), 10u);
    // The dead writer's slot still holds the lock for everyone else...
    MsSecurity* seen = ms_find_security(watcher.get(), "BASE");
    EXPECT_EQ(ms_lock_state(watcher.get(), seen), 0x20);

    // ...until the same program comes back: it holds nothing at opening.
    MsFolderPtr again = OpenFolder(dir.Path(), "QDX Vorn", "Jane");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->own_slot, 0);
    MsSecurity* base = ms_find_security(again.get(), "BASE");
    EXPECT_EQ(ms_lock_state(again.get(), base), 0);
    EXPECT_EQ(ms_lock_state(watcher.get(), seen), 0);
    const auto bars = Bars(kMarch4At0930 + 86400, 3, 60);
    ASSERT_EQ(AppendBars(again.get(), base, bars.data(), 3), 3);
    EXPECT_EQ(Bytes(dir / "F1.DAT").size(), 28u * 14);
    EXPECT_EQ(ReadBars(dir.Path(), 1).size(), 13u);
}

TEST_F(StoreSharing, TwoRunningProgramsWithTheSameTextsGetASlotEach) {
    StoreAgent a(dir.Path(), "mstool", "jane");
    ASSERT_EQ(a.Ask("open"), "ok");
    MsFolderPtr mine = OpenFolder(dir.Path(), "mstool", "jane");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->own_slot, 1);
    EXPECT_EQ(ReadUsers(dir.Path()).header.user_count, 2);
    mine.reset();
    // The other one still holds the folder: it stays shared.
    EXPECT_TRUE(Shared());
    ASSERT_EQ(a.Ask("add LATE"), "1");
    ASSERT_EQ(a.Ask("close"), "ok");
    EXPECT_FALSE(Shared());
    EXPECT_EQ(ReadMaster(dir.Path()).records.size(), 2u);
}

// What a burst of appends answers: "APPENDED REFUSED".
struct BurstResult {
    int appended = -1;  // bars
    int refused = -1;   // appends
};

BurstResult ParseBurst(const std::string& reply) {
    std::istringstream in(reply);
    BurstResult result;
    in >> result.appended >> result.refused;
    return result;
}

// Two programs holding the folder append 30 blocks of 50 one-minute bars to BASE at the
// same time, each from its own start, then close it; what each of them says.
std::pair<BurstResult, BurstResult> AppendAtOnce(const std::string& folder, int64_t a_start, int64_t b_start) {
    StoreAgent a(folder, "Alpha", "o");
    StoreAgent b(folder, "Beta", "o");
    EXPECT_EQ(a.Ask("open"), "ok");
    EXPECT_EQ(b.Ask("open"), "ok");
    a.Send("burst BASE 30 50 " + std::to_string(a_start));
    b.Send("burst BASE 30 50 " + std::to_string(b_start));
    const std::pair<BurstResult, BurstResult> results{ParseBurst(a.Reply()), ParseBurst(b.Reply())};
    EXPECT_EQ(a.Finish(), 0);
    EXPECT_EQ(b.Finish(), 0);
    return results;
}

// The stored bars follow each other strictly in time.
void ExpectInOrder(const std::vector<BarRecord>& bars) {
    for (size_t i = 1; i < bars.size(); ++i)
        ASSERT_TRUE(std::pair(bars[i - 1].date, bars[i - 1].time) < std::pair(bars[i].date, bars[i].time))
            << "bar " << i + 1 << " is not after the one before it";
}

TEST_F(StoreSharing, ConcurrentAppendsToOneSecurityKeepItsBarsInOrder) {
    // B's bars lie a year after A's: each of B's appends goes in, and each of A's until
    // the first of B's has; A's later ones would break the order and are refused.
    const auto [a, b] = AppendAtOnce(dir.Path(), kMarch4At0930, kMarch4At0930 + 365 * 86400);
    EXPECT_EQ(b.appended, 1500);
    EXPECT_EQ(b.refused, 0);
    EXPECT_EQ(a.appended + 50 * a.refused, 1500);
    EXPECT_FALSE(Shared());
    const auto stored = ReadBars(dir.Path(), 1);
    EXPECT_EQ(static_cast<int>(stored.size()), a.appended + 1500);
    EXPECT_EQ(HeaderBarCount(dir.Path(), 1), a.appended + 1500);
    ExpectInOrder(stored);
}

TEST_F(StoreSharing, TwoWritersOfTheSameBarsStoreEachBarOnce) {
    // Both append the same 30 blocks, as two imports of one file would. Whoever comes
    // second with a block finds it stored and is refused.
    const auto [a, b] = AppendAtOnce(dir.Path(), kMarch4At0930, kMarch4At0930);
    EXPECT_EQ(a.appended + b.appended, 1500);
    EXPECT_EQ(a.refused + b.refused, 30);
    const auto stored = ReadBars(dir.Path(), 1);
    ASSERT_EQ(stored.size(), 1500u);
    ExpectInOrder(stored);
    EXPECT_EQ(stored.front().time, 93000);
    // Each block's bars take their prices from their place in the block: the last stored
    // bar is the 50th of a block.
    EXPECT_EQ(stored.back().volume, Bars(kMarch4At0930, 50, 60).back().volume);
    const MasterFile master = ReadMaster(dir.Path());
    EXPECT_EQ(master.records[0].first_date, 1050304);
    EXPECT_EQ(master.records[0].last_date, 1050305);
}

TEST_F(StoreSharing, AWriterFollowsAProgramThatRewritesTheDataFile) {
    StoreAgent writer(dir.Path(), "Writer", "o");
    StoreAgent compactor(dir.Path(), "Compactor", "o");
    ASSERT_EQ(writer.Ask("open"), "ok");
    ASSERT_EQ(compactor.Ask("open"), "ok");
    // Each rewrite puts a new file behind the name; an append that waited for the old
    // file's lock must go to the new one, or its bars are lost with the old file.
    writer.Send("burst BASE 40 25 " + std::to_string(kMarch4At0930));
    compactor.Send("rewrite BASE 40");
    EXPECT_EQ(writer.Reply(), "1000 0");
    EXPECT_EQ(compactor.Reply(), "ok");
    EXPECT_EQ(writer.Finish(), 0);
    EXPECT_EQ(compactor.Finish(), 0);
    const auto stored = ReadBars(dir.Path(), 1);
    EXPECT_EQ(stored.size(), 1000u);
    ExpectInOrder(stored);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"MASTER", "EMASTER", "F1.DAT"}));
}

TEST_F(StoreSharing, AReaderWaitingForADataFileHoldsNoFolderLock) {
    StoreAgent writer(dir.Path(), "Writer", "o");
    ASSERT_EQ(writer.Ask("open"), "ok");
    ASSERT_EQ(writer.Ask("append BASE 10 " + std::to_string(kMarch4At0930)), "10");
    // The writer holds F1.DAT, its bars written, and goes on to the folder lock once the
    // reader waits for F1.DAT: a reader that still held the folder lock then would never
    // be let in, nor the writer out.
    ASSERT_EQ(writer.Ask("pause BASE 5 " + std::to_string(kMarch4At0930 + 86400)), "paused");
    FaultyFileSystem fs;
    fs.before_lock = [&](const std::string& name) {
        if (name == "F1.DAT")
            writer.Send("go");
    };
    MsFolderSnapshot snapshot;
    std::string error;
    ASSERT_EQ(ReadFolderSnapshot(dir.Path(), &snapshot, &error, &fs), MsReadResult::kOk) << error;
    EXPECT_EQ(writer.Reply(), "5");
    ASSERT_EQ(snapshot.securities.size(), 1u);
    EXPECT_EQ(snapshot.securities[0].bar_count, 15);
    EXPECT_EQ(snapshot.securities[0].last_bar, (MsDateTime{{2005, 3, 5}, {9, 34, 0}}));
    EXPECT_EQ(writer.Finish(), 0);
}

struct BusyCase {
    const char* what;
    const char* stalled_at;       // the file whose write the other program stops at
    const char* open_status;      // what opening the folder says meanwhile
    const char* append_status;    // what an append to the security says
    const char* truncate_status;  // what cutting its bars says
    const char* read_error;       // what reading the folder says
    const char* create_status;    // what creating a folder there says
};

void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.what; }

class StoreBusyLocks : public StoreSharing, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(StoreBusyLocks, AreReportedByNameOnceTheWaitLimitIsOver) {
    const BusyCase c = GetParam();
    FaultyFileSystem fs;
    fs.lock_wait_limit_ms = 50;
    MsFolderPtr mine = OpenFolder(dir.Path(), "Mine", "o", &fs);
    ASSERT_TRUE(mine);
    MsSecurity* base = ms_find_security(mine.get(), "BASE");
    const auto first = Bars(kMarch4At0930, 2);
    ASSERT_EQ(AppendBars(mine.get(), base, first.data(), 2), 2);
    StoreAgent other(dir.Path(), "Other", "o");
    ASSERT_EQ(other.Ask("open"), "ok");
    ASSERT_EQ(other.Ask(std::string("stall BASE 5 ") + std::to_string(kMarch4At0930 + 86400) + " " + c.stalled_at),
              "stalled");

    MsFolderPtr again;
    EXPECT_EQ(ms_open_folder(dir.Path(), kVersion, "Again", "o", &again, &fs).ToString(), c.open_status);
    const auto bars = Bars(kMarch4At0930 + 2 * 86400, 2);
    const MsStatus appended = ms_append_bars(mine.get(), base, bars.data(), 2);
    EXPECT_EQ(appended.code(), MsCode::kBusy);
    EXPECT_EQ(appended.ToString(), c.append_status);
    // The entry holds a bar after the cut, so the cut waits for the data file, in vain.
    int left = -2;
    const MsStatus cut = ms_truncate_after(mine.get(), base, kMarch4At0930, &left);
    EXPECT_EQ(cut.code(), MsCode::kBusy);
    EXPECT_EQ(cut.ToString(), c.truncate_status);
    EXPECT_EQ(left, -1);
    MsFolderSnapshot snapshot;
    std::string error;
    EXPECT_EQ(ReadFolderSnapshot(dir.Path(), &snapshot, &error, &fs), MsReadResult::kBusy);
    EXPECT_EQ(error, c.read_error);
    const MsSecurity fresh = mstore::Security("FRESH");
    EXPECT_EQ(ms_create_folder(dir.Path(), kVersion, 1, &fresh, &fs).ToString(), c.create_status);

    other.Kill();
    ASSERT_EQ(AppendBars(mine.get(), base, bars.data(), 2), 2);
    EXPECT_EQ(ms_lock_state(mine.get(), base), 0);
    EXPECT_EQ(ReadFolderSnapshot(dir.Path(), &snapshot, &error, &fs), MsReadResult::kOk) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreBusyLocks,
    ::testing::Values(BusyCase{"a data file held by its writer", "", "ok",
                               "Timed out waiting for the lock on F1.DAT",
                               "Timed out waiting for the lock on F1.DAT",
                               "Timed out waiting for the lock on F1.DAT", "MASTER or EMASTER already there"},
                      BusyCase{"the folder held while an entry is written", "~MSFL.SEC",
                               "Timed out waiting for the lock on the folder",
                               "Timed out waiting for the lock on F1.DAT",
                               "Timed out waiting for the lock on the folder",
                               "Timed out waiting for the lock on the folder",
                               "Timed out waiting for the lock on the folder"}));

TEST_F(StoreSharing, ANinthUserGetsNoSlotAndItsLocksCarryNoHolderBit) {
    std::vector<MsFolderPtr> users;
    for (int i = 0; i < 8; ++i) {
        users.push_back(OpenFolder(dir.Path(), "user" + std::to_string(i)));
        ASSERT_TRUE(users.back());
        EXPECT_EQ(users.back()->own_slot, i);
    }
    FaultyFileSystem ninth_fs;
    MsFolderPtr ninth = OpenFolder(dir.Path(), "ninth", "o", &ninth_fs);
    ASSERT_TRUE(ninth);
    EXPECT_EQ(ninth->own_slot, -1);
    UserFile file = ReadUsers(dir.Path());
    EXPECT_EQ(file.header.user_count, 8);
    EXPECT_EQ(file.user_slots.size(), 8u);

    // It still works on the folder.
    ASSERT_TRUE(ms_add_security(ninth.get(), Security("NINE")).ok());
    MsSecurity* nine = ms_find_security(ninth.get(), "NINE");
    const auto bars = Bars(kMarch4At0930, 2);
    MsBytes lock_record;  // NINE's, while its bars are written
    ninth_fs.before_write = [&](const std::string& name, int64_t, size_t) {
        if (name == "F2.DAT") {
            const MsBytes lck = Bytes(dir / "~MSFL.LCK");
            lock_record = MsBytes(lck.begin() + 37 * 2, lck.begin() + 37 * 2 + 2);
        }
    };
    ASSERT_EQ(AppendBars(ninth.get(), nine, bars.data(), 2), 2);
    ninth_fs.before_write = nullptr;
    EXPECT_EQ(lock_record, (MsBytes{0x20, 0x00}));

    // A user leaving in the middle frees its slot for the next one, though 8 slots exist.
    users[3].reset();
    file = ReadUsers(dir.Path());
    EXPECT_EQ(file.header.user_count, 7);
    EXPECT_EQ(file.user_slots.size(), 8u);
    MsFolderPtr tenth = OpenFolder(dir.Path(), "tenth");
    ASSERT_TRUE(tenth);
    EXPECT_EQ(tenth->own_slot, 3);

    // The users with slots leave; the folder closes under the one without.
    users.clear();
    tenth.reset();
    EXPECT_FALSE(Shared());
    EXPECT_EQ(ReadMaster(dir.Path()).records.size(), 2u);
    EXPECT_EQ(ms_add_security(ninth.get(), Security("LOST")).ToString(), "Error opening security");
    EXPECT_EQ(ms_append_bars(ninth.get(), nine, bars.data(), 2).ToString(), "Error opening security");
    ninth.reset();
    EXPECT_FALSE(Shared());
    EXPECT_EQ(ReadBars(dir.Path(), 2).size(), 2u);
}

TEST_F(StoreSharing, AFolderReaderSeesTheSharedTable) {
    MsFolderPtr f = OpenFolder(dir.Path());
    ASSERT_TRUE(f);
    ASSERT_TRUE(ms_add_security(f.get(), Security("NEW")).ok());
    MsFolderSnapshot snapshot;
    std::string error;
    ASSERT_EQ(ReadFolderSnapshot(dir.Path(), &snapshot, &error), MsReadResult::kOk) << error;
    EXPECT_TRUE(snapshot.shared);
    EXPECT_EQ(snapshot.user_count, 1);
    ASSERT_EQ(snapshot.securities.size(), 2u);
    EXPECT_EQ(snapshot.securities[1].symbol, "NEW");
    EXPECT_EQ(snapshot.securities[1].bar_count, 0);
    // MASTER is behind until the folder closes.
    EXPECT_EQ(ReadMaster(dir.Path()).records.size(), 1u);
}

}  // namespace
