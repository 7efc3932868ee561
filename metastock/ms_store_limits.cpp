// What a data record can hold, for callers that check bars before handing them over.
#include <cfloat>
#include <cmath>

#include "metastock/ms_codes.h"
#include "metastock/ms_store.h"
#include "metastock/ms_store_bars.h"

namespace metastock {

MsStatus ms_check_bar_time(int64_t time) {
    MsDateTime dt;
    if (!DateTimeFromUnix(time, &dt) || dt.date.year < 1900 || !FitsMbfExactly(ShortDateCode(dt.date)))
        return MsStatus::OutOfRange("a date outside 1900-01-01 to 3577-12-31");
    if (dt.time.second != 0)
        return MsStatus::OutOfRange("a time with seconds");
    return MsStatus::Ok();
}

MsStatus ms_check_bar_value(double value) {
    // Judged as the single the value is stored through: MBF keeps every normal single
    // below 2^127 exactly.
    if (std::isnan(value))
        return MsStatus::OutOfRange("not a number");
    const float single = static_cast<float>(value);
    if (std::isinf(single) || std::fabs(single) >= std::ldexp(1.0f, 127))
        return MsStatus::OutOfRange("beyond the largest number a data record holds, 1.7e38");
    if (value != 0 && std::fabs(single) < FLT_MIN)
        return MsStatus::OutOfRange("below the smallest number a data record holds, 1.2e-38");
    return MsStatus::Ok();
}

}  // namespace metastock
