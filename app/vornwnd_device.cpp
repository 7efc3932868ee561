// The main window and the receiving device (SMI): the connection's events, each read's
// bars saved into the device's folders through the writer or sent to the client programs
// as ticks, and the device's ticker list.
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/vornwnd.h"
#include "devicelink/wire/device_batch.h"
#include "devicelink/wire/device_ticks.h"
#include "metastock/ms_codes.h"

namespace {

// LogMalformedDeviceLines writes at most one line per interval, summing the lines counted in
// between. For example, 3 malformed lines at 0 s are logged at once because the time stamp starts
// empty, 5 more at 20 s are held back, and 2 more at 70 s give one line of 7.
constexpr auto kMalformedLogInterval = std::chrono::minutes(1);
// How long a read's bars may wait to be saved with those of the reads after it.
constexpr auto kDeviceSaveDelay = std::chrono::milliseconds(100);

// TblTempDataSave's fields: _Id_, Symbol, StaTS, Opn, High, Low, Cls, Vol. The prices and
// the volume reach the writer as the numbers the line was read as, never through text.
constexpr int kDeviceColumns = 8;
// A 1 marks a column the writer takes as a carried number and a 0 one it does not. The order must
// match TblTempDataSave's fields as ConnectDeviceLink adds them and the row array FillDeviceTable
// builds.
constexpr uint8_t kDeviceCarried[kDeviceColumns] = {0, 0, 0, 1, 1, 1, 1, 1};

// Per symbol, the catalogue rows its device bars are written to, in catalogue order:
// active, not expired, in a folder of the "rorUror" source. Found once per save.
using TDeviceTargets = std::unordered_map<std::string, std::vector<kiv::TBookmark>>;

// Moves the catalogue cursor over every row, so callers keep and restore their own bookmark. Each
// folder's source is looked up once and cached. A symbol in several matching rows gets every
// bookmark, so its bars are saved to each of them.
TDeviceTargets FindDeviceTargets(kiv::TKivMemoryData& items, const TFrmItemsList& list) {
    TDeviceTargets targets;
    const kiv::TField& symbol = items.FieldByName("Symbol");
    const kiv::TField& active = items.FieldByName("Active");
    const kiv::TField& expired = items.FieldByName("IsExpired");
    const kiv::TField& directory = items.FieldByName("Directory");
    std::unordered_map<std::string, bool> device_folders;  // folder: whether "rorUror" feeds it
    for (items.First(); !items.Eof(); items.Next()) {
        if (!active.AsBoolean() || expired.AsBoolean()) continue;
        const std::string folder = directory.AsString();
        auto [known, added] = device_folders.try_emplace(folder, false);
        if (added) known->second = list.SourceOfFolder(folder) == TFrmItemsList::kSourceRorUror;
        if (known->second) targets[symbol.AsString()].push_back(items.GetBookmark());
    }
    return targets;
}

// Only the date and time down to the second reach the calendar; the decoded milliseconds are
// discarded.
distribution::DbcCalendar CalendarOf(kiv::TDateTime time) {
    // Whole seconds, so a time a hair before the minute does not show the minute before.
    time = kiv::UnixToDateTime(kiv::DateTimeToUnix(time));
    distribution::DbcCalendar calendar;
    int msec = 0;
    kiv::DecodeDate(time, calendar.year, calendar.month, calendar.day);
    kiv::DecodeTime(time, calendar.hour, calendar.minute, calendar.second, msec);
    return calendar;
}

}  // namespace

