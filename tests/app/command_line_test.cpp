// Which switch an argument is, and what the switches do to the main window.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "tests/app/app_fixture.h"

namespace {

// One row: the argument, the kind it must match, and the text expected after the switch letters.
struct SwitchCase {
    const char* argument;
    TSwitchKind kind;
    const char* rest;
};

TEST(CommandLineSwitch, MatchesTopToBottomWithoutRegardToCase) {
    // The rows show that a switch starts with "/" or "-", case is ignored, and the first matching
    // form wins: "/u:" is Account but a bare "/u" is LogFile, "/Debug" is Dde with rest "ebug",
    // and "/bx" is nothing because "/b" needs its colon. "/b:abc" still matches, with its value
    // judged later by ParseBlockSize.
    const SwitchCase cases[] = {
        {"/U:dJohn", TSwitchKind::Account, "dJohn"},
        {"-u:rJane Doe", TSwitchKind::Account, "rJane Doe"},
        {"/p:", TSwitchKind::Password, ""},
        {"/P:se cret", TSwitchKind::Password, "se cret"},
        {"/s:quotes:2000 main office", TSwitchKind::Server, "quotes:2000 main office"},
        {"/g", TSwitchKind::Go, ""},
        {"/gx", TSwitchKind::Go, "x"},
        {"/f:/tmp/out.txt", TSwitchKind::OutputFile, "/tmp/out.txt"},
        {"/b:100", TSwitchKind::BlockSize, "100"},
        {"/b:abc", TSwitchKind::BlockSize, "abc"},
        {"/v", TSwitchKind::ClearPeriod, ""},
        {"/Debug", TSwitchKind::Dde, "ebug"},
        {"/t", TSwitchKind::NoTimeCheck, ""},
        {"/u", TSwitchKind::LogFile, ""},
        {"/ux", TSwitchKind::LogFile, "x"},
        {"/xyz", TSwitchKind::CloseWhenDone, "yz"},
        {"/bx", TSwitchKind::None, ""},
        {"/", TSwitchKind::None, ""},
        {"g", TSwitchKind::None, ""},
        {"--headless", TSwitchKind::None, ""},
        {"", TSwitchKind::None, ""},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.argument);
        const TSwitch found = MatchSwitch(c.argument);
        EXPECT_EQ(found.Kind, c.kind);
        // Rest is compared only for arguments that match a switch.
        if (c.kind != TSwitchKind::None) {
            EXPECT_EQ(found.Rest, c.rest);
        }
    }
}

TEST(CommandLineSwitch, AccountSplitsPrefixFromName) {
    std::string prefix, name;
    // The first character is the prefix and the rest is the name; an empty account gives both
    // empty.
    SplitAccount("dJohn", prefix, name);
    EXPECT_EQ(prefix, "d");
    EXPECT_EQ(name, "John");
    SplitAccount("", prefix, name);
    EXPECT_EQ(prefix, "");
    EXPECT_EQ(name, "");
}

TEST(CommandLineSwitch, BlockSizeTakesWholeNumbersAboveZeroUpTo32767) {
    const struct {
        const char* text;
        int size;
        bool valid;
        bool clamped;
    } cases[] = {{"100", 100, true, false},
                 {"1", 1, true, false},
                 {"32767", 32767, true, false},
                 {"32768", 32767, true, true},
                 {"40000", 32767, true, true},
                 {"65536", 32767, true, true},
                 {"99999999999999999999", 32767, true, true},
                 {"abc", 512, false, false},
                 {"", 512, false, false},
                 {"12x", 512, false, false},
                 {"0", 512, false, false},
                 {"-5", 512, false, false},
                 {"-99999999999999999999", 512, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TBlockSize parsed = ParseBlockSize(c.text);
        EXPECT_EQ(parsed.Size, c.size);
        EXPECT_EQ(parsed.Valid, c.valid);
        EXPECT_EQ(parsed.Clamped, c.clamped);
    }
}

class CommandLineWindowTest : public app_test::MainWindowTest {};

TEST_F(CommandLineWindowTest, SwitchesSetTheWindowAndLogTheirLines) {
    TVornWnd wnd;
    Wire(wnd);
    // "plain" and "/bx" are not switches and change none of the checked fields; "/s:" splits into
    // address and port 4321, and without "/g" Timer2 is left off.
    wnd.ParseCommandLine({"/U:dJohn", "/p:pw-9", "/s:127.0.0.1:4321", "/b:100", "/f:" + (home_ / "bars.txt"), "/d",
                          "/t", "/u", "/xyz", "plain", "/bx"});
    EXPECT_EQ(wnd.Sck.Settings.UserPrefix, "d");
    EXPECT_EQ(wnd.Sck.Settings.UserName, "John");
    EXPECT_EQ(wnd.Sck.Settings.Password, "pw-9");
    EXPECT_EQ(wnd.Sck.Settings.ServerAddress, "127.0.0.1");
    EXPECT_EQ(wnd.Sck.Settings.ServerPortNo, 4321);
    EXPECT_EQ(wnd.BlockSize, 100);
    EXPECT_EQ(wnd.OutputFile(), home_ / "bars.txt");
    EXPECT_TRUE(wnd.DdeEnabled);
    EXPECT_TRUE(wnd.App.LogToFile);
    EXPECT_TRUE(wnd.CloseWhenDone);
    EXPECT_FALSE(wnd.Timer2.isActive());
    EXPECT_TRUE(LogHas("] Block size sets to 100"));
    EXPECT_TRUE(LogHas("] Output file sets to " + (home_ / "bars.txt")));
    EXPECT_TRUE(LogHas("] DDE enabled."));
    EXPECT_TRUE(LogHas("] Time checking disabled."));
    EXPECT_TRUE(LogHas("] Log file enabled."));

    // The user name and server are remembered; the password never is.
    const std::string login = std::string(app_test::kVorn4) + "\\Login";
    EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, login, "UserName"), "John");
    EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, login, "UserPrefix"), "d");
    EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, login, "Server"), "127.0.0.1:4321");
    // The private home's settings file, searched as text so that no stored value can hold the
    // password.
    std::ifstream file(home_ / "registry.reg");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("pw-9"), std::string::npos);
}

