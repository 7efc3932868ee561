// The download controller: Start and Stop, the download timer, and the pass that walks
// the catalogue, asks the server for each active item's bars block by block and hands
// every answer to the bar writer.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/pass_plan.h"
#include "app/vornwnd.h"
#include "qdx/wire/packet_builders.h"
#include "common/server_address.h"
#include "platform/presence.h"
#include "common/timetext.h"
#include "platform/prompter.h"

namespace {

constexpr kiv::TDateTime kOneMinute = 1.0 / (24 * 60);
constexpr int64_t kSecondsPerDay = 86400;
// The countdown before an automatic reconnect.
constexpr int kReconnectSeconds = 30;

}  // namespace

kiv::TDateTime TVornWnd::SubtractPeriod(int64_t period, kiv::TDateTime t) {
    return period > 0 && period < kSecondsPerDay ? t - double(period) / kSecondsPerDay : t;
}

kiv::TDateTime TVornWnd::AddPeriod(int64_t period, kiv::TDateTime t) {
    return period > 0 && period < kSecondsPerDay ? t + double(period) / kSecondsPerDay : t;
}

TQDXTableDef& TVornWnd::BarTable() { return FrmItemsList.EdtBidAskDownload ? rDm.DefFullData : rDm.DefData; }

void TVornWnd::ScheduleDownload() {
    // Minutes to whole milliseconds, never below 100.
    const double ms = std::floor(FrmItemsList.EdtPeriod * 60000.0);
    const double bounded = std::clamp(ms, 100.0, double(std::numeric_limits<int>::max()));
    Timer2.start(static_cast<int>(bounded));
}

void TVornWnd::ScheduleRetry() { Timer2.start(1000); }

void TVornWnd::ScheduleStart() { Timer2.start(10000); }

void TVornWnd::StopSchedule() { Timer2.stop(); }

void TVornWnd::ApplyReconnectMode() {
    const TOnDisconnect mode = FrmItemsList.EdtOnDisconnect;
    Sck.Settings.ReconnectDelay = mode == TOnDisconnect::ReconnectAutomatically ? kReconnectSeconds : 0;
    Sck.Settings.ActionOCL = mode == TOnDisconnect::StayDisconnected ? aclInform : aclAsk;
}

bool TVornWnd::ShowLoginDialog() {
    FrmILogin.LoadFromRegistry();
    // Without a window nobody can answer: the dialog counts as cancelled. What it holds is
    // remembered once the login works (the session's AfterLogin), not before.
    return View != nullptr && View->ShowLoginDialog(FrmILogin);
}

void TVornWnd::ItmStartClick() {
    // A modal step still under way finishes first (at most about five seconds).
    for (int tries = 0; busy_depth_ > 0 && tries < 51; ++tries) {
        QEventLoop wait;
        QTimer::singleShot(100, &wait, &QEventLoop::quit);
        wait.exec();
    }
    if (!FrmItemsList.IsSourceActive("")) {
        // Nothing to download into yet: say what comes first instead of doing nothing.
        platform::Prompter().Information("no-data-folder", TFrmItemsList::kNoFolderHint);
        return;
    }
    if (FrmItemsList.IsSourceActive("Morva")) {
        if (Sck.ConnState() == QDX_STATE_LOGGED_IN) {
            StopSchedule();
            StartDownload();
        } else if (ShowLoginDialog()) {
            auto& classes = Sck.Settings.TableClasses;
            const auto news = std::find(classes.begin(), classes.end(), "News");
            if (FrmItemsList.EdtEnableNews && news == classes.end()) classes.push_back("News");
            if (!FrmItemsList.EdtEnableNews && news != classes.end()) classes.erase(news);
            TQDXSckSettings& session = Sck.Settings;
            session.ServerAddress = FrmILogin.ServerHost;
            session.ServerPortNo = FrmILogin.ServerPort;
            session.ServerRemark = ParseServerAddress(FrmILogin.EdtServer).Remark;
            session.UserPrefix = FrmILogin.AccountPrefix;
            session.UserName = FrmILogin.EdtName;
            session.Password = FrmILogin.EdtPassword;
            Sck.Login(false);
        }
    }
    if (FrmItemsList.IsSourceActive(TFrmItemsList::kSourceRorUror)) UpdateDeviceItems();
    UpdateControls();
}

