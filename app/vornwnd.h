// TVornWnd: the main window's non-visual part. It owns the components (the session, the
// application log, the catalogue and remote-table modules, the options model, the bar
// writer, the download timer) and runs the download controller, the command line and the
// close sequence. The desktop window is a thin view of it (TVornView); unattended runs
// use it without any view.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/export_outlets.h"
#include "app/metastock_presence_link.h"
#include "app/pass_report.h"
#include "app/pass_report_sink.h"
#include "catalogue/data.h"
#include "catalogue/download_stage.h"
#include "catalogue/items_list.h"
#include "catalogue/login_settings.h"
#include "catalogue/rdata.h"
#include "common/timetext.h"
#include "devicelink/device_items.h"
#include "devicelink/device_link.h"
#include "devicelink/ticker_fetch.h"
#include "devicelink/wire/device_save_queue.h"
#include "distribution/msserversocket.h"
#include "history/history_thread.h"
#include "kiv/datetime.h"
#include "metastock/writer/bar_writer.h"
#include "news/news_store.h"
#include "qdx/session/qdxapplication.h"
#include "qdx/session/qdxsck.h"
#include "update/update_lan.h"

class TVornQuotes;

// What the window shows of the controls' state; TVornWnd::UpdateControls computes it.
struct TVornControls {
    bool StartEnabled = true;
    bool StopEnabled = false;
    bool OptionsEnabled = true;
    bool FastDownloadEnabled = true;
    bool Gif1Visible = false;    // busy picture: logged in or a history download runs
    bool Gif1Animating = false;  // an item is being downloaded
    bool Gif2Visible = true;     // resting picture
    bool TimerWasOn = false;     // the download timer's picture
    bool TabsEnabled = true;
    bool NewsEnabled = false;
    bool MsDown = false;  // "Send data to clients": the toolbar button's pressed state
    std::string MsError;  // why the client data server could not listen; empty when it could
};

// What the desktop implements; every call has a sensible meaning without a window.
class TVornView {
public:
    virtual ~TVornView() = default;
    // Shows the login dialog modally; true when it closed with OK.
    virtual bool ShowLoginDialog(TFrmILogin& dialog) = 0;
    virtual void BringToFront() = 0;
    virtual void ControlsChanged(const TVornControls& controls) = 0;
    virtual void FillItemGrid() = 0;
    virtual void RepaintGrid() = 0;
    virtual void ScrollToActiveItem() = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    virtual bool OptionsDialogVisible() = 0;
    // The stop notice (FrmTerminate) while a stopped history download ends.
    virtual void ShowStopNotice(bool /*shown*/) {}
};

class TVornWnd : public QObject {
    Q_OBJECT

public:
    explicit TVornWnd(QObject* parent = nullptr);
    ~TVornWnd() override;
    TVornWnd(const TVornWnd&) = delete;
    TVornWnd& operator=(const TVornWnd&) = delete;

    // ---- owned components, in the order they are made
    TQDXApplication App;
    TMSServerSocket Ms1;  // the client data server; its log lines go to App
    TQDXSck Sck;
    TDm Dm;
    TrDm rDm;
    TFrmItemsList FrmItemsList;
    TFrmILogin FrmILogin;
    QTimer Timer2;
    // The account of the current or last pass; the writer's last sink fills its counts.
    TPassReport Report;
    TPassReportSink ReportSink{Report};
    TExportOutlets Exports;  // the writer's sinks after MetaStock: Ensign, TradingSolutions
    metastock::TBarWriter Writer;
    TNewsStore News;  // news.dbf in the data folder
    // The fast download's thread: it fetches and reads; the main thread stores.
    THistoryThread Trd1;
    TUpdateLan UpdateLan1;  // self-update (vornwnd_update.cpp)

    TVornView* View = nullptr;
    // The quote part: routing of quote updates, spreadsheet, alarms (vornwnd_quotes.cpp).
    std::unique_ptr<TVornQuotes> Quotes;

    // ---- state shared with the other parts of the program
    bool ConfirmClose = true;
    int BlockSize = 512;
    bool DdeEnabled = false;
    bool CloseWhenDone = false;
    // How long after a login the first pass may wait for the session's tables before the
    // log names the table it waits for (once per login); tests shorten it.
    int TableWaitLogMs = 5000;
    std::string ActiveItemKey;
    TDownloadStage DownloadStage = TDownloadStage::WaitingForBarTable;
    bool OmegaClientConnected = false;
    int64_t BarsReceived = 0;
    int RealtimeRecordCount = 0;
    int DeviceRecordCount = 0;
    const TVornControls& Controls() const { return controls_; }

