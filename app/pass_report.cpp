/*
 * Keeps the running account of a download pass in TPassReport and turns it into log text.
 * BeginPass resets everything. Each BeginItem closes the previous item through FinishItem and
 * opens a new current_ one, which AddBars, NoteWriterLine and FailItem then fill. EndPass closes
 * the last item and freezes the end time. Every count and rate adds the open current_ item to the
 * finished ones in items_, so the totals already include an item still under way.
 */
#include "app/pass_report.h"

#include <algorithm>
#include <cstdio>

#include "common/timetext.h"

namespace {

// Fractional seconds, so a span under one second is not rounded down to zero.
double SecondsBetween(TPassReport::TClock::time_point from, TPassReport::TClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Guards the division: a zero or negative span, such as a pass that began this instant, gives a
// rate of 0 rather than infinity. 600 bars over 4 s gives 150.
double Rate(int64_t bars, double seconds) { return seconds > 0 ? double(bars) / seconds : 0.0; }

}  // namespace

const char* PassEndText(TPassEnd end) {
    switch (end) {
        case TPassEnd::Running: return "running";
        case TPassEnd::Completed: return "completed";
        case TPassEnd::StoppedByUser: return "stopped by the user";
        case TPassEnd::StoppedBySignal: return "stopped by a signal";
        case TPassEnd::Failed: return "stopped by a failure";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // that value reads as running.
    return "running";
}

void TPassReport::BeginPass(TClock::time_point now) {
    *this = TPassReport();
    started_ = true;
    began_ = now;
}

void TPassReport::BeginItem(const std::string& symbol, const std::string& period, TClock::time_point now) {
    // An item still open is moved into items_ as it stands, with whatever error it has, before the
    // new one starts.
    FinishItem();
    current_.emplace();
    current_->Symbol = symbol;
    current_->Period = period;
    // The writer line belongs to one item; clearing it keeps the previous item's last line from
    // becoming this item's failure reason.
    writer_line_.clear();
    item_began_ = now;
}

void TPassReport::AddBars(const std::vector<metastock::MsBar>& bars) {
    if (!current_ || bars.empty()) return;
    // Only the earliest and latest bar times of the batch matter, whatever order the bars arrive
    // in.
    const auto [lowest, highest] = std::minmax_element(
        bars.begin(), bars.end(), [](const metastock::MsBar& a, const metastock::MsBar& b) { return a.time < b.time; });
    // FirstBar starts at 0, which would beat every real time, so the item's first batch sets it
    // outright and later batches can only lower it. Batches spanning 100–160 and then 50–90 leave
    // FirstBar 50 and LastBar 160.
    if (current_->BarsStored == 0 || lowest->time < current_->FirstBar) current_->FirstBar = lowest->time;
    current_->LastBar = std::max(current_->LastBar, highest->time);
    current_->BarsStored += static_cast<int64_t>(bars.size());
}

void TPassReport::NoteWriterLine(const std::string& line) {
    if (current_) writer_line_ = line;
}

void TPassReport::FailItem(const std::string& reason) {
    // The first reason sticks: a later failure of the same item, including the one EndPass adds,
    // does not overwrite it.
    if (!current_ || !current_->Error.empty()) return;
    // The fallback order is the given reason, then the writer's last line for this item, then the
    // plain text.
    current_->Error = !reason.empty() ? reason : !writer_line_.empty() ? writer_line_ : "not stored";
}

std::optional<TItemResult> TPassReport::FinishItem() {
    if (!current_) return std::nullopt;
    // The current_ slot is emptied, and the answer is a copy of the entry now stored in items_.
    items_.push_back(std::move(*current_));
    current_.reset();
    return items_.back();
}

std::optional<TItemResult> TPassReport::EndPass(TPassEnd end, TClock::time_point now) {
    // Only the first EndPass of a started pass counts; later calls answer nothing and keep the
    // first end and its time.
    if (!started_ || end_ != TPassEnd::Running) return std::nullopt;
    // A completed pass keeps its open item as it stands. Any other end marks that item failed, for
    // example with "the pass was stopped by the user", unless it already has a reason.
    if (current_ && end != TPassEnd::Completed) FailItem(std::string("the pass was ") + PassEndText(end));
    auto cut_short = FinishItem();
    end_ = end;
    ended_ = now;
    return cut_short;
}

int TPassReport::ItemsDone() const {
    // An item counts as done whenever its Error is empty, so an item that stored 0 bars without an
    // error is done.
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const TItemResult& i) { return i.Error.empty(); }));
}

// Failed is the rest of the finished items; the current item is in neither count.
int TPassReport::ItemsFailed() const { return static_cast<int>(items_.size()) - ItemsDone(); }

int64_t TPassReport::BarsStored() const {
    // Starting from the open item's bars lets the total grow during an item, not only when the
    // item finishes.
    int64_t total = current_ ? current_->BarsStored : 0;
    for (const TItemResult& item : items_) total += item.BarsStored;
    return total;
}

double TPassReport::Seconds(TClock::time_point now) const {
    if (!started_) return 0;
    // While the pass runs the span reaches the caller's now; once it has ended the span stops at
    // the end time, so later calls give the same figure.
    return SecondsBetween(began_, end_ == TPassEnd::Running ? now : ended_);
}

double TPassReport::BarsPerSecond(TClock::time_point now) const { return Rate(BarsStored(), Seconds(now)); }

double TPassReport::CurrentItemBarsPerSecond(TClock::time_point now) const {
    // Measured from BeginItem to the given now; 0 without a current item.
    return current_ ? Rate(current_->BarsStored, SecondsBetween(item_began_, now)) : 0.0;
}

// Seconds since 1970 become a day count from Epoch for the shared date text: 3600 seconds is 1/24
// of a day after Epoch.
std::string BarTimeText(int64_t seconds) { return DateTimeText(Epoch + double(seconds) / 86400.0); }

std::string ItemResultLine(const TItemResult& item) {
    std::string line = item.Symbol + " " + item.Period + ": " + std::to_string(item.BarsStored) + " bars stored";
    if (item.BarsStored > 0) line += ", last bar " + BarTimeText(item.LastBar);
    // A failure keeps the bar count, so a cut-short item shows both what it stored and why it
    // stopped.
    if (!item.Error.empty()) line += "; failed: " + item.Error;
    // Most reasons are whole sentences already.
    return line.back() == '.' ? line : line + ".";
}

std::vector<std::string> PassSummaryLines(const TPassReport& report, TPassReport::TClock::time_point now) {
    char totals[200];
    // The text is built in a fixed buffer, which snprintf cuts off rather than overruns. "of"
    // counts finished items, not planned ones, so a stopped pass can read 3 of 3 even though the
    // plan held more.
    std::snprintf(totals, sizeof totals, "Pass %s: %d of %d items stored, %lld bars in %.1f s (%.0f bars/s).",
                  PassEndText(report.End()), report.ItemsDone(), static_cast<int>(report.Items().size()),
                  static_cast<long long>(report.BarsStored()), report.Seconds(now), report.BarsPerSecond(now));
    std::vector<std::string> lines = {totals};
    // Only failed items get a line of their own, after the totals line.
    for (const TItemResult& item : report.Items())
        if (!item.Error.empty()) lines.push_back("Failed: " + item.Symbol + " " + item.Period + ": " + item.Error);
    return lines;
}
