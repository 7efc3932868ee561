/*
 * Builds the generated market from a fixed table of eight instrument profiles and draws each
 * requested series on demand as a random walk in whole ticks. Bars checks the name and the period,
 * then makes a series at most once per instrument and period and keeps it. Generate takes the bar
 * start times from BarStarts and sizes moves and volumes by the trading minutes a bar spans. It
 * seeds its generator from the settings' seed, the instrument's index and the period, so no series
 * depends on which others were made first.
 */
#include "market_generate.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qdxd {

namespace {

// Each profile picks one of these lists. Currencies, gold and oil get all six periods, the two
// indices all but one minute, and the disabled ABCD only days and months.
const std::vector<int32_t> kAllPeriods = {1, 5, 15, 60, kMinutesPerDay, kMonthPeriod};
const std::vector<int32_t> kIndexPeriods = {5, 15, 60, kMinutesPerDay, kMonthPeriod};
const std::vector<int32_t> kLongPeriods = {kMinutesPerDay, kMonthPeriod};

// Trading minutes in a day and in a month, for the size of daily and monthly moves.
constexpr int kTradingMinutes = (kTradingEndSeconds - kTradingStartSeconds) / 60;
// With trading from 08:00 to 22:00, kTradingMinutes is 840, so a monthly bar counts 21 such days,
// 17640 minutes.
constexpr int kTradingDaysPerMonth = 21;

// splitmix64: small, fast, and the same numbers on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // The output depends only on the seed and the number of calls so far. Generate's draws must
    // therefore stay in their fixed order: adding or removing one changes every bar after it.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // [0, 1)
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // About normal with mean 0 and deviation 1: a sum of four uniforms, which needs no
    // library function and so gives the same value everywhere.
    double Normal() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508075688772; }

private:
    uint64_t state_;
};

// Blends two values into one seed and returns the first output of a generator started from it.
// Generate chains it twice to fold in the instrument and the period.
uint64_t Mix(uint64_t a, uint64_t b) { return Random(a ^ (b * 0x9E3779B97F4A7C15ull)).Next(); }

// Start times of the bars of the period between the two days, both included.
std::vector<int32_t> BarStarts(int64_t first_day, int64_t last_day, int32_t minutes) {
    std::vector<int32_t> starts;
    // A month series starts at the first of the month holding first_day, even when the history
    // begins mid-month. It ends with the month holding last_day.
    if (minutes == kMonthPeriod) {
        CivilDate month = CivilFromDays(first_day);
        month.day = 1;
        const CivilDate last = CivilFromDays(last_day);
        while (month.year < last.year || (month.year == last.year && month.month <= last.month)) {
            starts.push_back(static_cast<int32_t>(DaysFromCivil(month) * kSecondsPerDay));
            if (++month.month > 12) {
                month.month = 1;
                ++month.year;
            }
        }
        return starts;
    }
    // Days that IsWeekend reports are skipped. Daily bars start at midnight and intraday ones
    // every period from 08:00 while before 22:00, giving e.g. 14 hourly or 56 fifteen-minute bars
    // a day.
    for (int64_t day = first_day; day <= last_day; ++day) {
        if (IsWeekend(day)) continue;
        const int64_t midnight = day * kSecondsPerDay;
        if (minutes >= kMinutesPerDay) {
            starts.push_back(static_cast<int32_t>(midnight));
            continue;
        }
        for (int t = kTradingStartSeconds; t < kTradingEndSeconds; t += minutes * 60)
            starts.push_back(static_cast<int32_t>(midnight + t));
    }
    return starts;
}

// The minutes of trading one bar of the period spans.
double TradingMinutes(int32_t minutes) {
    if (minutes == kMonthPeriod) return double(kTradingMinutes) * kTradingDaysPerMonth;
    if (minutes >= kMinutesPerDay) return double(kTradingMinutes) * (minutes / kMinutesPerDay);
    return minutes;
}

}  // namespace

