// The download controller's own rules: where a request starts, the timer's periods, the
// reconnect choice handed to the session, and what the end of a pass leaves behind.
#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"

namespace app_test {
namespace {

using vorn_test::At;

TEST(DownloadController, RequestStartsOneMinuteAfterTheLastStoredBarBegan) {
    const struct {
        const char* what;
        int64_t period;
        kiv::TDateTime load_date;
        kiv::TDateTime start;
    } cases[] = {
        {"new 5-minute item", 300, At(1970, 1, 1), At(1969, 12, 31, 23, 56)},
        {"daily item stored up to 10 March", 86400, At(2024, 3, 10), At(2024, 3, 10, 0, 1)},
        {"hourly item ending 15:00", 3600, At(2024, 3, 11, 15), At(2024, 3, 11, 14, 1)},
        {"monthly item", -60, At(2024, 3, 1), At(2024, 3, 1, 0, 1)},
        {"period 0", 0, At(2024, 3, 1, 12), At(2024, 3, 1, 12, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(TVornWnd::RequestStart(c.period, c.load_date), c.start, 1e-9);
    }
    EXPECT_NEAR(TVornWnd::AddPeriod(300, At(2024, 3, 1)), At(2024, 3, 1, 0, 5), 1e-9);
    EXPECT_NEAR(TVornWnd::AddPeriod(86400, At(2024, 3, 1)), At(2024, 3, 1), 1e-9);
}

class ControllerTest : public MainWindowTest {
protected:
    // One active one-minute item with `count` bars on the server.
    void OneItem(int count) {
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\n");
        WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 9, 0, count));
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M1", 60)});
    }
};

TEST_F(ControllerTest, ReconnectChoiceReachesTheSession) {
    const struct {
        const char* stored;
        TOnDisconnect choice;
        int delay;
        TActionOCL action;
    } cases[] = {{"0", TOnDisconnect::ReconnectAutomatically, 30, aclAsk},
                 {"1", TOnDisconnect::ManualReconnect, 0, aclAsk},
                 {"2", TOnDisconnect::StayDisconnected, 0, aclInform}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SetSetting("OnDisconnect", c.stored);
        TVornWnd wnd;
        wnd.FrmItemsList.LoadSettings();
        EXPECT_EQ(wnd.FrmItemsList.EdtOnDisconnect, c.choice);
        EXPECT_EQ(wnd.Sck.Settings.ReconnectDelay, c.delay);
        EXPECT_EQ(wnd.Sck.Settings.ActionOCL, c.action);
    }
}

TEST_F(ControllerTest, DownloadPeriodArmsTheTimerInWholeMillisecondsAndNeverBelow100) {
    TVornWnd wnd;
    const struct {
        double minutes;
        int ms;
    } cases[] = {{30, 1800000}, {2, 120000}, {0.0001, 100}, {0, 100}, {2.5, 150000}};
    for (const auto& c : cases) {
        wnd.FrmItemsList.EdtPeriod = c.minutes;
        wnd.ScheduleDownload();
        EXPECT_TRUE(wnd.Timer2.isActive());
        EXPECT_EQ(wnd.Timer2.interval(), c.ms) << c.minutes;
    }
    wnd.ScheduleRetry();
    EXPECT_EQ(wnd.Timer2.interval(), 1000);
    wnd.ScheduleStart();
    EXPECT_EQ(wnd.Timer2.interval(), 10000);
    wnd.StopSchedule();
    EXPECT_FALSE(wnd.Timer2.isActive());
}

// Without "x" the program stays: the end of a pass re-arms the timer with the download
// period and keeps the connection or logs out as the settings say.
class EndOfPassTest : public ControllerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EndOfPassTest, ArmsTheTimerAndKeepsOrDropsTheConnection) {
    const bool keep = GetParam();
    OneItem(30);
    SetSetting("KeepConnection", keep ? "1" : "0");
    SetSetting("Period", "45");
    ASSERT_NO_FATAL_FAILURE(StartServer());

    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow(Arguments());
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 1; })) << LogText();
    EXPECT_TRUE(wnd.LastPassCompleted());
    EXPECT_FALSE(wnd.IsClosed());
    EXPECT_EQ(wnd.Store(), nullptr) << "the store closes with the pass";
    EXPECT_TRUE(wnd.Timer2.isActive());
    EXPECT_EQ(wnd.Timer2.interval(), 45 * 60000);
    EXPECT_EQ(wnd.Sck.ConnState(), keep ? QDX_STATE_LOGGED_IN : QDX_STATE_DISCONNECTED);
    EXPECT_EQ(Stored("EURUSD_M1").size(), 30u);

    // The timer's next pass: logged in, it starts at once; logged out, it logs in first.
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 2; })) << LogText();
    EXPECT_TRUE(wnd.LastPassCompleted());
    EXPECT_EQ(Stored("EURUSD_M1").size(), 30u);
    wnd.ConfirmClose = false;
    EXPECT_TRUE(wnd.Close());
}

INSTANTIATE_TEST_SUITE_P(KeepConnection, EndOfPassTest, ::testing::Bool());

