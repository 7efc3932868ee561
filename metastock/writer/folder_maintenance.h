// Maintenance of a whole data folder against its catalogue rows (the folder's "IMASTER"
// rows, as the options dialog and mstool hold them): which securities the rows still use,
// for compacting, and the rows a folder's securities stand for, for rebuilding a lost or
// old catalogue.
//
// Plain functions over a kiv table with the catalogue's fields and an open folder; no
// window, no prompt. The main window and mstool ask and report around them.
#pragma once

#include <functional>
#include <string>

#include "kiv/datetime.h"
#include "kiv/kivmemds.h"
#include "metastock/ms_status.h"
#include "metastock/ms_store.h"

namespace metastock {

// The error of a folder that holds daily securities this system did not name.
inline constexpr const char* kCantUpgradeMetaStock6 = "Can't upgrade MetaStock 6.0 data.";

// Which securities the rows still use: for each security the first row whose "Symbol" is
// the security's symbol (or, with bid and ask on, whose ASK or BID variant is) decides,
// and the security is used when that row is "Active". The rows are read now; the table's
// position is kept.
std::function<bool(const MsSecurity&)> UsedByCatalogue(kiv::TKivMemoryData& rows, bool bid_ask);

// Empties the rows and appends one per active security that this system named
// (PeriodStr + "_" + item name, without a "-": ASK and BID securities are skipped):
// "PeriodStr", "Name", "Active" on, "Symbol", "LoadDate" the time of its last bar,
// "Period" in seconds, "IsNew" and "IsExpired" off. *latest becomes the latest LoadDate
// (0 when none). kRefused (kCantUpgradeMetaStock6), with the rows untouched, when a daily
// security's name does not begin with "D".
MsStatus RebuildCatalogueRows(const MsFolder& folder, kiv::TKivMemoryData& rows, kiv::TDateTime* latest);

}  // namespace metastock
