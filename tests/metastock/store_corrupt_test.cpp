// Damaged folders: the store refuses them with a clear error, reads nothing past the
// bytes there are, and changes nothing it cannot read back.
#include <functional>

#include <gtest/gtest.h>

#include "metastock/ms_folder_reader.h"
#include "metastock/ms_store.h"
#include "store_test_support.h"
#include "tests/metastock/ms_test_util.h"

namespace {

using namespace mstore;

// Changes bytes of one file of the folder.
struct Damage {
    const char* what;
    const char* file;
    std::function<void(MsBytes&)> change;
    const char* error;  // the message of the failed operation's status
};

// Takes an int so cases can pass -1; the cast to uint16_t wraps it to 0xFFFF, so PutLe16(b, 0, -1)
// sets both bytes 0 and 1 to 0xFF.
void PutLe16(MsBytes& b, size_t at, int v) { mstest::PutLe16(b, at, static_cast<uint16_t>(v)); }

// Reads the whole file, lets the case edit it in memory and writes it back whole, so a change that
// shrinks the vector leaves a shorter file on disk.
void Apply(const vorn_test::TempFolder& dir, const Damage& d) {
    MsBytes bytes = Bytes(dir / d.file);
    d.change(bytes);
    PutBytes(dir / d.file, bytes);
}

// Maps each file name in the folder to its full contents, so two snapshots compare equal only if
// no file was added, removed or changed.
std::map<std::string, MsBytes> Snapshot(const vorn_test::TempFolder& dir) {
    std::map<std::string, MsBytes> files;
    for (const std::string& name : dir.Names())
        files[name] = Bytes(dir / name);
    return files;
}

// Damage to MASTER or EMASTER of a folder no program holds; each case is applied to a fresh
// two-security folder, and opening must fail with the named message.
const Damage kClosedFolderDamage[] = {
    {"MASTER shorter than its header", "MASTER", [](MsBytes& b) { b.resize(30); }, "Error reading master"},
    {"MASTER counting a record it lacks", "MASTER", [](MsBytes& b) { PutLe16(b, 0, 3); }, "Error reading master"},
    {"MASTER cut inside a record", "MASTER", [](MsBytes& b) { b.resize(53 + 53 + 20); }, "Error reading master"},
    {"EMASTER cut inside a record", "EMASTER", [](MsBytes& b) { b.resize(192 + 100); }, "Error reading emaster"},
    {"EMASTER with a negative count", "EMASTER", [](MsBytes& b) { PutLe16(b, 0, -1); }, "Error reading emaster"},
    {"EMASTER field count against its mask", "EMASTER", [](MsBytes& b) { b[192 + 6] = 5; }, "Error reading emaster"},
    {"EMASTER file number used twice", "EMASTER", [](MsBytes& b) { b[2 * 192 + 2] = 1; }, "Error reading emaster"},
    {"EMASTER file number 0", "EMASTER", [](MsBytes& b) { b[192 + 2] = 0; }, "Error reading emaster"},
};

// The Damage parameter has no PrintTo, so gtest names each instance by its index.
class StoreDamagedDirectory : public ::testing::TestWithParam<Damage> {};

// The fixture builds a healthy folder, damages it, then checks that the store and the standalone
// reader both refuse it.
TEST_P(StoreDamagedDirectory, OpeningFailsAndLeavesTheFolderClosedAndUntouched) {
    vorn_test::TempFolder dir;
    // Two securities give both tables more than one entry, so a case can alter an entry after the
    // first.
    CreateFolder(dir.Path(), {Security("ABCD"), Security("WXYZ")});
    Apply(dir, GetParam());
    // Taken after the damage, so the later comparison tests only what the failed open did: it must
    // write, create and remove nothing.
    const auto before = Snapshot(dir);
    MsFolderPtr f;
    const MsStatus status = ms_open_folder(dir.Path(), kVersion, "u", "o", &f);
    // A failed open leaves the out-pointer null, so a caller can never hold a half-opened folder.
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(status.code(), MsCode::kFileError);
    EXPECT_EQ(status.ToString(), GetParam().error);
    EXPECT_EQ(Snapshot(dir), before);
    // Checked through the real file system: the refused open must not have left MASTER read-only.
    EXPECT_FALSE(PosixFileSystem().IsReadOnly(dir / "MASTER"));
    MsFolderSnapshot snapshot;
    std::string error;
    // The reader must reject the same damage, with a non-empty message, so the store and the
    // reader agree on what counts as damaged.
    EXPECT_EQ(ReadFolderSnapshot(dir.Path(), &snapshot, &error), MsReadResult::kDamaged);
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreDamagedDirectory, ::testing::ValuesIn(kClosedFolderDamage));

// Damage to the shared files, applied while a holder keeps the folder open, so the second
// program's open has to join and read them.
const Damage kSharedFolderDamage[] = {
    {"~MSFL.SEC with a wrong magic number", "~MSFL.SEC", [](MsBytes& b) { b[0] ^= 0xFF; }, "Error reading security"},
    {"~MSFL.SEC counting a record it lacks", "~MSFL.SEC", [](MsBytes& b) { b.resize(178 * 2); },
     "Error reading security"},
    {"~MSFL.SEC shorter than its header", "~MSFL.SEC", [](MsBytes& b) { b.resize(100); }, "Error reading security"},
    {"~MSFL.SEC record out of place", "~MSFL.SEC", [](MsBytes& b) { b[178 + 1] = 2; }, "Error reading security"},
    {"~MSFL.SEC active count above the entries", "~MSFL.SEC", [](MsBytes& b) { b[14] = 9; },
     "Error reading security"},
    {"~MSFL.LCK with a wrong magic number", "~MSFL.LCK", [](MsBytes& b) { b[3] = 0; }, "Error reading lock"},
    {"~MSFL.LCK cut inside its header", "~MSFL.LCK", [](MsBytes& b) { b.resize(20); }, "Error reading lock"},
    {"~MSFL.LCK counting a record it lacks", "~MSFL.LCK", [](MsBytes& b) { b.resize(37 * 2); }, "Error reading lock"},
    {"~MSFL.USR with a wrong magic number", "~MSFL.USR", [](MsBytes& b) { b[1] = 0; }, "Error reading user"},
    {"~MSFL.USR cut inside a slot", "~MSFL.USR", [](MsBytes& b) { b.resize(71 + 30); }, "Error reading user"},
    {"~MSFL.USR with nine users", "~MSFL.USR", [](MsBytes& b) { PutLe16(b, 10, 9); }, "Error reading user"},
    {"~MSFL.USR empty", "~MSFL.USR", [](MsBytes& b) { b.clear(); }, "Error reading user"},
};

class StoreDamagedSharedFiles : public ::testing::TestWithParam<Damage> {};

TEST_P(StoreDamagedSharedFiles, JoiningFailsAndWritesNothing) {
    vorn_test::TempFolder dir;
    CreateFolder(dir.Path(), {Security("ABCD"), Security("WXYZ")});
    // The holder stays open for the whole test, so ms_open_folder below joins a shared folder
    // rather than opening a closed one.
    MsFolderPtr holder = OpenFolder(dir.Path(), "holder");
    ASSERT_TRUE(holder);
    Apply(dir, GetParam());
    // Taken after the damage and with the holder's files in place, so only the failed join's own
    // effects are compared.
    const auto before = Snapshot(dir);
    MsFolderPtr f;
    const MsStatus status = ms_open_folder(dir.Path(), kVersion, "u", "o", &f);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(status.code(), MsCode::kFileError);
    EXPECT_EQ(status.ToString(), GetParam().error);
    // Not one byte of any file changes: the refused joiner adds itself nowhere, not even to the
    // user or lock files.
    EXPECT_EQ(Snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreDamagedSharedFiles, ::testing::ValuesIn(kSharedFolderDamage));

// Damage to F1.DAT of a security that already holds three bars, made while the folder stays open.
const Damage kDataFileDamage[] = {
    {"header counting bars the file lacks", "F1.DAT", [](MsBytes& b) { PutLe16(b, 2, 6); }, "Error reading data file"},
    {"header counting no records at all", "F1.DAT", [](MsBytes& b) { PutLe16(b, 2, 0); }, "Error reading data file"},
    {"file shorter than a header", "F1.DAT", [](MsBytes& b) { b.resize(3); }, "Error reading data file"},
    {"last counted record cut", "F1.DAT", [](MsBytes& b) { b.resize(b.size() - 1); }, "Error reading data file"},
};

class StoreDamagedDataFile : public ::testing::TestWithParam<Damage> {};

// The damage comes after the folder was opened and bars were appended, so both operations can
// notice it only by reading the data file again.
TEST_P(StoreDamagedDataFile, AppendAndTruncateRefuseItAndLeaveItAsItIs) {
    vorn_test::TempFolder dir;
    CreateFolder(dir.Path(), {Security("ABCD")});
    MsFolderPtr f = OpenFolder(dir.Path());
    ASSERT_TRUE(f);
    MsSecurity* s = ms_find_security(f.get(), "ABCD");
    const auto bars = Bars(kMarch4At0930, 3);
    // Three stored bars give the file counted records to cut and a last record to shorten.
    ASSERT_EQ(AppendBars(f.get(), s, bars.data(), 3), 3);
    Apply(dir, GetParam());
    const MsBytes before = Bytes(dir / "F1.DAT");
    // The same three bars again; the append is expected to fail before it gets as far as comparing
    // them with what is stored.
    const MsStatus appended = ms_append_bars(f.get(), s, bars.data(), 3);
    EXPECT_EQ(appended.code(), MsCode::kFileError);
    EXPECT_EQ(appended.ToString(), GetParam().error);
    // Cutting after the first bar would leave one record, but the damaged file is refused before
    // anything is cut.
    const MsStatus cut = ms_truncate_after(f.get(), s, kMarch4At0930);
    EXPECT_EQ(cut.code(), MsCode::kFileError);
    EXPECT_EQ(cut.ToString(), GetParam().error);
    // Neither refused operation changed the data file.
    EXPECT_EQ(Bytes(dir / "F1.DAT"), before);
    // After both failures the security's lock state is back to 0.
    EXPECT_EQ(ms_lock_state(f.get(), s), 0);
    std::vector<BarRecord> read;
    std::string error;
    // The standalone reader also fails on these bars, given the security's entry.
    EXPECT_FALSE(ReadSecurityBars(dir.Path(), *s, &read, &error));
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreDamagedDataFile, ::testing::ValuesIn(kDataFileDamage));

}  // namespace
