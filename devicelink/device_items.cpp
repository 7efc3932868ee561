/*
 * Keeps the device's ticker list in the settings as two tables, items and intervals, and reads
 * tick sizes back from the items table. StoreDeviceItems builds both tables in memory and saves
 * them inside one registry update, which it cancels when either save fails. TDeviceTickSizes loads
 * the items table once into a name-to-size map and answers later questions from that map until
 * Reload clears its flag. Both sides build the items table through MakeItemsTable, so the layout
 * written is the layout read.
 */
#include "devicelink/device_items.h"

#include <cstdint>

#include "kiv/kivmemds.h"
#include "platform/registry.h"
#include "settings/reg.h"

namespace devicelink {

namespace {

void MakeItemsTable(kiv::TKivMemoryData& table) {
    table.AddFieldDef("_Id_", kiv::TFieldType::ftInteger);
    table.AddFieldDef("ID", kiv::TFieldType::ftString, 10);
    table.AddFieldDef("Name", kiv::TFieldType::ftString, 50);
    table.AddFieldDef("FullName", kiv::TFieldType::ftString, 50);
    table.AddFieldDef("TickSize", kiv::TFieldType::ftString, 15);
    table.Open();
}

}  // namespace

bool StoreDeviceItems(const std::vector<TDeviceTicker>& tickers) {
    kiv::TKivMemoryData items;
    MakeItemsTable(items);
    // The running count is both the integer "_Id_" and the "ID" text, so the third ticker gets 3
    // and "3"; the name fills both Name and FullName.
    int n = 0;
    for (const TDeviceTicker& ticker : tickers) {
        ++n;
        items.AppendRecord({int64_t{n}, std::to_string(n), ticker.Name, ticker.Name, TickSizeText(ticker.Digits)});
    }
    kiv::TKivMemoryData intervals;
    intervals.AddFieldDef("_Id_", kiv::TFieldType::ftInteger);
    intervals.AddFieldDef("Val", kiv::TFieldType::ftString, 10);
    intervals.Open();
    // The one interval record, "1".
    intervals.AppendRecord({int64_t{1}, std::string("1")});

    // Both keys in one change: the options never see new items beside old intervals.
    platform::TRegistry registry(settings::HKEY_CURRENT_USER);
    registry.BeginUpdate();
    const bool stored = settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, kDeviceItemsKey, items) &&
                        settings::SaveTableToRegistry(settings::HKEY_CURRENT_USER, kDeviceIntervalsKey, intervals);
    // Cancelling drops the items table too when only the intervals failed, so the stored list
    // never mixes the old and the new.
    if (!stored) {
        registry.CancelUpdate();
        return false;
    }
    return registry.EndUpdate();
}

double TDeviceTickSizes::GetDeviceTickSize(const std::string& ticker) {
    if (!loaded_) {
        // Cleared first, so after Reload a ticker that left the stored list no longer keeps its
        // old size.
        sizes_.clear();
        kiv::TKivMemoryData items;
        MakeItemsTable(items);
        if (settings::LoadTableFromRegistry(settings::HKEY_CURRENT_USER, kDeviceItemsKey, items)) {
            for (items.First(); !items.Eof(); items.Next()) {
                double size = 0;
                // Rows whose TickSize does not read are skipped and fall back to kUnknownTickSize;
                // for a repeated name emplace keeps the first size.
                if (ReadTickSize(items.FieldByName("TickSize").AsString(), size))
                    sizes_.emplace(items.FieldByName("Name").AsString(), size);
            }
        }
        // Set even when the load failed, so a missing list is not read again on every question
        // until Reload.
        loaded_ = true;
    }
    const auto found = sizes_.find(ticker);
    return found == sizes_.end() ? kUnknownTickSize : found->second;
}

}  // namespace devicelink
