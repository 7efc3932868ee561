// The TradingSolutions workspace database.
#include "distribution/exports/trading_solutions.h"

namespace exports {

// A LIMIT 0 query reads no rows, yet it only prepares when table Data and both its columns exist.
// On failure the connection is closed, so nothing stays open.
bool TtrsDm::OpenDatabase() {
    if (!db_.Open(DatabasePath()).ok) return false;
    ExpStatement data;
    if (db_.Prepare("SELECT Ticker, \"Data ID\" FROM Data LIMIT 0", data).ok) return true;
    db_.Close();
    return false;
}

// Clearing series_ means a later call finds no table from an earlier ticker.
void TtrsDm::CloseDatabase() {
    db_.Close();
    series_.clear();
}

// series_ is cleared first and set only after both checks pass, so it stays empty on any failure.
// Step false covers both a ticker with no row and a failed lookup.
bool TtrsDm::OpenSeries(const std::string& ticker) {
    series_.clear();
    ExpStatement find;
    ExpStatus status;
    if (!db_.Prepare("SELECT \"Data ID\" FROM Data WHERE Ticker = ? LIMIT 1", find).ok || !find.Bind({ticker}).ok ||
        !find.Step(status))
        return false;
    // Text of the integer Data ID gives its decimal digits: 12 becomes "Data Series:12", quoted.
    const std::string table = ExpQuoted("Data Series:" + find.Text(0));
    ExpStatement probe;
    if (!db_.Prepare("SELECT Date, Open, High, Low, Close, Volume FROM " + table + " LIMIT 0", probe).ok) return false;
    series_ = table;
    return true;
}

// Works by rowid, so it relies on the rows having been inserted in date order. Example: rows with
// rowids 1..4 dated 1, 2, 3, 4 and t = 3 give max rowid 2, so rows 3 and 4 go. With no row before
// t, coalesce gives 0 and every row is deleted.
bool TtrsDm::DeleteFrom(kiv::TDateTime t) {
    ExpStatement erase;
    // The rows after the last one that lies before t.
    return db_.Prepare("DELETE FROM " + series_ + " WHERE rowid > coalesce((SELECT max(rowid) FROM " + series_ +
                           " WHERE Date < ?1), 0)",
                       erase)
               .ok &&
           erase.Bind({t}).ok && erase.Run().ok;
}

// One prepared insert is rebound for each bar. The first failure stops the loop, and the bars
// before it stay inserted, leaving them to the caller's transaction.
bool TtrsDm::AppendBars(const metastock::MsBar* bars, int count) {
    ExpStatement insert;
    if (!db_.Prepare("INSERT INTO " + series_ + " (Date, Open, High, Low, Close, Volume) VALUES (?, ?, ?, ?, ?, ?)",
                     insert)
             .ok)
        return false;
    for (int i = 0; i < count; ++i) {
        const metastock::MsBar& bar = bars[i];
        if (!insert.Bind({TrsDate(bar.time), bar.open, bar.high, bar.low, bar.close, bar.volume}).ok ||
            !insert.Run().ok)
            return false;
    }
    return true;
}

// The database is opened for each call and closed on every path after it opens. The delete from
// the first bar's time replaces any overlap with the new bars. A false from any step skips Commit,
// so the transaction's destructor rolls back.
bool TtrsDm::SaveBars(const metastock::MsBar* bars, int count, const std::string& ticker) {
    if (count <= 0 || !OpenDatabase()) return false;
    bool saved = false;
    if (OpenSeries(ticker)) {
        // One transaction: TradingSolutions sees the batch whole or not at all.
        ExpTransaction batch(db_);
        saved = batch.Began().ok && DeleteFrom(TrsDate(bars[0].time)) && AppendBars(bars, count) && batch.Commit().ok;
    }
    CloseDatabase();
    return saved;
}

// The row is inserted only when the lookup succeeded and found no "MORVA" row. Close Time is bound
// as the day fraction of 23:59. The insert's result is ignored, so a failure leaves no trace.
void TtrsDm::RegisterExchange() {
    if (!OpenDatabase()) return;
    ExpStatement find;
    ExpStatus status;
    if (db_.Prepare("SELECT 1 FROM Exchanges WHERE Name = 'MORVA' LIMIT 1", find).ok && !find.Step(status) &&
        status.ok) {
        // Central European time: UTC + 1, summer time from the last Sunday of March at
        // 02:00 to the last Sunday of October at 03:00.
        ExpStatement insert;
        if (db_.Prepare("INSERT INTO Exchanges (Name, \"Symbol Source Group ID\", \"Open Time\", \"Close Time\", "
                        "Flags, \"TZI Bias\", \"TZI Standard Bias\", \"TZI Daylight Bias\", \"TZI Standard Month\", "
                        "\"TZI Standard DayOfWeek\", \"TZI Standard Day\", \"TZI Standard Hour\", "
                        "\"TZI Standard Minute\", \"TZI Daylight Month\", \"TZI Daylight DayOfWeek\", "
                        "\"TZI Daylight Day\", \"TZI Daylight Hour\", \"TZI Daylight Minute\", \"Time Zone Name\") "
                        "VALUES ('MORVA', 0, 0.0, ?, 2130706433, -60, 0, -60, 10, 0, 5, 3, 0, 3, 0, 5, 2, 0, "
                        "'W. Europe Standard Time')",
                        insert)
                .ok &&
            insert.Bind({kiv::EncodeTime(23, 59, 0, 0)}).ok)
            (void)insert.Run();
    }
    CloseDatabase();
}

}  // namespace exports
