// The main window's construction: its layout, menus, toolbar and pictures.
#include "app/windows/vornwindow.h"

#include "app/windows/info_windows.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/windows/item_grid.h"
#include "app/windows/message_pane.h"
#include "app/windows/progress_windows.h"
#include "app/windows/status_bar.h"
#include "app/windows/vorn_pictures.h"
#include "catalogue/windows/login_dialog.h"
#include "catalogue/windows/options_dialog.h"
#include "platform/widgets/shared_hover.h"
#include "qdx/windows/session_windows.h"

namespace {

// The toolbar's buttons are 32 by 32 pixels.
constexpr int kButtonSize = 32;
// 12 frames at 80 ms make one turn of the ring in 960 ms.
constexpr int kBusyFrameMs = 80;
// The status bar and the tray's tooltip follow the pass four times a second.
constexpr int kStatusRefreshMs = 250;

}  // namespace

// Builds the window in a fixed order. The actions exist before the menus, toolbar and tray that
// use them. The controller's view pointer and log hooks are set only after every widget exists.
TVornWindow::TVornWindow(TVornWnd& wnd, std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), wnd_(wnd), arguments_(std::move(arguments)) {
    setObjectName("VornWnd");
    setWindowTitle("Vorn");
    setWindowIcon(vorn_pictures::StartIcon());
    resize(372, 381);

    grid_ = new TItemGrid(wnd_, this);
    messages_ = new TMessagePane(this);
    messages_->setMinimumHeight(30);
    grid_->setMinimumHeight(100);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("Splitter");
    splitter_->addWidget(grid_);
    splitter_->addWidget(messages_);
    // Neither pane can be dragged to nothing. Extra height on resize goes to the grid while the
    // message pane keeps its size.
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    setCentralWidget(splitter_);

    BuildActions();
    BuildMenus();
    // This must precede BuildToolbar, which adds gif1_ and gif2_ to the toolbar; otherwise it
    // would add null widgets.
    BuildBusyPictures();
    BuildToolbar();

    progress_ = new TFrmProgressBar(this);
    terminate_ = new TFrmTerminate(this);
    stat_ = new TFrmStat(wnd_, this);
    // BuildTray uses windowIcon(), set above, and triggers ItmStart, ItmStop and ItmClose, so it
    // runs after BuildActions.
    BuildTray();
    BuildQuotes();
    BuildNews();
    BuildUpdate();
    status_bar_ = new TVornStatusBar(this);
    setStatusBar(status_bar_);
    status_timer_ = new QTimer(this);
    status_timer_->setInterval(kStatusRefreshMs);
    connect(status_timer_, &QTimer::timeout, this, &TVornWindow::RefreshStatus);
    // The default login runs the dialog modally on the stack, and only Accepted counts as success.
    RunLoginDialog = [this](TFrmILogin& model) {
        TLoginDialog dialog(model, this);
        return dialog.exec() == QDialog::Accepted;
    };

    // The session's own windows (its login and profiles windows, record details).
    new TQDXSessionWindows(wnd_.Sck, this);

    // The application log writes into the pane.
    wnd_.App.LogDestination = &messages_->Log();
    // Setting the limit again after the destination changes lets it apply to the pane.
    wnd_.App.SetMaxLogLines(wnd_.App.MaxLogLines());
    wnd_.App.ShowMessageWindow = [this] { BringToFront(); };
    // When the controller reports Closed, the window closes too, unless closing_ shows its own
    // close is already under way.
    connect(&wnd_, &TVornWnd::Closed, this, [this] {
        if (!closing_) close();
    });

    // The view pointer is set only after placement is restored. ControlsChanged then shows the
    // controller's current controls once by hand, since this view has been told of no change yet.
    RestoreFormState();
    wnd_.View = this;
    ControlsChanged(wnd_.Controls());
    // One refresh now fills the status bar before the first timer tick 250 ms later.
    RefreshStatus();
    status_timer_->start();
}

