// What the main window shows of the controller's state, and how it opens, closes,
// minimises to the tray and keeps its layout.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProcess>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/windows/item_grid.h"
#include "app/windows/message_pane.h"
#include "app/windows/progress_windows.h"
#include "app/windows/status_bar.h"
#include "app/windows/vorn_pictures.h"
#include "app/windows/vornwindow.h"
#include "news/windows/news_window.h"

#include "app/windows/info_windows.h"
#include "catalogue/windows/options_dialog.h"
#include "platform/presence.h"
#include "platform/registry.h"
#include "platform/widgets/widget_placement.h"

namespace {

// The companion quote program: its window class and its program under the folder "Home".
constexpr const char* kCompanionWindow = "TDalmetWnd";
constexpr const char* kCompanionProgram = "dalmet.exe";
// The companion starts a second after the main window's first activation.
constexpr int kCompanionStartDelayMs = 1000;

}  // namespace

// ---- TVornView

bool TVornWindow::ShowLoginDialog(TFrmILogin& dialog) { return RunLoginDialog && RunLoginDialog(dialog); }

// A hidden or minimised window is first restored the way the tray's double-click restores it,
// which also brings back checked quote and news windows; raising alone would leave it out of
// sight.
void TVornWindow::BringToFront() {
    if (isHidden() || isMinimized()) TrayIconDblClick();
    raise();
    activateWindow();
}

// Applies one snapshot of the controller's state; the toolbar buttons copy the menu items' enabled
// state rather than the snapshot, so buttons and items cannot disagree.
void TVornWindow::ControlsChanged(const TVornControls& c) {
    ItmStart->setEnabled(c.StartEnabled);
    ItmStop->setEnabled(c.StopEnabled);
    ItmOptions->setEnabled(c.OptionsEnabled);
    ItmFastDownload->setEnabled(c.FastDownloadEnabled);
    ItmNews->setEnabled(c.NewsEnabled);
    BtnStart->setEnabled(ItmStart->isEnabled());
    BtnStop->setEnabled(ItmStop->isEnabled());
    BtnOptions->setEnabled(ItmOptions->isEnabled());
    BtnMs->setChecked(c.MsDown);
    BtnOmega->setEnabled(!c.Gif1Animating);
    BtnOmegaMenu->setEnabled(!c.Gif1Animating);
    TrayStart->setEnabled(c.StartEnabled);
    TrayStop->setEnabled(c.StopEnabled);
    BtnMs->setToolTip(c.MsError.empty() ? "Send data to clients"
                                        : "Send data to clients\n" + QString::fromStdString(c.MsError));

    gif1_action_->setVisible(c.Gif1Visible);
    gif2_action_->setVisible(c.Gif2Visible);
    // The busy picture animates only while it is both visible and animating; in every other case
    // the timer stops and frame 0 is shown, so the next animation starts from its first frame.
    if (c.Gif1Visible && c.Gif1Animating) {
        if (!gif1_timer_->isActive()) gif1_timer_->start();
    } else {
        gif1_timer_->stop();
        gif1_frame_ = 0;
        gif1_->setPixmap(vorn_pictures::BusyFrame(0));
    }
    grid_->SetTimerWasOn(c.TimerWasOn);
    grid_->SetTabsEnabled(c.TabsEnabled);
    grid_->PnlGrdResize();
}

// The status is recomputed from the controller on each call; the tray tip is replaced only when
// its text has changed.
void TVornWindow::RefreshStatus() {
    const TVornStatus status = VornStatusOf(wnd_);
    status_bar_->ShowStatus(status);
    const QString tip = QString::fromStdString(TrayToolTip(status));
    if (tray_->toolTip() != tip) tray_->setToolTip(tip);
}

void TVornWindow::FillItemGrid() { grid_->FillItemGrid(); }

void TVornWindow::RepaintGrid() { grid_->RepaintGrid(); }

