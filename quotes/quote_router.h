// TrDm::TblQuotesAfterPost and what hangs off it: every posted "UserQuotes" row is routed
// by its change marks to the synthetic ticks for client programs (CollectQuoteTick, with
// the item's day bar from "Snap"), the D-Bus items (SetDdeQuote), the spreadsheet cells
// and the alarms. The item's tick size gives its digits and price units; an item whose
// "TickSize" is 0, below 0 or no number is still shown but sends no ticks, with one log
// line per item.
//
// Everything outside this folder is reached through TQuoteOutlets, so tests drive the
// router with tables of their own. Runs on the main thread, on remote-table posts.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "quotes/alarms.h"
#include "quotes/min_max.h"
#include "quotes/quote_sheet.h"
#include "quotes/snap.h"

namespace quotes {

// The options routing reads: "Send data to clients", "Download BID and ASK" and "Don't
// send highest ASK && lowerest BID".
struct TQuoteOptions {
    bool SendToClients = false;
    bool BidAskDownload = false;
    bool NotBidAskSend = false;
};

// One tick for the client data server (TMSServerSocket::SendDataToMS).
struct TClientTick {
    std::string Symbol;
    int64_t Price = 0;  // in price units
    int64_t Volume = 0;
    int Digits = 0;
    kiv::TDateTime Time = 0;  // the server's zone
    TSnapBar Bar;             // the day bar, scaled like the price
    bool operator==(const TClientTick&) const = default;
};

class TQuoteOutlets {
public:
    virtual ~TQuoteOutlets() = default;
    virtual kiv::TDateTime SessionTime() = 0;
    // TVornWnd::LatestLoadDate: quotes older than the stored bars make no ticks.
    virtual kiv::TDateTime LatestLoadDate() = 0;
    // The name of the item being downloaded, empty while no download runs.
    virtual std::string DownloadingItem() = 0;
    virtual TQuoteOptions Options() = 0;
    virtual void SendTick(const TClientTick& tick) = 0;
    // The D-Bus item of that name (lower-case name + "_last", "_bid" or "_ask").
    virtual void SetDdeQuote(const std::string& item, double value) = 0;
    virtual void AlarmFired(const TAlarm& alarm) = 0;
    // RealtimeRecordCount: one more quote update collected for ticks.
    virtual void CountRealtimeRecord() = 0;
    virtual void Log(const std::string& text) = 0;
};

class TQuoteRouter {
public:
    // items: "Items" (ID, Name, TickSize); snap: "Snap".
    TQuoteRouter(TQuoteOutlets& outlets, kiv::TKivMemoryData& items, kiv::TKivMemoryData& snap);

    // One posted row of the quote table, its change marks as TQDXTableDef::ChangedFields
    // gives them (per dataset field i, the mark at i + 1).
    void TblQuotesAfterPost(kiv::TKivMemoryData& quotes, std::string_view changed_fields);
    // Every row again as if all its fields changed (the spreadsheet's FormShow); the
    // table keeps its position.
    void Replay(kiv::TKivMemoryData& quotes);

    // CollectQuoteTick: one changed price of the item in price units.
    void CollectQuoteTick(const std::string& name, int32_t id, bool not_bid_ask_send, bool is_trade, int digits,
                          int64_t price);

    // The tick time: the session's time less one hour and the daylight hour.
    kiv::TDateTime TickTime();

    TMinMaxTable MinMax;
    std::vector<TAlarm> AlarmsCheck;  // TblAlarmsCheck
    TQuoteSheet Sheet;

private:
    struct Item {
        std::string Name;
        std::optional<double> Tick;  // none: a tick size that cannot be divided by
        int Digits = 0;
    };
    bool FindItem(int32_t id, Item& item);
    bool Excluded(const std::string& name);
    void SendQuoteTick(const Item& item, int32_t id, const char* variant, int64_t price);
    void ShowPrice(int row, int column, const Item& item, double raw);

    TQuoteOutlets& outlets_;
    kiv::TKivMemoryData& items_;
    kiv::TKivMemoryData& snap_;
    std::set<std::string> bad_ticks_logged_;
};

}  // namespace quotes