std::unique_ptr<GeneratedMarket> GeneratedMarket::Create(const GeneratorSettings& settings, std::string& error) {
    const int64_t last = DaysFromCivil(settings.end);
    const int64_t first = last - settings.history_days + 1;
    // first < 0 refuses a start before 1970. The end of the last day, (last + 1) days in seconds,
    // must also fit int32, since BarStarts stores every bar start that way.
    if (!IsValidDate(settings.end) || first < 0 || (last + 1) * kSecondsPerDay > INT32_MAX) {
        error = "the history must lie between 1970-01-01 and 2038-01-18";
        return nullptr;
    }
    return std::unique_ptr<GeneratedMarket>(new GeneratedMarket(settings));
}

GeneratedMarket::GeneratedMarket(const GeneratorSettings& settings) : settings_(settings) {
    last_day_ = DaysFromCivil(settings.end);
    first_day_ = last_day_ - settings.history_days + 1;
    profiles_ = {
        {"EURUSD", "Euro / US Dollar", "0.0001", 1.0850, 0.00012, 2, 120, true, kAllPeriods},
        {"GBPUSD", "British Pound / US Dollar", "0.0001", 1.2650, 0.00014, 2, 90, true, kAllPeriods},
        {"USDJPY", "US Dollar / Japanese Yen", "0.01", 151.20, 0.00012, 2, 100, true, kAllPeriods},
        {"XAUUSD", "Gold / US Dollar", "0.01", 2330.50, 0.00018, 4, 60, true, kAllPeriods},
        {"BRENT", "Brent Crude Oil", "0.01", 85.40, 0.00025, 2, 80, true, kAllPeriods},
        {"DAX", "German Stock Index", "0.5", 18200.0, 0.00020, 2, 40, true, kIndexPeriods},
        {"SP500", "S&P 500 Index", "0.25", 5300.00, 0.00018, 2, 50, true, kIndexPeriods},
        {"ABCD", "ABCD Holdings (delisted)", "0.01", 12.00, 0.00040, 2, 30, false, kLongPeriods},
    };
    // Index i ties profiles_, ticks_ and instruments_ together, and Bars and Generate rely on
    // that. The instrument id is i + 1.
    for (size_t i = 0; i < profiles_.size(); ++i) {
        const Profile& p = profiles_[i];
        TickSize tick;
        ParseTickSize(p.tick_size, tick);
        ticks_.push_back(tick);
        Instrument instrument;
        instrument.id = static_cast<int32_t>(i + 1);
        instrument.name = p.name;
        instrument.full_name = p.full_name;
        PackedFromUnits(tick.units, tick.places, instrument.tick_size);
        instrument.enabled = p.enabled;
        instrument.periods = p.periods;
        instruments_.push_back(instrument);
        periods_.insert(periods_.end(), p.periods.begin(), p.periods.end());
    }
    SortPeriods(periods_);
}

std::string GeneratedMarket::Description() const {
    const CivilDate first = CivilFromDays(first_day_);
    char text[120];
    std::snprintf(text, sizeof text, "generated market, seed %llu, %04d-%02d-%02d to %04d-%02d-%02d",
                  static_cast<unsigned long long>(settings_.seed), first.year, first.month, first.day,
                  settings_.end.year, settings_.end.month, settings_.end.day);
    return text;
}

std::shared_ptr<const BarSeries> GeneratedMarket::Bars(const std::string& name, int32_t minutes) const {
    size_t index = 0;
    while (index < instruments_.size() && instruments_[index].name != name) ++index;
    // Returns null for an unknown name or for a period the instrument does not offer, so Generate
    // only ever sees periods from the profiles.
    if (index == instruments_.size()) return nullptr;
    const std::vector<int32_t>& offered = instruments_[index].periods;
    if (std::find(offered.begin(), offered.end(), minutes) == offered.end()) return nullptr;
    std::shared_ptr<Slot> slot;
    {
        // The lock covers only finding or creating the slot, one per series. call_once runs
        // outside it, so concurrent callers of the same series wait for a single generation and
        // share its result.
        std::lock_guard<std::mutex> hold(slots_lock_);
        auto& found = slots_[{index, minutes}];
        if (!found) found = std::make_shared<Slot>();
        slot = found;
    }
    // Other series stay available while this one is made.
    std::call_once(slot->once, [&] { slot->bars = std::make_shared<const BarSeries>(Generate(index, minutes)); });
    return slot->bars;
}

