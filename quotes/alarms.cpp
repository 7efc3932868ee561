/*
 * Stores the alarm rows in the registry, one numbered subkey per row, and decides when a price
 * move sets one off. SaveAlarms writes rows 0 to n-1, and LoadAlarms reads subkeys from 0 up to
 * the first missing one, so a saved list loads back in order. CheckAlarm counts each firing on the
 * row in the caller's vector.
 */
#include "quotes/alarms.h"

#include <sys/stat.h>
#include <unistd.h>

#include "quotes/quote_units.h"
#include "platform/registry.h"
#include "settings/reg.h"

namespace quotes {

namespace {

// Registry texts of a row, in the storage form of the table routines (decimal ",").
constexpr char kStoredSeparator = ',';

std::string Subkey(size_t row) { return std::string(kAlarmsKey) + "\\" + std::to_string(row); }

// std::to_string gives six decimals, which are trimmed and given the stored separator: 1.25 goes
// "1.250000", "1.25", "1,25", and 2.0 loses its zeros and point and is stored as "2".
std::string LevelText(double value) {
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    for (char& c : text)
        if (c == '.') c = kStoredSeparator;
    return text;
}

}  // namespace

bool CrossesLevel(double level, double now, double old) {
    // With level 10, a move from 9 to 10 fires and 11 to 10 fires, but 10 to 11 does not, because
    // a move that starts on the level is no crossing.
    return (old < level && level <= now) || (now <= level && level < old);
}

TAlarm* CheckAlarm(std::vector<TAlarm>& alarms, std::string_view item, std::string_view quote, double now,
                   double old) {
    // An old price of 0 or below, or not a number, counts as no earlier price, so nothing fires.
    if (!(old > 0)) return nullptr;
    for (TAlarm& alarm : alarms) {
        // Each enabled row of the item and quote is tried in order, and the first whose level is
        // crossed fires, even when an earlier enabled row was not crossed.
        if (alarm.Item != item || alarm.Quote != quote || !alarm.Enabled) continue;
        if (!CrossesLevel(alarm.Value, now, old)) continue;
        ++alarm.Counter;
        return &alarm;
    }
    return nullptr;
}

const TAlarm* ShownAlarm(const std::vector<TAlarm>& alarms, std::string_view item, std::string_view quote) {
    for (const TAlarm& alarm : alarms)
        if (alarm.Item == item && alarm.Quote == quote && alarm.Enabled) return &alarm;
    return nullptr;
}

std::vector<TAlarm> LoadAlarms() {
    using settings::HKEY_CURRENT_USER;
    std::vector<TAlarm> alarms;
    for (size_t row = 0; settings::RegKeyExists(HKEY_CURRENT_USER, Subkey(row)); ++row) {
        const std::string key = Subkey(row);
        TAlarm alarm;
        alarm.Item = settings::RegReadString(HKEY_CURRENT_USER, key, "Item");
        alarm.Quote = settings::RegReadString(HKEY_CURRENT_USER, key, "Quote");
        alarm.Value = CellPrice(settings::RegReadString(HKEY_CURRENT_USER, key, "Value"), kStoredSeparator);
        const std::string enabled = settings::RegReadString(HKEY_CURRENT_USER, key, "Enabled");
        // Any other text, empty included, loads the row disabled.
        alarm.Enabled = enabled == "True" || enabled == "1";
        alarm.Sound = settings::RegReadString(HKEY_CURRENT_USER, key, "Sound");
        alarms.push_back(alarm);
    }
    return alarms;
}

bool SaveAlarms(const std::vector<TAlarm>& alarms) {
    using settings::HKEY_CURRENT_USER;
    platform::TRegistry batch;
    batch.BeginUpdate();
    // The whole key goes first, so subkeys past the new row count do not survive to be read back.
    settings::RegDeleteKey(HKEY_CURRENT_USER, kAlarmsKey);
    for (size_t row = 0; row < alarms.size(); ++row) {
        const TAlarm& alarm = alarms[row];
        const std::string key = Subkey(row);
        settings::RegWriteString(HKEY_CURRENT_USER, key, "Item", alarm.Item);
        settings::RegWriteString(HKEY_CURRENT_USER, key, "Quote", alarm.Quote);
        settings::RegWriteString(HKEY_CURRENT_USER, key, "Value", LevelText(alarm.Value));
        settings::RegWriteString(HKEY_CURRENT_USER, key, "Enabled", alarm.Enabled ? "True" : "False");
        settings::RegWriteString(HKEY_CURRENT_USER, key, "Sound", alarm.Sound);
    }
    return batch.EndUpdate();
}

bool PlayableSoundFile(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace quotes
