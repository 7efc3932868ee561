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

    // The item before this one has ended.
    Commit();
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
    if (StoredVariants(symbol, settings.BidAskDownload).empty())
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
    if (cut && !CutVariants(symbol, load_seconds, settings))
        return 0;
    return 1;
}

bool TBarWriter::CutVariants(const std::string& symbol, int64_t seconds, const TBarWriterSettings& settings) {
    // Bars left after LoadDate would be stored a second time when the server resends them:
    // in the ASK and BID securities as much as in the plain one, since an answer goes to
    // them before LoadDate moves. Those an earlier download with bid and ask left are
    // cut too, so switching it on again doubles nothing.
    for (const char* variant : {"", "ASK", "BID"}) {
        const std::string variant_symbol = VariantSymbol(symbol, variant);
        MsSecurity* security = FitsStore(variant_symbol) ? ms_find_security(Store.get(), variant_symbol) : nullptr;
        if (!security)
            continue;
        // The plain security passed the lock check already.
        if (*variant != '\0' && !LockCheck(security, variant_symbol, settings))
            return false;
        const MsStatus status = ms_truncate_after(Store.get(), security, seconds);
        LogRepairs(Store.get());
        if (!status.ok()) {
            BringToFrontUnlessNormal(settings);
            Log("Can't remove the bars of " + variant_symbol + " stored after its last load date: " +
                status.ToString());
            return false;
        }
    }
    return true;
}

}  // namespace metastock
