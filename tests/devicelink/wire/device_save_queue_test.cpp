// Bars of several reads waiting to be saved: handed over as one read's groups would be.
#include "devicelink/wire/device_save_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/devicelink/wire/named_bar.h"

namespace devicelink {
namespace {

// One read's groups, as PlanDeviceBatch hands them over: sorted, one bar per time.
std::vector<TDeviceGroup> Read(const std::vector<TDeviceBar>& bars) {
    std::vector<TDeviceGroup> groups = SplitBySymbol(bars);
    for (TDeviceGroup& group : groups) SortDeviceBars(group.Bars);
    return groups;
}

std::string Text(const std::vector<TDeviceGroup>& groups) {
    std::string text;
    for (const TDeviceGroup& group : groups) {
        text += group.Symbol + ":";
        for (const TDeviceBar& bar : group.Bars) text += " " + std::to_string(int(bar.Opn));
        text += "; ";
    }
    return text;
}

TEST(DeviceSaveQueueTest, ReadsTakenTogetherAreTheGroupsOfOneReadOfAllTheirBars) {
    const std::vector<std::vector<TDeviceBar>> reads = {
        {Bar("ABC_M1", 10, 1), Bar("XYZ_M1", 10, 2), Bar("ABC_M1", 11, 3)},
        // A correction of ABC's minute 11, an older XYZ bar, a new symbol.
        {Bar("QQ_M5", 5, 4), Bar("ABC_M1", 11, 5), Bar("XYZ_M1", 9, 6)},
        {Bar("ABC_M1", 12, 7)},
    };
    TDeviceSaveQueue queue;
    std::vector<TDeviceBar> all;
    for (const std::vector<TDeviceBar>& read : reads) {
        queue.Add(Read(read));
        all.insert(all.end(), read.begin(), read.end());
    }
    EXPECT_EQ(queue.WaitingBars(), 7u);
    EXPECT_FALSE(queue.Full());
    const std::vector<TDeviceGroup> taken = queue.Take();
    EXPECT_EQ(Text(taken), "ABC_M1: 1 5 7; XYZ_M1: 6 2; QQ_M5: 4; ");
    EXPECT_EQ(Text(taken), Text(Read(all)));
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.WaitingBars(), 0u);
    EXPECT_EQ(Text(queue.Take()), "");
}

TEST(DeviceSaveQueueTest, FullAtTheBound) {
    TDeviceSaveQueue queue;
    std::vector<TDeviceBar> bars;
    for (size_t i = 0; i + 1 < TDeviceSaveQueue::kMaxWaitingBars; ++i) bars.push_back(Bar("ABC_M1", int(i), 1));
    queue.Add(Read(bars));
    EXPECT_FALSE(queue.Full());
    queue.Add(Read({Bar("XYZ_M1", 0, 2)}));
    EXPECT_TRUE(queue.Full());
    EXPECT_EQ(queue.Take().size(), 2u);
    EXPECT_FALSE(queue.Full());
}

}  // namespace
}  // namespace devicelink
