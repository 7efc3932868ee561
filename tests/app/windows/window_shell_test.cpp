// The main window's shell: menus and shortcuts, the message pane, closing with its
// question and the companion's messages, the tray, and the layout kept between runs.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>

#include "app/windows/progress_windows.h"
#include "catalogue/windows/options_dialog.h"
#include "settings/reg.h"
#include "platform/presence.h"
#include "platform/registry.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// Each test starts from a data folder whose catalogue holds the single item EURUSD, so the grid
// and the menus open onto one row.
class WindowShellTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    }
    // Counts the questions the scripted prompter was asked under the id "close", so a test can
    // tell whether closing asked the user or went ahead silently.
    size_t CloseQuestions() const { return prompter_.AskedWithId("close").size(); }
};

// Checks each command as the window shows it when idle and offline: the caption with its "&"
// mnemonic, the shortcut, and whether it is enabled. Stop and News are the only menu items
// expected to be disabled.
TEST_F(WindowShellTest, MenusCarryTheirCaptionsShortcutsAndOnlyWorkingCommandsAreEnabled) {
    TVornWindow& window = Open();
    struct Case {
        const char* name;
        const char* text;
        const char* shortcut;
        bool enabled;
    };
    const Case cases[] = {
        {"ItmStart", "&Start", "Ctrl+S", true},
        {"ItmStop", "S&top", "Ctrl+T", false},
        {"ItmFastDownload", "Fast &download", "Ctrl+D", true},
        {"ItmQuotes", "&Quote spreadsheet", "Ctrl+Q", true},
        {"ItmNews", "&News", "Ctrl+N", false},
        {"ItmOAutomatic", "&Automatic", "Ctrl+E", true},
        {"ItmOManual", "&Manual", "", true},
        {"ItmCounters", "Counters", "F9", true},
        {"ItmViewClients", "&View clients list", "", true},
        {"ItmOptions", "&Options", "Ctrl+O", true},
        {"ItmCompact", "Co&mpact MetaStock data", "", true},
        {"ItmClose", "&Close", "", true},
        {"ItmContents", "&Contents", "F1", true},
        {"ItmAbout", "&About", "", true},
    };
    // Looks each action up by object name, so the trace names the action when one is missing or
    // differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* action = window.findChild<QAction*>(c.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), c.text);
        EXPECT_EQ(action->shortcut(), QKeySequence(c.shortcut));
        EXPECT_EQ(action->isEnabled(), c.enabled);
    }
    struct Button {
        QToolButton* button;
        const char* hint;
        bool enabled;
    };
    // The toolbar buttons are checked by their hint text and enabled state; Stop is the only one
    // held back at idle, just as its menu item is.
    const Button buttons[] = {{window.BtnStart, "Start download", true},
                              {window.BtnStop, "Stop download", false},
                              {window.BtnOptions, "Options", true},
                              {window.BtnMs, "Send data to clients", true},
                              {window.BtnOmega, "Export to Omega", true}};
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.hint);
        EXPECT_EQ(b.button->toolTip(), b.hint);
        EXPECT_EQ(b.button->isEnabled(), b.enabled);
    }
    // The send-to-clients button is a toggle, unlike the others, which act once per click.
    EXPECT_TRUE(window.BtnMs->isCheckable());
    QStringList omega;
    for (QAction* a : window.MnuOmega->actions()) omega << a->text();
    EXPECT_EQ(omega, (QStringList{"Automatic", "Manual"}));
    EXPECT_EQ(window.windowTitle(), "Vorn");
}

TEST_F(WindowShellTest, TheMessagePaneShowsTheNewestHundredLinesOnTop) {
    TVornWindow& window = Open();
    for (int i = 1; i <= 105; ++i) wnd_->App.WriteToLog(nullptr, "line " + std::to_string(i));
    const QStringList lines = window.Messages().toPlainText().split('\n');
    // The pane shows what the log keeps: it trims to its 100 lines before the new one goes in.
    ASSERT_EQ(size_t(lines.size()), window.Messages().Log().LineCount());
    ASSERT_EQ(lines.size(), 101);
    // Each shown line starts with a bracketed prefix, so only the end after "] " is compared.
    EXPECT_TRUE(lines.front().endsWith("] line 105")) << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith("] line 5")) << lines.back().toStdString();
    EXPECT_TRUE(window.Messages().isReadOnly());
}

