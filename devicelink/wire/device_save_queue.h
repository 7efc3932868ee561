// Device bars waiting to be saved. The main window does not save a read's bars at once
// but a moment later, or as soon as kMaxWaitingBars wait: the reads of a burst (the
// device's history after a connect) are then written together, with one append (one
// opening and locking of the security's files) per security instead of one per read.
//
// The queue keeps the symbols in the order of their first bar and each symbol's bars in
// arrival order; Take hands them over sorted with one bar per start time, the one
// received last, exactly as one read's groups are. Plain code, one thread.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "devicelink/wire/device_bars.h"

namespace devicelink {

class TDeviceSaveQueue {
public:
    // The bars that may wait before they are saved at once (about 4 MB).
    static constexpr size_t kMaxWaitingBars = 50000;

    // Appends the groups of one read.
    void Add(std::vector<TDeviceGroup> groups);
    // Every waiting group, sorted; the queue is empty afterwards.
    std::vector<TDeviceGroup> Take();

    size_t WaitingBars() const { return bars_; }
    bool Empty() const { return groups_.empty(); }
    // Whether so many bars wait that they are to be saved now.
    bool Full() const { return bars_ >= kMaxWaitingBars; }

private:
    std::vector<TDeviceGroup> groups_;
    std::unordered_map<std::string, size_t> index_;  // symbol: its group
    std::vector<bool> merged_;                       // per group: bars of several reads
    size_t bars_ = 0;
};

}  // namespace devicelink
