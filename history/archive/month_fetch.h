// Fetching one monthly archive from the history endpoint. The request is the endpoint's
// own: a TCP connection, the single line "get " + the month's address + a line feed, and
// the archive's bytes as the answer until the peer closes. An answer that begins with an
// HTTP status line is read as HTTP instead, so an ordinary web server serves too: only
// status 200 is taken (404 counts as a month that is not there), the headers are skipped
// and Content-Length is honoured.
//
// Blocking POSIX sockets on the caller's thread (the history download thread); each call
// opens and closes its own connection. A stop is seen at once while waiting: the caller
// passes the stop flag and a descriptor (an eventfd) that becomes readable when the flag
// is set. No exceptions; the result says what happened.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "history/archive/month_url.h"

namespace history {

struct TFetchOptions {
    int ConnectTimeoutMs = 10000;
    int SendTimeoutMs = 1000;
    int ReceiveTimeoutMs = 30000;  // the longest silence while an answer comes
    uint64_t MaxBytes = uint64_t{256} << 20;
    const std::atomic<bool>* Stop = nullptr;
    int WakeFd = -1;  // readable once Stop is set; -1 for none
};

enum class TFetchResult {
    Received,  // body holds the archive's bytes
    Empty,     // the month is not there: nothing came, or HTTP 404
    Failed,    // no connection, the connection broke, a refused HTTP answer
    Stopped,   // a stop was asked for
};

struct TFetchStatus {
    TFetchResult Result = TFetchResult::Failed;
    std::string Reason;  // for the log
};

// The request line for a month's address: "get " + url + "\n".
std::string MonthRequest(const std::string& url);

TFetchStatus FetchMonth(const THistoryEndpoint& endpoint, const std::string& url, std::string& body,
                        const TFetchOptions& options = {});

}  // namespace history
