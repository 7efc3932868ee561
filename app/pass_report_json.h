// The pass's account as JSON for monitoring ("--report FILE"), and the atomic write that
// puts it in place: readers see the old file or the whole new one, never a part.
// Qt Core only; main thread. The write answers false with the reason.
#pragma once

#include <string>

#include "app/pass_report.h"

// {"exit_status", "pass": "completed"|…, "items_done", "items_failed", "bars_stored",
//  "seconds", "bars_per_second", "items": [{"symbol", "period", "bars_stored",
//  "first_bar", "last_bar" (ISO 8601 stored times, null without bars), "error" (null
//  when stored)}]}
std::string PassReportJson(const TPassReport& report, int exit_status, TPassReport::TClock::time_point now);

// A temporary file beside the path, then a rename over it.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);
