// The Ensign sink: the bars as records of the item's Ensign period file.
#include <algorithm>
#include <cmath>

#include "kiv/calendar_months.h"
#include "metastock/writer/bar_sinks.h"

namespace metastock {

namespace {

// Ensign files hold prices in units of this size.
constexpr double kEnsignUnit = 0.0001;

float EnsignPrice(double price) { return static_cast<float>(std::clamp(price / kEnsignUnit, -3.0e38, 3.0e38)); }

// Whole units, kept inside what the record holds.
int64_t WholeVolume(double volume) { return static_cast<int64_t>(std::clamp(std::trunc(volume), -9e18, 9e18)); }

// Closes the period file however the write ends.
class TOpenEnsignFile {
public:
    explicit TOpenEnsignFile(TEnsignFiles& files) : files_(files) {}
    ~TOpenEnsignFile() { files_.Close(); }
    TOpenEnsignFile(const TOpenEnsignFile&) = delete;
    TOpenEnsignFile& operator=(const TOpenEnsignFile&) = delete;

private:
    TEnsignFiles& files_;
};

// The moment one period after the time: the period's seconds on, or for a month (-60)
// and a year (-720) one calendar month or year on, on the same day and time of day.
kiv::TDateTime OnePeriodLater(kiv::TDateTime time, int64_t period) {
    // A month is counted as -60 and a year as -720: minus 60 a month.
    constexpr int64_t kMonth = -60;
    constexpr int64_t kMonthsInCalendar = 12 * 9999;
    if (period < 0 && period % kMonth == 0)
        return kiv::IncMonth(time, static_cast<int>(std::min(period / kMonth, kMonthsInCalendar)));
    return time + static_cast<double>(period) / kiv::SecsPerDay;
}

}  // namespace

bool TEnsignSink::Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) {
    if (!settings.EnsignEnabled || rows.Bars.empty())
        return true;
    records_.clear();
    for (size_t i = 0; i < rows.Bars.size(); ++i) {
        const TSentBar& sent = rows.Sent[i];
        TEnsignRecord record;
        record.Open = EnsignPrice(sent.Open);
        record.High = EnsignPrice(sent.High);
        record.Low = EnsignPrice(sent.Low);
        record.Close = EnsignPrice(sent.Close);
        record.Volume = WholeVolume(rows.Bars[i].volume);
        record.Time = sent.End - settings.DRTAdj / kiv::HoursPerDay;
        records_.push_back(record);
    }
    TEnsignRecord closing = records_.back();
    closing.Open = closing.High = closing.Low = closing.Close = records_.back().Close;
    closing.Volume = 0;
    closing.Time = OnePeriodLater(records_.back().Time, rows.Period);
    records_.push_back(closing);

    if (!files_.Open(settings.EnsignPath, rows.Name, rows.Period)) {
        failure = "Can't open the Ensign file of " + rows.Name + " in " + settings.EnsignPath;
        return false;
    }
    TOpenEnsignFile open(files_);
    if (files_.Write(records_, settings.EnsnFileFize))
        return true;
    failure = "Can't write the Ensign file of " + rows.Name + " in " + settings.EnsignPath;
    return false;
}

}  // namespace metastock