// Must run before StartDeviceLink. Reads reach SckSMIRead only through these hooks, and
// FillDeviceTable fills TblTempDataSave by field index, so the order of the field definitions here
// is the column order used there.
void TVornWnd::ConnectDeviceLink() {
    SMI.SourceActive = [this] { return FrmItemsList.IsSourceActive(TFrmItemsList::kSourceRorUror); };
    SMI.OnConnect = [this] { SckSMIConnect(); };
    SMI.OnDisconnect = [this] { SckSMIDisconnect(); };
    SMI.OnRead = [this](std::vector<devicelink::TDeviceBar>& bars, const devicelink::TDeviceLineCounts& read) {
        SckSMIRead(bars, read);
    };
    DeviceItemsFetch.OnDone = [this](bool connected, const devicelink::TTickerList& list) {
        DeviceItemsArrived(connected, list);
    };
    TblTempDataSave.AddFieldDef("_Id_", kiv::TFieldType::ftInteger);
    TblTempDataSave.AddFieldDef("Symbol", kiv::TFieldType::ftString, 20);
    TblTempDataSave.AddFieldDef("StaTS", kiv::TFieldType::ftDateTime);
    for (const char* field : {"Opn", "High", "Low", "Cls", "Vol"}) TblTempDataSave.AddFieldDef(field, kiv::TFieldType::ftFloat);
    TblTempDataSave.Open();
}

// The single shot runs TmrSMITimer once from the event loop as soon as control returns to it.
void TVornWnd::StartDeviceLink() {
    SMI.Start(DeviceReconnectMs);
    QTimer::singleShot(0, &SMI, &devicelink::TDeviceLink::TmrSMITimer);
}

// Marks the next read as the first batch again; ProcessDeviceBars passes that flag to
// PlanDeviceBatch until the plan reports that the first batch has ended.
void TVornWnd::SckSMIConnect() {
    DeviceRecordCount = 0;
    FirstDeviceBatch = true;
    Log("Connected to receiving device.");
}

void TVornWnd::SckSMIDisconnect() { Log("Disconnected from receiving device."); }

// Malformed lines are added both to the running total and to the count still waiting for
// LogMalformedDeviceLines; the bars themselves then go on to be planned.
void TVornWnd::SckSMIRead(std::vector<devicelink::TDeviceBar>& bars, const devicelink::TDeviceLineCounts& read) {
    DeviceRecordCount += static_cast<int>(read.Lines);
    MalformedDeviceLines += read.Malformed;
    malformed_unlogged_ += read.Malformed;
    LogMalformedDeviceLines();
    ProcessDeviceBars(bars);
}

void TVornWnd::LogMalformedDeviceLines() {
    const auto now = std::chrono::steady_clock::now();
    if (malformed_unlogged_ == 0) return;
    if (malformed_logged_at_ != std::chrono::steady_clock::time_point{} && now - malformed_logged_at_ < kMalformedLogInterval)
        return;
    Log("Skipped " + std::to_string(malformed_unlogged_) + " malformed lines from the receiving device.");
    malformed_unlogged_ = 0;
    malformed_logged_at_ = now;
}

// PlanDeviceBatch splits the read into bars to save and bars to send, according to the user's
// send-or-save rule. Saved groups are queued. A full queue is saved at once; otherwise one timer
// is armed, and device_save_scheduled_ stops later reads from arming a second, so reads within the
// delay share one save and one catalogue walk.
void TVornWnd::ProcessDeviceBars(std::vector<devicelink::TDeviceBar>& bars) {
    const devicelink::TSendOrSave rule{FrmItemsList.EdtSendOrSave, FrmItemsList.EdtSendOrSaveInterval};
    devicelink::TDeviceBatch batch = devicelink::PlanDeviceBatch(std::move(bars), rule, FirstDeviceBatch, Sck.GetTime());
    if (!batch.Save.empty()) {
        DeviceSaveQueue.Add(std::move(batch.Save));
        if (DeviceSaveQueue.Full()) {
            SaveWaitingDeviceBars();
        } else if (!device_save_scheduled_) {
            device_save_scheduled_ = true;
            QTimer::singleShot(kDeviceSaveDelay, this, [this] { SaveWaitingDeviceBars(); });
        }
    }
    if (batch.EndsFirstBatch) FirstDeviceBatch = false;
    SendDeviceBars(batch.Send);
}

