// The small rules the writer applies to texts and times: variant symbols, the period code
// of a security, bar end times, the midnight adjustment and prices on the tick grid.
#include <cctype>
#include <cmath>

#include "kiv/format_settings.h"
#include "metastock/writer/bar_writer.h"

namespace metastock {

std::string TBarWriter::VariantSymbol(const std::string& text, const std::string& variant) {
    if (variant != "ASK" && variant != "BID")
        return text;
    const size_t underscore = text.find('_');
    if (underscore == std::string::npos)
        return text + "-" + variant;
    return text.substr(0, underscore) + "-" + variant + text.substr(underscore);
}

TPeriodCode TBarWriter::PeriodCode(const std::string& period_str) {
    if (period_str.empty())
        return {'I', 1};
    int32_t count = 0;
    if (!kiv::TryStrToInt(std::string_view(period_str).substr(1), count))
        count = 1;
    switch (std::toupper(static_cast<unsigned char>(period_str[0]))) {
        case 'M':
            for (int interval : {60, 30, 20, 15, 10, 6, 5})
                if (count % interval == 0)
                    return {'I', interval};
            return {'I', 1};
        case 'H':
            return {'I', 60};
        case 'D':
            return {count % 7 == 0 ? 'W' : 'D', 0};
        case 'N':
        case 'Y':
            return {'M', 0};
        default:
            return {'I', 1};
    }
}

kiv::TDateTime TBarWriter::BarEndTime(kiv::TDateTime start, int64_t period) {
    if (period > 0 && period < 86400)
        return start + static_cast<double>(period) / kiv::SecsPerDay;
    return start;
}

kiv::TDateTime TBarWriter::MidnightAdjusted(kiv::TDateTime time, int64_t period, double midnight_adj) {
    if (!std::isfinite(time) || !std::isfinite(midnight_adj))
        return time;
    // Counted in whole milliseconds: a bar end reached by adding the period to its start
    // may land a hair before midnight in floating point.
    const long long ms = std::llround(time * kiv::MSecsPerDay);
    const long long day_ms = static_cast<long long>(kiv::MSecsPerDay);
    const long long into_day = ((ms % day_ms) + day_ms) % day_ms;
    const double whole_minutes = std::trunc(midnight_adj);
    if (into_day < 1000 && period < 86400 && std::fabs(whole_minutes) * 120 < static_cast<double>(period))
        return time + midnight_adj / (kiv::HoursPerDay * 60);
    return time;
}

int64_t TBarWriter::DateTimeToSeconds(kiv::TDateTime time) { return kiv::DateTimeToUnix(time); }

int64_t TBarWriter::BarSeconds(kiv::TDateTime time) { return DateTimeToSeconds(time) / 60 * 60; }

double TBarWriter::RoundToTick(double price, double tick_size) { return std::round(price / tick_size) * tick_size; }

}  // namespace metastock
