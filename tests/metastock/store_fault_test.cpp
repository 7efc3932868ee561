// A disk that fills up part-way through an operation: for every point at which the
// writes of an operation can stop, the operation must say it failed (or have finished),
// and the folder must read back and open again afterwards.
#include <functional>

#include <gtest/gtest.h>

#include "metastock/ms_folder_reader.h"
#include "metastock/ms_sec.h"
#include "metastock/ms_store.h"
#include "store_test_support.h"

namespace {

using namespace mstore;

// A folder prepared on a file system, then one operation on it that may run out of room.
using Prepare = std::function<void(FaultyFileSystem&, const vorn_test::TempFolder&, MsFolderPtr&)>;
using Operation = std::function<void(FaultyFileSystem&, const vorn_test::TempFolder&, MsFolderPtr&)>;

// The byte budgets worth trying for the operation: every one of its writes' first and
// last byte and their neighbours, found by running it once without a limit.
std::vector<int64_t> BudgetsFor(const Prepare& prepare, const Operation& operation) {
    // Running totals of bytes written: each entry is the total after one more write, starting at
    // 0, so writes of 10 and 4 bytes give {0, 10, 14}.
    std::vector<int64_t> ends = {0};
    vorn_test::TempFolder dir;
    FaultyFileSystem fs;
    MsFolderPtr f;
    prepare(fs, dir, f);
    // Only the size is added up, across all files, because the budget counts bytes over every file
    // together.
    fs.before_write = [&ends](const std::string&, int64_t, size_t size) {
        ends.push_back(ends.back() + static_cast<int64_t>(size));
    };
    // The measuring run: with no budget set, this run is expected to finish.
    operation(fs, dir, f);
    // Cleared before the folder closes, so the bytes of closing are not counted unless closing is
    // itself the operation.
    fs.before_write = nullptr;
    f.reset();
    std::set<int64_t> budgets;
    // Each total and its two neighbours, kept only in [0, last total): {0, 10, 14} gives 0, 1, 9,
    // 10, 11 and 13. The full total is left out because with it the operation would not run short.
    for (int64_t end : ends)
        for (int64_t d : {-1, 0, 1})
            if (end + d >= 0 && end + d < ends.back())
                budgets.insert(end + d);
    // More than five budgets means the operation made several writes, so the sweep covers more
    // than one stopping point.
    EXPECT_GT(budgets.size(), 5u);
    return std::vector<int64_t>(budgets.begin(), budgets.end());
}

// A failure the disk caused: it names the file and what could not be done with it.
void ExpectFileError(const MsStatus& status, int64_t budget) {
    // The budget is streamed with each failure, so a failing case says which stopping point broke.
    EXPECT_EQ(status.code(), MsCode::kFileError) << budget << ": " << status.ToString();
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // "Error ".
    EXPECT_EQ(status.ToString().rfind("Error ", 0), 0u) << budget << ": " << status.ToString();
}

// A name ending in ".new" marks a temporary file; a name of four characters or fewer is too short
// to carry that suffix.
bool NoTemporaryFiles(const vorn_test::TempFolder& dir) {
    for (const std::string& name : dir.Names())
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0)
            return false;
    return true;
}

// The program that met the fault comes back: the folder opens, takes bars and closes.
void ExpectUsable(const vorn_test::TempFolder& dir, const std::string& symbol, int64_t budget) {
    // A new file system, free of the fault settings of the run that met the fault.
    FaultyFileSystem fs;
    MsFolderPtr f = OpenFolder(dir.Path(), "u", "o", &fs);
    ASSERT_TRUE(f) << "budget " << budget;
    MsSecurity* s = ms_find_security(f.get(), symbol);
    ASSERT_TRUE(s) << budget;
    // A bar thirty days after the first stored bar, later than any bar these tests store, so the
    // append must add it rather than skip it.
    const auto bars = Bars(kMarch4At0930 + 30 * 86400, 1);
    EXPECT_EQ(AppendBars(f.get(), s, bars.data(), 1), 1) << budget;
    f.reset();
    MsFolderSnapshot snapshot;
    std::string error;
    EXPECT_EQ(ReadFolderSnapshot(dir.Path(), &snapshot, &error, &fs), MsReadResult::kOk) << budget << ": " << error;
    // After this open, append and close the folder no longer counts as shared, even when the fault
    // left it shared.
    EXPECT_FALSE(snapshot.shared) << budget;
}