// The flag is cleared first so that a read arriving during the save arms a new timer. The groups
// are taken out of the queue before the catalogue check, so they are not saved when the catalogue
// is closed.
void TVornWnd::SaveWaitingDeviceBars() {
    device_save_scheduled_ = false;
    if (DeviceSaveQueue.Empty()) return;
    const std::vector<devicelink::TDeviceGroup> groups = DeviceSaveQueue.Take();
    kiv::TKivMemoryData& items = Dm.TblOptions;
    if (!items.Active()) return;
    const kiv::TBookmark position = items.GetBookmark();
    const TDeviceTargets targets = FindDeviceTargets(items, FrmItemsList);
    bool prepared = false;
    for (const devicelink::TDeviceGroup& group : groups) {
        const auto rows = targets.find(group.Symbol);
        if (rows == targets.end()) continue;
        SaveDeviceBars(group, GetDeviceTickSize(devicelink::DeviceTicker(group.Symbol)), rows->second);
        prepared = true;
    }
    if (items.BookmarkValid(position)) items.GotoBookmark(position);
    // A pass's item in hand gets its folder back before its next answer is written.
    if (prepared && item_in_hand_ != 0) PrepareItem(0);
}

// Returns the number of rows appended. Only bars whose stored time, the bar's end for the period
// after the midnight adjustment, lies after stored_up_to are kept. For example, with stored_up_to
// at 10:05 and bars ending at 10:04, 10:05 and 10:06, only 10:06 goes in, with id 1, and the call
// returns 1.
int TVornWnd::FillDeviceTable(const devicelink::TDeviceGroup& group, int64_t period, int64_t stored_up_to,
                              std::vector<double>& values, metastock::TRowNumbers& numbers) {
    kiv::TKivMemoryData& table = TblTempDataSave;
    table.EmptyTable();
    values.clear();
    numbers = {};
    int32_t id = 0;
    for (const devicelink::TDeviceBar& bar : group.Bars) {
        const int64_t stored_at = metastock::TBarWriter::BarSeconds(metastock::TBarWriter::MidnightAdjusted(
            metastock::TBarWriter::BarEndTime(bar.StaTS, period), period, FrmItemsList.EdtMidnightAdj));
        // The device sends again what it sent before a reconnect; the security keeps its order.
        if (stored_at <= stored_up_to) continue;
        // The Symbol column carries 0 here: it reaches the table as text only, as the carried
        // flags allow.
        const double row[kDeviceColumns] = {double(++id), 0, bar.StaTS, bar.Opn, bar.High, bar.Low, bar.Cls, bar.Vol};
        table.Append();
        table.Fields(0).SetAsInteger(id);
        table.Fields(1).SetAsString(bar.Symbol);
        table.Fields(2).SetAsDateTime(bar.StaTS);
        for (int column = 3; column < kDeviceColumns; ++column) table.Fields(column).SetAsFloat(row[column]);
        table.Post();
        // FirstId is the bookmark of the first row posted; Rows counts each appended row.
        if (numbers.Rows++ == 0) numbers.FirstId = *table.GetBookmark();
        values.insert(values.end(), row, row + kDeviceColumns);
    }
    numbers.Columns = kDeviceColumns;
    numbers.Carried = kDeviceCarried;
    // numbers.Values points into the caller's vector, so that vector must live until WriteBars has
    // used it; SaveDeviceBars owns it for that reason.
    numbers.Values = values.data();
    return id;
}

// For each target row it moves the catalogue cursor there and prepares that item, skipping the row
// when PrepareItem returns 0. Without a security, without bars, or when the last bar cannot be
// converted, stored_up_to stays at INT64_MIN and every bar passes. WriteBars runs only when at
// least one bar is new.
void TVornWnd::SaveDeviceBars(const devicelink::TDeviceGroup& group, double tick_size,
                              const std::vector<kiv::TBookmark>& rows) {
    kiv::TKivMemoryData& items = Dm.TblOptions;
    std::vector<double> values;
    metastock::TRowNumbers numbers;
    for (const kiv::TBookmark& row : rows) {
        if (!items.BookmarkValid(row)) continue;
        items.GotoBookmark(row);
        if (PrepareItem(0) == 0) continue;
        const metastock::MsSecurity* security = metastock::ms_find_security(Store(), group.Symbol);
        int64_t stored_up_to = INT64_MIN;
        if (security != nullptr && security->bar_count > 0 &&
            !metastock::UnixFromDateTime(security->last_bar, &stored_up_to))
            stored_up_to = INT64_MIN;
        if (FillDeviceTable(group, items.FieldByName("Period").AsLargeInt(), stored_up_to, values, numbers) > 0)
            WriteBars(TblTempDataSave, "SMI", tick_size, &numbers);
    }
}