    // The writer's state, as the rest of the program names it.
    metastock::MsFolder* Store() const { return Writer.Store.get(); }
    std::string& StoreFolder() { return Writer.StoreFolder; }
    kiv::TDateTime& LatestLoadDate() { return Writer.LatestLoadDate; }
    std::string& OutputFile() { return Writer.OutputFile; }

    // ---- start-up
    // The first show: the command line, then the settings and the catalogue.
    void FormShow(const std::vector<std::string>& arguments);
    void ParseCommandLine(const std::vector<std::string>& arguments);

    // ---- download controller
    void ItmStartClick();
    // sender: the user (Stop pressed); false for the session's packet error.
    void ItmStopClick(bool from_user);
    void Timer2Timer();
    void StartDownload();
    void DownloadNextItem(bool first_call);
    // Ends the pass for the reason: logs it and the pass's totals.
    void FinishDownload(TPassEnd reason);
    void ApplyReconnectMode();
    void ScheduleDownload();
    void ScheduleRetry();
    void ScheduleStart();
    void StopSchedule();
    bool ShowLoginDialog();
    // The bar table the settings choose: "FullItemsBars" with bid and ask, else "ItemsBars".
    TQDXTableDef& BarTable();

    // The item period arithmetic of the requests: t − p seconds for 0 < p < 1 day.
    static kiv::TDateTime SubtractPeriod(int64_t period, kiv::TDateTime t);
    static kiv::TDateTime AddPeriod(int64_t period, kiv::TDateTime t);
    // Where the next request of an item starts: one minute after the start of its last
    // stored bar, so that bar is not asked for again.
    static kiv::TDateTime RequestStart(int64_t period, kiv::TDateTime load_date);

    // ---- bar writer, as the other producers call it
    int PrepareItem(int cut) { return Writer.PrepareItem(cut); }
    int WriteBars(kiv::TKivMemoryData& table, const std::string& variant, double tick_size,
                  const metastock::TRowNumbers* numbers = nullptr) {
        return Writer.WriteBars(table, variant, tick_size, numbers);
    }
    void CloseStore() { Writer.CloseStore(); }

    // ---- data folder maintenance
    // Removes the securities the folder in "Path to MetaStock files" no longer uses and
    // renumbers the rest, after the user confirms; refused while a pass runs, while
    // another program has the folder open, or when the folder has no catalogue.
    void CompactMetaStockData();
    // The folder's catalogue from its securities ("Update description"): only when it has
    // no catalogue file, or with force, and only when it holds MetaStock data.
    void RebuildCatalogue(const std::string& folder, bool force);

    void UpdateControls();
    // The "Send data to clients" toolbar button: flips the option and saves the options.
    void BtnMsClick();

    // ---- the client data server
    // The first activation (or the start of an unattended run): from now on the server
    // listens while "Send data to clients" is on.
    void Ms1Activate();
    void Ms1DBCClientConnected(const std::string& name);
    void Ms1DBCClientDisconnected(const std::string& name);
    // "View clients list": the connected clients in a box.
    void ItmViewClientsClick();

