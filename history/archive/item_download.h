// One item of a fast download, start to end, on the calling thread: its missing complete
// months fetched newest first into the run's private folder (one archive file per month,
// named as MonthFile names it), then unpacked oldest first from memory and read into bars.
// It never touches the catalogue or the store: the caller stores the bars it returns.
//
// What is returned follows the rules that keep an item's LoadDate honest:
// - a month that is not there ends the fetching; when the item already holds bars nothing
//   of it is returned (storing the newer months would move LoadDate over the missing one),
//   for an item that holds none yet the newer months are returned (the server's history
//   begins there);
// - a fetch failure, a corrupted archive, a bad month file or a stop return no bars.
//
// Plain code, no exceptions; the stop flag is looked at before every month and line.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "history/archive/month_archive.h"
#include "history/archive/month_calendar.h"
#include "history/archive/month_fetch.h"
#include "history/archive/month_text.h"

namespace history {

// An item as the download needs it, copied out of the catalogue.
struct THistoryJob {
    std::string Setting;  // the "Fast download from:" text
    std::string Name;     // the item's name
    int64_t Minutes = 0;  // its period in whole minutes
    kiv::TDateTime LoadDate = 0;
    kiv::TDateTime Today = 0;
    bool HoldsBars = true;  // LoadDate lies after the new-item date
    TFetchOptions Fetch;    // time-outs; Stop and WakeFd come from the thread
};

enum class TItemOutcome {
    Done,          // Bars holds what to store (possibly nothing)
    Stopped,       // a stop was asked for
    FetchFailed,   // the server could not be reached or the connection broke
    Corrupted,     // "ZIP file corrupted."
    BadMonthFile,  // "Error in data. Download aborted."
    FolderFailed,  // the run's folder could not take an archive
};

struct TItemDownload {
    TItemOutcome Outcome = TItemOutcome::Done;
    std::vector<THistoryBar> Bars;  // oldest first
    int MonthsFetched = 0;          // requests made, whatever they answered
    int MonthsRead = 0;             // archives unpacked
    bool MonthMissing = false;      // a month was not there
    std::string Detail;             // for the log: which month and why
};

// century: the first year of the century that two-digit years lie in.
TItemDownload DownloadItem(const THistoryJob& job, const std::string& folder, int century);

// A private folder for one run (mode 0700) under base, or empty when it cannot be made;
// RemoveRunFolder removes it with every file in it.
std::string MakeRunFolder(const std::string& base);
void RemoveRunFolder(const std::string& folder);

}  // namespace history
