// A device bar as one to four ticks, prices in tick units.
#include "devicelink/wire/device_ticks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace devicelink {
namespace {

using Ticks = std::vector<std::pair<int32_t, int32_t>>;  // (price, volume)

// o, h, l, c and v are the bar's prices and volume in tick units. ticks is the expected (price,
// volume) list in output order. invalid is the expected InvalidVolume flag.
struct TickCase {
    const char* name;
    int32_t o, h, l, c, v;
    Ticks ticks;
    bool invalid = false;
};

class BarAsTicksCases : public ::testing::TestWithParam<TickCase> {};

TEST_P(BarAsTicksCases, RebuildsTheBar) {
    const TickCase& c = GetParam();
    const TBarTicks result = BarAsTicks({c.o, c.h, c.l, c.c, c.v, 2});
    Ticks got;
    for (const TDeviceTick& t : result.Ticks) got.emplace_back(t.Price, t.Volume);
    EXPECT_EQ(got, c.ticks);
    EXPECT_EQ(result.InvalidVolume, c.invalid);
}

// A volume of 0, 1 or a negative number gives one close tick that carries all of it. A volume of 2
// gives open and close. A volume of 3 drops whichever of high or low the open or close already
// equals. With four distinct prices and volume 3, the close gets 0 and the bar is marked invalid.
// A volume of 100 leaves 97 on the close after three single ticks.
INSTANTIATE_TEST_SUITE_P(
    Volumes, BarAsTicksCases,
    ::testing::Values(TickCase{"VolumeZero", 10, 14, 9, 12, 0, {{12, 0}}},
                      TickCase{"VolumeOne", 10, 14, 9, 12, 1, {{12, 1}}},
                      TickCase{"VolumeTwo", 10, 14, 9, 12, 2, {{10, 1}, {12, 1}}},
                      TickCase{"ThreeOpenAtLow", 9, 14, 9, 12, 3, {{9, 1}, {14, 1}, {12, 1}}},
                      TickCase{"ThreeOpenAtHigh", 14, 14, 9, 12, 3, {{14, 1}, {9, 1}, {12, 1}}},
                      TickCase{"ThreeCloseAtLow", 10, 14, 9, 9, 3, {{10, 1}, {14, 1}, {9, 1}}},
                      TickCase{"ThreeCloseAtHigh", 10, 14, 9, 14, 3, {{10, 1}, {9, 1}, {14, 1}}},
                      TickCase{"ThreeOpenAtLowChecksFirst", 9, 9, 9, 9, 3, {{9, 1}, {9, 1}, {9, 1}}},
                      TickCase{"ThreeFourPrices", 10, 14, 9, 12, 3, {{10, 1}, {14, 1}, {9, 1}, {12, 0}}, true},
                      TickCase{"VolumeFour", 10, 14, 9, 12, 4, {{10, 1}, {14, 1}, {9, 1}, {12, 1}}},
                      TickCase{"VolumeHundred", 10, 14, 9, 12, 100, {{10, 1}, {14, 1}, {9, 1}, {12, 97}}},
                      TickCase{"VolumeNegative", 10, 14, 9, 12, -5, {{12, -5}}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

// Sizes that are not a power of ten still map to a count: 0.5 gives 0, 0.25 gives 1 and 10 gives
// 1. Zero and negative sizes give 4.
TEST(DeviceTickDigitsTest, DigitsOfTheTickSize) {
    const std::pair<double, int> cases[] = {{0.0001, 4}, {0.01, 2}, {1, 0}, {0.5, 0}, {0.25, 1},
                                            {10, 1},     {0, 4},    {-1, 4}, {1e-9, 9}};
    for (const auto& [size, digits] : cases) EXPECT_EQ(DeviceTickDigits(size), digits) << size;
}

// 1.555 over a tick of 0.01 is 155.5, which must come out 156, and a volume of 10.5 must come out
// 11. Digits follows the tick size.
TEST(ScaleDeviceBarTest, PricesInTickUnitsRoundedHalfAwayFromZero) {
    TScaledBar bar;
    ASSERT_TRUE(ScaleDeviceBar(1.5, 1.6, 1.4, 1.555, 10.5, 0.01, bar));
    EXPECT_EQ(bar.Digits, 2);
    EXPECT_EQ(bar.Opn, 150);
    EXPECT_EQ(bar.High, 160);
    EXPECT_EQ(bar.Low, 140);
    EXPECT_EQ(bar.Cls, 156);
    EXPECT_EQ(bar.Vol, 11);
}

// 1e9 over 0.0001 is 1e13, beyond 32 bits, as is a volume of 1e12. The preset Opn of 7 shows a
// refused bar is left unchanged.
TEST(ScaleDeviceBarTest, ValuesBeyondThirtyTwoBitsAreRefused) {
    TScaledBar bar;
    bar.Opn = 7;
    EXPECT_FALSE(ScaleDeviceBar(1e9, 1, 1, 1, 1, 0.0001, bar));
    EXPECT_FALSE(ScaleDeviceBar(1, 1, 1, 1, 1e12, 0.0001, bar));
    EXPECT_EQ(bar.Opn, 7);
}

}  // namespace
}  // namespace devicelink