void TVornWnd::ItmStopClick(bool from_user) {
    if (HistoryRunning()) {
        StopHistory();
        return;
    }
    if (PassRunning()) {
        FinishDownload(from_user ? TPassEnd::StoppedByUser : TPassEnd::Failed);
        return;
    }
    if (controls_.Gif1Visible) {
        Sck.Logout();
        if (from_user) {
            BringToFrontUnlessNormal();
            LogWithSession("Disconnected.");
        }
        StopSchedule();
    } else if (controls_.TimerWasOn) {
        StopSchedule();
    }
    if (View != nullptr) View->FillItemGrid();
    UpdateControls();
    BusyCursor(false);
}

void TVornWnd::Timer2Timer() {
    if (Timer2.interval() > 20000 && Sck.LoginFormVisible()) return;
    // One producer at a time: a pass waits for the fast download to end.
    if (HistoryRunning()) {
        ScheduleRetry();
        return;
    }
    if (platform::WindowExists("TMs2OmWnd")) return;  // the Omega converter still works on the folders
    if (View != nullptr && View->OptionsDialogVisible()) {
        ScheduleRetry();
        return;
    }
    BusyCursor(true);
    StopSchedule();
    if (Sck.ConnState() < QDX_STATE_LOGGED_IN)
        Sck.Login(false);
    else
        StartDownload();
    UpdateControls();
    BusyCursor(false);
}

void TVornWnd::StartDownload() {
    RegisterQuoteItems();
    RegisterEnsignSymbols();  // the server's instrument list is loaded by now
    Writer.CloseStore();
    pass_failed_ = false;
    last_pass_completed_ = false;
    pass_running_ = true;
    Report.BeginPass(TPassReport::TClock::now());
    Report.PlanPass(PassPlanOf(Dm.TblOptions));
    Dm.TblOptions.First();
    DownloadNextItem(true);
}

void TVornWnd::SetActiveItemKey() {
    kiv::TKivMemoryData& item = Dm.TblOptions;
    ActiveItemKey = item.FieldByName("Name").AsString() + ";" + item.FieldByName("PeriodStr").AsString() + ";" +
                    item.FieldByName("Directory").AsString();
    if (View != nullptr) View->RepaintGrid();
}

void TVornWnd::DownloadNextItem(bool first_call) {
    kiv::TKivMemoryData& items = Dm.TblOptions;
    while (!items.Eof()) {
        const bool wanted = items.FieldByName("Active").AsBoolean() && !items.FieldByName("IsExpired").AsBoolean();
        if (!wanted) {
            items.Next();
            continue;
        }
        Report.BeginItem(items.FieldByName("Name").AsString(), items.FieldByName("PeriodStr").AsString(),
                         TPassReport::TClock::now());
        // The device link fills its folders without moving LoadDate: preparing such an
        // item with the cut would throw away what the device stored.
        if (FrmItemsList.SourceOfFolder(items.FieldByName("Directory").AsString()) != "Morva") break;
        if (PrepareItem(1) != 0) break;
        // The writer said why the item cannot be stored.
        Report.FailItem("");
        FinishItemReport();
        items.Next();
    }
    if (items.Eof() || items.IsEmpty()) {
        items.First();
        if (first_call) LogWithSession("Nothing to download.");
        last_pass_completed_ = !pass_failed_;
        FinishDownload(pass_failed_ ? TPassEnd::Failed : TPassEnd::Completed);
        if (OmegaClientConnected && FrmItemsList.EdtEnableOmegaExport) ItpOAutomaticClick();
        if (CloseWhenDone) Close();
        return;
    }
    RequestSnap();
    if (FrmItemsList.EdtScroll && View != nullptr) View->ScrollToActiveItem();
    UpdateControls();
    SetActiveItemKey();

    const std::string source = FrmItemsList.SourceOfFolder(items.FieldByName("Directory").AsString());
    if (source != "Morva") {
        // The device link fills its folders itself.
        FinishItemReport();
        items.Next();
        DownloadNextItem(false);
        return;
    }
    TQDXTableDef& bars = BarTable();
    bars.DataSet()->EmptyTable();
    item_in_hand_ = ++items_started_;
    bars.PutKey(1, items.FieldByName("Name").AsString());
    bars.PutKey(2, std::to_string(items.FieldByName("Period").AsLargeInt() / 60));
    PutStartKey(bars, items.FieldByName("LoadDate").AsDateTime());
    RequestBars(bars);
}