TEST(StoreFaults, AnAppendThatRunsOutOfRoomReportsItAndLeavesAReadableFile) {
    // The new bars start one day after the stored ones, so all three follow the two already
    // stored.
    const auto new_bars = Bars(kMarch4At0930 + 86400, 3);
    const Prepare prepare = [](FaultyFileSystem& fs, const vorn_test::TempFolder& dir, MsFolderPtr& f) {
        CreateFolder(dir.Path(), {Security("ABCD")}, &fs);
        f = OpenFolder(dir.Path(), "u", "o", &fs);
        ASSERT_TRUE(f);
        const auto old_bars = Bars(kMarch4At0930, 2);
        ASSERT_EQ(AppendBars(f.get(), ms_find_security(f.get(), "ABCD"), old_bars.data(), 2), 2);
    };
    const Operation append = [&](FaultyFileSystem&, const vorn_test::TempFolder&, MsFolderPtr& f) {
        ASSERT_EQ(AppendBars(f.get(), ms_find_security(f.get(), "ABCD"), new_bars.data(), 3), 3);
    };
    for (int64_t budget : BudgetsFor(prepare, append)) {
        vorn_test::TempFolder dir;
        FaultyFileSystem fs;
        MsFolderPtr f;
        prepare(fs, dir, f);
        MsSecurity* s = ms_find_security(f.get(), "ABCD");
        // Set only after prepare, as in the measuring run, so the budget counts just the append's
        // own writes.
        fs.write_budget = budget;
        // Starts at -1, so the check below also proves the call set it.
        int result = -1;
        const MsStatus status = ms_append_bars(f.get(), s, new_bars.data(), 3, &result);
        // An append reports all three bars or none: 3 on success and 0 on failure.
        EXPECT_EQ(result, status.ok() ? 3 : 0) << budget;
        std::vector<BarRecord> stored;
        ASSERT_TRUE(DecodeDataFile(0xBF, Bytes(dir / "F1.DAT"), &stored).ok()) << budget;
        // Two or five bars, never a part of the new three: the data file always decodes to a whole
        // state.
        EXPECT_TRUE(stored.size() == 2 || stored.size() == 5) << budget;
        if (status.ok()) {
            EXPECT_EQ(stored.size(), 5u) << budget;
            SecurityFile sec;
            ASSERT_TRUE(DecodeSecurityFile(Bytes(dir / "~MSFL.SEC"), &sec).ok()) << budget;
            // On success the security entry's last date has moved on to the day of the new bars.
            EXPECT_EQ(sec.records[0].last_date, 20050305) << budget;
        } else {
            ExpectFileError(status, budget);
        }
        // The limit is lifted before closing, so the close can write all it needs.
        fs.write_budget = -1;
        f.reset();
        ExpectUsable(dir, "ABCD", budget);
        EXPECT_TRUE(NoTemporaryFiles(dir)) << budget;
    }
}

