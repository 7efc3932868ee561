// The server's offer (its instruments and periods) reaching the catalogue: at once, or
// once nothing holds it back any longer.
#include <algorithm>

#include "app/vornwnd.h"

bool TVornWnd::OffersMustWait() const {
    return pass_running_ || (View != nullptr && View->OptionsDialogVisible());
}

void TVornWnd::OfferArrived(TQDXTableDef& table) {
    const std::string& name = table.TableName;
    if (name != "Items" && name != "StdIntervals" && name != "IntervalsForItem") return;
    if (table.DataSet() != nullptr) OfferArrived(name, *table.DataSet());
}

void TVornWnd::OfferArrived(const std::string& name, kiv::TKivMemoryData& table) {
    if (!OffersMustWait()) {
        FrmItemsList.ServerOfferArrived(name, table, DownloadStage);
        return;
    }
    // The table keeps the newest offer; the first arrival says whether it is stored.
    const bool pending = std::any_of(pending_offers_.begin(), pending_offers_.end(),
                                     [&name](const TPendingOffer& offer) { return offer.Table == name; });
    if (!pending) pending_offers_.push_back({name, DownloadStage});
}

void TVornWnd::ApplyPendingOffers() {
    if (OffersMustWait()) return;
    std::vector<TPendingOffer> pending;
    pending.swap(pending_offers_);
    for (const TPendingOffer& offer : pending) {
        const std::string& name = offer.Table;
        TQDXTableDef* table = name == "Items" ? &rDm.DefItems : name == "StdIntervals" ? &rDm.DefIntervals : &rDm.DefIfa;
        if (table->DataSet() != nullptr) FrmItemsList.ServerOfferArrived(name, *table->DataSet(), offer.Stage);
    }
}

void TVornWnd::OptionsDialogClosed() {
    ApplyPendingOffers();
    ApplyClientServer();
}
