// The monthly archives qdxd serves on its history port: for an item, a period and a
// calendar month, the bars of the same market its QDX tables serve, as the month text the
// client reads ("data." in a ZIP archive), with the prices written digit for digit as the
// bar tables carry them. So a fast download followed by a regular pass stores exactly
// what a regular pass alone stores. Read-only over the market; safe from several threads.
#pragma once

#include <string>
#include <vector>

#include "history_request.h"
#include "market.h"

namespace qdxd {

struct HistoryMonth {
    int year = 0;
    int month = 0;
    friend bool operator==(const HistoryMonth&, const HistoryMonth&) = default;
};

// "YYYY-MM"; false for anything else.
bool ParseHistoryMonth(const std::string& text, HistoryMonth& month);

// The month's text: one line per bar, oldest first; empty when the item is unknown, the
// period is not offered for it or no bar starts in the month.
std::string MonthText(const Market& market, const HistoryRequest& request);

// The month's archive, or empty when there is nothing to serve or the month is one of the
// gaps (months the server plays as missing).
std::string MonthArchiveBytes(const Market& market, const HistoryRequest& request,
                              const std::vector<HistoryMonth>& gaps);

}  // namespace qdxd