TEST(StoreFaults, ATruncationThatRunsOutOfRoomNeverCountsBarsTheFileLacks) {
    const Prepare prepare = [](FaultyFileSystem& fs, const vorn_test::TempFolder& dir, MsFolderPtr& f) {
        CreateFolder(dir.Path(), {Security("ABCD")}, &fs);
        f = OpenFolder(dir.Path(), "u", "o", &fs);
        ASSERT_TRUE(f);
        // 300 bars: the count's high byte changes when most are cut.
        const auto bars = Bars(kMarch4At0930, 300, 60);
        ASSERT_EQ(AppendBars(f.get(), ms_find_security(f.get(), "ABCD"), bars.data(), 300), 300);
    };
    // Bars at 0 to 10 minutes are kept, so 11 of the 300 remain.
    const int64_t cut = kMarch4At0930 + 10 * 60;
    const Operation truncate = [&](FaultyFileSystem&, const vorn_test::TempFolder&, MsFolderPtr& f) {
        // -2 marks a value not yet written; success reports 11, and failure is expected to report
        // -1.
        int left = -2;
        ASSERT_TRUE(ms_truncate_after(f.get(), ms_find_security(f.get(), "ABCD"), cut, &left).ok());
        ASSERT_EQ(left, 11);
    };
    for (int64_t budget : BudgetsFor(prepare, truncate)) {
        vorn_test::TempFolder dir;
        FaultyFileSystem fs;
        MsFolderPtr f;
        prepare(fs, dir, f);
        fs.write_budget = budget;
        int left = -2;
        const MsStatus status = ms_truncate_after(f.get(), ms_find_security(f.get(), "ABCD"), cut, &left);
        EXPECT_EQ(left, status.ok() ? 11 : -1) << budget;
        std::vector<BarRecord> stored;
        // Whatever the budget, the data file still decodes, so its header never counts bars the
        // file lacks.
        ASSERT_TRUE(DecodeDataFile(0xBF, Bytes(dir / "F1.DAT"), &stored).ok()) << budget;
        if (status.ok()) {
            EXPECT_EQ(stored.size(), 11u) << budget;
        } else {
            ExpectFileError(status, budget);
        }
        fs.write_budget = -1;
        f.reset();
        ExpectUsable(dir, "ABCD", budget);
    }
}

TEST(StoreFaults, AFirstOpenThatRunsOutOfRoomLeavesTheFolderClosed) {
    const Prepare prepare = [](FaultyFileSystem& fs, const vorn_test::TempFolder& dir, MsFolderPtr&) {
        CreateFolder(dir.Path(), {Security("ABCD")}, &fs);
    };
    const Operation open = [](FaultyFileSystem& fs, const vorn_test::TempFolder& dir, MsFolderPtr& f) {
        f = OpenFolder(dir.Path(), "u", "o", &fs);
    };
    for (int64_t budget : BudgetsFor(prepare, open)) {
        vorn_test::TempFolder dir;
        FaultyFileSystem fs;
        // The preparation is repeated here instead of calling prepare, because this test needs no
        // open folder.
        CreateFolder(dir.Path(), {Security("ABCD")}, &fs);
        fs.write_budget = budget;
        MsFolderPtr f;
        const MsStatus status = ms_open_folder(dir.Path(), kVersion, "u", "o", &f, &fs);
        // f is set exactly when status is ok.
        EXPECT_EQ(f != nullptr, status.ok()) << budget;
        if (!f) {
            ExpectFileError(status, budget);
            // A first open that failed leaves no shared file behind.
            for (const std::string& name : dir.Names())
                EXPECT_FALSE(IsSharedFileName(name)) << budget << ": " << name;
            // It also leaves MASTER writable, as on a folder no one has opened.
            EXPECT_FALSE(PosixFileSystem().IsReadOnly(dir / "MASTER")) << budget;
        }
        fs.write_budget = -1;
        f.reset();
        ExpectUsable(dir, "ABCD", budget);
        EXPECT_TRUE(NoTemporaryFiles(dir)) << budget;
    }
}