kiv::TDateTime TVornWnd::RequestStart(int64_t period, kiv::TDateTime load_date) {
    return SubtractPeriod(period, load_date) + kOneMinute;
}

void TVornWnd::PutStartKey(TQDXTableDef& bars, kiv::TDateTime load_date) {
    // The load date as the catalogue holds it (to the millisecond), whether it was read
    // from there or is the one an answer leads to before the writer stores it there.
    const kiv::TDateTime held = kiv::MSecsToDateTime(kiv::DateTimeToMSecs(load_date));
    bars.PutKey(3, DateTimeText(RequestStart(Dm.TblOptions.FieldByName("Period").AsLargeInt(), held)));
}

void TVornWnd::RequestBars(TQDXTableDef& bars) {
    uint8_t* request = qdx_pkt_getitems(Sck.NextSeq(), int16_t(bars.TableID), BlockSize, -1, 0);
    const int error = Sck.SendPkt(request);
    if (error == 0) requests_on_wire_.push_back(item_in_hand_);
    Sck.ProcessError(error);
}

void TVornWnd::EndItem() { item_in_hand_ = 0; }

void TVornWnd::SckAfterLogin() {
    DownloadStage = TDownloadStage::WaitingForBarTable;
    requests_on_wire_.clear();
    if (Sck.ConnState() == QDX_STATE_LOGGED_IN) {
        Log("Logged in to " + Sck.Settings.ServerAddress + ":" + std::to_string(Sck.Settings.ServerPortNo) + ".");
        const int login = ++logins_;
        QTimer::singleShot(TableWaitLogMs, this, [this, login] {
            if (login == logins_) LogAwaitedTable();
        });
    }
    UpdateControls();
}

void TVornWnd::LogAwaitedTable() {
    if (Sck.ConnState() != QDX_STATE_LOGGED_IN || DownloadStage == TDownloadStage::Downloading) return;
    std::string table = BarTable().TableName;
    if (DownloadStage == TDownloadStage::WaitingForTables) {
        if (Sck.GetDataLoaded()) return;
        table = Sck.LoadingTable();
    }
    LogWithSession("Download waits for table '" + table + "'.");
}

void TVornWnd::SckAfterLogout() {
    // Nothing more comes on the connection that is gone.
    requests_on_wire_.clear();
    if (pass_running_) {
        // The connection went in the middle of a pass. A reconnect on its own starts the
        // pass again after the login; otherwise the pass ends here, so the store is
        // closed and the timer tries again later (or the program closes with "x").
        pass_failed_ = true;
        if (Sck.Settings.ReconnectDelay <= 0) {
            Report.FailItem("the connection to the server was lost");
            FinishDownload(TPassEnd::Failed);
            if (CloseWhenDone) Close();
            return;
        }
    }
    UpdateControls();
}

void TVornWnd::SckAfterAddItemGroup(TQDXTableDef* table) {
    if (table == nullptr) return;
    TQDXTableDef& bars = BarTable();
    if (table == &bars && DownloadStage == TDownloadStage::WaitingForBarTable)
        DownloadStage = TDownloadStage::WaitingForTables;
    // The offer before the start: when its group is the one that completes the load, the
    // first pass already runs on the catalogue it brings.
    OfferArrived(*table);
    if (Sck.GetDataLoaded() && DownloadStage == TDownloadStage::WaitingForTables) {
        DownloadStage = TDownloadStage::Downloading;
        StartDownload();
        return;
    }
    if (table == &bars && DownloadStage == TDownloadStage::Downloading) AnswerArrived(bars);
}

