// What to do with one read's bars: the send-or-save rule.
//
// With "send" off every bar is saved: the read's bars grouped by symbol (in the order of
// each symbol's first bar), each group sorted with one bar per start time. With "send" on:
//  - until a connection's first fresh bar, groups are saved as above, except that a
//    group's latest bar is sent instead when it starts within `interval_minutes` of now
//    (the session's time cut to the minute); the first such bar ends the first batch;
//  - after that, every bar of every read is sent as it came, in arrival order, and
//    nothing is saved (the device's stream is live from then on).
// Plain code, one thread.
#pragma once

#include <vector>

#include "devicelink/wire/device_bars.h"
#include "kiv/datetime.h"

namespace devicelink {

struct TSendOrSave {
    bool Send = true;               // "Send data using DBC protocol if difference between …"
    double IntervalMinutes = 1.5;   // "… is less than N x INTERVAL"
};

struct TDeviceBatch {
    std::vector<TDeviceGroup> Save;  // sorted, one bar per start time
    std::vector<TDeviceBar> Send;    // in the order to send
    bool EndsFirstBatch = false;     // a bar is sent: later reads are only sent
};

// now: the current time in bar time.
TDeviceBatch PlanDeviceBatch(std::vector<TDeviceBar> bars, const TSendOrSave& rule, bool first_batch,
                             kiv::TDateTime now);

}  // namespace devicelink
