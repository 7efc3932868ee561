// The main window's components, how they are wired, the controls' rules and closing.
#include "app/vornwnd.h"
#include "app/vorn_quotes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "platform/prompter.h"
#include "platform/registry.h"
#include "qdx/wire/packet_names.h"
#include "qdx/wire/transport_log.h"

namespace {

// The settings model's choices as the writer names them.
metastock::TLockedSecurities LockedSecuritiesOf(TLockedItems choice) {
    // Ignore, and any value outside the listed ones, falls through to the writer's Ignore.
    switch (choice) {
        case TLockedItems::Ask: return metastock::TLockedSecurities::Ask;
        case TLockedItems::Skip: return metastock::TLockedSecurities::Skip;
        case TLockedItems::Ignore: break;
    }
    return metastock::TLockedSecurities::Ignore;
}

// FrontOnDataReceived, and any unlisted value, maps to the writer's FrontOnDataReceived.
metastock::TWindowState WindowStateOf(TWindowState choice) {
    switch (choice) {
        case TWindowState::Normal: return metastock::TWindowState::Normal;
        case TWindowState::FrontOnMessage: return metastock::TWindowState::FrontOnMessage;
        case TWindowState::FrontOnDataReceived: break;
    }
    return metastock::TWindowState::FrontOnDataReceived;
}

// The context holds only pointers and callbacks that refer to wnd's members, so it is valid only
// while the window lives.
metastock::TBarWriter::TContext WriterContext(TVornWnd& wnd) {
    metastock::TBarWriter::TContext context;
    context.Options = &wnd.Dm.TblOptions;
    context.OptionsDir = &wnd.Dm.TblOptionsDir;
    context.Items = &wnd.rDm.TblItems;
    TFrmItemsList& options = wnd.FrmItemsList;
    // The writer's settings are read from the options form each time this is called, so a change
    // in the form shows in the next result without building the writer again.
    context.Settings = [&options] {
        metastock::TBarWriterSettings settings;
        settings.SkipLockedSecurities = LockedSecuritiesOf(options.EdtSkipLockedSecurities);
        settings.MidnightAdj = options.EdtMidnightAdj;
        settings.WindowState = WindowStateOf(options.EdtWindowState);
        settings.BidAskDownload = options.EdtBidAskDownload;
        settings.Ms = options.EdtMs;
        settings.EnsignEnabled = options.EdtEnsignEnabled;
        settings.EnsignPath = options.EdtEnsignPath;
        settings.DRTAdj = options.EdtDRTAdj;
        settings.EnsnFileFize = options.EdtEnsnFileFize;
        settings.TradingSol = options.EdtEnaTradingSol;
        return settings;
    };
    context.LoadFolder = [&options](const std::string& folder) { options.LoadFolder(folder); };
    context.SaveFolder = [&options](const std::string& folder) { options.SaveFolder(folder); };
    // Every writer log line is also kept by the report, which is how FailItem can quote it as a
    // failed item's reason.
    context.Log = [&wnd](const std::string& text) {
        wnd.Report.NoteWriterLine(text);
        wnd.App.WriteToLog(nullptr, text);
    };
    for (metastock::TBarSink* sink : wnd.Exports.Sinks()) context.Sinks.push_back(sink);
    // The report sink is added after the export sinks, so the rows the writer passes on also feed
    // the pass's bar counts.
    context.Sinks.push_back(&wnd.ReportSink);
    context.BringToFront = [&wnd] {
        // Without a view these calls do nothing.
        if (wnd.View != nullptr) wnd.View->BringToFront();
    };
    context.RefreshGrid = [&wnd] {
        if (wnd.View != nullptr) wnd.View->RepaintGrid();
    };
    return context;
}

// Transport reports come from the connection threads: they reach the log on the main
// thread, as long as the window is there.
void TransportLog(void* ctx, const std::string& line) {
    // ctx is the heap-held QPointer that the window owns; the copy is a guard that turns null once
    // the window is destroyed.
    auto* wnd = static_cast<QPointer<TVornWnd>*>(ctx);
    QPointer<TVornWnd> target = *wnd;
    if (target.isNull()) return;
    // The line is queued to the window's thread, and the guard is checked again on arrival because
    // the window may go between posting and running.
    QMetaObject::invokeMethod(
        target.data(),
        [target, line] {
            if (!target.isNull()) target->App.WriteToLog(nullptr, line);
        },
        Qt::QueuedConnection);
}

}  // namespace