void TVornWnd::AnswerArrived(TQDXTableDef& bars) {
    uint64_t item = 0;
    if (!requests_on_wire_.empty()) {
        item = requests_on_wire_.front();
        requests_on_wire_.pop_front();
    }
    if (pass_running_ && item != 0 && item == item_in_hand_)
        WriteAnswer(bars);
    else
        DropAnswer(bars);
}

void TVornWnd::DropAnswer(TQDXTableDef& bars) {
    kiv::TKivMemoryData& data = *bars.DataSet();
    // An answer that was on its way when the pass was stopped has no item waiting for it:
    // it counts as received but goes unstored and unreported, and the next pass asks for
    // those bars again. One on its way when its item ended (a write failed) was asked
    // for only because the next block leaves before the last one is stored: it is not
    // counted either.
    if (!pass_running_) BarsReceived += data.RecordCount();
    data.EmptyTable();
}

void TVornWnd::WriteAnswer(TQDXTableDef& bars) {
    kiv::TKivMemoryData& data = *bars.DataSet();
    BusyCursor(true);
    const int n = data.RecordCount();
    BarsReceived += n;
    bool item_done = n < 1;  // the empty group ends the item
    if (!item_done) {
        // The next block is asked for before this one is written, so the server and the
        // wire work while the writer stores: from the load date this answer leads to once
        // stored. Should the write fail, the item ends and that answer is dropped.
        const uint64_t item = item_in_hand_;
        const int64_t period = Dm.TblOptions.FieldByName("Period").AsLargeInt();
        PutStartKey(bars, *metastock::TBarWriter::AnswerLoadDate(data, period));
        RequestBars(bars);
        const bool ok = WriteBlock(bars);
        // Stopped from a box the writer showed: the pass is over already.
        if (!pass_running_ || item != item_in_hand_) {
            BusyCursor(false);
            return;
        }
        if (ok) {
            data.EmptyTable();
            if (!ActiveItemKey.empty()) SetActiveItemKey();
        } else {
            item_done = true;
            EndItem();
            Report.FailItem("");
            if (Writer.Store == nullptr) {
                BusyCursor(false);
                return;
            }
        }
    }
    if (item_done) {
        EndItem();
        FinishItemReport();
        Dm.TblOptions.Next();
        DownloadNextItem(false);
    }
    BusyCursor(false);
}

bool TVornWnd::WriteBlock(TQDXTableDef& bars) {
    kiv::TKivMemoryData& data = *bars.DataSet();
    // Prices and volumes go to the writer as the numbers they came as.
    metastock::TRowNumbers numbers;
    const TQDXGroupNumbers* group = bars.GroupNumbers();
    if (group != nullptr)
        numbers = {group->FirstId, group->Rows, group->Columns, group->Carried.data(), group->Values.data()};
    const metastock::TRowNumbers* given = group != nullptr ? &numbers : nullptr;
    if (FrmItemsList.EdtBidAskDownload &&
        (WriteBars(data, "ASK", 0, given) != 1 || WriteBars(data, "BID", 0, given) != 1))
        return false;
    return WriteBars(data, "", 0, given) == 1;
}

void TVornWnd::FinishItemReport() {
    if (const auto item = Report.FinishItem()) Log(ItemResultLine(*item));
}

void TVornWnd::FinishDownload(TPassEnd reason) {
    pass_running_ = false;
    EndItem();
    Dm.TblOptions.First();
    BringToFrontUnlessNormal();
    const auto now = TPassReport::TClock::now();
    if (const auto cut_short = Report.EndPass(reason, now)) Log(ItemResultLine(*cut_short));
    LogWithSession("Stop download.");
    for (const std::string& line : PassSummaryLines(Report, now)) Log(line);
    Writer.CloseStore();
    ++passes_ended_;
    if (FrmItemsList.EdtSyncronizeTime) Sck.SyncronizeTime();
    if (FrmItemsList.EdtKeepConnection)
        RequestSnap();
    else
        Sck.Logout();
    ApplyPendingOffers();
    ScheduleDownload();
    UpdateControls();
    if (FrmItemsList.EdtMs && FrmItemsList.EdtEnaTradingSol) RefreshTradingSolutions();
    BusyCursor(false);
}
