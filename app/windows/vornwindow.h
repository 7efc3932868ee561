// TVornWindow: the desktop main window, a thin view of TVornWnd. It shows the toolbar,
// the menus, the item grid and the message pane, forwards the user's commands to the
// controller and shows what TVornWnd::UpdateControls decides. Commands whose feature the
// program does not have yet are present but disabled.
//
// The status bar and the tray icon's tooltip follow the connection and the pass from a
// timer a few times a second (TVornStatus); the tray's menu offers Show, Start, Stop and
// Quit, the same commands as the window's. Minimising hides the window to the tray when
// the desktop has one; a double click on the tray icon brings it back. Without a tray
// the window simply minimises, and the tray's menu and tooltip are only kept up to date.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "app/vornwnd.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QSystemTrayIcon;
class TFrmAlarms;
class TFrmNews;
class TFrmQuotes;
class QTimer;
class QToolBar;
class QToolButton;
class TFrmProgressBar;
class TFrmStat;
class TFrmTerminate;
class TItemGrid;
class TMessagePane;
class TOptionsDialog;
class TVornStatusBar;
namespace platform {
class TRegistry;
}

class TVornWindow : public QMainWindow, public TVornView {
    Q_OBJECT

public:
    // Where the window's placement and layout are kept.
    static constexpr const char* kFormStorageKey = "\\Software\\Morva\\Vorn 3.0\\VornWnd";

    // arguments: the command line, read at the first show.
    TVornWindow(TVornWnd& wnd, std::vector<std::string> arguments, QWidget* parent = nullptr);
    ~TVornWindow() override;

    TVornWnd& Wnd() { return wnd_; }
    TItemGrid& Grid() { return *grid_; }
    TMessagePane& Messages() { return *messages_; }
    TFrmProgressBar& FrmProgressBar() { return *progress_; }
    TFrmTerminate& FrmTerminate() { return *terminate_; }
    TFrmStat& FrmStat() { return *stat_; }
    QSystemTrayIcon& TrayIcon() { return *tray_; }
    TVornStatusBar& Status() { return *status_bar_; }
    // Shows the program's state in the status bar and the tray's tooltip now; the status
    // timer calls it.
    void RefreshStatus();

    // ---- TVornView
    bool ShowLoginDialog(TFrmILogin& dialog) override;
    void BringToFront() override;
    void ControlsChanged(const TVornControls& controls) override;
    void FillItemGrid() override;
    void RepaintGrid() override;
    void ScrollToActiveItem() override;
    void SetBusyCursor(bool busy) override;
    bool OptionsDialogVisible() override;
    void ShowStopNotice(bool shown) override;

    // ---- commands
    void ItmOptionsClick();
    void ItmCloseClick();
    // A message from another program through the window's presence.
    void PresenceMessage(const QString& text);
    void TrayIconDblClick();
    // "&Quote spreadsheet": shows the spreadsheet while checked (vornwindow_quotes.cpp).
    void ItmQuotesClick();
    // "&News": shows the news window while checked (vornwindow_news.cpp).
    void ItmNewsClick();
    TFrmNews& News() { return *FrmNews; }

    // How the login dialog is shown; tests put their user here. By default the
    // "Login" dialog, modally.
    std::function<bool(TFrmILogin&)> RunLoginDialog;
    // Whether the desktop offers a tray; asked at every minimise.
    std::function<bool()> TrayAvailable;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolbar();
    void BuildBusyPictures();
    void BuildTray();
    void BuildQuotes();
    void BuildUpdate();  // vornwindow_update.cpp
    // The spreadsheet, when its menu item is checked, hides and shows with the window.
    void QuotesFollowMainWindow(bool shown);
    void BuildNews();
    // The news window, when its menu item is checked, hides and shows with the window.
    void NewsFollowMainWindow(bool shown);
    // "&Quote spreadsheet" kept between runs: a spreadsheet open at the last close opens
    // again at the first activation.
    void StoreQuotesState(platform::TRegistry& registry);
    void RestoreQuotesState(platform::TRegistry& registry);
    void ReopenQuotes();
    QAction* Action(const char* name, const char* text, const QKeySequence& shortcut = {});
    QToolButton* ToolButton(const char* name, const QIcon& icon, const char* hint);
    void FormActivate();
    void HideToTray();
    void RestoreFormState();
    void StoreFormState();

    TVornWnd& wnd_;
    std::vector<std::string> arguments_;
    bool first_show_ = true;
    bool first_activate_ = true;
    bool busy_cursor_ = false;
    bool closing_ = false;
    bool state_stored_ = false;
    int restored_messages_height_ = 0;  // applied at the first show, when the layout is known
    bool reopen_quotes_ = false;        // the spreadsheet was open at the last close

    TItemGrid* grid_ = nullptr;
    TMessagePane* messages_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    TFrmProgressBar* progress_ = nullptr;
    TFrmTerminate* terminate_ = nullptr;
    TFrmStat* stat_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    TFrmQuotes* FrmQuotes = nullptr;
    TFrmAlarms* FrmAlarms = nullptr;
    TFrmNews* FrmNews = nullptr;
    TVornStatusBar* status_bar_ = nullptr;
    QTimer* status_timer_ = nullptr;
    QPointer<TOptionsDialog> options_dialog_;

    QLabel* gif1_ = nullptr;
    QLabel* gif2_ = nullptr;
    // A toolbar shows and hides its widgets through their actions.
    QAction* gif1_action_ = nullptr;
    QAction* gif2_action_ = nullptr;
    QTimer* gif1_timer_ = nullptr;
    int gif1_frame_ = 0;

public:
    // Menu items and toolbar buttons, by their names.
    QAction* ItmStart = nullptr;
    QAction* ItmStop = nullptr;
    QAction* ItmFastDownload = nullptr;
    QAction* ItmQuotes = nullptr;
    QAction* ItmNews = nullptr;
    QAction* ItmOAutomatic = nullptr;
    QAction* ItmOManual = nullptr;
    QAction* ItmCounters = nullptr;
    QAction* ItmViewClients = nullptr;
    QAction* ItmOptions = nullptr;
    QAction* ItmCompact = nullptr;
    QAction* ItmClose = nullptr;
    QAction* ItmContents = nullptr;
    QAction* ItmAbout = nullptr;
    QToolButton* BtnStart = nullptr;
    QToolButton* BtnStop = nullptr;
    QToolButton* BtnOptions = nullptr;
    QToolButton* BtnMs = nullptr;
    QToolButton* BtnOmega = nullptr;
    QToolButton* BtnOmegaMenu = nullptr;
    QMenu* MnuOmega = nullptr;
    // The tray icon's menu.
    QMenu* MnuTray = nullptr;
    QAction* TrayShow = nullptr;
    QAction* TrayStart = nullptr;
    QAction* TrayStop = nullptr;
    QAction* TrayQuit = nullptr;
    QLabel* Gif1() const { return gif1_; }
    QLabel* Gif2() const { return gif2_; }
    bool Gif1Visible() const;
    bool Gif2Visible() const;
    bool Gif1Animating() const;
};
