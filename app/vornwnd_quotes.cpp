// The main window and its quotes: every posted "UserQuotes" row goes to the router, the
// spreadsheet's list and the alarm list come from the registry at the first show, every
// quoted or active item is followed on the server and published on D-Bus, and the
// controller asks for the day bars of the quoted items (RequestSnap).
#include <algorithm>
#include <cctype>

#include "app/vorn_quotes.h"
#include "app/vornwnd.h"
#include "kiv/datetime.h"

namespace {

// A tick's time as the client data server's packets carry it.
distribution::DbcCalendar Calendar(kiv::TDateTime time) {
    distribution::DbcCalendar calendar;
    int msec = 0;
    kiv::DecodeDate(time, calendar.year, calendar.month, calendar.day);
    kiv::DecodeTime(time, calendar.hour, calendar.minute, calendar.second, msec);
    return calendar;
}

std::string Trimmed(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

TVornQuotes::TVornQuotes(TVornWnd& wnd) : Router(*this, wnd.rDm.TblItems, wnd.rDm.TblSnap), wnd_(wnd) {}

kiv::TDateTime TVornQuotes::SessionTime() { return wnd_.Sck.GetTime(); }

kiv::TDateTime TVornQuotes::LatestLoadDate() { return wnd_.LatestLoadDate(); }

std::string TVornQuotes::DownloadingItem() {
    if (!wnd_.PassInProgress() || !wnd_.Controls().Gif1Animating) return {};
    return Trimmed(wnd_.ActiveItemKey.substr(0, wnd_.ActiveItemKey.find(';')));
}

quotes::TQuoteOptions TVornQuotes::Options() {
    const TFrmItemsList& options = wnd_.FrmItemsList;
    return {options.EdtMs, options.EdtBidAskDownload, options.EdtNotBidAskSend};
}

void TVornQuotes::SendTick(const quotes::TClientTick& tick) {
    wnd_.Ms1.SendDataToMS(tick.Symbol, Calendar(tick.Time), static_cast<int32_t>(tick.Price),
                          static_cast<int32_t>(tick.Volume), tick.Digits, false, static_cast<int32_t>(tick.Bar.High),
                          static_cast<int32_t>(tick.Bar.Low), static_cast<int32_t>(tick.Bar.Open));
}

void TVornQuotes::SetDdeQuote(const std::string& item, double value) {
    if (wnd_.DdeEnabled) Bus.SetQuote(item, value);
}

bool TVornQuotes::StartBus() {
    if (!bus_tried_) {
        bus_tried_ = true;
        Bus.Start(QDBusConnection::sessionBus(), TQuoteBus::ServiceName(), [this](const std::string& line) { Log(line); });
    }
    return Bus.Running();
}

void TVornQuotes::AlarmFired(const quotes::TAlarm& alarm) {
    if (Ring) Ring(alarm);
}

void TVornQuotes::CountRealtimeRecord() { ++wnd_.RealtimeRecordCount; }

void TVornQuotes::Log(const std::string& text) { wnd_.App.WriteToLog(nullptr, text); }

void TVornWnd::ConnectQuotes() {
    Quotes = std::make_unique<TVornQuotes>(*this);
    connect(&rDm, &TrDm::QuotePosted, this, [this](kiv::TKivMemoryData* table) {
        if (table == &rDm.TblQuotes) Quotes->Router.TblQuotesAfterPost(*table, rDm.DefQuotes.ChangedFields());
    });
}

void TVornWnd::LoadQuoteSettings() {
    Quotes->Router.Sheet.SetNames(quotes::LoadQuoteNames());
    Quotes->Router.AlarmsCheck = quotes::LoadAlarms();
}

void TVornWnd::RegisterQuoteItems() {
    kiv::TKivMemoryData& items = Dm.TblOptions;
    if (items.Active()) {
        const int position = items.RecNo();
        for (items.First(); !items.Eof(); items.Next())
            if (items.FieldByName("Active").AsBoolean() && !items.FieldByName("IsExpired").AsBoolean())
                AddQuoteItem(items.FieldByName("Name").AsString());
        if (position > 0) items.SetRecNo(position);
    }
    for (const std::string& name : quotes::LoadQuoteNames()) AddQuoteItem(name);
}

void TVornWnd::AddQuoteItem(const std::string& name) {
    if (DdeEnabled && Quotes->StartBus()) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!Quotes->Bus.HasItem(lower + "_last"))
            for (const char* quote : {"_last", "_bid", "_ask"}) Quotes->Bus.AddItem(lower + quote);
    }
    if (Sck.ConnState() == QDX_STATE_LOGGED_IN) SubscribeQuotes(name);
}

void TVornWnd::SubscribeQuotes(const std::string& name) {
    kiv::TKivMemoryData& items = rDm.TblItems;
    kiv::TKivMemoryData& quoted = rDm.TblQuotes;
    // A row the server refuses, or a table not loaded yet, costs nothing: the next pass
    // asks again.
    try {
        if (!items.Active() || !quoted.Active()) return;
        const int item_position = items.RecNo();
        const bool known = items.Locate("Name", {kiv::TValue(name)});
        const std::string id = known ? items.FieldByName("ID").AsString() : std::string();
        if (item_position > 0) items.SetRecNo(item_position);
        if (id.empty()) return;
        const int quote_position = quoted.RecNo();
        const bool followed = quoted.Locate("ID", {kiv::TValue(id)});
        if (quote_position > 0) quoted.SetRecNo(quote_position);
        if (followed) return;
        // The server answers with the row and its prices; until then the table stays as it was.
        quoted.Append();
        quoted.FieldByName("ID").SetAsString(id);
        rDm.DefQuotes.PostData(0);
    } catch (const std::exception&) {
    }
    // The local row never stays: only the server's answer adds it.
    if (quoted.State() == kiv::TDataSetState::dsInsert) quoted.Cancel();
}

bool TVornWnd::RequestSnap() {
    if (Sck.ConnState() != QDX_STATE_LOGGED_IN) return false;
    const bool asked = quotes::RequestSnap(rDm.TblQuotes, rDm.DefSnap);
    if (asked) rDm.LastSnapRequest = kiv::Now();
    return asked;
}