TVornWnd::TVornWnd(QObject* parent)
    : QObject(parent), FrmItemsList(Dm, &rDm), Writer(WriterContext(*this)) {
    setObjectName("VornWnd");
    App.AppCode = 10;
    App.SetAppVersion("0.0.0");
    App.AccessLevel = 8;
    App.AppCaption = "QDX Vorn";
    App.AppRegEntry = "Software\\Morva\\Vorn 3.0";
    App.LogFileName = "message.log";
    App.ShowMsgWindow = true;
    App.SetMaxLogLines(100);
    App.Enabled = true;

    TQDXSckSettings& session = Sck.Settings;
    session.Caption = "QDX Vorn";
    session.SleepTimeout = 100;
    session.SckTimeout = 60000;
    session.NotShowOfflineButton = true;
    session.TableClassesOpt = tcAccept;
    session.AutoRequestItems = true;
    session.AutoRequestStructure = true;
    session.DisableFastModify = true;
    session.ShowAccType = atRDC;
    session.TableClasses = TrDm::TableClasses();
    // The session gets the application first, then rDm is attached to the session's table owner.
    Sck.SetQDXApp(&App);
    rDm.SetSession(Sck.TableOwner());

    // Timer2 repeats: each timeout runs Timer2Timer until the timer is stopped.
    Timer2.setSingleShot(false);
    connect(&Timer2, &QTimer::timeout, this, &TVornWnd::Timer2Timer);
    ConnectComponents();
    ConnectHooks();
    ConnectClientServer();
    ConnectNews();
    ConnectQuotes();
    ConnectExports();
    ConnectDeviceLink();
    ConnectUpdate();
}

TVornWnd::~TVornWnd() {
    // The clients go while the window can still hear of them.
    Ms1.Close();
    DisconnectHooks();
    // The transport and registry log hooks are cleared before transport_log_target_ is deleted
    // below, so no caller is left holding a freed pointer.
    qdx_transport_set_log(nullptr, nullptr);
    platform::SetRegistryLog({});
    Timer2.stop();
    // Waiting device bars are saved before the writer closes its store.
    SaveWaitingDeviceBars();
    Writer.CloseStore();
    // The logout fires no events, so the after-logout callbacks are not called during destruction.
    Sck.Logout({.FireEvents = false});
    rDm.SetSession(nullptr);
    delete transport_log_target_;
}

void TVornWnd::ConnectComponents() {
    // Each item the history thread finishes reaches Trd1ItemDone on this object.
    connect(&Trd1, &THistoryThread::ItemDone, this, &TVornWnd::Trd1ItemDone);
    // One login memory: the session's own login window opens on the Start login's values,
    // and whichever window brought a login that worked, that login is remembered.
    Sck.LoginForm()->SharedKey = TFrmILogin::kLoginKey;
    Sck.AfterLogin = [this](TQDXApplication*, TQDXSck*, TQDXTableDef*, int, bool success) {
        // A login is remembered only when it succeeded and the session really is logged in;
        // SckAfterLogin runs either way.
        if (success && Sck.ConnState() == QDX_STATE_LOGGED_IN)
            TFrmILogin::RememberWorkingLogin(Sck.GetServerNameWithoutVersion(), Sck.Settings.UserPrefix,
                                             Sck.Settings.UserName);
        SckAfterLogin();
    };
    // Logging out and going offline take the same path.
    auto after_logout = [this](TQDXApplication*, TQDXSck*, TQDXTableDef*, int, bool) { SckAfterLogout(); };
    Sck.AfterLogout = after_logout;
    Sck.AfterOffline = after_logout;
    Sck.AfterTerminate = [this](TQDXApplication*, TQDXSck*, TQDXTableDef*, int, bool) {
        // A terminated session runs the logout path first, like a plain logout.
        SckAfterLogout();
        // The session reconnects on its own only with a countdown; otherwise it has given up.
        if (Sck.Settings.ReconnectDelay <= 0) emit SessionTerminated();
    };
    Sck.AfterAddItemGroup = [this](TQDXApplication*, TQDXSck*, TQDXTableDef* table, int, bool) {
        SckAfterAddItemGroup(table);
    };
    Sck.OnPacketError = [this](TQDXApplication*, TQDXSck*, TQDXTableDef*, int) {
        // The failure flag is set before the stop, so it is already in place while ItmStopClick
        // runs.
        pass_failed_ = true;
        ItmStopClick(false);
    };
    Sck.AfterLoginError = [this](TQDXApplication*, TQDXSck*, TQDXTableDef*, int code) {
        // A connection that could not be made is tried again when a countdown is set.
        const bool retrying = Sck.Settings.ReconnectDelay > 0 && code >= QDX_SOCKET_ERROR_BASE;
        emit LoginFailed(code, retrying);
        return true;
    };

    // The options form reaches the window only through these callbacks.
    FrmItemsList.ApplyReconnectMode = [this] { ApplyReconnectMode(); };
    FrmItemsList.UpdateControls = [this] { UpdateControls(); };
    FrmItemsList.FillItemGrid = [this] {
        if (View != nullptr) View->FillItemGrid();
    };
    FrmItemsList.IsLoggedIn = [this] { return Sck.ConnState() == QDX_STATE_LOGGED_IN; };
    FrmItemsList.CompactMetaStockData = [this] { CompactMetaStockData(); };
    FrmItemsList.RebuildCatalogue = [this](const std::string& folder, bool force) { RebuildCatalogue(folder, force); };
    FrmItemsList.RaiseLatestLoadDate = [this](kiv::TDateTime date) {
        // The date can only be raised: an earlier date leaves the writer's latest load date
        // unchanged.
        if (date > Writer.LatestLoadDate) Writer.LatestLoadDate = date;
    };

    // Reports of the libraries below go to the application log.
    transport_log_target_ = new QPointer<TVornWnd>(this);
    qdx_transport_set_log(&TransportLog, transport_log_target_);
    // Registry lines are queued to the window, and each is dropped if the window has gone by the
    // time it runs.
    platform::SetRegistryLog([this](const std::string& line) {
        QPointer<TVornWnd> target(this);
        QMetaObject::invokeMethod(
            this,
            [target, line] {
                if (!target.isNull()) target->App.WriteToLog(nullptr, line);
            },
            Qt::QueuedConnection);
    });
}

