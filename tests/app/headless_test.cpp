// The program itself, run unattended the way a scheduler runs it: its exit status, its
// log on standard error, and a pass cut off by the server going away.
#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/app/vorn_process.h"

namespace app_test {
namespace {

class HeadlessTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\n");
        UseFolder();
    }
    // "/g" waits ten seconds before it logs in; the tests do not wait for that.
    int Run(std::vector<std::string> args) {
        return RunHeadless(std::move(args), err_path_);
    }
    std::string err_path_ = home_ / "vorn.err";
};

TEST_F(HeadlessTest, HelpListsTheSwitches) {
    EXPECT_EQ(Run({"--help"}), 0);
    const std::string text = ReadText(err_path_ + ".out");
    for (const char* word : {"/u:", "/p:", "/s:", "/g", "/f:", "/b:", "/x", "--headless"})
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