TVornWindow::~TVornWindow() {
    // Placement is stored first, while the splitter and other widgets still exist.
    StoreFormState();
    // Each hook is cleared only if it still points at this window or its pane, so a hook set by
    // something else is left alone.
    if (wnd_.View == this) wnd_.View = nullptr;
    if (wnd_.App.LogDestination == &messages_->Log()) wnd_.App.LogDestination = nullptr;
    wnd_.App.ShowMessageWindow = nullptr;
    // A busy cursor still set is released so it does not outlive the window.
    if (busy_cursor_) SetBusyCursor(false);
}

// The window parents and so deletes each action, and an empty key sequence leaves the action
// without a shortcut.
QAction* TVornWindow::Action(const char* name, const char* text, const QKeySequence& shortcut) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

void TVornWindow::BuildActions() {
    // The & marks each item's mnemonic letter. Object names match the member names, so lookups by
    // name find them.
    ItmStart = Action("ItmStart", "&Start", QKeySequence("Ctrl+S"));
    ItmStop = Action("ItmStop", "S&top", QKeySequence("Ctrl+T"));
    ItmFastDownload = Action("ItmFastDownload", "Fast &download", QKeySequence("Ctrl+D"));
    ItmQuotes = Action("ItmQuotes", "&Quote spreadsheet", QKeySequence("Ctrl+Q"));
    ItmNews = Action("ItmNews", "&News", QKeySequence("Ctrl+N"));
    ItmQuotes->setCheckable(true);
    ItmNews->setCheckable(true);
    ItmOAutomatic = Action("ItmOAutomatic", "&Automatic", QKeySequence("Ctrl+E"));
    ItmOManual = Action("ItmOManual", "&Manual");
    ItmCounters = Action("ItmCounters", "Counters", QKeySequence("F9"));
    ItmViewClients = Action("ItmViewClients", "&View clients list");
    ItmOptions = Action("ItmOptions", "&Options", QKeySequence("Ctrl+O"));
    ItmCompact = Action("ItmCompact", "Co&mpact MetaStock data");
    ItmClose = Action("ItmClose", "&Close");
    ItmContents = Action("ItmContents", "&Contents", QKeySequence("F1"));
    ItmAbout = Action("ItmAbout", "&About");

    // Most commands call straight into the controller. Options, Close, Counters and About are
    // handled here because they open or close windows.
    connect(ItmStart, &QAction::triggered, this, [this] { wnd_.ItmStartClick(); });
    connect(ItmStop, &QAction::triggered, this, [this] { wnd_.ItmStopClick(true); });
    connect(ItmOptions, &QAction::triggered, this, &TVornWindow::ItmOptionsClick);
    connect(ItmClose, &QAction::triggered, this, &TVornWindow::ItmCloseClick);
    connect(ItmViewClients, &QAction::triggered, this, [this] { wnd_.ItmViewClientsClick(); });
    connect(ItmCompact, &QAction::triggered, this, [this] { wnd_.CompactMetaStockData(); });
    connect(ItmCounters, &QAction::triggered, this, [this] { stat_->Open(); });
    connect(ItmAbout, &QAction::triggered, this, [this] {
        // The about box is modal and lives on the stack until exec returns.
        TFrmAbout about(wnd_, windowTitle(), this);
        about.exec();
    });
    connect(ItmFastDownload, &QAction::triggered, this, [this] { wnd_.ItmFastDownloadClick(); });
    // The File menu's Omega items and the toolbar's drop-down items call the same two controller
    // methods.
    connect(ItmOAutomatic, &QAction::triggered, this, [this] { wnd_.ItpOAutomaticClick(); });
    connect(ItmOManual, &QAction::triggered, this, [this] { wnd_.ItpOManualClick(); });
}

void TVornWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("ItmFile");
    file->addAction(ItmStart);
    file->addAction(ItmStop);
    file->addAction(ItmFastDownload);
    file->addAction(ItmQuotes);
    file->addAction(ItmNews);
    file->addSeparator();
    // The Omega and statistics submenus belong to the File menu.
    QMenu* omega = file->addMenu("E&xport to Omega");
    omega->setObjectName("ItmOmega");
    omega->addAction(ItmOAutomatic);
    omega->addAction(ItmOManual);
    QMenu* statistics = file->addMenu("St&atistics");
    statistics->setObjectName("ItmStatistics");
    statistics->addAction(ItmCounters);
    statistics->addAction(ItmViewClients);
    file->addSeparator();
    file->addAction(ItmOptions);
    file->addAction(ItmCompact);
    file->addSeparator();
    file->addAction(ItmClose);

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("ItmHelp");
    help->addAction(ItmContents);
    help->addSeparator();
    help->addAction(ItmAbout);
}

// Buttons take toolbar_ as parent, so BuildToolbar must create it before calling this.
QToolButton* TVornWindow::ToolButton(const char* name, const QIcon& icon, const char* hint) {
    auto* button = new QToolButton(toolbar_);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    // A fixed 32-pixel button around a 24-pixel icon leaves 4 pixels on each side.
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIconSize(QSize(24, 24));
    toolbar_->addWidget(button);
    return button;
}

void TVornWindow::BuildToolbar() {
    toolbar_ = new QToolBar("Vorn", this);
    toolbar_->setObjectName("Toolbar971");
    // The toolbar may sit at the top or bottom but cannot float.
    toolbar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, toolbar_);

    BtnStart = ToolButton("BtnStart", vorn_pictures::StartIcon(), "Start download");
    BtnStop = ToolButton("BtnStop", vorn_pictures::StopIcon(), "Stop download");
    BtnOptions = ToolButton("BtnOptions", vorn_pictures::OptionsIcon(), "Options");
    toolbar_->addSeparator();
    BtnMs = ToolButton("BtnMs", vorn_pictures::SendToClientsIcon(), "Send data to clients");
    BtnMs->setCheckable(true);
    BtnOmega = ToolButton("BtnOmega", vorn_pictures::OmegaIcon(), "Export to Omega");
    MnuOmega = new QMenu(this);
    MnuOmega->setObjectName("MnuOmega");
    QAction* automatic = MnuOmega->addAction("Automatic");
    automatic->setObjectName("ItpOAutomatic");
    QAction* manual = MnuOmega->addAction("Manual");
    manual->setObjectName("ItpOManual");
    connect(automatic, &QAction::triggered, this, [this] { wnd_.ItpOAutomaticClick(); });
    connect(manual, &QAction::triggered, this, [this] { wnd_.ItpOManualClick(); });
    BtnOmegaMenu = new QToolButton(toolbar_);
    BtnOmegaMenu->setObjectName("BtnOmegaMenu");
    BtnOmegaMenu->setArrowType(Qt::DownArrow);
    BtnOmegaMenu->setAutoRaise(true);
    // The arrow is a 12-pixel strip beside BtnOmega. InstantPopup opens its menu on the press
    // itself.
    BtnOmegaMenu->setFixedSize(12, kButtonSize);
    BtnOmegaMenu->setMenu(MnuOmega);
    BtnOmegaMenu->setPopupMode(QToolButton::InstantPopup);
    // The style sheet hides Qt's own menu indicator, since the down arrow already marks the menu.
    BtnOmegaMenu->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    toolbar_->addWidget(BtnOmegaMenu);
    // The arrow and its button light up together, as one drop-down button.
    platform::ShareHover(*BtnOmegaMenu, *BtnOmega);

    // Toolbar buttons trigger the menu actions, so each command has one handler. Because a
    // disabled action ignores trigger, a disabled command does nothing from the button either.
    connect(BtnStart, &QToolButton::clicked, ItmStart, &QAction::trigger);
    connect(BtnStop, &QToolButton::clicked, ItmStop, &QAction::trigger);
    connect(BtnOptions, &QToolButton::clicked, ItmOptions, &QAction::trigger);
    // The button shows the option, which the click flips.
    connect(BtnMs, &QToolButton::clicked, this, [this] { wnd_.BtnMsClick(); });
    // The button repeats the mode last chosen from its menu.
    connect(BtnOmega, &QToolButton::clicked, this, [this] { wnd_.BtnOmegaClick(); });

    // An expanding spacer pushes the busy and resting pictures to the toolbar's right end.
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    // addWidget returns the action that shows and hides the widget. At first only the resting
    // picture is shown.
    gif1_action_ = toolbar_->addWidget(gif1_);
    gif2_action_ = toolbar_->addWidget(gif2_);
    gif1_action_->setVisible(false);
}

