// "Fast download" from the main window against qdxd's history port: the command, Start,
// Stop and the busy picture follow the run, the row of the item in hand is marked, and Stop
// shows the stop notice while it waits for the thread.
#include <QAction>

#include <optional>

#include "app/windows/progress_windows.h"
#include "tests/app/windows/window_fixture.h"
#include "tests/support/canned_peer.h"

namespace windows_test {
namespace {

const kiv::TDateTime kJuly15 = kiv::EncodeDate(2024, 7, 15);

// What the window's commands said.
struct CommandView {
    bool fast_download = false;
    bool start = false;
    bool stop = false;
    bool options = false;
    bool gif1_visible = false;
    bool gif1_animating = false;
    bool gif2_visible = false;
    std::string marked_name;
};

// The main window, noting its commands each time the grid is repainted for an item in hand
// and each time the stop notice is shown or hidden.
class FastWatchedWindow : public TVornWindow {
public:
    using TVornWindow::TVornWindow;

    CommandView Now() {
        CommandView view;
        view.fast_download = ItmFastDownload->isEnabled();
        view.start = BtnStart->isEnabled() && ItmStart->isEnabled();
        view.stop = BtnStop->isEnabled() && ItmStop->isEnabled();
        view.options = BtnOptions->isEnabled() || ItmOptions->isEnabled();
        view.gif1_visible = Gif1Visible();
        view.gif1_animating = Gif1Animating();
        view.gif2_visible = Gif2Visible();
        const int row = MarkedRow(Grid());
        if (row >= 0)
            view.marked_name =
                Grid().Model().index(row, TItemGridModel::kColName).data().toString().toStdString();
        return view;
    }

    void RepaintGrid() override {
        TVornWindow::RepaintGrid();
        if (!Wnd().ActiveItemKey.empty()) during.push_back(Now());
    }
    void ShowStopNotice(bool shown) override {
        TVornWindow::ShowStopNotice(shown);
        notice_shown.push_back(FrmTerminate().isVisible());
    }

    std::vector<CommandView> during;
    std::vector<bool> notice_shown;
};

class WindowFastDownloadTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.0001\nGOLD,Gold,0.0001\n");
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
    }

    FastWatchedWindow& OpenAt(kiv::TDateTime today) {
        auto& window = Open<FastWatchedWindow>();
        wnd_->HistoryToday = today;
        wnd_->StopSchedule();
        QObject::connect(wnd_.get(), &TVornWnd::HistoryRunEnded, [this](bool completed) { ended_ = completed; });
        return window;
    }

    std::optional<bool> ended_;
};

TEST_F(WindowFastDownloadTest, TheCommandsFollowTheRunAndEachItemIsMarkedInTurn) {
    WriteBars("EURUSD", "M5", MinuteBars(2024, 5, 1, 0, 0, 40 * 1440 / 60, 60));
    WriteBars("GOLD", "D1", MinuteBars(2024, 5, 1, 0, 0, 40, 1440));
    ASSERT_NO_FATAL_FAILURE(StartHistoryServer());
    auto& window = OpenAt(kJuly15);

    // Offline and idle: the command is there; nothing animates.
    const CommandView idle = window.Now();
    EXPECT_TRUE(idle.fast_download);
    EXPECT_TRUE(idle.start);
    EXPECT_TRUE(idle.gif2_visible);
    EXPECT_FALSE(idle.gif1_visible);

    window.ItmFastDownload->trigger();
    ASSERT_TRUE(WaitFor([&] { return ended_.has_value(); }, 60000)) << LogText();
    EXPECT_TRUE(*ended_) << LogText();

    // While it ran: busy, not startable twice, Start and Options held back, Stop offered.
    ASSERT_FALSE(window.during.empty());
    std::vector<std::string> marked;
    for (const CommandView& view : window.during) {
        SCOPED_TRACE(view.marked_name);
        if (marked.empty() || marked.back() != view.marked_name) marked.push_back(view.marked_name);
        EXPECT_FALSE(view.fast_download);
        EXPECT_FALSE(view.start);
        EXPECT_FALSE(view.options);
        EXPECT_TRUE(view.stop);
        EXPECT_TRUE(view.gif1_visible);
        EXPECT_TRUE(view.gif1_animating);
        EXPECT_FALSE(view.gif2_visible);
    }
    EXPECT_EQ(marked, (std::vector<std::string>{"EURUSD", "GOLD"}));

    // After it: as before, no row marked, the months stored.
    const CommandView after = window.Now();
    EXPECT_TRUE(after.fast_download);
    EXPECT_TRUE(after.start);
    EXPECT_FALSE(after.stop);
    EXPECT_TRUE(after.gif2_visible);
    EXPECT_FALSE(after.gif1_visible);
    EXPECT_EQ(after.marked_name, "");
    EXPECT_TRUE(window.notice_shown.empty());
    const auto stored = Stored("EURUSD_M5");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front().date, 20240501);
    EXPECT_EQ(stored.back().date, 20240609);
    EXPECT_TRUE(LogHas("Fast download finished.")) << LogText();
}

// Stop while the thread waits for an answer: the stop notice is shown during the wait and
// gone after it, the run ends without storing, and the window is ready again.
TEST_F(WindowFastDownloadTest, StopShowsTheNoticeWhileWaitingForTheThread) {
    vorn_test::CannedPeer silent("PK", true);  // a part of an answer, then silence
    SetSetting("FAST", "127.0.0.1:" + std::to_string(silent.Port()));
    auto& window = OpenAt(kJuly15);

    window.ItmFastDownload->trigger();
    EXPECT_NE(silent.Request().find("month=6"), std::string::npos);  // the thread waits now
    const CommandView running = window.Now();
    EXPECT_FALSE(running.fast_download);
    EXPECT_TRUE(running.stop);
    EXPECT_EQ(running.marked_name, "EURUSD");

    Click(window.BtnStop);
    ASSERT_TRUE(ended_.has_value());
    EXPECT_FALSE(*ended_);
    EXPECT_EQ(window.notice_shown, (std::vector<bool>{true, false}));
    EXPECT_FALSE(window.FrmTerminate().isVisible());
    const CommandView after = window.Now();
    EXPECT_TRUE(after.fast_download);
    EXPECT_TRUE(after.start);
    EXPECT_EQ(after.marked_name, "");
    EXPECT_TRUE(Stored("EURUSD_M5").empty());
    EXPECT_TRUE(LogHas("Fast download ended.")) << LogText();
}

}  // namespace
}  // namespace windows_test