BarSeries GeneratedMarket::Generate(size_t index, int32_t minutes) const {
    const Profile& profile = profiles_[index];
    const TickSize tick = ticks_[index];
    const double tick_value = static_cast<double>(tick.units) / std::pow(10.0, tick.places);
    Random random(Mix(Mix(settings_.seed, index + 1), static_cast<uint64_t>(static_cast<int64_t>(minutes)) + 0x51ED));

    // Prices run in whole ticks. EURUSD, 1.0850 at a 0.0001 tick, has a base of 10850 and is kept
    // between 2712 and 43400, a quarter and four times the base.
    const int64_t base = std::max<int64_t>(8, std::llround(profile.base_price / tick_value));
    const int64_t floor_ticks = std::max<int64_t>(1, base / 4);
    const int64_t ceiling_ticks = base * 4;
    auto clamp = [&](int64_t ticks) { return std::clamp(ticks, floor_ticks, ceiling_ticks); };
    const double trading_minutes = TradingMinutes(minutes);
    // This is a relative move per bar that grows with the square root of its minutes. EURUSD at 5
    // minutes gets 0.00012 × √5 ≈ 0.00027, about 2.9 ticks at the base price.
    const double deviation = profile.volatility * std::sqrt(trading_minutes);

    auto quote = [&](int64_t open, int64_t high, int64_t low, int64_t close, int32_t volume, int64_t shift) {
        BarQuote q;
        auto price = [&](int64_t ticks) {
            uint32_t word = 0;
            // The max keeps every packed price at least one tick, even where the bid's downward
            // shift would reach zero.
            PackedFromUnits(std::max<int64_t>(1, ticks + shift) * tick.units, tick.places, word);
            return word;
        };
        q.open = price(open);
        q.high = price(high);
        q.low = price(low);
        q.close = price(close);
        q.volume = volume;
        return q;
    };

    const std::vector<int32_t> starts = BarStarts(first_day_, last_day_, minutes);
    BarSeries bars;
    bars.reserve(starts.size());
    int64_t close = clamp(std::llround(static_cast<double>(base) * (1.0 + 0.02 * random.Normal())));
    int64_t previous_day = -1;
    for (const int32_t start : starts) {
        const double step = static_cast<double>(close) * deviation;
        int64_t open = close;
        const int64_t day = start / kSecondsPerDay;
        // Only intraday bars gap, and only at a day's first bar; minutes > 0 keeps the month
        // period out. Otherwise a bar opens at the previous close.
        if (minutes > 0 && minutes < kMinutesPerDay && day != previous_day)
            open = clamp(open + std::llround(random.Normal() * step * 3));  // the overnight gap
        previous_day = day;
        int64_t high = open;
        int64_t low = open;
        int64_t price = open;
        // Four half-step moves make up the path, and their sum has a deviation of about one step.
        for (int k = 0; k < 4; ++k) {
            price = clamp(price + std::llround(random.Normal() * step / 2));
            high = std::max(high, price);
            low = std::min(low, price);
        }
        close = price;
        high = clamp(high + std::llround(std::fabs(random.Normal()) * step / 4));
        low = clamp(low - std::llround(std::fabs(random.Normal()) * step / 4));

        const double mean_volume = profile.volume * trading_minutes;
        const double volume_value = std::min(mean_volume * (0.5 + random.Uniform()), double(INT32_MAX));
        // Volume is at least 2, so the ask share is 1 to volume − 1 and the bid keeps at least 1.
        // A volume of 2 splits 1 and 1.
        const int32_t volume = std::max<int32_t>(2, static_cast<int32_t>(std::llround(volume_value)));
        const auto ask_volume = static_cast<int32_t>(1 + static_cast<int64_t>(random.Uniform() * (volume - 1)));

        // A spread of 2 puts the ask one tick above and the bid one tick below the trade bar. With
        // an odd spread the extra tick goes to the ask.
        const int64_t below = profile.spread_ticks / 2;
        const int64_t above = profile.spread_ticks - below;
        Bar bar;
        bar.start = start;
        bar.trade = quote(open, high, low, close, volume, 0);
        bar.ask = quote(open, high, low, close, ask_volume, above);
        bar.bid = quote(open, high, low, close, volume - ask_volume, -below);
        bars.push_back(bar);
    }
    return bars;
}

}  // namespace qdxd