TEST(StoreFaults, ALastCloseThatRunsOutOfRoomKeepsTheFolderSharedWithNothingLost) {
    const Prepare prepare = [](FaultyFileSystem& fs, const vorn_test::TempFolder& dir, MsFolderPtr& f) {
        CreateFolder(dir.Path(), {Security("ABCD")}, &fs);
        f = OpenFolder(dir.Path(), "u", "o", &fs);
        ASSERT_TRUE(f);
        // The new security exists only in the open folder's state until it is closed, so the last
        // close has to carry it into MASTER and EMASTER.
        ASSERT_TRUE(ms_add_security(f.get(), Security("NEW")).ok());
    };
    const Operation close = [](FaultyFileSystem&, const vorn_test::TempFolder&, MsFolderPtr& f) { f.reset(); };
    for (int64_t budget : BudgetsFor(prepare, close)) {
        vorn_test::TempFolder dir;
        FaultyFileSystem fs;
        MsFolderPtr f;
        prepare(fs, dir, f);
        fs.write_budget = budget;
        // The close itself runs under the budget; there is no status to check, so only the files
        // can show what happened.
        f.reset();
        ASSERT_TRUE(NoTemporaryFiles(dir)) << budget;
        // Closed with the new security, or still shared with the shared table in charge
        // (MASTER may then be either).
        if (!Exists(dir / "~MSFL.USR")) {
            EXPECT_EQ(ReadMaster(dir.Path()).records.size(), 2u) << budget;
            EXPECT_EQ(ReadEmaster(dir.Path()).records.size(), 2u) << budget;
        } else {
            // Still shared: EMASTER stays read-only, as a folder in use leaves it.
            EXPECT_TRUE(PosixFileSystem().IsReadOnly(dir / "EMASTER")) << budget;
        }
        // The next open, append and close must find NEW whichever way the close ended.
        ExpectUsable(dir, "NEW", budget);
        // By then MASTER holds both securities, so nothing added was lost.
        EXPECT_EQ(ReadMaster(dir.Path()).records.size(), 2u) << budget;
    }
}

TEST(StoreFaults, AnAdditionThatRunsOutOfRoomIsReportedAndTheTableStillReads) {
    const Prepare prepare = [](FaultyFileSystem& fs, const vorn_test::TempFolder& dir, MsFolderPtr& f) {
        CreateFolder(dir.Path(), {Security("ABCD")}, &fs);
        f = OpenFolder(dir.Path(), "u", "o", &fs);
        ASSERT_TRUE(f);
    };
    const Operation add = [](FaultyFileSystem&, const vorn_test::TempFolder&, MsFolderPtr& f) {
        ASSERT_TRUE(ms_add_security(f.get(), Security("NEW")).ok());
    };
    for (int64_t budget : BudgetsFor(prepare, add)) {
        vorn_test::TempFolder dir;
        FaultyFileSystem fs;
        MsFolderPtr f;
        prepare(fs, dir, f);
        fs.write_budget = budget;
        // Every budget is below the addition's full total, so each run must fail.
        ExpectFileError(ms_add_security(f.get(), Security("NEW")), budget);
        // The failed addition leaves no entry for NEW in the open folder's table, and the existing
        // one is still found.
        EXPECT_EQ(ms_find_security(f.get(), "NEW"), nullptr) << budget;
        EXPECT_NE(ms_find_security(f.get(), "ABCD"), nullptr) << budget;
        MsFolderSnapshot snapshot;
        std::string error;
        // The folder is still open here, and the reader reads it as it stands on disk.
        EXPECT_EQ(ReadFolderSnapshot(dir.Path(), &snapshot, &error), MsReadResult::kOk) << budget << ": " << error;
        fs.write_budget = -1;
        f.reset();
        ExpectUsable(dir, "ABCD", budget);
        EXPECT_TRUE(NoTemporaryFiles(dir)) << budget;
    }
}

TEST(StoreFaults, ACreationThatRunsOutOfRoomSaysSoAndLeavesNoHalfFiles) {
    const MsSecurity securities[] = {Security("ABCD"), Security("WXYZ")};
    // Nothing is prepared, so every measured byte is the creation's own.
    const Prepare nothing = [](FaultyFileSystem&, const vorn_test::TempFolder&, MsFolderPtr&) {};
    const Operation create = [&](FaultyFileSystem& fs, const vorn_test::TempFolder& dir, MsFolderPtr&) {
        EXPECT_TRUE(ms_create_folder(dir.Path(), kVersion, 2, securities, &fs).ok());
    };
    for (int64_t budget : BudgetsFor(nothing, create)) {
        vorn_test::TempFolder dir;
        FaultyFileSystem fs;
        fs.write_budget = budget;
        // Every budget is below the full total, so creation always fails and must say so.
        ExpectFileError(ms_create_folder(dir.Path(), kVersion, 2, securities, &fs), budget);
        EXPECT_TRUE(NoTemporaryFiles(dir)) << budget;
        // A MASTER or EMASTER left on disk must decode whole; a file may be missing, but never
        // half written.
        for (const std::string& name : dir.Names()) {
            MasterFile master;
            EmasterFile emaster;
            if (name == "MASTER") {
                EXPECT_TRUE(DecodeMaster(Bytes(dir / name), &master).ok()) << budget;
            }
            if (name == "EMASTER") {
                EXPECT_TRUE(DecodeEmaster(Bytes(dir / name), &emaster).ok()) << budget;
            }
        }
    }
}