// Only visible actions are listed, and a separator shows as "-". This gives the popup's order as
// the user sees it.
TEST_F(WindowShellTest, ThePanePopupCopiesOnlyASelectionAndClears) {
    TVornWindow& window = Open();
    wnd_->App.WriteToLog(nullptr, "first");
    wnd_->App.WriteToLog(nullptr, "second");
    TMessagePane& pane = window.Messages();
    QMenu& menu = pane.MnuLog();
    auto item = [&](const char* name) { return menu.findChild<QAction*>(name); };
    QStringList visible;
    for (QAction* a : menu.actions())
        if (a->isVisible()) visible << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(visible, (QStringList{"Select All", "&Clear", "-", "Copy"}));

    // Moving the cursor to the start leaves no selection, so Copy must start out disabled.
    pane.moveCursor(QTextCursor::Start);
    EXPECT_FALSE(item("ItpCopy")->isEnabled());
    item("ItpSelectAll")->trigger();
    EXPECT_TRUE(item("ItpCopy")->isEnabled());
    item("ItpCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), pane.toPlainText());
    EXPECT_TRUE(QApplication::clipboard()->text().contains("first"));

    // Clear empties the pane and the log behind it, and with no text to select, Copy is disabled
    // again.
    item("ItpClear")->trigger();
    EXPECT_TRUE(pane.toPlainText().isEmpty());
    EXPECT_EQ(pane.Log().LineCount(), 0u);
    EXPECT_FALSE(item("ItpCopy")->isEnabled());
}

// Each answer is queued before the trigger, because the question is asked while the trigger runs.
// No must leave the window open and unclosed. Yes must both hide it and close it.
TEST_F(WindowShellTest, CancellingTheCloseQuestionKeepsTheProgramAndYesClosesIt) {
    TVornWindow& window = Open();
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    window.ItmClose->trigger();
    ASSERT_EQ(CloseQuestions(), 1u);
    EXPECT_EQ(prompter_.AskedWithId("close")[0].Prompt.Text, "Are you sure you want to close QDX Vorn?");
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(wnd_->IsClosed());

    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    window.ItmClose->trigger();
    EXPECT_EQ(CloseQuestions(), 2u);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(wnd_->IsClosed());
}

// The companion quote program, as another program holding its window class.
class Companion {
public:
    // Holding the class name "TDalmetWnd" makes messages sent to that name arrive here, where they
    // are collected in order for the test to compare.
    Companion() {
        EXPECT_TRUE(presence_.Hold("TDalmetWnd"));
        QObject::connect(&presence_, &platform::TPresence::MessageReceived,
                         [this](const QString& text) { messages.push_back(text.toStdString()); });
    }
    std::vector<std::string> messages;

private:
    platform::TPresence presence_;
};

// This presence holds the window's own name and feeds what it receives to PresenceMessage, so
// outside messages reach the window as they would in a run. The first message clears ConfirmClose.
// The second then closes without a question and sends nothing to the companion.
TEST_F(WindowShellTest, AfterVornDisableAutoCloseTheWindowClosesWithoutAskingAndLeavesTheCompanion) {
    TVornWindow& window = Open();
    platform::TPresence presence;
    ASSERT_TRUE(presence.Hold("TVornWnd"));
    QObject::connect(&presence, &platform::TPresence::MessageReceived, &window, &TVornWindow::PresenceMessage);
    Companion companion;

    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgDisableAutoClose));
    ASSERT_TRUE(WaitFor([&] { return !wnd_->ConfirmClose; }));
    ASSERT_TRUE(platform::SendMessage("TVornWnd", platform::kMsgClose));
    ASSERT_TRUE(WaitFor([&] { return wnd_->IsClosed(); }));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(CloseQuestions(), 0u);
    // Nothing was sent to the companion: a message of ours sent afterwards is all it gets.
    ASSERT_TRUE(platform::SendMessage("TDalmetWnd", "sentinel"));
    // The wait ends at the first message that arrives. The equality below then shows that the
    // sentinel came alone, with nothing queued ahead of it.
    ASSERT_TRUE(WaitFor([&] { return !companion.messages.empty(); }));
    EXPECT_EQ(companion.messages, std::vector<std::string>{"sentinel"});
}

// A close the user confirms tells the companion two things, in order: first to drop its own
// auto-close, then to close.
TEST_F(WindowShellTest, AConfirmedCloseAlsoClosesTheCompanion) {
    TVornWindow& window = Open();
    Companion companion;
    prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    window.close();
    EXPECT_TRUE(wnd_->IsClosed());
    ASSERT_TRUE(WaitFor([&] { return companion.messages.size() >= 2; }));
    EXPECT_EQ(companion.messages, (std::vector<std::string>{"VornDisableAutoClose", "close"}));
}

