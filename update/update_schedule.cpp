/*
 * Decides from caller-supplied times whether a periodic check may run, as a period test plus an
 * hour-of-day window.
 */
#include "update/update_schedule.h"

namespace update {

bool InHourWindow(int hour, int from, int to) {
    if (from < 0 || to < 0) return true;
    if (from < to) return from <= hour && hour < to;
    // Example: from 22, to 6 allows hours 22 to 5; from = to allows every hour.
    return !(to <= hour && hour < from);
}

bool PeriodicCheckDue(double now, double last_check, double period_days, int hour, int from, int to) {
    return period_days > 0 && now - last_check > period_days && InHourWindow(hour, from, to);
}

}  // namespace update
