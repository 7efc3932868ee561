// Standard error's share of an unattended run: the program's log lines, and during a
// long item a line with its bars so far and the rate every few seconds. When standard
// error is a terminal, the progress is one line rewritten in place ("\r") and cleared
// before the next log line, so the log lines stay readable; in a log file each progress
// line stands on its own.
//
// Reads the pass's account it is given (not owned); main thread. Writing to standard
// error has no failure a run could act on.
#pragma once

#include <string>

#include "app/pass_report.h"

// Seconds between progress lines: VORN_PROGRESS_SECONDS when it is a number above 0,
// else 5.
int ProgressIntervalMs();

class THeadlessProgress {
public:
    THeadlessProgress(const TPassReport& report, bool terminal) : report_(report), terminal_(terminal) {}
    void LogLine(const std::string& line);
    // The current item's progress, when an item is under way.
    void Tick();

private:
    void Write(const std::string& text);
    const TPassReport& report_;
    bool terminal_ = false;
    bool progress_shown_ = false;  // an updating line waits to be cleared
};
