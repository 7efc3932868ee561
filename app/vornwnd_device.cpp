// The main window and the receiving device (SMI): the connection's events, each read's
// bars saved into the device's folders through the writer or sent to the client programs
// as ticks, and the device's ticker list.
#include <cmath>
#include <string>

#include "app/vornwnd.h"
#include "devicelink/wire/device_batch.h"
#include "devicelink/wire/device_ticks.h"
#include "metastock/ms_codes.h"

namespace {

constexpr auto kMalformedLogInterval = std::chrono::minutes(1);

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

void TVornWnd::StartDeviceLink() {
    SMI.Start(DeviceReconnectMs);
    QTimer::singleShot(0, &SMI, &devicelink::TDeviceLink::TmrSMITimer);
}

void TVornWnd::SckSMIConnect() {
    DeviceRecordCount = 0;
    FirstDeviceBatch = true;
    Log("Connected to receiving device.");
}

void TVornWnd::SckSMIDisconnect() { Log("Disconnected from receiving device."); }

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

void TVornWnd::ProcessDeviceBars(std::vector<devicelink::TDeviceBar>& bars) {
    const devicelink::TSendOrSave rule{FrmItemsList.EdtSendOrSave, FrmItemsList.EdtSendOrSaveInterval};
    const devicelink::TDeviceBatch batch = devicelink::PlanDeviceBatch(std::move(bars), rule, FirstDeviceBatch, Sck.GetTime());
    for (const devicelink::TDeviceGroup& group : batch.Save)
        SaveDeviceBars(group, GetDeviceTickSize(devicelink::DeviceTicker(group.Symbol)));
    if (batch.EndsFirstBatch) FirstDeviceBatch = false;
    SendDeviceBars(batch.Send);
}

int TVornWnd::FillDeviceTable(const devicelink::TDeviceGroup& group, int64_t period, int64_t stored_up_to) {
    TblTempDataSave.EmptyTable();
    int64_t id = 0;
    for (const devicelink::TDeviceBar& bar : group.Bars) {
        const int64_t stored_at = metastock::TBarWriter::BarSeconds(metastock::TBarWriter::MidnightAdjusted(
            metastock::TBarWriter::BarEndTime(bar.StaTS, period), period, FrmItemsList.EdtMidnightAdj));
        // The device sends again what it sent before a reconnect; the security keeps its order.
        if (stored_at <= stored_up_to) continue;
        TblTempDataSave.AppendRecord({++id, bar.Symbol, bar.StaTS, bar.Opn, bar.High, bar.Low, bar.Cls, bar.Vol});
    }
    return static_cast<int>(id);
}

void TVornWnd::SaveDeviceBars(const devicelink::TDeviceGroup& group, double tick_size) {
    kiv::TKivMemoryData& items = Dm.TblOptions;
    if (!items.Active()) return;
    const kiv::TBookmark position = items.GetBookmark();
    bool prepared_other = false;
    for (items.First(); !items.Eof(); items.Next()) {
        if (items.FieldByName("Symbol").AsString() != group.Symbol || !items.FieldByName("Active").AsBoolean() ||
            items.FieldByName("IsExpired").AsBoolean() ||
            FrmItemsList.SourceOfFolder(items.FieldByName("Directory").AsString()) != TFrmItemsList::kSourceRorUror)
            continue;
        prepared_other = true;
        if (PrepareItem(0) == 0) continue;
        const metastock::MsSecurity* security = metastock::ms_find_security(Store(), group.Symbol);
        int64_t stored_up_to = INT64_MIN;
        if (security != nullptr && security->bar_count > 0 &&
            !metastock::UnixFromDateTime(security->last_bar, &stored_up_to))
            stored_up_to = INT64_MIN;
        if (FillDeviceTable(group, items.FieldByName("Period").AsLargeInt(), stored_up_to) > 0)
            WriteBars(TblTempDataSave, "SMI", tick_size);
    }
    if (items.BookmarkValid(position)) items.GotoBookmark(position);
    // A pass's item in hand gets its folder back before its next answer is written.
    if (prepared_other && item_in_hand_ != 0) PrepareItem(0);
}

void TVornWnd::SendDeviceBars(const std::vector<devicelink::TDeviceBar>& bars) {
    const kiv::TDateTime shift = (1 + (IsDaylightTime() ? 1 : 0)) / kiv::HoursPerDay;
    for (const devicelink::TDeviceBar& bar : bars) {
        const double tick_size = GetDeviceTickSize(devicelink::DeviceTicker(bar.Symbol));
        SendBarAsTicks(bar.Symbol, bar.Vol, tick_size, bar.StaTS - shift, bar.Opn, bar.High, bar.Low, bar.Cls);
    }
}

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

void TVornWnd::UpdateDeviceItems() { DeviceItemsFetch.Start(FrmItemsList.EdtDeviceItemsHost); }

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