    // ---- news
    // The first activation (or the start of an unattended run): opens the news file.
    void NewsActivate();
    // Every close: deletes the news older than the kept days and packs the file.
    void CompactNews();
    // ---- quotes
    // The spreadsheet's list and the alarm list from the registry.
    void LoadQuoteSettings();
    // The D-Bus items of every active item and every quoted name (with switch "d"); the
    // server quotes each of them once logged in.
    void RegisterQuoteItems();
    void AddQuoteItem(const std::string& name);
    // Adds the item's row to "UserQuotes" when the server's list lacks it (logged in).
    void SubscribeQuotes(const std::string& name);
    // Asks for the day bars of the quoted items when their list changed; true when asked.
    bool RequestSnap();
    // ---- exports to other trading programs
    // Registers the active items that the server's instrument list knows with Ensign;
    // nothing while Ensign support is off.
    void RegisterEnsignSymbols();
    // Asks a running TradingSolutions to reload its data: two clicks on its toolbar, a
    // second apart, through the presence layer. Nothing happens when none runs.
    void RefreshTradingSolutions();
    // Registers the exchange and the catalogue's symbols with Omega (its symbol universe
    // and the server's symbol filter file); without force only until it has been done.
    void SetOmegaOptions(bool force);
    // Whether the Omega export may run: warns of little free disk space, and with too
    // little memory switches the automatic export off.
    bool CheckOmegaSystem();
    // "Automatic" and "Manual" of "Export to Omega": start the converter.
    void ItpOAutomaticClick();
    void ItpOManualClick();
    // The toolbar button: the mode last chosen from its menu.
    void BtnOmegaClick();
    bool OmegaButtonManual = false;
    // The converter, "ms2om.exe" in the program's own folder unless set.
    std::string OmegaConverter;
    // ---- the receiving-device link (the socket SckSMI and the timer TmrSMI live in SMI)
    devicelink::TDeviceLink SMI;
    devicelink::TTickerListFetch DeviceItemsFetch;
    devicelink::TDeviceTickSizes DeviceTickSizes;
    bool FirstDeviceBatch = false;
    int64_t MalformedDeviceLines = 0;  // since the start, for the statistics
    int DeviceReconnectMs = devicelink::TDeviceLink::kReconnectMs;  // tests shorten it
    void SckSMIConnect();
    void SckSMIDisconnect();
    void SckSMIRead(std::vector<devicelink::TDeviceBar>& bars, const devicelink::TDeviceLineCounts& read);
    void ProcessDeviceBars(std::vector<devicelink::TDeviceBar>& bars);
    // The bars to save wait here for at most 100 ms (or until the queue is full), then
    // SaveWaitingDeviceBars writes them; Close saves what still waits.
    devicelink::TDeviceSaveQueue DeviceSaveQueue;
    void SaveWaitingDeviceBars();
    // Writes the group into each of its catalogue rows (TblOptions bookmarks).
    void SaveDeviceBars(const devicelink::TDeviceGroup& group, double tick_size, const std::vector<kiv::TBookmark>& rows);
    void SendDeviceBars(const std::vector<devicelink::TDeviceBar>& bars);
    void SendBarAsTicks(const std::string& symbol, double volume, double tick_size, kiv::TDateTime time, double open,
                        double high, double low, double close);
    // Fetches the device's ticker list into the settings, without waiting for it.
    void UpdateDeviceItems();
    double GetDeviceTickSize(const std::string& ticker);

    // ---- self-update and help (vornwnd_update.cpp)
    // The first show's check, not interactive.
    void CheckForUpdatesAtStart();
    // Help, "Contents": the program's README, installed beside it, through OpenDocument.
    void ItmContentsClick();
    static std::string ContentsPath();
    // Opens a URL with the desktop's handler; empty (or false): the log names it instead.
    std::function<bool(const std::string& url)> OpenDocument;

    // ---- the server's offer
    // The options dialog has closed: an offer that waited for it is taken in now, unless
    // a pass runs.
    void OptionsDialogClosed();

    // ---- fast download (vornwnd_history.cpp)
    // "Fast download": fills the history of every active item from the monthly archives
    // of the "Fast download from:" endpoint, then emits HistoryRunEnded.
    void ItmFastDownloadClick();
    bool HistoryRunning() const { return Trd1.RunActive(); }
    // Asks the thread to stop and waits until it has ended, the stop notice shown meanwhile;
    // then ends the run. Nothing of the item in hand is stored.
    void StopHistory();
    static std::string MonthFile(const history::TMonth& month) { return history::MonthFile(month); }
    std::string MonthUrl(const std::string& name, int64_t minutes, const history::TMonth& month) const {
        return history::MonthUrl(FrmItemsList.EdtFast, name, minutes, month);
    }
    // The date the months are counted from; 0: today. Tests set it.
    kiv::TDateTime HistoryToday = 0;

