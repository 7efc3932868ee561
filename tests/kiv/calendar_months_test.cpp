// A month or a year on, as monthly and yearly bars count them.
#include "kiv/calendar_months.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kiv::TDateTime;

TDateTime At(int year, int month, int day, int hour = 0, int min = 0) {
    return kiv::EncodeDate(year, month, day) + kiv::EncodeTime(hour, min, 0, 0);
}

TEST(IncMonth, CalendarMonthsOnTheSameDayAndTimeOrTheMonthsLastDay) {
    struct Case {
        TDateTime value;
        int months;
        TDateTime expected;
    };
    const Case cases[] = {
        {At(2024, 3, 1, 2, 0), 1, At(2024, 4, 1, 2, 0)},
        {At(2024, 1, 31, 23, 59), 1, At(2024, 2, 29, 23, 59)},
        {At(2023, 1, 31), 1, At(2023, 2, 28)},
        {At(2024, 12, 15, 8, 30), 1, At(2025, 1, 15, 8, 30)},
        {At(2024, 2, 29, 2, 0), 12, At(2025, 2, 28, 2, 0)},
        {At(2024, 3, 31), -1, At(2024, 2, 29)},
        {At(2024, 1, 10), -13, At(2022, 12, 10)},
        {At(2024, 5, 5), 0, At(2024, 5, 5)},
        // Before 1899-12-30 the time of day is the absolute fraction: 29 November 1899
        // at 06:00 and a month later.
        {-31.25, 1, -1.25},
        // Past the calendar the value stays.
        {At(9999, 12, 1), 1, At(9999, 12, 1)},
        {At(1, 1, 1), -1, At(1, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " + " + std::to_string(c.months));
        EXPECT_NEAR(kiv::IncMonth(c.value, c.months), c.expected, 1e-9);
    }
}

}  // namespace
