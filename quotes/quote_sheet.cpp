#include "quotes/quote_sheet.h"

#include <algorithm>

#include "settings/reg.h"

namespace quotes {

const char* QuoteColumnName(int column) {
    switch (column) {
        case kColLast: return "LAST";
        case kColBid: return "BID";
        case kColAsk: return "ASK";
        default: return "";
    }
}

std::vector<std::string> LoadQuoteNames() {
    std::vector<std::string> names;
    settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, kQuotesKey, "Name", names);
    return names;
}

bool SaveQuoteNames(const std::vector<std::string>& names) {
    return settings::SaveListToRegistry(settings::HKEY_CURRENT_USER, kQuotesKey, "Name", names);
}

void TQuoteSheet::SetNames(const std::vector<std::string>& names) {
    names_ = names;
    cells_.assign(names_.size(), {});
    ++version_;
}

int TQuoteSheet::RowOf(std::string_view name) const {
    const auto found = std::find(names_.begin(), names_.end(), name);
    return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

const std::string& TQuoteSheet::Cell(int row, int column) const {
    return cells_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column - 1));
}

void TQuoteSheet::SetCell(int row, int column, std::string text) {
    std::string& cell = cells_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column - 1));
    if (cell == text) return;
    cell = std::move(text);
    ++version_;
}

void TQuoteSheet::SetClock(std::string text) {
    if (clock_ == text) return;
    clock_ = std::move(text);
    ++version_;
}

}  // namespace quotes
