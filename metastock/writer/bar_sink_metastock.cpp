// The first sink: the item's MetaStock security.
#include <algorithm>

#include "metastock/writer/bar_sinks.h"

namespace metastock {

namespace {

// Nothing is logged when no bars were dropped or when no log callback was given.
void LogDropped(const std::function<void(const std::string& text)>& log, int64_t dropped, const std::string& symbol) {
    if (dropped > 0 && log)
        log("Dropped the " + std::to_string(dropped) + " oldest bars of " + symbol +
            ": a MetaStock data file holds at most " + std::to_string(kMsMaxBarsPerFile) + " bars.");
}

}  // namespace

// Replays the appends Write would have made, in blocks of at most kMsMaxBarsPerAppend, to learn
// how many bars the file would hold afterwards.
void TMetaStockSink::Wait(TWaiting& waiting, const TItemRows& rows, bool notify) {
    int64_t dropped = 0;
    for (size_t done = 0; done < rows.Bars.size();) {
        const int count = static_cast<int>(std::min<size_t>(rows.Bars.size() - done, kMsMaxBarsPerAppend));
        const int block[] = {count};
        const int held = ms_bars_after_appends(waiting.Held, block);
        // Bars held before plus the block, minus bars held after, is what the cap pushed out: 100
        // + 20 - 110 = 10 dropped.
        dropped += waiting.Held + count - held;
        waiting.Held = held;
        // Flush replays these same block sizes, so the rewrite keeps what the separate appends
        // would have kept.
        waiting.Blocks.push_back(count);
        done += static_cast<size_t>(count);
    }
    waiting.Newest.insert(waiting.Newest.end(), rows.Bars.begin(), rows.Bars.end());
    // Older bars than a file holds can never survive; letting them go in steps keeps the
    // copying rare.
    if (waiting.Newest.size() > static_cast<size_t>(2 * kMsMaxBarsPerFile))
        waiting.Newest.erase(waiting.Newest.begin(), waiting.Newest.end() - kMsMaxBarsPerFile);
    // Once any waiting answer asked for a notification, Flush sends it.
    waiting.Notify = waiting.Notify || notify;
    // Said when the answer is taken, as an append would have said it.
    LogDropped(log_, dropped, rows.Symbol);
}

bool TMetaStockSink::Write(const TItemRows& rows, const TBarWriterSettings& settings, std::string& failure) {
    MsSecurity* security = ms_find_security(store_.get(), rows.Symbol);
    auto waiting =
        std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& w) { return w.first == rows.Symbol; });
    // A negative bar_count is treated as unknown and never counts as passing the cap.
    const bool passes_cap = security && security->bar_count >= 0 &&
                            int64_t(security->bar_count) + int64_t(rows.Bars.size()) > kMsMaxBarsPerFile;
    // Once a symbol is waiting, every later non-empty answer for it waits too, so its bars stay in
    // order; an empty answer skips both paths and still notifies below.
    if (!rows.Bars.empty() && (waiting != waiting_.end() || passes_cap)) {
        if (waiting == waiting_.end()) {
            waiting = waiting_.insert(waiting_.end(), {rows.Symbol, TWaiting()});
            // Only reached when passes_cap is true, which requires security to be non-null.
            waiting->second.Held = security->bar_count;
        }
        Wait(waiting->second, rows, settings.Ms);
        // Nothing is stored and no client is notified yet; Flush does both.
        return true;
    }
    size_t done = 0;
    int64_t dropped = 0;
    bool failed = false;
    while (!failed && done < rows.Bars.size()) {
        const int count = static_cast<int>(std::min<size_t>(rows.Bars.size() - done, kMsMaxBarsPerAppend));
        int stored = 0;
        int pushed_out = 0;
        const MsStatus status =
            ms_append_bars(store_.get(), security, rows.Bars.data() + done, count, &stored, &pushed_out);
        dropped += pushed_out;
        failed = !status.ok();
        if (failed)
            failure = "Can't write bars of " + rows.Symbol + ": " + status.ToString();
        // The loop moves on by the bars actually stored, not by the block size requested.
        done += static_cast<size_t>(stored);
    }
    // Said also when the write then failed: the old bars are gone either way.
    LogDropped(log_, dropped, rows.Symbol);
    if (failed)
        return false;
    if (settings.Ms)
        ms_notify_metastock(store_.get(), security);
    return true;
}

bool TMetaStockSink::Flush(std::string& failure) {
    std::vector<std::pair<std::string, TWaiting>> waiting;
    // Swapping first leaves waiting_ empty however the loop ends.
    waiting.swap(waiting_);
    for (const auto& [symbol, w] : waiting) {
        MsSecurity* security = ms_find_security(store_.get(), symbol);
        // The security may have gone since its answers began waiting; that case is refused instead
        // of dereferencing null.
        const MsStatus status =
            security ? ms_append_bar_blocks(store_.get(), security, w.Blocks, w.Newest.data(),
                                            static_cast<int>(w.Newest.size()))
                     : MsStatus::Refused("no security");
        if (!status.ok()) {
            failure = "Can't write bars of " + symbol + ": " + status.ToString();
            return false;
        }
        if (w.Notify)
            ms_notify_metastock(store_.get(), security);
    }
    return true;
}

}  // namespace metastock
