// What the main window's status bar and the tray's tooltip show of the program: the
// connection, the pass in hand (or the last one) and when the next pass starts. The
// counts come from the pass's account (TPassReport), the same model the log and the
// unattended summary read; nothing here counts on its own.
//
// Made on demand by the views, a few times a second at most, on the main thread; the
// download never waits for it. Nothing here fails.
#pragma once

#include <cstdint>
#include <string>

#include "app/pass_report.h"
#include "kiv/datetime.h"

class TVornWnd;

struct TVornStatus {
    std::string Connection;  // "offline", "connecting to 127.0.0.1:4000", "logged in to 127.0.0.1:4000"
    bool PassRunning = false;
    bool PassSeen = false;  // a pass has begun since the program started
    std::string Item;       // the item in hand, "EURUSD M5"; empty between its items and passes
    std::string Counts;     // of the pass in hand or the last one: "1 of 2 items, 600 bars"
    int Percent = 0;        // of the pass in hand or the last one
    std::string TimeLeft;   // "0:01:05 left", while a pass runs and a guess exists
    std::string LastPass;   // "Last pass: completed, 2 items, 640 bars"; empty until one ended
    std::string NextPass;   // "Next pass at 23:10:05", while the download timer waits
};

TVornStatus VornStatusOf(const TVornWnd& wnd);

// "Vorn — logged in to 127.0.0.1:4000", then the pass in hand or the last one and the
// next pass, one line each.
std::string TrayToolTip(const TVornStatus& status);

// ---- the pieces
std::string ConnectionText(int state, const std::string& host, int port);
// Items finished out of items to do, the bars stored and any failures.
std::string PassCountsText(const TPassReport& report);
// How the last pass ended, with the items it stored and its bars; empty while none ended.
std::string LastPassText(const TPassReport& report);
std::string TimeLeftText(double seconds);
// The time alone on the same day as now, else date and time, in the user's form.
std::string NextPassText(kiv::TDateTime at, kiv::TDateTime now);
// 70139 as "70,139".
std::string GroupedNumber(int64_t number);
