// The account of a download pass: what each item stored (bars, the first and last bar's
// stored time) or why it failed, the totals, the time taken and the rate. The download
// controller fills it as the pass goes; the log lines, the unattended progress and
// summary, the JSON report and any later view (a status bar, a tray tooltip) read it.
//
// Plain C++ without widgets or Qt: times come in from the caller (a steady clock), so a
// test can drive it without waiting. Owned by the main window's non-visual part; used
// on the main thread only. Nothing here fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "metastock/ms_store.h"

// How a pass ended.
enum class TPassEnd {
    Running,          // not ended yet
    Completed,        // it reached the end of the catalogue
    StoppedByUser,    // Stop pressed
    StoppedBySignal,  // the unattended run was told to stop
    Failed,           // the connection went or the session gave up
};

// The words the log and the reports use for it: "completed", "stopped by the user", …
const char* PassEndText(TPassEnd end);

// An item the pass is to download, as it stood when the pass began: its period and the
// stored time its folder reaches, from which the bars still to come can be guessed.
struct TPlannedItem {
    int64_t PeriodSeconds = 0;  // 0 when its bars have no fixed length (ticks)
    int64_t LoadedUpTo = 0;     // seconds since 1970; 0 for an item never loaded
};

struct TItemResult {
    std::string Symbol;      // the item's name, "EURUSD"
    std::string Period;      // its period text, "M1"
    int64_t BarsStored = 0;
    int64_t FirstBar = 0;    // stored time of the first bar stored, seconds since 1970; 0 for none
    int64_t LastBar = 0;     // of the last bar stored
    std::string Error;       // why the item was not stored in full; empty when it was
};

class TPassReport {
public:
    using TClock = std::chrono::steady_clock;

    void BeginPass(TClock::time_point now);
    // The items the pass is to download, in the order it takes them.
    void PlanPass(std::vector<TPlannedItem> items) { plan_ = std::move(items); }
    void BeginItem(const std::string& symbol, const std::string& period, TClock::time_point now);
    // Bars the current item's folder now holds; ignored without a current item.
    void AddBars(const std::vector<metastock::MsBar>& bars);
    // What the writer logged last for the current item: the reason should it fail.
    void NoteWriterLine(const std::string& line);
    // The current item ends unstored (or cut short) for the reason; an empty one takes
    // the writer's last line.
    void FailItem(const std::string& reason);
    // The current item is done; its result, or nothing when there was no current item.
    std::optional<TItemResult> FinishItem();
    // Ends the pass; an item still under way is kept as failed with the pass's reason
    // and answered.
    std::optional<TItemResult> EndPass(TPassEnd end, TClock::time_point now);

    // ---- what the pass has done so far (or did, once ended)
    bool Started() const { return started_; }
    TPassEnd End() const { return end_; }
    const std::vector<TItemResult>& Items() const { return items_; }  // finished items
    const TItemResult* Current() const { return current_ ? &*current_ : nullptr; }
    const std::vector<TPlannedItem>& Plan() const { return plan_; }
    int ItemsToDo() const { return static_cast<int>(plan_.size()); }
    int ItemsDone() const;    // finished without an error
    int ItemsFailed() const;  // finished with one
    int64_t BarsStored() const;  // in finished items and the current one
    double Seconds(TClock::time_point now) const;  // since the pass began, up to its end
    double BarsPerSecond(TClock::time_point now) const;
    // The current item's bars and its own rate.
    double CurrentItemBarsPerSecond(TClock::time_point now) const;

private:
    bool started_ = false;
    TPassEnd end_ = TPassEnd::Running;
    TClock::time_point began_{};
    TClock::time_point ended_{};
    TClock::time_point item_began_{};
    std::vector<TPlannedItem> plan_;
    std::vector<TItemResult> items_;
    std::optional<TItemResult> current_;
    std::string writer_line_;  // the current item's last writer line
};

// A stored time as the log shows it (the user's date form).
std::string BarTimeText(int64_t seconds);
// "EURUSD M1: 120 bars stored, last bar 11.03.2024 11:00." or the failure.
std::string ItemResultLine(const TItemResult& item);
// The pass's totals and failures, one line each, for the log.
std::vector<std::string> PassSummaryLines(const TPassReport& report, TPassReport::TClock::time_point now);
