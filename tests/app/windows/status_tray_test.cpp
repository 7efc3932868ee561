// The main window's status bar and its tray icon over a real download against the
// reference server: the connection, the item in hand with the pass's counts and progress,
// the next pass between passes; the tray's menu starting and stopping a pass, showing
// the window and quitting, and its tooltip after a pass. Offscreen there is no system
// tray: the menu and the tooltip are kept all the same.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSystemTrayIcon>

#include "app/vorn_status.h"
#include "app/windows/status_bar.h"
#include "common/timetext.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

std::string Text(const QLabel& label) { return label.text().toStdString(); }

// The main window, calling back each time the grid is repainted while an item is in hand
// (once per stored block at least).
class HookedWindow : public TVornWindow {
public:
    using TVornWindow::TVornWindow;
    void RepaintGrid() override {
        TVornWindow::RepaintGrid();
        if (Wnd().ActiveItemKey.empty()) return;
        // A copy: the callback may replace itself.
        if (auto call = on_item) call();
    }
    std::function<void()> on_item;
};

// What the status bar showed at one moment.
struct Shown {
    std::string connection, item, counts, next_pass;
    bool progress_visible = false;
    int percent = -1;
    std::string progress_text;
};

Shown ShownBy(TVornStatusBar& bar) {
    Shown shown;
    shown.connection = Text(bar.Connection());
    shown.item = Text(bar.Item());
    shown.counts = Text(bar.Counts());
    shown.next_pass = Text(bar.NextPass());
    shown.progress_visible = bar.Progress().isVisible();
    shown.percent = bar.Progress().value();
    shown.progress_text = bar.Progress().text().toStdString();
    return shown;
}

class StatusTrayTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(ServeEurusdAndGold(600, 40));
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    bool PassEnded() const { return wnd_->PassesEnded() >= 1; }
    static QAction* TrayAction(TVornWindow& window, const char* name) {
        QMenu* menu = window.TrayIcon().contextMenu();
        return menu != nullptr ? menu->findChild<QAction*>(name) : nullptr;
    }
};

TEST_F(StatusTrayTest, TheStatusBarFollowsAPassFromTheLoginToTheNextPass) {
    auto& window = Open<HookedWindow>({"/b:100"});
    TVornStatusBar& bar = window.Status();
    ASSERT_EQ(window.statusBar(), &bar);
    const Shown before = ShownBy(bar);
    EXPECT_EQ(before.connection, "Offline");
    EXPECT_EQ(before.item, "");
    EXPECT_EQ(before.counts, "");
    EXPECT_EQ(before.next_pass, "");
    EXPECT_FALSE(before.progress_visible);

    // Each stored block: what the status shows when it is made at that moment (the
    // status timer makes it the same way).
    std::vector<Shown> during;
    std::vector<int64_t> bars_then;
    window.on_item = [&] {
        window.RefreshStatus();
        during.push_back(ShownBy(bar));
        bars_then.push_back(wnd_->Report.BarsStored());
    };
    Click(window.BtnStart);
    ASSERT_TRUE(WaitFor([&] { return PassEnded(); }, 60000)) << LogText();
    window.on_item = nullptr;
    ASSERT_TRUE(wnd_->LastPassCompleted()) << LogText();

    ASSERT_GT(during.size(), size_t(2));
    int last_percent = 0;
    for (size_t i = 0; i < during.size(); ++i) {
        const Shown& s = during[i];
        SCOPED_TRACE(s.item + " / " + s.counts);
        EXPECT_EQ(s.connection, "Logged in to " + Server());
        EXPECT_TRUE(s.item == "EURUSD M5" || s.item == "GOLD M5");
        const int finished = s.item == "EURUSD M5" ? 0 : 1;
        EXPECT_EQ(s.counts, std::to_string(finished) + " of 2 items, " + GroupedNumber(bars_then[i]) +
                                (bars_then[i] == 1 ? " bar" : " bars"));
        EXPECT_TRUE(s.progress_visible);
        EXPECT_GE(s.percent, 0);
        EXPECT_LT(s.percent, 100);
        EXPECT_EQ(s.next_pass, "") << "no next pass while one runs";
        last_percent = s.percent;
    }
    EXPECT_EQ(during.front().item, "EURUSD M5");
    EXPECT_EQ(during.back().item, "GOLD M5");
    EXPECT_GE(last_percent, during.front().percent);

    // After the pass the timer alone brings the bar up to date: the pass whole, its
    // ending and totals, and when the download timer starts the next one.
    ASSERT_TRUE(WaitFor([&] { return bar.Progress().value() == 100 && !Text(bar.NextPass()).empty(); }))
        << Text(bar.Counts());
    const Shown after = ShownBy(bar);
    EXPECT_EQ(after.connection, "Logged in to " + Server());
    EXPECT_EQ(after.item, "");
    EXPECT_EQ(after.counts, "Last pass: completed, 2 items, 640 bars");
    EXPECT_TRUE(after.progress_visible);
    EXPECT_EQ(after.progress_text, "100%");
    ASSERT_TRUE(wnd_->Timer2.isActive());
    const std::string prefix = "Next pass at ";
    ASSERT_EQ(after.next_pass.rfind(prefix, 0), 0u) << after.next_pass;
    // The time shown is when the download timer fires, to the second it was rounded to.
    const kiv::TDateTime now = kiv::Now();
    const kiv::TDateTime fires = now + wnd_->Timer2.remainingTime() / 86400000.0;
    kiv::TDateTime shown = ParseDateTime(after.next_pass.substr(prefix.size()));
    if (shown < 1) shown += std::floor(now);  // the time alone: today
    EXPECT_NEAR(shown, fires, 2.0 / 86400) << after.next_pass;

    // Stopped between passes: logged out, no next pass; the last pass stays.
    Click(window.BtnStop);
    ASSERT_TRUE(WaitFor([&] { return Text(bar.Connection()) == "Offline" && Text(bar.NextPass()).empty(); }));
    EXPECT_EQ(Text(bar.Counts()), "Last pass: completed, 2 items, 640 bars");
}

