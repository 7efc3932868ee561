// Several processes on one settings file: concurrent writers, readers during writes,
// changes seen across processes, a broken file found by many at once, a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "platform/registry.h"
#include "platform/registry_format.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using vorn_test::Gate;
using vorn_test::ReadFile;
using vorn_test::ScopedEnv;
using vorn_test::Spawn;
using vorn_test::TempFolder;
using vorn_test::WaitFor;
using vorn_test::WriteFile;

// The key every test in this file works on; child processes open it by the same path, so all of
// them share one key of one settings file.
constexpr const char* kKey = "\\SOFTWARE\\Morva\\Vorn4";

// "W1_7" for writer 1's value 7.
std::string ValueName(int writer, int value) {
    // Each writer and value pair gives a distinct name, so no two writes in the concurrent test
    // land on the same value and the final count of names is exact.
    std::string name = "W";
    name += std::to_string(writer);
    name += '_';
    name += std::to_string(value);
    return name;
}

class RegistryProcessTest : public ::testing::Test {
protected:
    // file_ is built from folder_ and env_ is built from file_, which works only because the
    // members are declared in that order: initializers run in declaration order, whatever order
    // the list shows. With VORN_REGISTRY set, every default TRegistry here uses the file in the
    // temporary folder.
    RegistryProcessTest() : file_(folder_ / "registry.reg"), env_("VORN_REGISTRY", file_) {
        // Registry log lines are collected in log_ so a test can check that nothing was reported;
        // the logger in place before is kept so the destructor can put it back.
        previous_log_ = SetRegistryLog([this](const std::string& line) { log_.push_back(line); });
    }
    // The installed lambda captures this, so it must be replaced before the fixture dies, or a
    // later log line would write into a destroyed vector.
    ~RegistryProcessTest() override { SetRegistryLog(previous_log_); }

    // Anything in the folder besides the settings file and its ".lock" companion, such as a
    // temporary file left by a write or a ".bad-" copy. An empty list means every write cleaned up
    // after itself.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& name : folder_.Names())
            if (name != "registry.reg" && name != "registry.reg.lock") names.push_back(name);
        return names;
    }

    TempFolder folder_;
    std::string file_;
    ScopedEnv env_;
    std::vector<std::string> log_;
    TRegistryLog previous_log_;
};

TEST_F(RegistryProcessTest, ConcurrentWritersLoseNoValue) {
    // Two writers with 40 values each give 80 values, plus "Before", so 81 names are expected at
    // the end.
    constexpr int kWriters = 2;
    constexpr int kValuesEach = 40;
    {
        // Something to keep, written before the writers start.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        ASSERT_TRUE(reg.WriteString("Before", "kept"));
    }
    // Each child marks with WillNotOpen that it will not open this gate and then blocks in Wait
    // until the parent's Open, so both writers start at about the same moment and their writes
    // overlap.
    Gate gate;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop variable changes. The lambda's return value
        // comes back through WaitFor: 0 for success, 1 when the key could not be opened, 2 when a
        // write failed.
        children.push_back(Spawn([&, w] {
            gate.WillNotOpen();
            gate.Wait();
            TRegistry reg;
            // Each value in a write of its own: every one re-reads what the others wrote.
            for (int i = 0; i < kValuesEach; ++i) {
                if (!reg.OpenKey(kKey, true)) return 1;
                // Writer 0 stores "0" under every name; writer 1 stores its index, so "W1_7" holds
                // "7".
                if (!reg.WriteString(ValueName(w, i), std::to_string(i * w)))
                    return 2;
            }
            return 0;
        }));
    }
    gate.Open();
    for (pid_t child : children) EXPECT_EQ(WaitFor(child), 0);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.ReadString("Before"), "kept");
    // 1 + 2 × 40 = 81. A write made from a stale copy of the file, one that missed the other
    // writer's latest value, would drop a name and lower this count.
    EXPECT_EQ(reg.GetValueNames().size(), 1u + kWriters * kValuesEach);
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i)
            EXPECT_EQ(reg.ReadString(ValueName(w, i)), std::to_string(i * w));
    }
    EXPECT_TRUE(Leftovers().empty());
    // An empty log means no writer ever found the file broken while the other was writing it.
    EXPECT_TRUE(log_.empty());
}

