// The TradingSolutions export: the bars the writer stores go into the data series of the
// same ticker in the workspace database "NDTSPort.mdb" (an SQLite file, see
// export_database.h), and the system's exchange "MORVA" is registered in it. Only series
// that already exist are written: a ticker without a row in table "Data" writes nothing.
//
// One TtrsDm per operation, on one thread. Database errors make an operation return false
// or do nothing, as TradingSolutions' own database is no concern of the download.
#pragma once

#include <string>

#include "distribution/exports/export_database.h"
#include "kiv/datetime.h"
#include "metastock/ms_store.h"

namespace exports {

class TtrsDm {
public:
    // workspace: the folder of the database, ending with "/".
    explicit TtrsDm(std::string workspace) : workspace_(std::move(workspace)) {}

    std::string DatabasePath() const { return workspace_ + "NDTSPort.mdb"; }
    // True when connected and table "Data" is there.
    bool OpenDatabase();
    void CloseDatabase();
    // True when the ticker's series table ("Data Series:" and its "Data ID") is open.
    bool OpenSeries(const std::string& ticker);
    // Deletes the series' rows from the last one back while their "Date" is at or after t.
    bool DeleteFrom(kiv::TDateTime t);
    bool AppendBars(const metastock::MsBar* bars, int count);
    // The bars replace whatever the series holds from the first one's time on.
    bool SaveBars(const metastock::MsBar* bars, int count, const std::string& ticker);
    // Appends the exchange row of "MORVA" unless a row has that "Name".
    void RegisterExchange();

private:
    std::string workspace_;
    ExpDatabase db_;
    std::string series_;  // the open series table's quoted name
};

// The date-time of a bar's time in seconds since 1970.
inline kiv::TDateTime TrsDate(int64_t seconds) { return static_cast<double>(seconds) / 86400 + 25569; }

}  // namespace exports
