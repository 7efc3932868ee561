// The main window and the fast download. The run lives here, on the main thread: it walks
// the catalogue, prepares each item's security, hands the item to the thread Trd1 (which
// fetches and reads its months) and stores the bars Trd1 hands back through the writer.
// So the catalogue, the bar table and the store have one owner, the main thread, and the
// window stays responsive while the network and the unpacking run on the thread.
#include <string>
#include <vector>

#include "app/vornwnd.h"
#include "kiv/format_settings.h"
#include "platform/paths.h"
#include "platform/prompter.h"

namespace {

// A new item's LoadDate: it holds no bars yet.
const kiv::TDateTime kNewItemLoadDate = kiv::EncodeDate(1970, 1, 1);

// The fields of "ItemsBars" the writer reads.
void MakeBarTable(kiv::TKivMemoryData& table) {
    using kiv::TFieldType;
    table.AddFieldDef("_Id_", TFieldType::ftInteger);
    table.AddFieldDef("StaTS", TFieldType::ftDateTime);
    for (const char* name : {"Opn", "High", "Low", "Cls", "Vol"}) table.AddFieldDef(name, TFieldType::ftString, 20);
    table.Open();
}

int CenturyOf(kiv::TDateTime date) {
    int year = 0, month = 0, day = 0;
    kiv::DecodeDate(date, year, month, day);
    return year / 100 * 100;
}

}  // namespace

void TVornWnd::ItmFastDownloadClick() {
    if (HistoryRunning() || !controls_.FastDownloadEnabled) return;
    Trd1Exec();
}

void TVornWnd::Trd1Exec() {
    history_today_ = HistoryToday != 0 ? HistoryToday : kiv::Date();
    history_months_fetched_ = 0;
    if (!Trd1.BeginRun(platform::DataFolder() + "temp")) {
        Log("Fast download: the working folder cannot be made in " + platform::DataFolder() + "temp.");
        emit HistoryRunEnded(false);
        return;
    }
    Writer.CloseStore();
    Dm.TblOptions.First();
    UpdateControls();
    NextHistoryItem();
}

void TVornWnd::NextHistoryItem() {
    kiv::TKivMemoryData& items = Dm.TblOptions;
    for (; !items.Eof(); items.Next()) {
        if (!items.FieldByName("Active").AsBoolean() || items.FieldByName("IsExpired").AsBoolean()) continue;
        // Opens the item's folder and removes stored bars later than LoadDate.
        if (PrepareItem(1) != 1) continue;
        if (items.FieldByName("LoadDate").AsDateTime() < history_today_) break;
    }
    if (items.Eof()) {
        EndHistoryRun(true);
        return;
    }
    if (FrmItemsList.EdtScroll && View != nullptr) View->ScrollToActiveItem();
    SetActiveItemKey();

    history::THistoryJob job;
    job.Setting = FrmItemsList.EdtFast;
    job.Name = items.FieldByName("Name").AsString();
    job.Minutes = items.FieldByName("Period").AsLargeInt() / 60;
    job.LoadDate = items.FieldByName("LoadDate").AsDateTime();
    job.Today = history_today_;
    job.HoldsBars = job.LoadDate > kNewItemLoadDate;
    Trd1.Download(job, CenturyOf(history_today_));
}

void TVornWnd::Trd1ItemDone(const history::TItemDownload& result) {
    const bool nothing_fetched_before = history_months_fetched_ + result.MonthsFetched <= 1;
    history_months_fetched_ += result.MonthsFetched;
    if (!result.Detail.empty())
        Log("Fast download of " + Dm.TblOptions.FieldByName("Name").AsString() + ": " + result.Detail + ".");
    switch (result.Outcome) {
    case history::TItemOutcome::Done:
        if (!result.Bars.empty()) StoreHistoryBars(result.Bars);
        Dm.TblOptions.Next();
        NextHistoryItem();
        return;
    case history::TItemOutcome::Stopped:
        break;
    case history::TItemOutcome::FetchFailed:
        // Whether the failing request was the run's first.
        platform::Prompter().Information(
            "fast-download-fetch", nothing_fetched_before ? "Error - server not found." : "Error - connection lost.");
        break;
    case history::TItemOutcome::Corrupted:
        platform::Prompter().Error("fast-download-zip", "ZIP file corrupted.");
        break;
    case history::TItemOutcome::BadMonthFile:
        platform::Prompter().Error("fast-download-data", "Error in data. Download aborted.");
        break;
    case history::TItemOutcome::FolderFailed:
        platform::Prompter().Error("fast-download-folder", "Error - the working folder cannot be written.");
        break;
    }
    EndHistoryRun(false);
}

void TVornWnd::StoreHistoryBars(const std::vector<history::THistoryBar>& bars) {
    kiv::TKivMemoryData& table = history_bars_;
    if (table.FieldCount() == 0) MakeBarTable(table);
    table.EmptyTable();
    // The numbers go to the writer as they were read; the texts are for the sinks that
    // want texts, in the program's own decimal form.
    constexpr int kColumns = 7;
    static constexpr uint8_t kCarried[kColumns] = {0, 0, 1, 1, 1, 1, 1};
    std::vector<double> values;
    values.reserve(bars.size() * kColumns);
    metastock::TRowNumbers numbers;
    for (const history::THistoryBar& bar : bars) {
        table.Append();
        table.Fields(0).SetAsInteger(1);
        table.Fields(1).SetAsDateTime(bar.Start);
        const double row[kColumns] = {1, bar.Start, bar.Open, bar.High, bar.Low, bar.Close, bar.Volume};
        for (int column = 2; column < kColumns - 1; ++column)
            table.Fields(column).SetAsString(kiv::FloatToStr(row[column]));
        table.Fields(kColumns - 1).SetAsString(std::to_string(static_cast<int64_t>(bar.Volume)));
        table.Post();
        if (numbers.Rows++ == 0) numbers.FirstId = *table.GetBookmark();
        values.insert(values.end(), row, row + kColumns);
    }
    numbers.Columns = kColumns;
    numbers.Carried = kCarried;
    numbers.Values = values.data();
    WriteBars(table, "", 0, &numbers);
    table.EmptyTable();
}

void TVornWnd::StopHistory() {
    if (!HistoryRunning()) return;
    Trd1.RequestStop();
    const bool busy = Trd1.Busy();
    if (busy && View != nullptr) View->ShowStopNotice(true);
    Trd1.Wait();  // the item in hand is dropped: nothing of it is stored
    if (busy && View != nullptr) View->ShowStopNotice(false);
    EndHistoryRun(false);
}

void TVornWnd::EndHistoryRun(bool completed) {
    Trd1.Wait();
    Trd1.EndRun();
    Writer.CloseStore();
    StoreFolder().clear();
    // A pass walks the catalogue from where its cursor stands: the first item, as after a pass.
    Dm.TblOptions.First();
    ActiveItemKey.clear();
    if (View != nullptr) View->RepaintGrid();
    UpdateControls();
    Log(completed ? "Fast download finished." : "Fast download ended.");
    if (!closing_) emit HistoryRunEnded(completed);
}