// The file's whole text when the key holds these values.
std::string FileWith(const std::vector<std::pair<std::string, TRegValue>>& values) {
    // The key path matches kKey under the current-user root. Because the reader compares bytes,
    // this assumes the registry writes exactly what FormatRegistryFile produces for the same tree.
    TRegTree tree;
    TRegKey& key = tree.CurrentUser.SubKey("SOFTWARE").SubKey("Morva").SubKey("Vorn4");
    for (const auto& [name, value] : values) key.SetValue(name, value);
    return FormatRegistryFile(tree);
}

TEST_F(RegistryProcessTest, ReaderNeverSeesAHalfWrittenFile) {
    // Two large versions of the file alternate; a reader of the file's path must always
    // find one of them whole.
    const std::string values[2] = {std::string(100000, 'a'), std::string(100000, 'b')};
    const std::string versions[2] = {FileWith({{"Big", TRegValue::Text(values[0])}}),
                                     FileWith({{"Big", TRegValue::Text(values[1])}})};
    // The file as it stands after the writer's OpenKey has created the key but before its first
    // WriteString.
    const std::string key_alone = FileWith({});
    Gate start, stop;
    const pid_t writer = Spawn([&] {
        start.WillNotOpen();
        stop.WillNotOpen();
        start.Wait();
        TRegistry reg;
        if (!reg.OpenKey(kKey, true)) return 1;
        // The writer alternates between the two values until the parent opens stop, or until
        // 100000 writes, so it cannot run forever if the parent fails.
        for (int i = 0; i < 100000 && !stop.IsOpen(); ++i)
            if (!reg.WriteString("Big", values[i % 2])) return 2;
        return 0;
    });
    start.Open();

    // Enough reads that many fall on a write in progress.
    constexpr int kMinReads = 500;
    bool seen[2] = {false, false};
    int reads = 0;
    int code = 0;
    bool ended = false;
    // The loop runs until both versions have been seen and at least kMinReads reads were counted,
    // or until the writer has ended. HasEnded stores the writer's exit code in code, and ended
    // records that the code has already been collected.
    while ((!seen[0] || !seen[1] || reads < kMinReads) && !(ended = vorn_test::HasEnded(writer, code))) {
        const auto text = ReadFile(file_);
        const bool before_first_value = !seen[0] && !seen[1];
        // Before the first version appears, a missing file or the key-only file is the state
        // before the writer's first write and is not counted. After that, a missing file fails the
        // test.
        if (before_first_value && (!text || *text == key_alone)) continue;
        ++reads;
        ASSERT_TRUE(text) << "read " << reads << ": the file is gone";
        // Any other content, such as a truncated or mixed file, fails the test, and its size is
        // reported.
        const bool whole = *text == versions[0] || *text == versions[1];
        ASSERT_TRUE(whole) << "read " << reads << " found " << text->size() << " bytes";
        // The bool becomes the index: true marks versions[1] as seen, false marks versions[0].
        seen[*text == versions[1]] = true;
    }
    stop.Open();
    // If the writer already ended, its code came from HasEnded; otherwise it is waited for after
    // stop was opened.
    EXPECT_EQ(ended ? code : WaitFor(writer), 0);
    EXPECT_TRUE(seen[0] && seen[1]);
    EXPECT_GE(reads, kMinReads);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RegistryProcessTest, ChangeByAnotherProcessIsSeenOnTheNextRead) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_TRUE(reg.WriteString("Value", "mine"));
    EXPECT_EQ(reg.ReadString("Value"), "mine");

    // Same length, so the file's size does not give the change away.
    ASSERT_EQ(WaitFor(Spawn([] {
                  TRegistry other;
                  // The child opens without creating, so the key must already exist from the
                  // parent's write. "New" is relative to the open key, so it creates the New
                  // subkey under kKey. Any failed step in the chain gives exit code 1.
                  return other.OpenKey(kKey, false) && other.WriteString("Value", "them") &&
                                 other.OpenKey("New", true)
                             ? 0
                             : 1;
              })),
              0);
    // The parent's handle read the file before the child wrote, yet it must return the child's
    // value and not what it read earlier.
    EXPECT_EQ(reg.ReadString("Value"), "them");
    EXPECT_TRUE(reg.KeyExists("New"));

    // The other direction: the parent deletes, and a fresh child must find neither the key nor the
    // value.
    ASSERT_TRUE(reg.DeleteKey("New"));
    ASSERT_TRUE(reg.DeleteValue("Value"));
    EXPECT_EQ(WaitFor(Spawn([] {
                  TRegistry other;
                  if (!other.OpenKey(kKey, false)) return 1;
                  if (other.KeyExists("New")) return 2;
                  // Exit codes tell the failures apart: 1 when the key is missing, 2 when "New"
                  // survived, 3 when "Value" survived.
                  return other.ValueExists("Value") ? 3 : 0;
              })),
              0);
}

