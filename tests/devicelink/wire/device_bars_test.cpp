// Grouping a read's bars by symbol and leaving one bar per start time, the last received.
#include "devicelink/wire/device_bars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/devicelink/wire/named_bar.h"

namespace devicelink {
namespace {

// The test id is stored in Opn, so Ids shows which bars survived and in what order.
std::vector<double> Ids(const std::vector<TDeviceBar>& bars) {
    std::vector<double> ids;
    for (const TDeviceBar& bar : bars) ids.push_back(bar.Opn);
    return ids;
}

struct SortCase {
    const char* name;
    std::vector<int> minutes;  // in arrival order; bar i has id i + 1
    std::vector<double> kept;  // ids after sorting
};

class SortDeviceBarsCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortDeviceBarsCases, OneBarPerTimeTheLastReceived) {
    std::vector<TDeviceBar> bars;
    // Bar i gets id i + 1, so the kept list tells which arrival survived.
    for (size_t i = 0; i < GetParam().minutes.size(); ++i) bars.push_back(Bar("ABC_M1", GetParam().minutes[i], i + 1.0));
    SortDeviceBars(bars);
    EXPECT_EQ(Ids(bars), GetParam().kept);
}

// After sorting, the bars are in time order with one per time, the last to arrive. Minutes {1, 2,
// 1, 3} keep id 3 for minute 1, then 2, then 4. {7, 6, 7, 6, 7} keeps id 4 for minute 6 and id 5
// for minute 7.
INSTANTIATE_TEST_SUITE_P(
    Orders, SortDeviceBarsCases,
    ::testing::Values(SortCase{"Empty", {}, {}}, SortCase{"InOrder", {1, 2, 3}, {1, 2, 3}},
                      SortCase{"Reversed", {3, 2, 1}, {3, 2, 1}},
                      SortCase{"TwoOfOneTime", {5, 5}, {2}},
                      SortCase{"RepeatAfterOthers", {1, 2, 1, 3}, {3, 2, 4}},
                      SortCase{"ThreeOfOneTimeMixed", {7, 6, 7, 6, 7}, {4, 5}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST(SplitBySymbolTest, GroupsInTheOrderOfEachSymbolsFirstBar) {
    // Groups follow the order of each symbol's first bar, and bars inside a group keep their
    // arrival order, not time order: ABC_M1 lists 2 before 5 although 5 is earlier. The same
    // ticker with a different period forms its own group.
    const std::vector<TDeviceGroup> groups =
        SplitBySymbol({Bar("XYZ_M5", 1, 1), Bar("ABC_M1", 1, 2), Bar("XYZ_M5", 2, 3), Bar("ABC_H1", 1, 4),
                       Bar("ABC_M1", 0, 5)});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].Symbol, "XYZ_M5");
    EXPECT_EQ(Ids(groups[0].Bars), (std::vector<double>{1, 3}));
    EXPECT_EQ(groups[1].Symbol, "ABC_M1");
    EXPECT_EQ(Ids(groups[1].Bars), (std::vector<double>{2, 5}));
    EXPECT_EQ(groups[2].Symbol, "ABC_H1");
    EXPECT_EQ(Ids(groups[2].Bars), (std::vector<double>{4}));
    EXPECT_TRUE(SplitBySymbol({}).empty());
}

TEST(DeviceTickerTest, TextBeforeTheFirstUnderscore) {
    // Cuts at the first underscore, and returns the whole text when there is none.
    EXPECT_EQ(DeviceTicker("ABC_M1"), "ABC");
    EXPECT_EQ(DeviceTicker("A_B_M1"), "A");
    EXPECT_EQ(DeviceTicker("ABC"), "ABC");
}

}  // namespace
}  // namespace devicelink
