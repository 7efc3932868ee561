// Calendar months over the date-times of kiv/datetime.h: a month or a year on from a
// moment, as monthly and yearly bars count them. Plain functions, no state.
#pragma once

#include "kiv/datetime.h"

namespace kiv {

// The same day and time of day months calendar months later (earlier when negative); a
// day the month lacks becomes its last (31 January and one month: 28 or 29 February).
// A result outside the years 1 to 9999 leaves the value as it is.
TDateTime IncMonth(TDateTime value, int months);

}  // namespace kiv