void TVornWindow::ScrollToActiveItem() { grid_->ScrollToActiveItem(); }

void TVornWindow::ShowStopNotice(bool shown) {
    // The wait that follows blocks the event loop: the notice is painted before it.
    terminate_->setVisible(shown);
    // repaint paints at once, where update would wait for the event loop that the following wait
    // blocks.
    if (shown) terminate_->repaint();
}

// Qt stacks override cursors, so a repeated call with the same value is ignored and each set is
// matched by exactly one restore.
void TVornWindow::SetBusyCursor(bool busy) {
    if (busy == busy_cursor_) return;
    busy_cursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The pointer is non-null only while ItmOptionsClick's modal dialog is running.
bool TVornWindow::OptionsDialogVisible() { return options_dialog_ != nullptr && options_dialog_->isVisible(); }

// ---- commands

void TVornWindow::ItmOptionsClick() {
    TFrmItemsList& options = wnd_.FrmItemsList;
    // Unsaved option changes are saved before the dialog opens on them.
    if (options.Modified) options.SaveSettings();
    TOptionsDialog dialog(options, this);
    options_dialog_ = &dialog;
    dialog.exec();
    // The dialog lives on the stack; clearing the pointer once exec returns keeps
    // OptionsDialogVisible from reaching a destroyed dialog.
    options_dialog_ = nullptr;
    // After the dialog closes the controller handles it first, then the grid is refilled and the
    // controls recomputed from the possibly changed options.
    wnd_.OptionsDialogClosed();
    FillItemGrid();
    wnd_.UpdateControls();
}

void TVornWindow::ItmCloseClick() { close(); }

void TVornWindow::PresenceMessage(const QString& text) {
    // The two texts PresenceMessage acts on; any other text is ignored.
    if (text == platform::kMsgDisableAutoClose) wnd_.ConfirmClose = false;
    if (text == platform::kMsgClose) close();
}

// ---- showing, activating, closing

void TVornWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The layout below is set only on the first show; later shows, such as from the tray, keep the
    // current sizes.
    if (!first_show_) return;
    first_show_ = false;
    // The message pane keeps its height; the grid takes the rest.
    const int total = splitter_->height();
    // With no stored height and a 600-pixel splitter, messages get 200 and the grid 400; a stored
    // 700 in a 600 splitter gives the grid its floor of 100 and messages 700.
    const int messages = restored_messages_height_ > 0 ? restored_messages_height_ : total / 3;
    splitter_->setSizes({std::max(100, total - messages), std::max(30, messages)});
    grid_->SetInitialColumnWidths();
    wnd_.FormShow(arguments_);
    grid_->PnlGrdResize();
}

// Runs on every activation; the work past the early return happens only at the first one.
void TVornWindow::FormActivate() {
    if (!first_activate_) {
        wnd_.UpdateControls();
        grid_->PnlGrdResize();
        return;
    }
    first_activate_ = false;
    // Seeds the C random generator once per run, from the clock.
    std::srand(unsigned(std::time(nullptr)));
    wnd_.Ms1Activate();
    wnd_.NewsActivate();
    FrmNews->LoadGroups();
    // Opens the spreadsheet again if RestoreQuotesState found it checked at the last close.
    ReopenQuotes();
    // The companion quote program, when one is set up and not running yet. It is
    // outside this program: when it cannot be started, nothing is reported.
    if (platform::WindowExists(kCompanionWindow)) return;
    platform::TRegistry registry;
    // The settings key is opened without creating it; a missing key or an empty "Home" means no
    // companion is started.
    if (!registry.OpenKey(TFrmItemsList::kSettingsKey, false)) return;
    const std::string home = registry.ReadString("Home").value_or("");
    if (home.empty()) return;
    QString folder = QString::fromStdString(home);
    // A separator is appended so the folder joins the program name: "q" gives "q/dalmet.exe", with
    // "q/" as the working folder.
    if (!folder.endsWith('/')) folder += '/';
    // The folder is captured by value; the timer has this window as context, so it does not fire
    // once the window is gone.
    QTimer::singleShot(kCompanionStartDelayMs, this,
                       [folder] { QProcess::startDetached(folder + kCompanionProgram, {}, folder); });
}

void TVornWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Every activation of this window runs FormActivate; minimising hides to the tray only when
    // the TrayAvailable callback is set and returns true.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable && TrayAvailable()) {
        // Hidden after the state change has been handled: the tray brings it back.
        QMetaObject::invokeMethod(this, &TVornWindow::HideToTray, Qt::QueuedConnection);
    }
}

void TVornWindow::HideToTray() {
    // Checked again because the window may have been restored before the queued call ran.
    if (!isMinimized()) return;
    tray_->show();
    QuotesFollowMainWindow(false);
    NewsFollowMainWindow(false);
    hide();
}

void TVornWindow::TrayIconDblClick() {
    show();
    // Only the minimised flag is cleared, so a maximised state survives the trip through the tray.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    tray_->hide();
    QuotesFollowMainWindow(true);
    NewsFollowMainWindow(true);
}

void TVornWindow::closeEvent(QCloseEvent* event) {
    // The controller is asked only while it is not closed yet; closing_ is true while it decides,
    // and a refusal ignores the event so the window stays open.
    if (!wnd_.IsClosed()) {
        closing_ = true;
        const bool closed = wnd_.Close();
        closing_ = false;
        if (!closed) {
            event->ignore();
            return;
        }
        // A companion that closes first has cleared ConfirmClose; otherwise it closes with us.
        if (wnd_.ConfirmClose && platform::WindowExists(kCompanionWindow)) {
            // Sent in this order, the same two texts PresenceMessage acts on: the first clears
            // ConfirmClose, the second closes.
            platform::SendMessage(kCompanionWindow, platform::kMsgDisableAutoClose);
            platform::SendMessage(kCompanionWindow, platform::kMsgClose);
        }
    }
    tray_->hide();
    stat_->close();
    // Reached whether or not the controller was already closed; StoreFormState guards itself, so a
    // second close stores nothing more.
    StoreFormState();
    event->accept();
}

// ---- layout kept between runs

void TVornWindow::RestoreFormState() {
    // Placement first, then the values kept under the same key; a missing key leaves all defaults.
    platform::RestoreWidgetPlacement(*this, kFormStorageKey);
    platform::TRegistry registry;
    if (!registry.OpenKey(kFormStorageKey, false)) return;
    // Zero or negative heights are ignored, leaving showEvent's one-third default.
    if (const auto height = registry.ReadInteger("PnlMsg.Height"); height && *height > 0)
        restored_messages_height_ = *height;
    RestoreQuotesState(registry);
    // Only the text "Bottom" moves the toolbar; any other or missing value keeps it at the top.
    if (registry.ReadString("Toolbar971.DockedTo").value_or("") == "Bottom") {
        removeToolBar(toolbar_);
        addToolBar(Qt::BottomToolBarArea, toolbar_);
        toolbar_->show();
    }
}

void TVornWindow::StoreFormState() {
    // Stores at most once in the window's lifetime; later calls return at once.
    if (state_stored_) return;
    state_stored_ = true;
    platform::StoreWidgetPlacement(*this, kFormStorageKey);
    platform::TRegistry registry;
    // EndUpdate is called even when the key cannot be opened, so every BeginUpdate is paired.
    registry.BeginUpdate();
    if (registry.OpenKey(kFormStorageKey, true)) {
        registry.WriteInteger("PnlMsg.Height", messages_->height());
        registry.WriteString("Toolbar971.DockedTo", toolBarArea(toolbar_) == Qt::BottomToolBarArea ? "Bottom" : "Top");
        StoreQuotesState(registry);
    }
    registry.EndUpdate();
}
