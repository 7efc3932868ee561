// Preparing the current catalogue item: the right folder open, its security found and
// free, and the bars after the item's LoadDate cut off so the server's resent bars
// replace them.
#include <exception>

#include "metastock/writer/bar_writer.h"

namespace metastock {

int TBarWriter::PrepareItem(int cut) {
    try {
        return PrepareItemUnguarded(cut);
    } catch (const std::exception& error) {
        Log(error.what());
        return 0;
    }
}

int TBarWriter::PrepareItemUnguarded(int cut) {
    const TBarWriterSettings settings = ReadSettings();
    kiv::TKivMemoryData& item = *context_.Options;
    const std::string folder = item.FieldByName("Directory").AsString();
    const std::string symbol = item.FieldByName("Symbol").AsString();

    if (Store && StoreFolder != folder)
        CloseStore();
    if (!Store) {
        Store = OpenStore(folder, true);
        if (!Store) {
            BringToFrontUnlessNormal(settings);
            Log("Can't open data files in " + folder);
            return 0;
        }
    }
    // Also makes the item's row the current one for WriteBars.
    if (!context_.OptionsDir->Locate("Symbol", {symbol})) {
        BringToFrontUnlessNormal(settings);
        Log("Can't find symbol " + symbol + " in folder " + folder);
        return 0;
    }
    if (!FitsStore(symbol))
        return 0;
    MsSecurity* security = ms_find_security(Store.get(), symbol);
    if (!security)
        return 0;
    if (!IsValidDate(security->last_bar.date) || !IsValidTime(security->last_bar.time))
        return 0;
    if (!LockCheck(security, symbol, settings))
        return 0;

    const int64_t period = item.FieldByName("Period").AsLargeInt();
    const kiv::TDateTime load_date = item.FieldByName("LoadDate").AsDateTime();
    const int64_t load_seconds = DateTimeToSeconds(MidnightAdjusted(load_date, period, settings.MidnightAdj));
    // Bars left after LoadDate would be stored a second time when the server resends them.
    if (!cut)
        return 1;
    const MsStatus status = ms_truncate_after(Store.get(), security, load_seconds);
    LogRepairs(Store.get());
    if (!status.ok()) {
        BringToFrontUnlessNormal(settings);
        Log("Can't remove the bars of " + symbol + " stored after its last load date: " + status.ToString());
        return 0;
    }
    return 1;
}

}  // namespace metastock
