// The program itself, run unattended the way a scheduler runs it: its exit status, its
// log on standard error, and a pass cut off by the server going away.
#include <gtest/gtest.h>

#include "tests/app/headless_fixture.h"
#include "tests/support/unusable_server_keys.h"

namespace app_test {
namespace {

TEST_F(HeadlessTest, HelpListsTheSwitches) {
    EXPECT_EQ(Run({"--help"}), 0);
    const std::string text = ReadText(err_path_ + ".out");
    for (const char* word : {"/u:", "/p:", "/s:", "/g", "/f:", "/b:", "/x", "--headless", "--report", "4  the pass"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

TEST_F(HeadlessTest, OnePassWithCloseWhenDoneEndsWithStatusZero) {
    const auto bars = MinuteBars(2024, 3, 11, 9, 0, 120);
    WriteBars("EURUSD", "M1", bars);
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_EQ(Run(Arguments({"/g", "/x"})), 0) << ReadText(err_path_);
    const std::string log = ReadText(err_path_);
    EXPECT_NE(log.find("Stop download."), std::string::npos) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password reached the log";
    ExpectSameBars(Stored("EURUSD_M1"), Expected(bars, 60, 0.001));
}

TEST_F(HeadlessTest, WrongPasswordEndsWithAFailureStatus) {
    WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 9, 0, 10));
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    std::vector<std::string> args = Arguments({"/g", "/x"});
    args[1] = "/p:not-the-password";
    EXPECT_EQ(Run(args), 1);
    const std::string log = ReadText(err_path_);
    EXPECT_NE(log.find("Invalid login name or password."), std::string::npos) << log;
    EXPECT_EQ(log.find("not-the-password"), std::string::npos);
}

// A server key the session key cannot be enciphered with ends the attempt, and with it
// the unattended run.
TEST_F(HeadlessTest, AnUnusableServerKeyEndsTheRunWithStatusOne) {
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    for (const auto& c : vorn_test::kUnusableServerKeys) {
        SCOPED_TRACE(c.modulus_bytes);
        ASSERT_NO_FATAL_FAILURE(StartServer({"--modulus-bytes", c.modulus_bytes}));
        EXPECT_EQ(Run(Arguments({"/g", "/x"})), 1) << ReadText(err_path_);
        const std::string log = ReadText(err_path_);
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("ERROR: Encryption invalid."), std::string::npos) << log;
        EXPECT_NE(log.find("Login failed."), std::string::npos) << log;
        ASSERT_EQ(server_.Stop(), 0);
    }
}

// The exit status says whether a pass completed, however the run was stopped.
TEST_F(HeadlessTest, ASignalEndsWithStatusZeroOnlyAfterACompletedPass) {
    WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 0, 0, 600));
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    const struct {
        const char* what;
        std::vector<std::string> server;
        std::vector<std::string> vorn;
        std::string wait_for;  // in the server's log, or the program's when it starts with "vorn: "
        int signal_number;
        int status;
    } cases[] = {
        {"while logging in", {"--silent-after", "0"}, {"/g", "/x"}, "test hook: silent", SIGTERM, 128 + SIGTERM},
        {"in the middle of a pass", {"--silent-after", "60"}, {"/g", "/x", "/b:5"}, "test hook: silent", SIGINT,
         128 + SIGINT},
        {"between passes", {}, {"/g"}, "vorn: Stop download.", SIGTERM, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCatalogue({NewItem("EURUSD", "M1", 60)});
        // Only what this run writes counts.
        std::remove(err_path_.c_str());
        std::remove((home_ / "qdxd.log").c_str());
        ASSERT_NO_FATAL_FAILURE(StartServer(c.server));
        VornProcess vorn;
        Start(vorn, Arguments(c.vorn));
        const bool in_vorn_log = c.wait_for.rfind("vorn: ", 0) == 0;
        ASSERT_TRUE(WaitForText(in_vorn_log ? err_path_ : home_ / "qdxd.log",
                                in_vorn_log ? c.wait_for.substr(6) : c.wait_for))
            << ReadText(err_path_);
        vorn.Signal(c.signal_number);
        EXPECT_EQ(vorn.Wait(), c.status) << ReadText(err_path_);
        EXPECT_NE(ReadText(err_path_).find("Stopped by a signal."), std::string::npos) << ReadText(err_path_);
        ASSERT_EQ(server_.Stop(), 0);
    }
}

// Tables the server does not publish are not waited for: the pass starts once the ones
// it announced have loaded.
TEST_F(HeadlessTest, APassStartsWithoutTheTablesTheServerDoesNotAnnounce) {
    const auto bars = MinuteBars(2024, 3, 11, 9, 0, 50);
    WriteBars("EURUSD", "M1", bars);
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer({"--tables", "Items,StdIntervals,IntervalsForItem,ItemsBars,ClientOptions"}));
    EXPECT_EQ(Run(Arguments({"/g", "/x"})), 0) << ReadText(err_path_);
    ExpectSameBars(Stored("EURUSD_M1"), Expected(bars, 60, 0.001));
}

// "/g" alone logs in with the account the login dialog remembered: its type and name.
TEST_F(HeadlessTest, GoWithoutAnAccountUsesTheRememberedTypeAndName) {
    const auto bars = MinuteBars(2024, 3, 11, 9, 0, 20);
    WriteBars("EURUSD", "M1", bars);
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const std::string login = std::string(kVorn4) + "\\Login";
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"UserPrefix", kPrefix},
                                      {"UserName", kUser},
                                      {"Server", "127.0.0.1:" + std::to_string(server_.port())}})
        ASSERT_TRUE(settings::RegWriteString(settings::HKEY_CURRENT_USER, login, name, value));
    EXPECT_EQ(Run({std::string("/p:") + kPassword, "/g", "/x"}), 0) << ReadText(err_path_);
    ExpectSameBars(Stored("EURUSD_M1"), Expected(bars, 60, 0.001));
}

TEST_F(HeadlessTest, WithoutGoThereIsNothingToDo) {
    EXPECT_EQ(Run(Arguments({"/x"})), 2);
}

TEST_F(HeadlessTest, ServerGoneMidPassThenBackLosesAndDoublesNothing) {
    const auto bars = MinuteBars(2024, 3, 11, 0, 0, 1400);
    WriteBars("EURUSD", "M1", bars);
    WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    // The server goes away in the middle of the series.
    ASSERT_NO_FATAL_FAILURE(StartServer({"--drop-after", "60"}));
    EXPECT_EQ(Run(Arguments({"/g", "/x", "/b:20"})), 1) << ReadText(err_path_);
    const size_t stored = Stored("EURUSD_M1").size();
    EXPECT_GT(stored, 0u);
    EXPECT_LT(stored, bars.size());
    ASSERT_EQ(server_.Stop(), 0);

    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_EQ(Run(Arguments({"/g", "/x"})), 0) << ReadText(err_path_);
    ExpectSameBars(Stored("EURUSD_M1"), Expected(bars, 60, 0.001));
}

}  // namespace
}  // namespace app_test
