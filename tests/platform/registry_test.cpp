// The registry on its settings file, within one process: keys, values, errors, updates,
// and what happens to files that cannot be read.
#include "platform/registry.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/registry_format.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using vorn_test::ReadFile;
using vorn_test::ScopedEnv;
using vorn_test::TempFolder;
using vorn_test::WriteFile;

class RegistryTest : public ::testing::Test {
protected:
    // file_ depends on folder_ and env_ depends on file_, so this relies on the members being
    // declared in that order. Every default TRegistry in these tests uses the temporary file.
    RegistryTest() : file_(folder_ / "registry.reg"), env_("VORN_REGISTRY", file_) {
        // Log lines go into log_ so tests can check what was reported; the previous logger is
        // restored in the destructor.
        previous_log_ = SetRegistryLog([this](const std::string& line) { log_.push_back(line); });
    }
    // The lambda captures this, so it must be removed before the fixture is destroyed.
    ~RegistryTest() override { SetRegistryLog(previous_log_); }

    // The tree as it stands in the file.
    TRegTree FileTree() {
        // Parses the file on disk without using TRegistry, so tests check what was really saved.
        // The helper uses EXPECT, not ASSERT, because it returns a value. A missing file is parsed
        // as "" and fails the has_value expectation.
        TRegTree tree;
        TRegParseError error;
        const auto text = ReadFile(file_);
        EXPECT_TRUE(text.has_value());
        EXPECT_TRUE(ParseRegistryFile(text.value_or(""), tree, error)) << error.Message;
        return tree;
    }

    // Returns full paths of the moved-aside copies; rfind with position 0 tests for the
    // "registry.reg.bad-" prefix.
    std::vector<std::string> BadFiles() const {
        std::vector<std::string> bad;
        for (const auto& name : folder_.Names())
            if (name.rfind("registry.reg.bad-", 0) == 0) bad.push_back(folder_ / name);
        return bad;
    }

    TempFolder folder_;
    std::string file_;
    ScopedEnv env_;
    std::vector<std::string> log_;
    TRegistryLog previous_log_;
};

TEST_F(RegistryTest, UsesTheFileNamedByTheEnvironment) {
    TRegistry reg;
    // With no file name given, the handle takes the path from VORN_REGISTRY and starts at the
    // current-user root.
    EXPECT_EQ(reg.FileName(), file_);
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
}

TEST_F(RegistryTest, WritesTextAndNumbersToTheFile) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Morva\\Vorn4", true));
    // The value holds backslashes and quotes. In the file, each backslash is doubled and each
    // quote is escaped with a backslash, as the expected text below shows.
    ASSERT_TRUE(reg.WriteString("MSPath", "C:\\Data\\ \"x\""));
    ASSERT_TRUE(reg.WriteInteger("N", 30));
    ASSERT_TRUE(reg.WriteInteger("Negative", -2));

    const auto text = ReadFile(file_);
    ASSERT_TRUE(text);
    // The file must begin with the "REGEDIT4" header followed by a blank line.
    EXPECT_EQ(text->rfind("REGEDIT4\n\n", 0), 0u);
    // Numbers are written as eight hex digits: 30 is 0000001e, and -2 is its two's complement,
    // fffffffe.
    EXPECT_NE(text->find("[HKEY_CURRENT_USER\\SOFTWARE\\Morva\\Vorn4]\n"
                         "\"MSPath\"=\"C:\\\\Data\\\\ \\\"x\\\"\"\n"
                         "\"N\"=dword:0000001e\n"
                         "\"Negative\"=dword:fffffffe\n"),
              std::string::npos)
        << *text;

    EXPECT_EQ(reg.ReadString("MSPath"), "C:\\Data\\ \"x\"");
    EXPECT_EQ(reg.ReadInteger("N"), 30);
    // -2 comes back negative, so reading treats the stored dword as signed.
    EXPECT_EQ(reg.ReadInteger("Negative"), -2);
}

