// The instrument list's bookkeeping.
#include "distribution/instrument_list.h"

#include <algorithm>

#include "distribution/qor_client.h"

namespace {

// Strips only spaces and tabs from both ends and leaves any other whitespace in place, so "
// EURUSD\t" becomes "EURUSD".
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// When there is no "_", find gives npos and substr keeps the whole name. The case is left as
// given, so " eur_1" gives "eur" and "EURUSD" stays "EURUSD".
std::string InstrumentBaseName(std::string_view name) {
    return std::string(Trimmed(name.substr(0, name.find('_'))));
}

int defQorClient::IndexOf(const std::string& upper_name) const {
    const auto at = std::find(Subscriptions.begin(), Subscriptions.end(), upper_name);
    return at == Subscriptions.end() ? -1 : static_cast<int>(at - Subscriptions.begin());
}

void defQorClient::ClearSubscriptions() {
    Subscriptions.clear();
    Trends.clear();
    LastPrices.clear();
}

void TInstrumentList::Add(defQorClient* client, const std::string& full_name) {
    const std::string base = InstrumentBaseName(full_name);
    // Entries are searched one by one and keep the order in which their base names first arrived.
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.BaseName == base; });
    if (entry == entries_.end()) {
        entries_.push_back({base, {{client, full_name}}});
        return;
    }
    auto& pairs = entry->Clients;
    // A pair counts as a duplicate only when both the client and the full name match, so one
    // client may hold several full names under one base name.
    const bool known = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
        return p.Client == client && p.FullName == full_name;
    });
    if (known) return;
    pairs.push_back({client, full_name});
    // Because the sort is stable, pairs with equal full names from different clients keep the
    // order in which they were added.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.FullName < b.FullName; });
}

void TInstrumentList::RemoveClient(const defQorClient* client) {
    for (auto& entry : entries_)
        std::erase_if(entry.Clients, [&](const auto& p) { return p.Client == client; });
    // Entries are erased only after every entry has been stripped, so an entry whose last pair
    // belonged to this client is gone once this returns.
    std::erase_if(entries_, [](const auto& e) { return e.Clients.empty(); });
}

// The pointer points into entries_, so a later Add or RemoveClient can make it dangle.
const defReqInstrument* TInstrumentList::Find(std::string_view base_name) const {
    for (const auto& entry : entries_)
        if (entry.BaseName == base_name) return &entry;
    return nullptr;
}
