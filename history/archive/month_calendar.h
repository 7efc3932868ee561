// Which monthly archives a fast download asks for. An item's history is fetched a whole
// calendar month at a time, newest first, never the current (incomplete) month, and no
// further back than the item's month limit, which keeps a short-period item from asking
// for years of archives. Plain functions over values: no I/O, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/datetime.h"

namespace history {

// A calendar month.
struct TMonth {
    int Year = 0;
    int Month = 0;  // 1 to 12

    // Months since year 0, so months can be counted and compared.
    int Index() const { return Year * 12 + (Month - 1); }
    static TMonth FromIndex(int index) { return {index / 12, index % 12 + 1}; }
    TMonth Plus(int months) const { return FromIndex(Index() + months); }
    static TMonth Of(kiv::TDateTime date);
    kiv::TDateTime Start() const { return kiv::EncodeDate(Year, Month, 1); }
    friend bool operator==(const TMonth&, const TMonth&) = default;
};

// How many months back from the current one an item of the period (in whole minutes)
// may ask for: 60000 / (28800 / minutes) + 1, so 3 for one-minute bars, 11 for five-minute
// bars, 126 for hourly bars. Periods longer than 20 days would divide by zero there;
// they get the limit of weekly bars (30001). Periods under a minute and the monthly and
// yearly periods (negative) get a limit below 1: nothing is fetched for them.
int MonthLimit(int64_t minutes);

// The months to download for an item, newest first: from the month before today's down
// to the month of load_date, but not before today's month minus the limit. Empty when
// load_date lies in today's month (nothing complete is missing) or the limit is below 1.
std::vector<TMonth> MonthsToFetch(kiv::TDateTime load_date, kiv::TDateTime today, int64_t minutes);

// The archive's name: two-digit month, four-digit year and ".zip" ("032005.zip").
std::string MonthFile(const TMonth& month);

}  // namespace history
