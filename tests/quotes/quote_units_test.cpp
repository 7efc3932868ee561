// Digits, price units and the texts of price cells, as tables of cases.
#include <gtest/gtest.h>

#include "quotes/quote_units.h"

namespace quotes {
namespace {

TEST(QuoteUnits, DigitsAndUnitsFollowTheTickSize) {
    struct Case {
        double tick;
        double price;
        int digits;
        int64_t units;
    };
    // Units are price over tick, rounded to the nearest, with halves away from zero. For example,
    // 157.235 / 0.01 = 15723.5 gives 15724, 18000.25 / 0.5 = 36000.5 gives 36001, and -0.125 /
    // 0.01 = -12.5 gives -13.
    for (const Case c : {Case{0.0001, 1.0851, 4, 10851}, Case{0.01, 157.235, 2, 15724}, Case{0.25, 5300.5, 1, 21202},
                         Case{0.5, 18000.25, 0, 36001}, Case{1, 42, 0, 42}, Case{0.00001, 1.23456, 5, 123456},
                         Case{0.01, -0.125, 2, -13}}) {
        EXPECT_EQ(QuoteDigits(c.tick), c.digits) << c.tick;
        EXPECT_EQ(PriceUnits(c.price, c.tick), c.units) << c.price << " / " << c.tick;
    }
}

TEST(QuoteUnits, OnlyAPositiveNumberIsATickSize) {
    struct Case {
        const char* text;
        char separator;
        std::optional<double> tick;
    };
    // Accepted: the given separator or a dot ("0.25" with ','), and spaces around the number.
    // Rejected: zero, negatives, empty or trailing text, inf, nan, and 1e-400, which is too small
    // to hold.
    for (const Case& c : {Case{"0.0001", '.', 0.0001}, Case{"0,25", ',', 0.25}, Case{"0.25", ',', 0.25},
                          Case{" 1 ", '.', 1.0}, Case{"0", '.', std::nullopt}, Case{"-0.01", '.', std::nullopt},
                          Case{"", '.', std::nullopt}, Case{"abc", '.', std::nullopt},
                          Case{"0.01x", '.', std::nullopt}, Case{"inf", '.', std::nullopt},
                          Case{"nan", '.', std::nullopt}, Case{"1e-400", '.', std::nullopt}}) {
        EXPECT_EQ(ReadTickSize(c.text, c.separator), c.tick) << "'" << c.text << "'";
    }
}

TEST(QuoteUnits, PricesShowWithTheirDigitsAndReadBackWithoutTheirMark) {
    // FormatPrice rounds or pads to exactly the given digits and uses the given separator, with no
    // separator at 0 digits.
    EXPECT_EQ(FormatPrice(1.085, 4, '.'), "1.0850");
    EXPECT_EQ(FormatPrice(12.5, 2, ','), "12,50");
    EXPECT_EQ(FormatPrice(42.4, 0, '.'), "42");
    struct Case {
        const char* text;
        char separator;
        double value;
    };
    // CellPrice drops any leading + and - marks, even two of them as in "+-3", so the result is
    // never negative. Empty or unreadable text gives 0.
    for (const Case& c : {Case{"-12.50", '.', 12.5}, Case{"+12.50", '.', 12.5}, Case{"12.50", '.', 12.5},
                          Case{"12,5", ',', 12.5}, Case{"", '.', 0}, Case{"abc", '.', 0}, Case{"-", '.', 0},
                          Case{"+-3", '.', 3}}) {
        EXPECT_DOUBLE_EQ(CellPrice(c.text, c.separator), c.value) << "'" << c.text << "'";
    }
}

}  // namespace
}  // namespace quotes