void TVornWindow::BuildBusyPictures() {
    gif1_ = new QLabel(this);
    gif1_->setObjectName("Gif1");
    gif1_->setFixedSize(kButtonSize, kButtonSize);
    gif1_->setAlignment(Qt::AlignCenter);
    // Frame 0 is the still picture, shown while the timer is stopped.
    gif1_->setPixmap(vorn_pictures::BusyFrame(0));
    gif2_ = new QLabel(this);
    gif2_->setObjectName("Gif2");
    gif2_->setFixedSize(kButtonSize, kButtonSize);
    gif2_->setAlignment(Qt::AlignCenter);
    gif2_->setPixmap(vorn_pictures::RestingPicture());
    // The timer is created here but not started. Gif1Animating reports whether it is running.
    gif1_timer_ = new QTimer(this);
    gif1_timer_->setInterval(kBusyFrameMs);
    connect(gif1_timer_, &QTimer::timeout, this, [this] {
        // The frame counter wraps after frame 11 back to 0, and each tick paints a fresh pixmap.
        gif1_frame_ = (gif1_frame_ + 1) % vorn_pictures::kBusyFrames;
        gif1_->setPixmap(vorn_pictures::BusyFrame(gif1_frame_));
    });
}

void TVornWindow::BuildTray() {
    // The tray shows the window icon set in the constructor.
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setObjectName("TrayIcon");
    tray_->setToolTip("Vorn");
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single click (Trigger) restores the window just as a double click does.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) TrayIconDblClick();
    });
    // Being a std::function, TrayAvailable can be replaced; by default it asks Qt whether the
    // desktop has a tray.
    TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    // The same commands as the window's menu; Start and Stop follow its controls.
    MnuTray = new QMenu(this);
    MnuTray->setObjectName("MnuTray");
    TrayShow = MnuTray->addAction("&Show");
    TrayShow->setObjectName("TrayShow");
    MnuTray->addSeparator();
    TrayStart = MnuTray->addAction("&Start");
    TrayStart->setObjectName("TrayStart");
    TrayStop = MnuTray->addAction("S&top");
    TrayStop->setObjectName("TrayStop");
    MnuTray->addSeparator();
    TrayQuit = MnuTray->addAction("&Quit");
    TrayQuit->setObjectName("TrayQuit");
    connect(TrayShow, &QAction::triggered, this, &TVornWindow::TrayIconDblClick);
    // Start, Stop and Quit trigger the window's own actions, so they share their handlers and
    // enabled states.
    connect(TrayStart, &QAction::triggered, ItmStart, &QAction::trigger);
    connect(TrayStop, &QAction::triggered, ItmStop, &QAction::trigger);
    connect(TrayQuit, &QAction::triggered, ItmClose, &QAction::trigger);
    tray_->setContextMenu(MnuTray);
}

// The animation counts as running while its frame timer is active, whether or not gif1_ is shown.
bool TVornWindow::Gif1Animating() const { return gif1_timer_->isActive(); }

// Visibility is read from the toolbar actions, not the labels, since the toolbar shows and hides
// widgets through them.
bool TVornWindow::Gif1Visible() const { return gif1_action_->isVisible(); }

bool TVornWindow::Gif2Visible() const { return gif2_action_->isVisible(); }