TEST_F(CommandLineWindowTest, BadBlockSizeKeepsTheDefaultSilently) {
    TVornWnd wnd;
    Wire(wnd);
    wnd.ParseCommandLine({"/b:abc"});
    // An unusable value leaves the default 512 and writes no line about the block size.
    EXPECT_EQ(wnd.BlockSize, 512);
    EXPECT_FALSE(LogHas("Block size"));
}

TEST_F(CommandLineWindowTest, OversizedBlockSizeIsCutToTheMostARequestCarries) {
    TVornWnd wnd;
    Wire(wnd);
    wnd.ParseCommandLine({"/b:40000"});
    EXPECT_EQ(wnd.BlockSize, 32767);
    // Clamping logs two lines: the warning and then the usual line with the value used.
    EXPECT_TRUE(LogHas("] Block size 40000 is more than a request can ask for; 32767 is used.")) << LogText();
    EXPECT_TRUE(LogHas("] Block size sets to 32767")) << LogText();
}

TEST_F(CommandLineWindowTest, GoTakesTheRememberedAccountAndArmsTheTimerForTenSeconds) {
    {
        // The inner block destroys first before wnd is made; the account and server its switches
        // set are remembered in the settings.
        TVornWnd first;
        first.ParseCommandLine({"/u:rKeeper", "/s:127.0.0.1:2101"});
    }
    TVornWnd wnd;
    // "/g" alone takes the remembered prefix, name and server; the password is empty because it is
    // never stored, and Timer2 is armed for 10000 ms.
    wnd.ParseCommandLine({"/g"});
    EXPECT_EQ(wnd.Sck.Settings.UserPrefix, "r");
    EXPECT_EQ(wnd.Sck.Settings.UserName, "Keeper");
    EXPECT_EQ(wnd.Sck.Settings.ServerAddress, "127.0.0.1");
    EXPECT_EQ(wnd.Sck.Settings.ServerPortNo, 2101);
    EXPECT_TRUE(wnd.Sck.Settings.Password.empty());
    EXPECT_TRUE(wnd.Timer2.isActive());
    EXPECT_EQ(wnd.Timer2.interval(), 10000);
}

TEST_F(CommandLineWindowTest, GoTakesTheServerTextTheLoginDialogRemembered) {
    // The login dialog keeps the server text as typed, remark and all.
    const std::string login = std::string(app_test::kVorn4) + "\\Login";
    // A remark follows the address after a space; only the part before it gives address and port,
    // and no box is shown about it.
    ASSERT_TRUE(settings::RegWriteString(settings::HKEY_CURRENT_USER, login, "Server", "127.0.0.1:2101 main office"));
    platform::TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);
    TVornWnd wnd;
    wnd.ParseCommandLine({"/g"});
    EXPECT_EQ(wnd.Sck.Settings.ServerAddress, "127.0.0.1");
    EXPECT_EQ(wnd.Sck.Settings.ServerPortNo, 2101);
    EXPECT_TRUE(prompter.Asked().empty()) << "no box about the server";
}

}  // namespace