// Replacing TrayAvailable forces the tray path, whatever the desktop offers. Minimising then hides
// the window and shows the icon, and the double click reverses both.
TEST_F(WindowShellTest, MinimisingHidesToTheTrayAndADoubleClickBringsTheWindowBack) {
    TVornWindow& window = Open();
    window.TrayAvailable = [] { return true; };
    window.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    EXPECT_TRUE(window.TrayIcon().isVisible());

    window.TrayIconDblClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(window.TrayIcon().isVisible());
}

// With no tray, minimising must leave the window visible and the icon hidden.
TEST_F(WindowShellTest, WithoutATrayMinimisingJustMinimises) {
    TVornWindow& window = Open();
    window.TrayAvailable = [] { return false; };
    window.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return window.isMinimized(); }));
    // Pending events are handled after the minimise is seen, so a hide that might follow has had
    // its chance before visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.TrayIcon().isVisible());
}

// The first window lives in its own block because the next Open replaces it. Closing with Yes
// stores the layout, and the second Open must read back the same size and pane height.
TEST_F(WindowShellTest, SizeAndMessagePaneHeightComeBackInTheNextRun) {
    {
        TVornWindow& window = Open();
        window.resize(520, 460);
        ASSERT_TRUE(WaitFor([&] { return window.width() == 520; }));
        prompter_.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
        window.close();
        ASSERT_TRUE(wnd_->IsClosed());
    }
    platform::TRegistry registry;
    // The key is opened without being created, so a close that stored nothing fails here instead
    // of reading defaults.
    ASSERT_TRUE(registry.OpenKey(TVornWindow::kFormStorageKey, false));
    const int pane = registry.ReadInteger("PnlMsg.Height").value_or(0);
    EXPECT_GE(pane, 30);
    EXPECT_EQ(registry.ReadString("Toolbar971.DockedTo").value_or(""), "Top");

    TVornWindow& again = Open();
    EXPECT_EQ(again.size(), QSize(520, 460));
    EXPECT_EQ(again.Messages().height(), pane);
}

// The terminate panel stays on top with no frame and shows the wait text. The progress bar runs
// from 0 to 100 under a bold caption.
TEST_F(WindowShellTest, TheTerminatePanelAndTheProgressWindowShowTheirTexts) {
    TVornWindow& window = Open();
    auto* label = window.FrmTerminate().findChild<QLabel*>("LblTerminate");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Terminating download process. Please, wait...");
    EXPECT_TRUE(window.FrmTerminate().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.FrmTerminate().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.FrmProgressBar().Bar1->minimum(), 0);
    EXPECT_EQ(window.FrmProgressBar().Bar1->maximum(), 100);
    EXPECT_TRUE(window.FrmProgressBar().LblCaption->font().bold());
}

// Before Options is clicked, the catalogue on disk gains GOLD, but the grid still shows only
// EURUSD, and a period of 45 is marked modified but not saved. After the dialog closes, the grid
// must have been refilled with both items.
TEST_F(WindowShellTest, OptionsSavesPendingChangesFirstShowsTheDialogModallyAndRefillsTheGrid) {
    TVornWindow& window = Open();
    TFrmItemsList& options = wnd_->FrmItemsList;
    // A catalogue change the grid does not show yet, and a setting not saved yet.
    WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
    options.Reload();
    ASSERT_EQ(ShownNames(window.Grid()), std::vector<std::string>{"EURUSD"});
    options.EdtPeriod = 45;
    options.Modified = true;

    std::string stored_period;
    bool modal = false;
    bool timer_retries = false;
    // This is queued before the click because the click blocks in the modal dialog's loop. The
    // callback runs inside that loop, checks the dialog and then rejects it so the click can
    // return.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<TOptionsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        modal = dialog->isModal();
        // Reading the registry while the dialog is open shows that the pending period was saved
        // before the dialog appeared.
        stored_period = settings::RegReadString(settings::HKEY_CURRENT_USER, app_test::kVorn4, "Period");
        // The download timer waits for the dialog, trying again every second.
        wnd_->Timer2Timer();
        timer_retries = wnd_->Timer2.isActive() && wnd_->Timer2.interval() == 1000;
        dialog->reject();
    });
    Click(window.BtnOptions);

    EXPECT_TRUE(modal);
    EXPECT_EQ(stored_period, "45");
    EXPECT_TRUE(timer_retries);
    EXPECT_FALSE(window.OptionsDialogVisible());
    EXPECT_EQ(ShownNames(window.Grid()), (std::vector<std::string>{"EURUSD", "GOLD"}));
}

}  // namespace
}  // namespace windows_test