TEST_F(RegistryTest, SettingsFileIsPrivateToTheUser) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Morva\\Vorn4", true));
    ASSERT_TRUE(reg.WriteString("Password", "secret"));
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // Masking with 077 keeps the group and other permission bits; none may be set, since the file
    // can hold values such as passwords.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(RegistryTest, CreatesMissingFolders) {
    const std::string nested = folder_ / "a/b/registry.reg";
    // An explicit file name takes the place of VORN_REGISTRY's; folders a and b do not exist yet.
    TRegistry reg(HKEY_CURRENT_USER, nested);
    ASSERT_TRUE(reg.OpenKey("\\K", true)) << reg.LastErrorText();
    ASSERT_TRUE(reg.WriteString("v", "1"));
    EXPECT_TRUE(ReadFile(nested).has_value());
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepTheirSpelling) {
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey("\\SOFTWARE\\Morva\\Vorn4", true));
    ASSERT_TRUE(writer.WriteString("MSPath", "x"));

    TRegistry reader;
    // A different spelling finds the same key and the same value.
    ASSERT_TRUE(reader.OpenKey("\\software\\MORVA\\vorn4", false));
    EXPECT_EQ(reader.ReadString("mspath"), "x");
    // Writing under another spelling replaces the existing value instead of adding one, and the
    // stored name keeps its first spelling, "MSPath".
    ASSERT_TRUE(reader.WriteString("MSPATH", "y"));
    // The first handle reads the second handle's change.
    EXPECT_EQ(writer.ReadString("MsPath"), "y");
    EXPECT_EQ(reader.GetValueNames(), std::vector<std::string>{"MSPath"});
    ASSERT_TRUE(reader.OpenKey("\\", false));
    EXPECT_EQ(reader.GetKeyNames(), std::vector<std::string>{"SOFTWARE"});
    EXPECT_TRUE(reader.KeyExists("Software\\Morva\\VORN4"));
}

TEST_F(RegistryTest, PathsStartAtTheRootOrAtTheOpenKey) {
    TRegistry reg;
    // With no key open and no leading backslash, the path starts at the root.
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Morva", true));
    EXPECT_EQ(reg.CurrentPath(), "\\SOFTWARE\\Morva");
    // With a key open, the path is relative to it, and a trailing backslash is dropped from
    // CurrentPath.
    ASSERT_TRUE(reg.OpenKey("Vorn4\\Sources\\", true));
    EXPECT_EQ(reg.CurrentPath(), "\\SOFTWARE\\Morva\\Vorn4\\Sources");
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Morva"));
    EXPECT_FALSE(reg.KeyExists("SOFTWARE\\Morva"));  // relative to ...\Sources
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE", false));
    EXPECT_EQ(reg.CurrentPath(), "\\SOFTWARE");
    // After CloseKey no key is open, so a relative path starts at the root again.
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_TRUE(reg.KeyExists("SOFTWARE\\Morva\\Vorn4\\Sources"));
}

TEST_F(RegistryTest, RootsAreSeparate) {
    TRegistry user(HKEY_CURRENT_USER), machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(user.OpenKey("\\SOFTWARE\\Morva", true));
    ASSERT_TRUE(user.WriteString("Who", "user"));
    // A key written under the current-user root does not appear under the local-machine root, even
    // though both live in the same file.
    EXPECT_FALSE(machine.KeyExists("\\SOFTWARE\\Morva"));
    ASSERT_TRUE(machine.OpenKey("\\SOFTWARE\\Morva", true));
    ASSERT_TRUE(machine.WriteString("Who", "machine"));
    EXPECT_EQ(user.ReadString("Who"), "user");
    EXPECT_EQ(machine.ReadString("Who"), "machine");
    // Changing the root closes the open key, so CurrentPath is empty and the key must be opened
    // again.
    user.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(user.CurrentPath(), "");
    ASSERT_TRUE(user.OpenKey("\\SOFTWARE\\Morva", false));
    EXPECT_EQ(user.ReadString("Who"), "machine");
}