TEST_F(RegistryProcessTest, ChildSeesChangesMadeAfterItReadTheFile) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_TRUE(reg.WriteInteger("Round", 0));
    Gate has_read, written;
    // The child opens has_read and the parent opens written; each side marks with WillNotOpen the
    // gate that the other side opens.
    const pid_t child = Spawn([&] {
        written.WillNotOpen();
        TRegistry mine;
        // The child's handle reads the file once here, while it still holds 0. Exit code 1 means
        // the key or that value was not found.
        if (!mine.OpenKey(kKey, false) || mine.ReadInteger("Round") != 0) return 1;
        has_read.Open();
        written.Wait();
        return mine.ReadInteger("Round") == 1 ? 0 : 2;
    });
    has_read.WillNotOpen();
    has_read.Wait();
    // The parent writes only after the child has read, so the child must notice a change made
    // after its own read.
    ASSERT_TRUE(reg.WriteInteger("Round", 1));
    written.Open();
    EXPECT_EQ(WaitFor(child), 0);
}

TEST_F(RegistryProcessTest, BrokenFileFoundByManyIsMovedAsideOnce) {
    // All four readers start on the same broken file, and each of them may be the first to parse
    // it.
    WriteFile(file_, "not a settings file");
    constexpr int kReaders = 4;
    Gate gate;
    std::vector<pid_t> children;
    for (int r = 0; r < kReaders; ++r)
        children.push_back(Spawn([&, r] {
            gate.WillNotOpen();
            gate.Wait();
            TRegistry reg;
            // Writes as plain text plus a string "r" do not make a valid file.
            if (reg.KeyExists("\\Nothing")) return 1;  // reading finds the file broken, or not any more
            // Each then writes; nobody's write may be moved aside as broken.
            return reg.OpenKey(kKey, true) && reg.WriteInteger("R" + std::to_string(r), r) ? 0 : 2;
        }));
    gate.Open();
    for (pid_t child : children) EXPECT_EQ(WaitFor(child), 0);

    int bad = 0;
    for (const auto& name : folder_.Names())
        if (name.rfind("registry.reg.bad-", 0) == 0) {
            ++bad;
            EXPECT_EQ(ReadFile(folder_ / name), "not a settings file");
        }
    // Four processes found the file broken, yet only one copy of the broken file must exist, with
    // the original text.
    EXPECT_EQ(bad, 1);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    // Each reader wrote R0 to R3, so four values mean that no reader's write was lost or moved
    // aside.
    EXPECT_EQ(reg.GetValueNames().size(), static_cast<size_t>(kReaders));
}

TEST_F(RegistryProcessTest, FailedWriteKeepsTheFileAndSaysSo) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_TRUE(reg.WriteString("Kept", "yes"));
    const auto before = ReadFile(file_);
    ASSERT_TRUE(before);

    // The child's files may not grow past the current size: the disk is full for it.
    const pid_t child = Spawn([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit sits a little above the current file size, so writing the 100000-character
        // value cannot succeed. SIGXFSZ is ignored so that going over the limit makes the write
        // call fail with an error instead of killing the child.
        const rlimit limit{static_cast<rlim_t>(before->size() + 64), static_cast<rlim_t>(before->size() + 64)};
        // Code 10 is kept apart from the registry checks, so a failed setrlimit can be told from a
        // registry failure.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        TRegistry mine;
        if (!mine.OpenKey(kKey, false)) return 1;
        if (mine.WriteString("Huge", std::string(100000, 'x'))) return 2;  // must not claim success
        if (mine.LastError() != TRegError::WriteFailed) return 3;
        // After the failed write, the value must exist neither on disk nor in the handle's view.
        if (mine.ValueExists("Huge")) return 4;  // nor pretend it is there
        if (mine.ReadString("Kept") != "yes") return 5;
        return 0;
    });
    EXPECT_EQ(WaitFor(child), 0);
    // The parent's file is unchanged byte for byte, no temporary file was left behind, and the
    // parent's own handle does not see "Huge".
    EXPECT_EQ(ReadFile(file_), before);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_FALSE(reg.ValueExists("Huge"));
}

}  // namespace
}  // namespace platform
