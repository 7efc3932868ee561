// Price alarms: the rows of TblAlarms / TblAlarmsCheck and the crossing rule that fires
// them. An alarm fires when a price moves across its level (old < level <= new, or
// new <= level < old); a move that starts exactly on the level never fires, and of the
// rows for one item and quote only the first enabled one is looked at. Item names are
// kept whole, however long.
//
// Plain data, no I/O but the registry routines of settings/, on the main thread. The
// alarm list lives under "\SOFTWARE\Morva\Vorn4\Alarms", one numbered subkey per row
// with the values "Item", "Quote", "Value", "Enabled" and "Sound".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quotes {

struct TAlarm {
    std::string Item;
    std::string Quote;  // "LAST", "BID" or "ASK"
    double Value = 0;   // the level
    bool Enabled = false;
    std::string Sound;  // a sound file; empty: the standard beep
    int Counter = 0;    // times fired since the list was last loaded
    bool operator==(const TAlarm&) const = default;
};

inline constexpr char kAlarmsKey[] = "\\SOFTWARE\\Morva\\Vorn4\\Alarms";

// Whether a move from old to now crosses the level.
bool CrossesLevel(double level, double now, double old);

// TFrmAlarms::CheckAlarm: nothing unless old > 0; else the first row with the item, the
// quote and Enabled whose level the move crosses fires: its Counter goes up by one. The
// row that fired, or null.
TAlarm* CheckAlarm(std::vector<TAlarm>& alarms, std::string_view item, std::string_view quote, double now,
                   double old);

// The first enabled row of the item and quote (the one the spreadsheet marks), or null.
const TAlarm* ShownAlarm(const std::vector<TAlarm>& alarms, std::string_view item, std::string_view quote);

// The list stored under kAlarmsKey (counters at 0); rows missing a value take the
// defaults above, a level that is no number takes 0.
std::vector<TAlarm> LoadAlarms();
// Replaces the stored list; false when the registry was left as it was.
bool SaveAlarms(const std::vector<TAlarm>& alarms);

// Whether a sound path may be played: a regular file the program can read. Anything else
// (empty, missing, a folder, a device) is beeped instead; the path never reaches a shell.
bool PlayableSoundFile(const std::string& path);

}  // namespace quotes