TEST_F(RegistryTest, FailuresSayWhatIsWrong) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    ASSERT_TRUE(reg.WriteString("Text", "1"));
    ASSERT_TRUE(reg.WriteInteger("Number", 1));

    // label names the case in failure output. op returns whether the call succeeded, and error is
    // the LastError it must leave.
    struct Case {
        const char* label;
        std::function<bool(TRegistry&)> op;
        TRegError error;
    };
    const Case cases[] = {
        {"open missing key", [](TRegistry& r) { return r.OpenKey("\\Missing", false); }, TRegError::KeyNotFound},
        {"missing key exists", [](TRegistry& r) { return r.KeyExists("\\K\\Missing"); }, TRegError::KeyNotFound},
        {"read missing value", [](TRegistry& r) { return r.ReadString("Nope").has_value(); }, TRegError::ValueNotFound},
        {"read missing number", [](TRegistry& r) { return r.ReadInteger("Nope").has_value(); }, TRegError::ValueNotFound},
        {"missing value exists", [](TRegistry& r) { return r.ValueExists("Nope"); }, TRegError::ValueNotFound},
        {"type of missing value", [](TRegistry& r) { return r.GetDataType("Nope").has_value(); }, TRegError::ValueNotFound},
        {"number read as text", [](TRegistry& r) { return r.ReadString("Number").has_value(); }, TRegError::WrongType},
        {"text read as number", [](TRegistry& r) { return r.ReadInteger("Text").has_value(); }, TRegError::WrongType},
        {"delete missing value", [](TRegistry& r) { return r.DeleteValue("Nope"); }, TRegError::ValueNotFound},
        {"delete missing key", [](TRegistry& r) { return r.DeleteKey("\\K\\Missing"); }, TRegError::KeyNotFound},
        {"delete the root", [](TRegistry& r) { return r.DeleteKey("\\"); }, TRegError::InvalidName},
        {"empty key part", [](TRegistry& r) { return r.OpenKey("\\A\\\\B", true); }, TRegError::InvalidName},
        {"line end in key", [](TRegistry& r) { return r.OpenKey("\\A\nB", true); }, TRegError::InvalidName},
        {"line end in value name", [](TRegistry& r) { return r.WriteString("a\nb", "x"); }, TRegError::InvalidName},
        {"line end in number name", [](TRegistry& r) { return r.WriteInteger("a\rb", 1); }, TRegError::InvalidName},
    };
    // Reopening \K before each case gives every operation the same starting key, whatever the
    // previous case did.
    for (const auto& c : cases) {
        ASSERT_TRUE(reg.OpenKey("\\K", false));
        EXPECT_FALSE(c.op(reg)) << c.label;
        EXPECT_EQ(reg.LastError(), c.error) << c.label;
        // Every failure must also come with a text, not only an error code.
        EXPECT_FALSE(reg.LastErrorText().empty()) << c.label;
    }
    // None of them changed anything.
    EXPECT_EQ(reg.ReadString("Text"), "1");
    // Names keep the order in which they were written: Text before Number.
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Text", "Number"}));
    reg.CloseKey();
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"K"});
}

TEST_F(RegistryTest, ValuesOfAKeyThatWasDeletedMeanwhileAreGone) {
    TRegistry reg, other;
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    ASSERT_TRUE(reg.WriteString("v", "1"));
    // A second handle on the same file deletes the key that reg has open.
    ASSERT_TRUE(other.DeleteKey("\\K"));
    EXPECT_FALSE(reg.ReadString("v").has_value());
    // The open key itself is gone, so the error is KeyNotFound rather than ValueNotFound.
    EXPECT_EQ(reg.LastError(), TRegError::KeyNotFound);
    // Writing does not bring the key back behind the deleter's back.
    EXPECT_FALSE(reg.WriteString("v", "2"));
    EXPECT_EQ(reg.LastError(), TRegError::KeyNotFound);
    // The failed write must not have created the key again.
    EXPECT_FALSE(other.KeyExists("\\K"));
}