// The shift is one hour, or two in daylight time, taken off each bar's start. For example, 14:00
// in daylight time is sent as 12:00.
void TVornWnd::SendDeviceBars(const std::vector<devicelink::TDeviceBar>& bars) {
    const kiv::TDateTime shift = (1 + (IsDaylightTime() ? 1 : 0)) / kiv::HoursPerDay;
    for (const devicelink::TDeviceBar& bar : bars) {
        const double tick_size = GetDeviceTickSize(devicelink::DeviceTicker(bar.Symbol));
        SendBarAsTicks(bar.Symbol, bar.Vol, tick_size, bar.StaTS - shift, bar.Opn, bar.High, bar.Low, bar.Cls);
    }
}

// Returns early while logged in when data mixing is off and the server's instrument list holds the
// ticker. Scaling runs even when EdtMs is off, but nothing is sent then, and the invalid-volume
// warning is written only after the ticks have gone out.
void TVornWnd::SendBarAsTicks(const std::string& symbol, double volume, double tick_size, kiv::TDateTime time,
                              double open, double high, double low, double close) {
    // Tickers the server offers reach clients from the server's own quotes, unless the
    // user mixes the device's in.
    if (Sck.ConnState() >= QDX_STATE_LOGGED_IN && !FrmItemsList.EdtDataMix && rDm.TblItems.Active() &&
        rDm.TblItems.Locate("Name", {devicelink::DeviceTicker(symbol)}))
        return;
    devicelink::TScaledBar scaled;
    if (!devicelink::ScaleDeviceBar(open, high, low, close, volume, tick_size, scaled)) return;
    if (!FrmItemsList.EdtMs) return;
    const devicelink::TBarTicks ticks = devicelink::BarAsTicks(scaled);
    const distribution::DbcCalendar calendar = CalendarOf(time);
    for (const devicelink::TDeviceTick& tick : ticks.Ticks)
        Ms1.SendDataToMS(symbol, calendar, tick.Price, tick.Volume, scaled.Digits, true, tick.Price, tick.Price,
                         tick.Price);
    if (ticks.InvalidVolume) Log("Warning: Invalid volume in " + symbol);
}

// The answer arrives through the OnDone hook set in ConnectDeviceLink and is handled by
// DeviceItemsArrived.
void TVornWnd::UpdateDeviceItems() { DeviceItemsFetch.Start(FrmItemsList.EdtDeviceItemsHost); }

// Each of the three failures is logged and leaves both the stored list and the tick sizes as they
// were. DeviceTickSizes is reloaded only after the new list is stored, so GetDeviceTickSize sees
// the new sizes only then.
void TVornWnd::DeviceItemsArrived(bool connected, const devicelink::TTickerList& list) {
    if (!connected) {
        Log("Can't connect to DovudEdov website.");
        return;
    }
    // A bad answer leaves the stored list as it was.
    if (list.Fault != devicelink::TTickerListFault::None) {
        Log("DovudEdov items list not updated: " + devicelink::TickerListFaultText(list) + ".");
        return;
    }
    if (!devicelink::StoreDeviceItems(list.Tickers)) {
        Log("DovudEdov items list not updated: the settings could not be written.");
        return;
    }
    DeviceTickSizes.Reload();
    Log("DovudEdov items list updated.");
}

double TVornWnd::GetDeviceTickSize(const std::string& ticker) { return DeviceTickSizes.GetDeviceTickSize(ticker); }
