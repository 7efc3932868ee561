// The five running counters the statistics window shows, read from the main window's
// non-visual part and its session, and their text.
#pragma once

#include <cstdint>
#include <string>

class TVornWnd;

struct TStatCounters {
    int64_t HistoryRecords = 0;   // bar records received from the QDX server this run
    int64_t RealtimeRecords = 0;  // quote updates collected for ticks this run
    uint64_t BytesIn = 0;         // since the last connect
    uint64_t BytesOut = 0;        // since the last connect
    int64_t DeviceRecords = 0;    // since the device link last connected
};

TStatCounters ReadStatCounters(const TVornWnd& wnd);
// "#,##0": whole, with the user's thousands separator.
std::string CountText(uint64_t value);
std::string CountText(int64_t value);