TEST_F(RegistryTest, DataTypes) {
    // The file is written by hand: no blank line after the header, a dword with a single digit,
    // and hex forms for the other kinds.
    WriteFile(file_,
              "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"s\"=\"x\"\n\"e\"=hex(2):25,48,25,00\n\"d\"=dword:1\n"
              "\"b\"=hex:01\n\"q\"=hex(b):01,00,00,00,00,00,00,00\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    EXPECT_EQ(reg.GetDataType("s"), TRegDataType::rdString);
    EXPECT_EQ(reg.GetDataType("e"), TRegDataType::rdExpandString);
    EXPECT_EQ(reg.GetDataType("d"), TRegDataType::rdInteger);
    EXPECT_EQ(reg.GetDataType("b"), TRegDataType::rdBinary);
    // The hex(b) kind is not one of the known types, so its type is reported as rdUnknown.
    EXPECT_EQ(reg.GetDataType("q"), TRegDataType::rdUnknown);
    EXPECT_EQ(reg.ReadString("e"), "%H%");
    // Values of kinds this program does not write survive its changes.
    ASSERT_TRUE(reg.WriteString("s", "y"));
    const TRegTree tree = FileTree();
    const TRegKey* key = tree.CurrentUser.FindSubKey("K");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->FindValue("q"), nullptr);
    EXPECT_EQ(key->FindValue("q")->Data, std::string("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(key->FindValue("s")->Data, "y");
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubkeys) {
    TRegistry reg;
    // \Other is a sibling of T and must survive T's deletion.
    for (const char* key : {"\\T\\0", "\\T\\1\\deep", "\\T\\2", "\\Other"}) {
        ASSERT_TRUE(reg.OpenKey(key, true));
        ASSERT_TRUE(reg.WriteString("v", key));
    }
    // The lowercase name finds T, and deleting it also removes 0, 1\deep and 2.
    ASSERT_TRUE(reg.DeleteKey("\\t"));
    for (const char* key : {"\\T", "\\T\\0", "\\T\\1\\deep"}) EXPECT_FALSE(reg.KeyExists(key)) << key;
    EXPECT_TRUE(reg.KeyExists("\\Other"));
    // The deletion reaches the file as well, not only the handle's view.
    EXPECT_EQ(FileTree().CurrentUser.FindSubKey("T"), nullptr);
}

TEST_F(RegistryTest, DeletedValueIsGoneFromTheFile) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    ASSERT_TRUE(reg.WriteString("a", "1"));
    ASSERT_TRUE(reg.WriteString("b", "2"));
    // "A" deletes "a" because value names ignore case; "b" must stay.
    ASSERT_TRUE(reg.DeleteValue("A"));
    EXPECT_FALSE(reg.ValueExists("a"));
    const TRegTree tree = FileTree();
    const TRegKey* key = tree.CurrentUser.FindSubKey("K");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->FindValue("a"), nullptr);
    EXPECT_NE(key->FindValue("b"), nullptr);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE"));
    EXPECT_TRUE(reg.GetKeyNames().empty());
    // Reads of a missing file must not create an empty one.
    EXPECT_FALSE(ReadFile(file_).has_value());  // reading creates nothing
    EXPECT_TRUE(log_.empty());
}

TEST_F(RegistryTest, AFileChangedByHandIsReadAgain) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    ASSERT_TRUE(reg.WriteString("v", "old"));
    EXPECT_EQ(reg.ReadString("v"), "old");
    // The file is changed behind the handle's back, and its length differs from before; the next
    // read must return the new text.
    WriteFile(file_, "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"new, and longer\"\n");
    EXPECT_EQ(reg.ReadString("v"), "new, and longer");
}

TEST_F(RegistryTest, EveryVersionOfTheFileIsNewerThanTheLast) {
    // Readers tell versions apart by the file's stamp; quick writes must not share one.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    // last starts at zero, so the first write is always later.
    timespec last{};
    for (int i = 0; i < 20; ++i) {
        // The value alternates between "b" and "a", so every write changes the content.
        ASSERT_TRUE(reg.WriteString("v", i % 2 ? "a" : "b"));
        struct stat st {};
        ASSERT_EQ(::stat(file_.c_str(), &st), 0);
        // The stamp must be strictly later: first the seconds are compared, and the nanoseconds
        // decide when the seconds are equal.
        const bool later = st.st_mtim.tv_sec > last.tv_sec ||
                           (st.st_mtim.tv_sec == last.tv_sec && st.st_mtim.tv_nsec > last.tv_nsec);
        EXPECT_TRUE(later) << "write " << i;
        last = st.st_mtim;
    }
}