TEST_F(ControllerTest, StopBetweenPassesLogsOutWithDisconnected) {
    OneItem(5);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow(Arguments());
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 1; })) << LogText();
    ASSERT_EQ(wnd.Sck.ConnState(), QDX_STATE_LOGGED_IN);
    EXPECT_TRUE(wnd.Controls().StopEnabled);
    EXPECT_TRUE(wnd.Controls().StartEnabled);

    wnd.ItmStopClick(true);
    EXPECT_EQ(wnd.Sck.ConnState(), QDX_STATE_DISCONNECTED);
    EXPECT_FALSE(wnd.Timer2.isActive());
    EXPECT_TRUE(LogHas("(QDX Vorn) Disconnected.")) << LogText();
    EXPECT_FALSE(wnd.Controls().StopEnabled);
}

TEST_F(ControllerTest, SessionPacketErrorEndsThePassWithoutDisconnected) {
    OneItem(600);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow(Arguments({"/b:10"}));
    // The first answer of bars is refused as if it had failed in the dispatcher.
    bool failed_once = false;
    auto after = wnd.Sck.AfterAddItemGroup;
    wnd.Sck.AfterAddItemGroup = [&](TQDXApplication* a, TQDXSck* s, TQDXTableDef* t, int id, bool ok) {
        if (t == &wnd.BarTable() && wnd.DownloadStage == TDownloadStage::Downloading && !failed_once) {
            failed_once = true;
            wnd.Sck.OnPacketError(a, s, t, id);
            return;
        }
        after(a, s, t, id, ok);
    };
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 1; })) << LogText();
    EXPECT_FALSE(wnd.LastPassCompleted());
    EXPECT_TRUE(LogHas("Stop download."));
    EXPECT_FALSE(LogHas("Disconnected."));
    EXPECT_EQ(wnd.Store(), nullptr);
    wnd.ConfirmClose = false;
    wnd.Close();
}

// Stop while an answer is on its way: the answer that comes after it is dropped without a
// word, and the next pass goes on from what was stored.
TEST_F(ControllerTest, AnAnswerArrivingAfterStopIsDroppedSilently) {
    const auto bars = MinuteBars(2024, 3, 11, 9, 0, 600);
    OneItem(600);
    SetSetting("KeepConnection", "1");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    platform::TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);
    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow(Arguments({"/b:10"}));
    // The user presses Stop right after the first block is stored, so the request for the
    // second is already on its way when the pass ends. Pressed from the handler itself: a
    // queued press could come after further answers.
    bool stopped = false;
    bool late_answer = false;
    auto after = wnd.Sck.AfterAddItemGroup;
    wnd.Sck.AfterAddItemGroup = [&](TQDXApplication* a, TQDXSck* s, TQDXTableDef* t, int id, bool ok) {
        const bool answer = t == &wnd.BarTable() && wnd.DownloadStage == TDownloadStage::Downloading;
        if (answer && stopped) late_answer = true;
        after(a, s, t, id, ok);
        if (answer && !stopped) {
            stopped = true;
            wnd.ItmStopClick(true);
        }
    };
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return late_answer; })) << LogText();
    EXPECT_EQ(wnd.PassesEnded(), 1);
    EXPECT_FALSE(wnd.LastPassCompleted());
    for (const auto& asked : prompter.Asked()) ADD_FAILURE() << "a box after Stop: " << asked.Prompt.Text;
    EXPECT_EQ(Stored("EURUSD_M1").size(), 10u) << "only the block stored before Stop";

    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.PassesEnded() == 2; })) << LogText();
    EXPECT_TRUE(wnd.LastPassCompleted());
    ExpectSameBars(Stored("EURUSD_M1"), Expected(bars, 60, 0.001));
    wnd.ConfirmClose = false;
    wnd.Close();
}

// A pass that cannot start says which table it waits for, once it has waited a while.
TEST_F(ControllerTest, APassWaitingForATableNamesIt) {
    OneItem(5);
    // The server publishes no bar table.
    ASSERT_NO_FATAL_FAILURE(StartServer({"--tables", "Items,StdIntervals,IntervalsForItem,ClientOptions,Time"}));
    TVornWnd wnd;
    Wire(wnd);
    wnd.TableWaitLogMs = 100;
    wnd.FormShow(Arguments());
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return LogHas("(QDX Vorn) Download waits for table 'ItemsBars'."); })) << LogText();
    EXPECT_EQ(wnd.PassesEnded(), 0);
    EXPECT_EQ(wnd.Sck.ConnState(), QDX_STATE_LOGGED_IN);
    wnd.ConfirmClose = false;
    wnd.Close();
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// What the libraries below report on their own reaches the application log.
TEST_F(ControllerTest, ASettingsFileThatCannotBeReadIsReportedInTheLog) {
    std::ofstream(home_ / "registry.reg") << "this is not a settings file\n[broken\n";
    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow({});
    ASSERT_TRUE(WaitFor([&] { return LogHas("could not be read; it was kept as"); })) << LogText();
    EXPECT_EQ(wnd.FrmItemsList.EdtPeriod, 30) << "defaults are used";
}

}  // namespace
}  // namespace app_test
