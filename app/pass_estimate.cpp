#include "app/pass_estimate.h"

#include <algorithm>
#include <vector>

namespace {

// What is known of one planned item: its bars so far and a guess of the bars to come.
struct TItemGuess {
    double Stored = 0;
    double ToCome = 0;
    bool Known = false;  // whether ToCome rests on a span of time (or the item is done)
};

// Bars of the period that fit between two stored times.
double BarsBetween(int64_t from, int64_t to, int64_t period) {
    return period > 0 && to > from ? double(to - from) / double(period) : 0.0;
}

// Where the item's new bars start: its load date, or its first stored bar when it was
// never loaded; 0 when neither is known yet.
int64_t SpanStart(const TPlannedItem& plan, const TItemResult* result) {
    if (plan.LoadedUpTo > 0) return plan.LoadedUpTo;
    return result != nullptr && result->BarsStored > 0 ? result->FirstBar : 0;
}

// Bars stored per bar the spans covered so far could hold: below 1 where the server has
// no bars at night or at weekends. 1 until something was stored.
double Density(const std::vector<TPlannedItem>& plan, const std::vector<const TItemResult*>& results) {
    double stored = 0, room = 0;
    for (size_t i = 0; i < results.size() && i < plan.size(); ++i) {
        const TItemResult* r = results[i];
        const int64_t start = SpanStart(plan[i], r);
        if (r->BarsStored <= 0 || start <= 0 || plan[i].PeriodSeconds <= 0) continue;
        stored += double(r->BarsStored);
        room += std::max(1.0, BarsBetween(start, r->LastBar, plan[i].PeriodSeconds));
    }
    return room > 0 && stored > 0 ? stored / room : 1.0;
}

TItemGuess GuessCurrent(const TPlannedItem& plan, const TItemResult& item, int64_t wall_now, double density) {
    TItemGuess guess{double(item.BarsStored), 0, false};
    const int64_t start = SpanStart(plan, &item);
    if (start <= 0) return guess;
    guess.Known = true;
    if (item.BarsStored > 0 && item.LastBar > start) {
        // How far into its span the item has come, in time.
        const double reached =
            wall_now > start ? std::clamp(double(item.LastBar - start) / double(wall_now - start), 0.0, 1.0) : 1.0;
        guess.ToCome = reached > 0 ? guess.Stored * (1 - reached) / reached : 0;
    } else {
        guess.ToCome = BarsBetween(start, wall_now, plan.PeriodSeconds) * density;
    }
    return guess;
}

}  // namespace

TPassProgress EstimatePass(const TPassReport& report, int64_t wall_now, TPassReport::TClock::time_point now) {
    TPassProgress progress;
    if (!report.Started()) return progress;
    if (report.End() == TPassEnd::Completed) {
        progress.Fraction = 1;
        return progress;
    }
    const std::vector<TPlannedItem>& plan = report.Plan();
    if (plan.empty()) return progress;

    std::vector<const TItemResult*> results;
    for (const TItemResult& item : report.Items()) results.push_back(&item);
    if (report.Current() != nullptr) results.push_back(report.Current());
    const size_t finished = report.Items().size();
    const double density = Density(plan, results);

    std::vector<TItemGuess> guesses(plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        if (i < finished && results[i]->Error.empty()) {
            guesses[i] = {double(results[i]->BarsStored), 0, true};
        } else if (i < results.size()) {
            // The item in hand, or one that failed: what it did not store is still to come
            // (in this pass or a later one).
            guesses[i] = GuessCurrent(plan[i], *results[i], wall_now, density);
        } else if (plan[i].LoadedUpTo > 0 && plan[i].PeriodSeconds > 0) {
            guesses[i] = {0, BarsBetween(plan[i].LoadedUpTo, wall_now, plan[i].PeriodSeconds) * density, true};
        }
    }
    // Items never loaded bring about as many bars as the others do.
    double known_bars = 0;
    int known = 0;
    for (const TItemGuess& g : guesses) {
        if (!g.Known) continue;
        known_bars += g.Stored + g.ToCome;
        ++known;
    }
    if (known == 0) {
        progress.Fraction = double(std::min(finished, plan.size())) / double(plan.size());
        return progress;
    }
    double stored = 0, to_come = 0, to_come_in_pass = 0;
    for (size_t i = 0; i < guesses.size(); ++i) {
        TItemGuess& g = guesses[i];
        if (!g.Known) g.ToCome = std::max(0.0, known_bars / known - g.Stored);
        stored += g.Stored;
        to_come += g.ToCome;
        // A failed item gets nothing more in this pass.
        if (i >= finished) to_come_in_pass += g.ToCome;
    }
    progress.Fraction = stored + to_come > 0 ? stored / (stored + to_come) : double(finished) / double(plan.size());
    const double rate = report.BarsPerSecond(now);
    if (report.End() == TPassEnd::Running && rate > 0) progress.SecondsLeft = to_come_in_pass / rate;
    return progress;
}