TEST_F(RegistryTest, UpdateWritesOnceAtTheEnd) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    ASSERT_TRUE(reg.WriteString("before", "1"));
    const auto before = ReadFile(file_);

    // Until EndUpdate, writes stay in the process and the file is not touched.
    reg.BeginUpdate();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(reg.WriteString(std::to_string(i), std::to_string(i)));
    // "Sub" is relative to the open \K.
    ASSERT_TRUE(reg.OpenKey("Sub", true));
    EXPECT_EQ(ReadFile(file_), before);  // nothing on disk yet
    TRegistry other;
    // A second handle in the same process already sees the pending change.
    EXPECT_TRUE(other.KeyExists("\\K\\Sub"));  // the process sees its own update
    EXPECT_TRUE(reg.EndUpdate());

    const TRegTree tree = FileTree();
    const TRegKey* key = tree.CurrentUser.FindSubKey("K");
    ASSERT_NE(key, nullptr);
    // 100 values written during the update plus "before" give 101.
    EXPECT_EQ(key->Values.size(), 101u);
    EXPECT_NE(key->FindSubKey("Sub"), nullptr);
}

TEST_F(RegistryTest, CancelledUpdateLeavesTheRegistryAsItWas) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    ASSERT_TRUE(reg.WriteString("keep", "1"));
    const auto before = ReadFile(file_);

    reg.BeginUpdate();
    ASSERT_TRUE(reg.WriteString("keep", "changed"));
    ASSERT_TRUE(reg.WriteString("new", "2"));
    reg.BeginUpdate();  // nested
    ASSERT_TRUE(reg.DeleteKey("\\K"));
    // Cancelling the inner update also throws away the outer one's changes: the file is unchanged
    // and the outer EndUpdate fails.
    reg.CancelUpdate();
    EXPECT_FALSE(reg.EndUpdate());  // the outer one cannot save half of the changes

    EXPECT_EQ(ReadFile(file_), before);
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    EXPECT_EQ(reg.ReadString("keep"), "1");
    EXPECT_FALSE(reg.ValueExists("new"));
}

TEST_F(RegistryTest, HandleDestroyedInAnUpdateDropsIt) {
    {
        // The handle is destroyed with its update still open and never ended.
        TRegistry reg;
        reg.BeginUpdate();
        ASSERT_TRUE(reg.OpenKey("\\K", true));
    }
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("\\K"));
    // Neither memory nor disk kept the key, and no file was created.
    EXPECT_FALSE(ReadFile(file_).has_value());
    EXPECT_FALSE(reg.EndUpdate());  // none open
}

TEST_F(RegistryTest, UnreadableFileIsMovedAsideAndDefaultsAreUsed) {
    const std::string garbage = "this is not\na settings file\n\0\x01\x02";
    WriteFile(file_, garbage);

    TRegistry reg;
    // The first read finds the file unreadable, moves it aside and carries on with an empty
    // registry.
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE"));
    const auto bad = BadFiles();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(ReadFile(bad[0]), garbage);  // kept as it was
    // Nothing is left at the original path until the next write.
    EXPECT_FALSE(ReadFile(file_).has_value());
    ASSERT_FALSE(log_.empty());
    // The log message names both the original path and the path of the copy.
    EXPECT_EQ(log_[0], "Settings file " + file_ + " could not be read; it was kept as " + bad[0] +
                           " and defaults are used.");

    // The program goes on and saves its settings afresh.
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    ASSERT_TRUE(reg.WriteString("v", "1"));
    EXPECT_EQ(FileTree().CurrentUser.FindSubKey("K")->FindValue("v")->Data, "1");
}

TEST_F(RegistryTest, EveryUnreadableFileIsKept) {
    for (int i = 0; i < 3; ++i) {
        // Each round writes new broken text and a fresh handle finds it, so three separate copies
        // must exist.
        WriteFile(file_, "broken " + std::to_string(i));
        TRegistry reg;
        EXPECT_FALSE(reg.KeyExists("\\K"));
    }
    std::vector<std::string> kept;
    for (const auto& name : BadFiles()) kept.push_back(ReadFile(name).value_or(""));
    // Sorted because the test does not rely on the order of the folder listing.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"broken 0", "broken 1", "broken 2"}));
}

