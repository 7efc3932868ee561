// Where the download controller stands since the last login. Every login starts again at
// the first stage, so the first pass after a (re)connection waits for the session's tables.
// The catalogue reads it to keep a new server offer only before any pass has started.
//
// A plain value of the main thread; no failures.
#pragma once

enum class TDownloadStage {
    WaitingForBarTable,  // logged in; the bar table has not answered yet
    WaitingForTables,    // the bar table has answered; the session's other tables are loading
    Downloading,         // passes run: the bar table's answers go to the writer
};