TEST_F(StatusTrayTest, TheTrayToolTipSaysTheStateAndTheLastPass) {
    auto& window = Open({"/b:100"});
    EXPECT_EQ(window.TrayIcon().toolTip().toStdString(), "Vorn — offline");
    Click(window.BtnStart);
    ASSERT_TRUE(WaitFor([&] { return PassEnded(); }, 60000)) << LogText();
    const std::string head = "Vorn — logged in to " + Server() + "\nLast pass: completed, 2 items, 640 bars\n";
    ASSERT_TRUE(WaitFor([&] { return window.TrayIcon().toolTip().toStdString().rfind(head, 0) == 0; }))
        << window.TrayIcon().toolTip().toStdString();
    EXPECT_EQ(window.TrayIcon().toolTip().toStdString(), head + Text(window.Status().NextPass()));
}

TEST_F(StatusTrayTest, TheTrayMenuStartsAndStopsAPassLikeTheWindowsCommands) {
    auto& window = Open<HookedWindow>({"/b:50"});
    QAction* start = TrayAction(window, "TrayStart");
    QAction* stop = TrayAction(window, "TrayStop");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(stop, nullptr);
    std::vector<std::string> texts;
    for (QAction* action : window.TrayIcon().contextMenu()->actions())
        if (!action->isSeparator()) texts.push_back(action->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"&Show", "&Start", "S&top", "&Quit"}));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    bool start_enabled_during = true, stop_enabled_during = false;
    window.on_item = [&] {
        if (wnd_->Report.BarsStored() == 0) return;
        window.on_item = nullptr;
        start_enabled_during = start->isEnabled();
        stop_enabled_during = stop->isEnabled();
        // In the middle of the first item, from the tray.
        QMetaObject::invokeMethod(
            &window, [stop] { stop->trigger(); }, Qt::QueuedConnection);
    };
    start->trigger();
    EXPECT_EQ(logins_shown_, 1) << "the window's Start: the login dialog";
    ASSERT_TRUE(WaitFor([&] { return PassEnded(); }, 60000)) << LogText();
    EXPECT_FALSE(start_enabled_during);
    EXPECT_TRUE(stop_enabled_during);
    EXPECT_FALSE(wnd_->LastPassCompleted());
    EXPECT_TRUE(LogHas("Pass stopped by the user: ")) << LogText();
    EXPECT_TRUE(start->isEnabled());

    // The tooltip tells how it ended, with the bars the pass's account holds.
    const std::string last =
        "Last pass: stopped by the user, 0 items, " + GroupedNumber(wnd_->Report.BarsStored()) + " bars";
    ASSERT_TRUE(WaitFor([&] {
        return window.TrayIcon().toolTip().toStdString().find("\n" + last) != std::string::npos;
    })) << window.TrayIcon().toolTip().toStdString();

    // Stop again between passes logs out, as the window's Stop does.
    ASSERT_TRUE(stop->isEnabled());
    stop->trigger();
    EXPECT_TRUE(LogHas("Disconnected.")) << LogText();
    EXPECT_FALSE(stop->isEnabled());
}

TEST_F(StatusTrayTest, TheTrayMenuShowsTheHiddenWindowAndQuitsAfterTheQuestion) {
    TVornWindow& window = Open();
    QAction* show = TrayAction(window, "TrayShow");
    QAction* quit = TrayAction(window, "TrayQuit");
    ASSERT_NE(show, nullptr);
    ASSERT_NE(quit, nullptr);

    window.TrayAvailable = [] { return true; };
    window.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    show->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    // Quit asks the close question; No keeps the program.
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    quit->trigger();
    EXPECT_EQ(prompter_.AskedWithId("close").size(), 1u);
    EXPECT_FALSE(wnd_->IsClosed());
    EXPECT_TRUE(window.isVisible());

    // From the tray while the window is hidden, Yes closes it.
    window.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    quit->trigger();
    EXPECT_EQ(prompter_.AskedWithId("close").size(), 2u);
    EXPECT_TRUE(wnd_->IsClosed());
}

}  // namespace
}  // namespace windows_test