TEST_F(RegistryTest, FileFoundBrokenByAWriteIsMovedAsideBeforeWriting) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    // The file turns broken after the key was opened: its last string has no closing quote.
    WriteFile(file_, "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"unterminated\n");
    // The next open re-reads the file, finds it broken and moves it aside before the write saves a
    // fresh file.
    ASSERT_TRUE(reg.OpenKey("\\K", true));
    ASSERT_TRUE(reg.WriteString("v", "fresh"));
    ASSERT_EQ(BadFiles().size(), 1u);
    EXPECT_EQ(FileTree().CurrentUser.FindSubKey("K")->FindValue("v")->Data, "fresh");
}

TEST_F(RegistryTest, FileThatCannotBeOpenedIsNeitherMovedNorReplaced) {
    // A folder where the file should be: it cannot be read, and a write must not put
    // anything in its place.
    ASSERT_EQ(::mkdir(file_.c_str(), 0700), 0);
    // The file inside the folder shows that the folder was neither moved nor replaced.
    WriteFile(file_ + "/inside", "x");
    TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("\\K"));
    // Creating the key needs a write, and the write fails because a folder stands at the path.
    EXPECT_FALSE(reg.OpenKey("\\K", true));
    EXPECT_EQ(reg.LastError(), TRegError::WriteFailed);
    EXPECT_TRUE(BadFiles().empty());
    EXPECT_EQ(ReadFile(file_ + "/inside"), "x");
    // The file is read both by KeyExists and by OpenKey, but only one log line is written.
    EXPECT_EQ(log_.size(), 1u);  // reported once, not on every read
}

TEST_F(RegistryTest, LogGoesBackToTheDefault) {
    std::vector<std::string> mine;
    // This logger replaces the fixture's for this test; the broken file's report must reach mine
    // and not log_.
    TRegistryLog before = SetRegistryLog([&](const std::string& line) { mine.push_back(line); });
    WriteFile(file_, "junk");
    TRegistry reg;
    reg.KeyExists("\\K");
    EXPECT_FALSE(mine.empty());
    EXPECT_TRUE(log_.empty());
    // Puts the fixture's logger back, so its destructor restores the logger it saved.
    SetRegistryLog(before);
}

TEST_F(RegistryTest, ThreadsOfOneProcessKeepEachOthersWrites) {
    constexpr int kThreads = 2;
    constexpr int kValuesEach = 20;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            TRegistry reg;  // a handle of its own, on the same file
            for (int i = 0; i < kValuesEach; ++i)
                if (!reg.OpenKey("\\K", true) || !reg.WriteInteger(std::to_string(t) + "_" + std::to_string(i), i))
                    ++failures;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    const TRegTree tree = FileTree();
    const TRegKey* key = tree.CurrentUser.FindSubKey("K");
    ASSERT_NE(key, nullptr);
    // 2 threads × 20 values: each thread's writes must survive the other thread's writes.
    EXPECT_EQ(key->Values.size(), static_cast<size_t>(kThreads * kValuesEach));
}

struct PathEnvCase {
    // nullopt leaves a variable unset; an empty string sets it to empty.
    std::optional<std::string> registry, xdg, home;
    std::string expected;
};

TEST(RegistryFilePath, FollowsTheEnvironment) {
    // VORN_REGISTRY decides when it is set and not empty. Otherwise an absolute XDG_CONFIG_HOME
    // gives "<cfg>/vorn/registry.reg". An unset, empty or relative value falls back to
    // "<home>/.config/vorn/registry.reg".
    const PathEnvCase cases[] = {
        {"/x/my.reg", "/cfg", "/home/u", "/x/my.reg"},
        {std::nullopt, "/cfg", "/home/u", "/cfg/vorn/registry.reg"},
        {"", "/cfg", "/home/u", "/cfg/vorn/registry.reg"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/vorn/registry.reg"},
        {std::nullopt, "", "/home/u", "/home/u/.config/vorn/registry.reg"},
        {std::nullopt, "relative/cfg", "/home/u", "/home/u/.config/vorn/registry.reg"},
    };
    for (const auto& c : cases) {
        // The three variables are declared inside the loop, so each case gets its own set.
        ScopedEnv registry("VORN_REGISTRY", c.registry);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(RegistryFilePath(), c.expected);
    }
}

}  // namespace
}  // namespace platform
