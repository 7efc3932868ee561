// A quote router over remote tables built in code, its outlets recording what it sends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/kivmemds.h"
#include "quotes/quote_router.h"

namespace quotes_test {

using quotes::TAlarm;
using quotes::TClientTick;
using quotes::TQuoteOptions;

// Stands in for the router's outlets. Each query returns the public field a test sets, and each
// send or count appends to the matching field, so tests can compare what the router sent and in
// what order.
class RecordingOutlets : public quotes::TQuoteOutlets {
public:
    kiv::TDateTime SessionTime() override { return session_time; }
    kiv::TDateTime LatestLoadDate() override { return latest_load_date; }
    std::string DownloadingItem() override { return downloading; }
    TQuoteOptions Options() override { return options; }
    void SendTick(const TClientTick& tick) override { ticks.push_back(tick); }
    void SetDdeQuote(const std::string& item, double value) override {
        // std::to_string prints six decimals, so a bid of 0.99 for eurx_bid is recorded as
        // "eurx_bid=0.990000".
        dde.push_back(item + "=" + std::to_string(value));
    }
    void AlarmFired(const TAlarm& alarm) override { alarms.push_back(alarm); }
    void CountRealtimeRecord() override { ++realtime_records; }
    void Log(const std::string& text) override { log.push_back(text); }

    // The session time is later than the latest load date, so by default posted quotes count as
    // newer than the stored bars. Setting the two equal holds ticks back.
    kiv::TDateTime session_time = 46000.5;
    kiv::TDateTime latest_load_date = 45000;
    std::string downloading;
    // The fields are in the order the hold-back cases fill them: sending to clients on,
    // bid-and-ask ticks off, the third off.
    TQuoteOptions options{true, false, false};
    std::vector<TClientTick> ticks;
    std::vector<std::string> dde;
    std::vector<TAlarm> alarms;
    int realtime_records = 0;
    std::vector<std::string> log;
};

// A table of text fields (as the session makes them) after the record id.
inline void MakeTable(kiv::TKivMemoryData& table, const std::vector<std::string>& fields) {
    // The record id comes first, so the named fields start at index 1.
    table.AddField("_Id_", kiv::TFieldType::ftInteger);
    for (const std::string& name : fields) table.AddField(name, kiv::TFieldType::ftString, 40);
    table.Open();
}

inline void AppendRow(kiv::TKivMemoryData& table, const std::vector<std::string>& values) {
    table.Append();
    // The id is taken from the record count at the time of the append, giving each row its own
    // number.
    table.Fields(0).SetAsInteger(table.RecordCount() + 1);
    // Values fill the fields after the record id in order; a shorter list leaves the trailing
    // fields unset.
    for (size_t i = 0; i < values.size(); ++i) table.Fields(static_cast<int>(i) + 1).SetAsString(values[i]);
    table.Post();
}

class RouterTest : public ::testing::Test {
protected:
    RouterTest() {
        // Items 3 to 5 have a zero, a negative and a non-numeric tick size. Only items 1 and 2
        // have a day bar in snap_.
        MakeTable(items_, {"ID", "Name", "FullName", "TickSize"});
        AppendRow(items_, {"1", "EURX", "Euro", "0.01"});
        AppendRow(items_, {"2", "SP_500", "Index", "0.25"});
        AppendRow(items_, {"3", "ZERO", "No tick", "0"});
        AppendRow(items_, {"4", "NEG", "Negative tick", "-0.01"});
        AppendRow(items_, {"5", "WORD", "Word tick", "abc"});
        MakeTable(snap_, {"ItemID", "Opn", "High", "Low", "Cls", "Vol"});
        AppendRow(snap_, {"1", "0.97", "1.05", "0.95", "1.00", "1234"});
        AppendRow(snap_, {"2", "5300", "5310.5", "5290.25", "5305", "77"});
        // With the record id first, LAST, BID and ASK are fields 2, 3 and 4, which Post writes as
        // i + 2.
        MakeTable(quotes_, {"ID", "LAST", "BID", "ASK"});
        // Answering true fixes the order the first router test expects: the highest ask is sent
        // before the lowest bid.
        router_.MinMax.MaxFirst = [] { return true; };
    }

    // Posts the item's row with the given prices; an empty text leaves that price alone
    // (its mark "0").
    void Post(const std::string& id, const std::string& last, const std::string& bid, const std::string& ask) {
        // A new item gets a row with empty prices before the edit, so later posts find and update
        // that same row.
        if (!quotes_.Locate("ID", {kiv::TValue(id)})) AppendRow(quotes_, {id, "", "", ""});
        quotes_.Edit();
        std::string marks = "000";  // updated; the record id and the item id stay
        const std::string prices[] = {last, bid, ask};
        for (int i = 0; i < 3; ++i) {
            if (!prices[i].empty()) quotes_.Fields(i + 2).SetAsString(prices[i]);
            // For example, Post("1", "", "0.99", "1.01") hands the router the marks "000011".
            marks += prices[i].empty() ? '0' : '1';
        }
        quotes_.Post();
        // This is called after Post, as an after-post handler would be, so the router reads the
        // values just stored.
        router_.TblQuotesAfterPost(quotes_, marks);
    }

    RecordingOutlets outlets_;
    kiv::TKivMemoryData items_;
    kiv::TKivMemoryData snap_;
    kiv::TKivMemoryData quotes_;
    // Declared last so that the outlets and the three tables it is given are constructed before
    // it.
    quotes::TQuoteRouter router_{outlets_, items_, snap_};
};

}  // namespace quotes_test
