// Replacing files whole: the new contents or the old ones, never a mix, and nothing left
// behind when it fails.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using vorn_test::ReadFile;
using vorn_test::TempFolder;
using vorn_test::WriteFile;

// Options that name only the mode a file gets when it does not exist yet.
TAtomicWriteOptions NewMode(mode_t mode) {
    TAtomicWriteOptions options;
    options.NewFileMode = mode;
    return options;
}

// Options that name only the mode for folders the write must create; with the default options no
// folder is created.
TAtomicWriteOptions Folders(mode_t mode) {
    TAtomicWriteOptions options;
    options.CreateFolders = mode;
    return options;
}

TEST(AtomicFile, WritesAndReplaces) {
    TempFolder folder;
    const std::string path = folder / "IMASTER";
    // Text, an empty string, binary with a NUL and a 0xff byte (length 8 given because the NUL
    // would end a plain literal), and 1 MiB.
    for (const std::string& contents :
         {std::string("first"), std::string(), std::string("\0binary\xff", 8), std::string(1 << 20, 'z')}) {
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, contents, {}, &error)) << error;
        EXPECT_EQ(ReadFile(path), contents);
        // After each write the folder holds the target alone, so no temporary file is left.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"IMASTER"});
    }
}

TEST(AtomicFile, ExistingFileKeepsItsPermissions) {
    TempFolder folder;
    const std::string path = folder / "f";
    WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // The existing file keeps its 0640 although new files are asked to get 0600.
    ASSERT_TRUE(WriteFileAtomically(path, "new", NewMode(0600)));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string fresh = folder / "fresh";
    ASSERT_TRUE(WriteFileAtomically(fresh, "new", NewMode(0600)));
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(AtomicFile, GivesTheTimeAsked) {
    TempFolder folder;
    const std::string path = folder / "f";
    const timespec when{1700000000, 123456789};
    TAtomicWriteOptions options;
    options.ModificationTime = when;
    ASSERT_TRUE(WriteFileAtomically(path, "x", options));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Both the seconds and the nanoseconds of the modification time must match what was asked.
    EXPECT_EQ(st.st_mtim.tv_sec, when.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, when.tv_nsec);
}

TEST(AtomicFile, CreatesFoldersOnlyWhenAsked) {
    TempFolder folder;
    const std::string path = folder / "a/b/c/file";
    std::string error;
    // Without folders to create, a missing parent fails with an error text, and nothing is made.
    EXPECT_FALSE(WriteFileAtomically(path, "x", {}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(folder.Names().empty());
    // With Folders(0700) the whole chain a/b/c is created.
    ASSERT_TRUE(WriteFileAtomically(path, "x", Folders(0700), &error)) << error;
    EXPECT_EQ(ReadFile(path), "x");
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    // A folder in the way of the rename.
    const std::string blocked = folder / "blocked";
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    WriteFile(blocked + "/inside", "x");
    std::string error;
    // The target is a folder holding a file, so the final rename cannot replace it.
    EXPECT_FALSE(WriteFileAtomically(blocked, "new", {}, &error));
    EXPECT_NE(error.find("blocked"), std::string::npos) << error;
    // No temporary file is left beside it, and the folder's content is untouched.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"blocked"});
    EXPECT_EQ(ReadFile(blocked + "/inside"), "x");

    // A file in the way of the folders to create.
    WriteFile(folder / "plain", "p");
    // "plain" is a file, so "plain/sub" cannot be made and the write fails, leaving "plain"
    // unchanged.
    EXPECT_FALSE(WriteFileAtomically(folder / "plain/sub/f", "new", Folders(0700), &error));
    EXPECT_EQ(ReadFile(folder / "plain"), "p");
}

TEST(AtomicFile, FullDiskLeavesTheOldFileWhole) {
    TempFolder folder;
    const std::string path = folder / "IMASTER";
    const std::string old(5000, 'o');
    WriteFile(path, old);
    // The limit is set in a child process, so the test process keeps its own file size limit;
    // SIGXFSZ is ignored so that a write beyond the limit fails with an error instead of killing
    // the child.
    const pid_t child = vorn_test::Spawn([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // 6000 bytes: the old 5000-byte file is under the limit and the new 10000 bytes are over
        // it.
        const rlimit limit{6000, 6000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        std::string error;
        // The exit codes tell the cases apart: 10 when the limit could not be set, 1 when the
        // write wrongly succeeded, 2 when it failed without an error text, and 0 when it failed as
        // expected.
        if (WriteFileAtomically(path, std::string(10000, 'n'), {}, &error)) return 1;
        return error.empty() ? 2 : 0;
    });
    EXPECT_EQ(vorn_test::WaitFor(child), 0);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"IMASTER"});
}

TEST(AtomicFile, FolderOf) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b"}, {"/a", "/"}, {"a", "."}, {"a/b", "a"}, {"/a/b/", "/a/b"},
    };
    // The parent of a path, with "/" for a top-level absolute path and "." for a bare name; the
    // part after the last slash is dropped, so "/a/b/" gives "/a/b".
    for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}

}  // namespace
}  // namespace platform
