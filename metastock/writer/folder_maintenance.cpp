// Which securities a folder's catalogue uses, and the catalogue its securities stand for.
#include "metastock/writer/folder_maintenance.h"

#include <map>
#include <string>

#include "common/timetext.h"
#include "metastock/writer/bar_writer.h"

namespace metastock {

namespace {

// An invalid date gives 0, and RebuildCatalogueRows never counts 0 as later than its starting
// value. The time part starts at 0 before it is encoded.
kiv::TDateTime LastBarTime(const MsSecurity& s) {
    kiv::TDateTime date = 0, time = 0;
    if (!kiv::TryEncodeDate(s.last_bar.date.year, s.last_bar.date.month, s.last_bar.date.day, date)) return 0;
    kiv::TryEncodeTime(s.last_bar.time.hour, s.last_bar.time.minute, s.last_bar.time.second, 0, time);
    return date + time;
}

}  // namespace

// emplace keeps the first value for each key. So for rows "X" inactive then "X" active, X is
// unused. A row's ASK and BID keys can also be claimed first by an earlier row whose plain symbol
// equals them. The lambda owns the map, so later edits to the table do not change its answers.
std::function<bool(const MsSecurity&)> UsedByCatalogue(kiv::TKivMemoryData& rows, bool bid_ask) {
    // Symbol to the "Active" of the first row that names it.
    std::map<std::string, bool> first_row;
    const kiv::TBookmark position = rows.GetBookmark();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const std::string symbol = rows.FieldByName("Symbol").AsString();
        const bool active = rows.FieldByName("Active").AsBoolean();
        first_row.emplace(symbol, active);
        if (bid_ask) {
            first_row.emplace(TBarWriter::VariantSymbol(symbol, "ASK"), active);
            first_row.emplace(TBarWriter::VariantSymbol(symbol, "BID"), active);
        }
    }
    rows.GotoBookmark(position);
    return [first_row = std::move(first_row)](const MsSecurity& s) {
        const auto at = first_row.find(s.symbol);
        return at != first_row.end() && at->second;
    };
}

// The refusal check covers every security before EmptyTable, so a refused folder leaves the rows
// as they were. A name like "D_Gold" becomes PeriodStr "D" and Name "Gold". Names without '_',
// names with '-', and prefixes PeriodToSeconds rejects give no row.
MsStatus RebuildCatalogueRows(const MsFolder& folder, kiv::TKivMemoryData& rows, kiv::TDateTime* latest) {
    *latest = 0;
    for (const auto& s : folder.securities)
        if (s->active && s->period_char == 'D' && s->name.rfind("D", 0) != 0)
            return MsStatus::Refused(kCantUpgradeMetaStock6);
    rows.EmptyTable();
    for (const auto& s : folder.securities) {
        if (!s->active) continue;
        const size_t underscore = s->name.find('_');
        if (underscore == std::string::npos || s->name.find('-') != std::string::npos) continue;
        const std::string period_str = s->name.substr(0, underscore);
        int32_t seconds = 0;
        if (!PeriodToSeconds(period_str, seconds)) continue;  // a row that cannot be made is skipped
        const kiv::TDateTime load_date = LastBarTime(*s);
        rows.Append();
        rows.FieldByName("PeriodStr").SetAsString(period_str);
        rows.FieldByName("Name").SetAsString(s->name.substr(underscore + 1));
        rows.FieldByName("Active").SetAsBoolean(true);
        rows.FieldByName("Symbol").SetAsString(s->symbol);
        rows.FieldByName("LoadDate").SetAsDateTime(load_date);
        rows.FieldByName("Reserved").SetAsString("");
        rows.FieldByName("Period").SetAsLargeInt(seconds);
        rows.FieldByName("IsNew").SetAsBoolean(false);
        rows.FieldByName("IsExpired").SetAsBoolean(false);
        rows.Post();
        if (load_date > *latest) *latest = load_date;
    }
    return MsStatus::Ok();
}

}  // namespace metastock
