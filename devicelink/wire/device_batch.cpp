/*
 * Splits one read's bars into bars to send and per-symbol groups to save, using SplitBySymbol and
 * SortDeviceBars.
 */
#include "devicelink/wire/device_batch.h"

#include <cmath>

namespace devicelink {

TDeviceBatch PlanDeviceBatch(std::vector<TDeviceBar> bars, const TSendOrSave& rule, bool first_batch,
                             kiv::TDateTime now) {
    TDeviceBatch batch;
    if (rule.Send && !first_batch) {
        batch.Send = std::move(bars);
        batch.EndsFirstBatch = !batch.Send.empty();
        return batch;
    }
    // With now at 10:07:40 and 1.5 intervals, the minute is 10:07 and the cutoff 10:05:30, so a
    // bar starting at 10:06 is sent and one at 10:05 is saved.
    const kiv::TDateTime minute = std::trunc(now * 1440) / 1440;
    const kiv::TDateTime fresh_after = minute - rule.IntervalMinutes / 1440;
    for (TDeviceGroup& group : SplitBySymbol(std::move(bars))) {
        SortDeviceBars(group.Bars);
        // Only the latest bar after sorting can be sent; the group's older bars are saved.
        if (rule.Send && !group.Bars.empty() && group.Bars.back().StaTS > fresh_after) {
            batch.Send.push_back(std::move(group.Bars.back()));
            group.Bars.pop_back();
        }
        if (!group.Bars.empty()) batch.Save.push_back(std::move(group));
    }
    batch.EndsFirstBatch = !batch.Send.empty();
    return batch;
}

}  // namespace devicelink
