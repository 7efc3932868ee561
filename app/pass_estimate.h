// How far a download pass has come and how long the rest may take, guessed from the
// pass's account alone. The plan's load dates say how many bars each item should bring
// ((now − LoadDate) / period); the bars stored so far say how much of that span the
// server really fills (nights, weekends, holidays) and how far into its span the item in
// hand has come; the pass's rate turns the bars still to come into seconds.
//
// Plain C++; called on the main thread with the report, a few times a second at most.
// Nothing here fails: without a basis for a time the estimate has none.
#pragma once

#include <cstdint>
#include <optional>

#include "app/pass_report.h"

struct TPassProgress {
    double Fraction = 0;                // of the pass's bars, 0 … 1; 1 once it completed
    std::optional<double> SecondsLeft;  // while it runs, once a rate and the bars to come are known
};

// wall_now: the time stored bars are measured in (seconds since 1970, the server's zone);
// now: the report's clock.
TPassProgress EstimatePass(const TPassReport& report, int64_t wall_now, TPassReport::TClock::time_point now);
