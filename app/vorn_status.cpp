/*
 * Turns the main window's state and its pass account into the status bar and tray texts.
 * VornStatusOf collects into TVornStatus the connection, the counts from TPassReport, the guess
 * from EstimatePass and the download timer's next run. TrayToolTip then joins those pieces into
 * lines. Each piece is a free function of plain values.
 */
#include "app/vorn_status.h"

#include <cmath>

#include "app/pass_estimate.h"
#include "app/vornwnd.h"
#include "common/timetext.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Stored bars are in the server's zone: so is the end of the span they fill.
int64_t ServerNowSeconds() { return std::llround((UtcPlusOneWithDaylight(kiv::NowUtc()) - Epoch) * kSecondsPerDay); }

// Singular only for exactly 1; 0 and 2 take the plural.
std::string Items(int count) { return GroupedNumber(count) + (count == 1 ? " item" : " items"); }

std::string Bars(int64_t count) { return GroupedNumber(count) + (count == 1 ? " bar" : " bars"); }

}  // namespace

std::string GroupedNumber(int64_t number) {
    // The digits come from the magnitude and the sign is put back at the end. Commas go in every
    // three digits counting from the right: 1234567 gives 1,234,567, and 999 gets none.
    std::string digits = std::to_string(number < 0 ? -number : number);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return number < 0 ? "-" + digits : digits;
}

std::string ConnectionText(int state, const std::string& host, int port) {
    const std::string server = host + ":" + std::to_string(port);
    // Only the logged-in and connecting states name the server; every other state reads offline.
    if (state == QDX_STATE_LOGGED_IN) return "logged in to " + server;
    if (state == QDX_STATE_CONNECTING) return "connecting to " + server;
    return "offline";
}

std::string PassCountsText(const TPassReport& report) {
    if (!report.Started()) return "";
    // finished includes failed items, so "3 of 5 items" counts a failure that is also named after
    // it.
    const int finished = static_cast<int>(report.Items().size());
    std::string text = GroupedNumber(finished) + " of " + Items(report.ItemsToDo()) + ", " + Bars(report.BarsStored());
    if (report.ItemsFailed() > 0) text += ", " + GroupedNumber(report.ItemsFailed()) + " failed";
    return text;
}

std::string LastPassText(const TPassReport& report) {
    // Empty before any pass and while one runs, so during a pass the view shows that pass instead.
    if (!report.Started() || report.End() == TPassEnd::Running) return "";
    std::string text = std::string("Last pass: ") + PassEndText(report.End()) + ", " + Items(report.ItemsDone()) +
                       ", " + Bars(report.BarsStored());
    if (report.ItemsFailed() > 0) text += ", " + GroupedNumber(report.ItemsFailed()) + " failed";
    return text;
}

// Negative guesses are clipped to zero, and the seconds become days for the shared duration text.
std::string TimeLeftText(double seconds) { return DurationText(std::max(0.0, seconds) / kSecondsPerDay) + " left"; }

std::string NextPassText(kiv::TDateTime at, kiv::TDateTime now) {
    // Same day means the same whole day number; the date is then dropped and only the time of day
    // is shown.
    const bool same_day = std::floor(at) == std::floor(now);
    return "Next pass at " + DateTimeText(same_day ? at - std::floor(at) : at);
}

TVornStatus VornStatusOf(const TVornWnd& wnd) {
    TVornStatus status;
    status.Connection =
        ConnectionText(wnd.Sck.ConnState(), wnd.Sck.Settings.ServerAddress, wnd.Sck.Settings.ServerPortNo);
    const TPassReport& report = wnd.Report;
    status.PassRunning = wnd.PassInProgress();
    status.PassSeen = report.Started();
    // The item is shown only while a pass runs; after EndPass current_ is empty in any case.
    if (const TItemResult* item = report.Current(); item != nullptr && status.PassRunning)
        status.Item = item->Symbol + " " + item->Period;
    status.Counts = PassCountsText(report);
    const TPassProgress progress = EstimatePass(report, ServerNowSeconds(), TPassReport::TClock::now());
    // floor keeps 99.9 at 99, so 100 % appears only once the fraction reaches 1.
    status.Percent = static_cast<int>(std::floor(progress.Fraction * 100));
    if (status.PassRunning && progress.SecondsLeft) status.TimeLeft = TimeLeftText(*progress.SecondsLeft);
    status.LastPass = LastPassText(report);
    if (!status.PassRunning && wnd.Timer2.isActive()) {
        const kiv::TDateTime now = kiv::Now();
        // remainingTime is in milliseconds, and dividing by 86,400,000 turns it into days added to
        // now: 90,000 ms left adds 90/86400 of a day.
        status.NextPass = NextPassText(now + wnd.Timer2.remainingTime() / (kSecondsPerDay * 1000), now);
    }
    return status;
}

std::string TrayToolTip(const TVornStatus& status) {
    std::string text = "Vorn — " + status.Connection;
    if (status.PassRunning) {
        text += "\nDownloading";
        if (!status.Item.empty()) text += " " + status.Item;
        // While a pass runs its counts and percent are shown; once it ends the last-pass line
        // takes their place.
        text += ": " + status.Counts + ", " + std::to_string(status.Percent) + " %";
    } else if (!status.LastPass.empty()) {
        text += "\n" + status.LastPass;
    }
    if (!status.NextPass.empty()) text += "\n" + status.NextPass;
    return text;
}
