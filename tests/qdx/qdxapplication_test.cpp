/*
 * Tests the application's message log and the splitting of its version text. ApplicationLogTest
 * gives each test a fresh temporary home through VORN_HOME and fixed format settings, and makes a
 * TMessageLog the screen that log lines go to; TearDown puts the format settings back and deletes
 * the home. The log tests call WriteToLog and WriteToFile, then read the screen's lines and the
 * file named by LogFileName under that home, and check the stamp and server-name prefixes on each
 * line. The version tests pass texts to SetAppVersion and read back the three numbers from
 * VersionNumbers.
 */
#include "qdx/qdxapplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "kiv/format_settings.h"
#include "qdx/timetext.h"

namespace {

// Gives WriteToLog a session with a fixed server name, so lines that carry the name can be matched
// exactly.
class FakeSession : public TQDXLogSource {
public:
    std::string FullServerName() const override { return "quotes.example:2189"; }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ApplicationLogTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in the array in place and creates the folder, which is why the
    // pattern is a writable array and not a string literal. With '.' as the date separator, the
    // stamp reads two digits, a dot, two digits, a dot and four digits, which is what kStamp
    // matches.
    void SetUp() override {
        char pattern[] = "/tmp/vorn-log-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("VORN_HOME", home_.c_str(), 1);
        saved_ = kiv::UserFormatSettings();
        kiv::SetUserFormatSettings({'.', ':', ',', "dd/mm/yyyy", "hh:nn:ss"});
        app_.LogDestination = &screen_;
        app_.LogFileName = "message.log";
    }
    // Restores the format settings saved in SetUp, so later tests see the user's own settings
    // again.
    void TearDown() override {
        kiv::SetUserFormatSettings(saved_);
        unsetenv("VORN_HOME");
        std::system(("rm -rf " + home_).c_str());
    }

    std::string home_;
    kiv::TFormatSettings saved_;
    TMessageLog screen_;
    TQDXApplication app_;
};

// Matches the bracketed date-and-time stamp at the start of a line, followed by a single blank.
const std::regex kStamp(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] )");

// The screen shows the newest line first, so the second write is lines[0]. Without a session,
// nothing appears between the stamp and the text.
TEST_F(ApplicationLogTest, LineCarriesStampAndServerNameOnlyWithASession) {
    FakeSession session;
    app_.WriteToLog(&session, "Connected.");
    app_.WriteToLog(nullptr, "Nothing to download.");
    const auto lines = screen_.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\] Nothing to download\.$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^\[[^\]]+\] quotes\.example:2189 Connected\.$)")))
        << lines[1];
}

TEST_F(ApplicationLogTest, ScreenKeepsNewestOnTopAndTrimsFromTheBottom) {
    for (int i = 0; i < 150; ++i) app_.WriteToLog(nullptr, "line " + std::to_string(i));
    const auto lines = screen_.Lines();
    // Trimmed to 100 before each insertion, so 101 after it.
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_NE(lines.front().find("] line 149"), std::string::npos);
    EXPECT_NE(lines.back().find("] line 49"), std::string::npos);
}

TEST_F(ApplicationLogTest, HiddenScreenIsNotWritten) {
    screen_.SetVisible(false);
    app_.WriteToLog(nullptr, "unseen");
    EXPECT_EQ(screen_.LineCount(), 0u);
}

// With LogToFile off, no file may exist at all. Once it is on, WriteToLog writes to both the
// screen and the file, while WriteToFile writes only to the file.
TEST_F(ApplicationLogTest, FileGetsLinesOnlyWhenSwitchedOn) {
    const std::string path = home_ + "/message.log";
    app_.WriteToLog(nullptr, "before");
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0) << "log file written while LogToFile is off";

    app_.LogToFile = true;
    FakeSession session;
    app_.WriteToLog(&session, "first");
    app_.WriteToLog(nullptr, "second");
    app_.WriteToFile(nullptr, "file only");
    app_.WriteToFile(&session, "file with session");

    std::istringstream file(ReadFile(path));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(file, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    // The file holds its lines oldest first, the reverse of the screen.
    for (const auto& l : lines) EXPECT_TRUE(std::regex_search(l, kStamp)) << l;
    EXPECT_NE(lines[0].find("] quotes.example:2189 first"), std::string::npos);
    EXPECT_NE(lines[1].find("] second"), std::string::npos);
    // Without a session the file-only form leaves two blanks after the stamp.
    EXPECT_NE(lines[2].find("]  file only"), std::string::npos);
    EXPECT_NE(lines[3].find("] quotes.example:2189 file with session"), std::string::npos);
    // The file-only lines never reach the screen ("before", "first", "second" do).
    EXPECT_EQ(screen_.LineCount(), 3u);
}

// No file can be created under /dev/null. Both calls must still return without throwing, and the
// screen still gets its line.
TEST_F(ApplicationLogTest, UnwritableFileNeverStopsTheLog) {
    app_.LogToFile = true;
    app_.LogFileName = "/dev/null/cannot/message.log";
    EXPECT_NO_THROW(app_.WriteToLog(nullptr, "still shown"));
    EXPECT_NO_THROW(app_.WriteToFile(nullptr, "dropped"));
    ASSERT_EQ(screen_.LineCount(), 1u);
    EXPECT_NE(screen_.Lines()[0].find("still shown"), std::string::npos);
}

struct VersionCase {
    const char* text;
    std::array<int, 3> numbers;
};

class AppVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AppVersionTest, SplitsTheVersionText) {
    TQDXApplication app;
    app.SetAppVersion(GetParam().text);
    EXPECT_EQ(app.VersionNumbers(), GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(Forms, AppVersionTest,
                         ::testing::Values(VersionCase{"3.2.1.7", {3, 2, 7}}, VersionCase{"3.2.1", {3, 2, 1}},
                                           VersionCase{"3.2", {3, 2, 0}}, VersionCase{"3", {3, 0, 0}},
                                           VersionCase{"4.0.12.5.9", {4, 0, 9}}));

// The handler collects the error text instead of showing a box, and it is reset before any check
// can fail. Trace: "5.6.7" sets {5,6,7}; "8.x.1" then reports one error, and the 8 read before the
// bad part replaces the 5, which leaves {8,6,7}.
TEST(AppVersion, BadPartShowsErrorAndKeepsWhatWasSet) {
    std::vector<std::string> shown;
    SetMessageBoxHandler([&](TMsgBoxKind, const std::string& text) { shown.push_back(text); });
    TQDXApplication app;
    app.SetAppVersion("5.6.7");
    app.SetAppVersion("8.x.1");
    SetMessageBoxHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Invalid software version 8.x.1");
    EXPECT_EQ(app.VersionNumbers(), (std::array<int, 3>{8, 6, 7}));
}

// Before any SetAppVersion call, GetAppVersion returns VORN_VERSION.
TEST(AppVersion, UnsetVersionIsTheProgramsOwn) {
    TQDXApplication app;
    EXPECT_EQ(app.GetAppVersion(), VORN_VERSION);
    app.SetAppVersion("1.2.3");
    EXPECT_EQ(app.GetAppVersion(), "1.2.3");
}

}  // namespace
