// When the periodic update check may run: the period since the last check and the hours
// of the day it is allowed in. Plain C++, no clock of its own: the caller passes the times.
#pragma once

namespace update {

// The hour window: any hour when from or to is negative; from ≤ hour < to when from < to;
// otherwise (a window across midnight, or from = to) every hour outside to ≤ hour < from.
bool InHourWindow(int hour, int from, int to);

// Whether a periodic check is due: a positive period (days) has passed since the last
// check (day numbers with fractions) and the hour is inside the window.
bool PeriodicCheckDue(double now, double last_check, double period_days, int hour, int from, int to);

}  // namespace update