void TVornWnd::Log(const std::string& text) { App.WriteToLog(nullptr, text); }

void TVornWnd::LogWithSession(const std::string& text) { App.WriteToLog(&Sck, text); }

void TVornWnd::BringToFrontUnlessNormal() {
    if (FrmItemsList.EdtWindowState != TWindowState::Normal && View != nullptr) View->BringToFront();
}

void TVornWnd::BusyCursor(bool busy) {
    // Nested busy calls count up and down, and the cursor stays busy until the last one ends: two
    // begins and one end leave it busy. Extra ends cannot push the depth below zero.
    busy_depth_ += busy ? 1 : -1;
    if (busy_depth_ < 0) busy_depth_ = 0;
    if (View != nullptr) View->SetBusyCursor(busy_depth_ > 0);
}

// A pass counts as running while the first animation is both shown and moving, as UpdateControls
// sets them.
bool TVornWnd::PassRunning() const { return controls_.Gif1Visible && controls_.Gif1Animating; }

void TVornWnd::FormShow(const std::vector<std::string>& arguments) {
    // The set-up runs only on the first show; later shows return at once.
    if (!first_show_) return;
    first_show_ = false;
    ParseCommandLine(arguments);
    FrmItemsList.Reload();
    LoadQuoteSettings();
    RegisterQuoteItems();
    StartExports();
    // The active item is cleared before the grid is filled for the first time.
    ActiveItemKey.clear();
    if (View != nullptr) View->FillItemGrid();
    StartDeviceLink();
    UpdateControls();
    CheckForUpdatesAtStart();
}

void TVornWnd::UpdateControls() {
    TVornControls& c = controls_;
    const bool history_running = HistoryRunning();
    // While the login window is open no command can be used. The animation is forced on only when
    // offline or connecting; in other states the earlier flags stay.
    if (Sck.LoginFormVisible()) {
        c.StartEnabled = c.StopEnabled = c.OptionsEnabled = c.FastDownloadEnabled = false;
        if (Sck.ConnState() == QDX_STATE_OFFLINE || Sck.ConnState() == QDX_STATE_CONNECTING) {
            c.Gif1Visible = c.Gif1Animating = true;
            c.Gif2Visible = false;
        }
    } else {
        c.Gif1Visible = Sck.ConnState() == QDX_STATE_LOGGED_IN || history_running;
        c.Gif2Visible = !c.Gif1Visible;
        // It animates only with an open store or a running history download; being logged in alone
        // shows it still.
        c.Gif1Animating = (c.Gif1Visible && Writer.Store != nullptr) || history_running;
        c.TimerWasOn = Timer2.isActive();
        // Stop stays enabled while the download timer alone is active.
        c.StopEnabled = c.Gif1Visible || c.TimerWasOn;
        c.StartEnabled = c.OptionsEnabled = !c.Gif1Animating;
        // Fast download needs the offline picture and no history download.
        c.FastDownloadEnabled = c.Gif2Visible && !history_running;
        if (!c.Gif1Animating) {
            // When nothing animates no item is active, and the grid is repainted to match.
            ActiveItemKey.clear();
            if (View != nullptr) View->RepaintGrid();
        }
    }
    // The tabs follow Start.
    c.TabsEnabled = c.StartEnabled;
    c.NewsEnabled = FrmItemsList.EdtEnableNews;
    c.MsDown = FrmItemsList.EdtMs;
    c.MsError = Ms1.ListenError();
    if (View != nullptr) View->ControlsChanged(c);
}

bool TVornWnd::Close() {
    // Once a Close has gone through, later calls answer true without running the shutdown again.
    if (closed_) return true;
    // The user is asked only when ConfirmClose is set; a refusal leaves everything running and
    // answers false.
    if (ConfirmClose) {
        if (View != nullptr) View->BringToFront();
        // Unattended runs close: the scheduler asked for it with "x".
        if (!platform::Prompter().Confirm("close", "Are you sure you want to close QDX Vorn?", true)) return false;
    }
    closing_ = true;
    StopHistory();  // waits until the thread has ended: no folder closes under it
    SaveWaitingDeviceBars();
    Writer.CloseStore();
    // Settings are saved only when the options form marks them as modified.
    if (FrmItemsList.Modified) FrmItemsList.SaveSettings();
    Timer2.stop();
    SMI.Stop();
    Ms1.Close();
    // The session logs out only after the store, the timer and the listener have closed.
    Sck.Logout();
    CompactNews();
    App.Enabled = false;
    closed_ = true;
    // Closed is emitted only after every step has run and closed_ is set.
    emit Closed();
    return true;
}