    // ---- closing
    // The close question and the whole close sequence; false when the user kept the
    // program. Emits Closed once closed.
    bool Close();
    bool IsClosed() const { return closed_; }
    // The last pass reached the end of the catalogue (it was not stopped or cut off).
    bool LastPassCompleted() const { return last_pass_completed_; }
    // A pass has ended since the program started (completed or not).
    int PassesEnded() const { return passes_ended_; }
    // A pass has started and not yet ended.
    bool PassInProgress() const { return pass_running_; }

signals:
    void Closed();
    // A login attempt failed with the code; `retrying` when the session reconnects on its own.
    void LoginFailed(int code, bool retrying);
    // The session gave up the connection without reconnecting.
    void SessionTerminated();
    // A fast download ended: completed when it reached the end of the catalogue without an
    // error (and was not stopped).
    void HistoryRunEnded(bool completed);

private:
    void SckAfterLogin();
    void SckAfterLogout();
    void SckAfterAddItemGroup(TQDXTableDef* table);
    void LogAwaitedTable();
    // A group of the bar table while downloading: the answer to the oldest request on the
    // wire. Written when that request's item is still the one in hand, else dropped.
    void AnswerArrived(TQDXTableDef& bars);
    void WriteAnswer(TQDXTableDef& bars);
    // The answer to the writer, with bid and ask first when they are on; false when the
    // item is to end.
    bool WriteBlock(TQDXTableDef& bars);
    void DropAnswer(TQDXTableDef& bars);
    // The current item is done with (its last answer came, or a write failed): answers
    // still on their way for it are dropped when they come.
    void EndItem();
    void RequestBars(TQDXTableDef& bars);
    void PutStartKey(TQDXTableDef& bars, kiv::TDateTime load_date);
    void SetActiveItemKey();
    // The current item's account ends: its line in the log.
    void FinishItemReport();
    void Log(const std::string& text);
    void LogWithSession(const std::string& text);
    void BringToFrontUnlessNormal();
    void BusyCursor(bool busy);
    bool PassRunning() const;
    void ConnectComponents();
    void ConnectHooks();
    void ConnectClientServer();
    void ConnectNews();
    void ConnectQuotes();
    void ConnectExports();
    // Start-up, once the settings are loaded: the exports register what they need.
    void StartExports();
    void RunOmegaExport(bool manual);
    void ConnectDeviceLink();
    void ConnectUpdate();
    // The first attempt at once, then every DeviceReconnectMs.
    void StartDeviceLink();
    void DeviceItemsArrived(bool connected, const devicelink::TTickerList& list);
    // The device's rows of one symbol that its security does not hold yet, in TblTempDataSave,
    // and their numbers for the writer (kept in values).
    int FillDeviceTable(const devicelink::TDeviceGroup& group, int64_t period, int64_t stored_up_to,
                        std::vector<double>& values, metastock::TRowNumbers& numbers);
    void LogMalformedDeviceLines();
    // Opens or closes the client data server to match "Send data to clients".
    void ApplyClientServer();
    void DisconnectHooks();
    // A group of any table: the offer tables ("Items", "StdIntervals", "IntervalsForItem")
    // go to the catalogue, the others are not an offer.
    void OfferArrived(TQDXTableDef& table);
    void OfferArrived(const std::string& name, kiv::TKivMemoryData& table);
    // Whether an offer waits: it rebuilds the catalogue and reloads every setting, which
    // would take the item in hand from a pass and the user's unsaved edits from the
    // options dialog.
    bool OffersMustWait() const;
    void ApplyPendingOffers();

    // The fast download, on the main thread: the run walks the catalogue and stores what
    // the thread hands back.
    void Trd1Exec();
    void NextHistoryItem();
    void Trd1ItemDone(const history::TItemDownload& result);
    // The item's bars to the writer through the run's bar table, as one answer.
    void StoreHistoryBars(const std::vector<history::THistoryBar>& bars);
    void EndHistoryRun(bool completed);

    TVornControls controls_;
    int history_months_fetched_ = 0;  // requests of the run so far, for the failure message
    kiv::TDateTime history_today_ = 0;
    kiv::TKivMemoryData history_bars_;  // shaped like "ItemsBars"
    bool first_show_ = true;
    bool ms1_activated_ = false;
    bool news_activated_ = false;
    bool closed_ = false;
    bool closing_ = false;  // Close has begun: a run that ends now is not announced
    bool last_pass_completed_ = false;
    bool pass_failed_ = false;
    bool pass_running_ = false;  // from StartDownload to FinishDownload
    int passes_ended_ = 0;
    // The item whose answers are wanted (0: none), and per request of bars on the wire,
    // oldest first, the item it asked for. Answers come in the order of the requests.
    uint64_t item_in_hand_ = 0;
    uint64_t items_started_ = 0;
    std::deque<uint64_t> requests_on_wire_;
    int logins_ = 0;  // successful logins: a wait that outlived its login logs nothing
    int busy_depth_ = 0;
    struct TPendingOffer {
        std::string Table;
        TDownloadStage Stage;  // when it arrived: whether it is kept in the settings
    };
    std::vector<TPendingOffer> pending_offers_;  // offer tables that changed while offers waited
    QPointer<TVornWnd>* transport_log_target_ = nullptr;
    TMetaStockPresenceLink metastock_link_;
    metastock::MsMetaStockLink* previous_metastock_link_ = nullptr;
    TMessageBoxHandler previous_message_boxes_;
    kiv::TKivMemoryData TblTempDataSave;  // the device bars of one symbol being written
    bool device_save_scheduled_ = false;
    int64_t malformed_unlogged_ = 0;
    std::chrono::steady_clock::time_point malformed_logged_at_{};
};
