/*
 * Writes the unattended run's log lines and its periodic progress lines to standard error. Tick
 * builds a line from the current item in the pass report. On a terminal it rewrites that line in
 * place and sets progress_shown_, which tells the next LogLine to erase it first.
 * ProgressIntervalMs gives the timer period that drives Tick.
 */
#include "app/headless_progress.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kDefaultProgressMs = 5000;
// Carriage return, then the ANSI sequence that erases to the end of the line.
constexpr const char* kClearLine = "\r\033[K";

}  // namespace

int ProgressIntervalMs() {
    const char* text = std::getenv("VORN_PROGRESS_SECONDS");
    if (text == nullptr) return kDefaultProgressMs;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // The whole value must parse as a number; "0", "-1", "2s", NaN or anything above 86400 gives
    // 5000 ms.
    if (end == text || *end != '\0' || !(seconds > 0) || seconds > 86400) return kDefaultProgressMs;
    // "0.0001" is 0.1 ms and truncates to 0, so it is raised to 1 ms.
    return std::max(1, static_cast<int>(seconds * 1000));
}

void THeadlessProgress::Write(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void THeadlessProgress::LogLine(const std::string& line) {
    if (progress_shown_) Write(kClearLine);
    progress_shown_ = false;
    Write(line + "\n");
}

void THeadlessProgress::Tick() {
    const TItemResult* item = report_.Current();
    // Nothing is printed between items or after the pass has ended.
    if (item == nullptr || report_.End() != TPassEnd::Running) return;
    const auto now = TPassReport::TClock::now();
    char line[200];
    std::snprintf(line, sizeof line, "%s %s: %lld bars so far, %.0f bars/s; %lld bars in this pass.",
                  item->Symbol.c_str(), item->Period.c_str(), static_cast<long long>(item->BarsStored),
                  report_.CurrentItemBarsPerSecond(now), static_cast<long long>(report_.BarsStored()));
    if (!terminal_) {
        Write(std::string(line) + "\n");
        return;
    }
    // No newline is written, so the next Tick or LogLine overwrites this line.
    Write(kClearLine + std::string(line));
    progress_shown_ = true;
}
