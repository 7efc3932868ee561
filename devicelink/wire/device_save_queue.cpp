#include "devicelink/wire/device_save_queue.h"

#include <iterator>
#include <utility>

namespace devicelink {

void TDeviceSaveQueue::Add(std::vector<TDeviceGroup> groups) {
    for (TDeviceGroup& group : groups) {
        bars_ += group.Bars.size();
        const auto [at, added] = index_.try_emplace(group.Symbol, groups_.size());
        if (added) {
            groups_.push_back(std::move(group));
            merged_.push_back(false);
            continue;
        }
        std::vector<TDeviceBar>& waiting = groups_[at->second].Bars;
        waiting.insert(waiting.end(), std::make_move_iterator(group.Bars.begin()),
                       std::make_move_iterator(group.Bars.end()));
        merged_[at->second] = true;
    }
}

std::vector<TDeviceGroup> TDeviceSaveQueue::Take() {
    // A group of a single read is sorted already; bars of later reads may go before or
    // replace bars of earlier ones.
    for (size_t i = 0; i < groups_.size(); ++i)
        if (merged_[i]) SortDeviceBars(groups_[i].Bars);
    std::vector<TDeviceGroup> taken = std::move(groups_);
    groups_.clear();
    index_.clear();
    merged_.clear();
    bars_ = 0;
    return taken;
}

}  // namespace devicelink
