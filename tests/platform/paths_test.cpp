/*
 * Checks how the data and log folders are chosen from environment variables, how nested folders
 * are created, and how a trailing slash is added. EnvGuard changes variables for a single test and
 * puts the old values back in its destructor, so parameterised cases cannot leak into each other.
 * Each FolderCase holds four inputs and the two folders expected from them. Folder creation runs
 * under a fresh temporary root that is removed at the end.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // The old value is saved before the change. A null value unsets the variable, so a case can
    // test an absent variable as well as an empty one.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores newest first, so a variable set twice ends with the value it had before the first
    // Set.
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    // Each variable name is paired with its earlier value; nullopt records that the variable was
    // unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Null fields mean the variable is unset; every expected folder ends in a slash.
struct FolderCase {
    const char* vorn_home;
    const char* xdg_data;
    const char* xdg_state;
    const char* home;
    const char* data;
    const char* logs;
};

class ProgramFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolders, FollowTheEnvironment) {
    const FolderCase& c = GetParam();
    EnvGuard env;
    env.Set("VORN_HOME", c.vorn_home);
    env.Set("XDG_DATA_HOME", c.xdg_data);
    env.Set("XDG_STATE_HOME", c.xdg_state);
    env.Set("HOME", c.home);
    EXPECT_EQ(platform::DataFolder(), c.data);
    EXPECT_EQ(platform::LogFolder(), c.logs);
}

// VORN_HOME wins over the XDG variables for both folders and gets its trailing slash added.
// Without it, "vorn/" is appended to each XDG folder. Without those, HOME's .local/share and
// .local/state are used. The last case shows that empty strings count as unset.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFolders,
    ::testing::Values(FolderCase{"/srv/vorn", "/x/data", "/x/state", "/home/u", "/srv/vorn/", "/srv/vorn/"},
                      FolderCase{"/srv/vorn/", nullptr, nullptr, "/home/u", "/srv/vorn/", "/srv/vorn/"},
                      FolderCase{nullptr, "/x/data", "/x/state", "/home/u", "/x/data/vorn/", "/x/state/vorn/"},
                      FolderCase{nullptr, nullptr, nullptr, "/home/u", "/home/u/.local/share/vorn/",
                                 "/home/u/.local/state/vorn/"},
                      FolderCase{"", "", "", "/home/u", "/home/u/.local/share/vorn/", "/home/u/.local/state/vorn/"}));

// mkdtemp replaces the X's with a unique name and creates that folder, so the nested path starts
// under a new empty root.
TEST(ForceDirectories, CreatesParentsAndAcceptsExisting) {
    char pattern[] = "/tmp/vorn-paths-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string deep = root + "/a/b/c/";
    EXPECT_TRUE(platform::ForceDirectories(deep));
    struct stat st {};
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A second call on a folder that already exists must still report success.
    EXPECT_TRUE(platform::ForceDirectories(deep)) << "an existing folder is fine";
    // A plain file in the way cannot become a folder.
    EXPECT_FALSE(platform::ForceDirectories("/dev/null/sub"));
    // Removes the whole temporary tree, including the subfolders created above.
    std::system(("rm -rf " + root).c_str());
}

// A slash is added only when it is missing, and an empty path stays empty instead of becoming "/".
TEST(IncludeTrailingPathDelimiter, AddsOneSlash) {
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("/data"), "/data/");
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter("/data/"), "/data/");
    EXPECT_EQ(platform::IncludeTrailingPathDelimiter(""), "");
}

}  // namespace