struct OpenFailure {
    bool shared;           // the folder is already held by another user
    const char* file;      // whose Open fails
    // The exact text the failed open must report.
    const char* error;
};

class StoreOpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(StoreOpenFailures, NameTheFileThatCouldNotBeOpened) {
    const OpenFailure c = GetParam();
    vorn_test::TempFolder dir;
    CreateFolder(dir.Path(), {Security("ABCD")});
    MsFolderPtr holder;
    if (c.shared)
        holder = OpenFolder(dir.Path(), "holder");
    FaultyFileSystem fs;
    // Only opens of this file name fail; every other file opens as usual.
    fs.failing_opens = {c.file};
    MsFolderPtr f;
    const MsStatus status = ms_open_folder(dir.Path(), kVersion, "u", "o", &f, &fs);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(status.code(), MsCode::kFileError);
    EXPECT_EQ(status.ToString(), c.error);
    // ~MSFL.USR exists after the failure only when the holder made it; a failed first open leaves
    // none.
    EXPECT_EQ(Exists(dir / "~MSFL.USR"), c.shared);
    if (c.shared) {
        // The holder is still the only user: the failed join did not add itself.
        EXPECT_EQ(ReadUsers(dir.Path()).header.user_count, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreOpenFailures,
                         ::testing::Values(OpenFailure{false, "~MSFL.INX", "Error opening index"},
                                           OpenFailure{false, "~MSFL.LCK", "Error opening lock"},
                                           OpenFailure{false, "~MSFL.SEC", "Error opening security"},
                                           OpenFailure{false, "MASTER", "Error opening master"},
                                           OpenFailure{false, "EMASTER", "Error opening emaster"},
                                           OpenFailure{false, "~MSFL.USR.new", "Error writing user"},
                                           OpenFailure{true, "~MSFL.SEC", "Error opening security"},
                                           OpenFailure{true, "~MSFL.LCK", "Error opening lock"},
                                           OpenFailure{true, "~MSFL.INX", "Error opening index"},
                                           OpenFailure{true, "~MSFL.USR", "Error opening user"}));

// The data file is missing and cannot be made, so the append has nowhere to put its bars.
TEST(StoreFaults, AnAppendWhoseDataFileCannotBeOpenedOrCreatedSaysSo) {
    vorn_test::TempFolder dir;
    FaultyFileSystem fs;
    CreateFolder(dir.Path(), {Security("ABCD")}, &fs);
    // Removed through the real file system, so the store has to open or create F1.DAT itself
    // during the append.
    ASSERT_TRUE(PosixFileSystem().Remove(dir / "F1.DAT"));
    // Both the file and its temporary refuse to open, so neither opening nor creating can succeed.
    fs.failing_opens = {"F1.DAT", "F1.DAT.new"};
    MsFolderPtr f = OpenFolder(dir.Path(), "u", "o", &fs);
    ASSERT_TRUE(f);
    MsSecurity* s = ms_find_security(f.get(), "ABCD");
    const auto bars = Bars(kMarch4At0930, 2);
    int appended = -1;
    const MsStatus status = ms_append_bars(f.get(), s, bars.data(), 2, &appended);
    EXPECT_EQ(status.code(), MsCode::kFileError);
    EXPECT_EQ(status.ToString(), "Error opening data file");
    // Nothing was appended, and the security's lock state is back to 0.
    EXPECT_EQ(appended, 0);
    EXPECT_EQ(ms_lock_state(f.get(), s), 0);
    fs.failing_opens.clear();
    // Once opens work again the same append succeeds, so the failure left nothing in the way.
    EXPECT_EQ(AppendBars(f.get(), s, bars.data(), 2), 2);
}

}  // namespace
