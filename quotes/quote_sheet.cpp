/*
 * Holds the quote spreadsheet's contents and loads and saves its item list in the registry.
 * SetNames replaces the rows and empties every price cell, while SetCell and SetClock change
 * single texts. SetNames always raises the version; SetCell and SetClock raise it only when the
 * text differs, so a view that compares Version() with the value it last drew knows when to
 * repaint.
 */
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

// Concatenates the lists of the active sources, Morva first, so a name in both lists appears
// twice.
std::vector<std::string> OfferedQuoteNames(bool morva_active, bool roruror_active) {
    std::vector<std::string> names;
    for (const auto& [active, key] : {std::pair{morva_active, "\\SOFTWARE\\Morva\\Vorn4\\Morva\\Items"},
                                      std::pair{roruror_active, "\\SOFTWARE\\Morva\\Vorn4\\rorUror\\Items"}}) {
        if (!active) continue;
        std::vector<std::string> list;
        settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, key, "Name", list);
        names.insert(names.end(), list.begin(), list.end());
    }
    return names;
}

void TQuoteSheet::SetNames(const std::vector<std::string>& names) {
    names_ = names;
    // Each row gets three empty texts.
    cells_.assign(names_.size(), {});
    ++version_;
}

int TQuoteSheet::RowOf(std::string_view name) const {
    const auto found = std::find(names_.begin(), names_.end(), name);
    return found == names_.end() ? -1 : static_cast<int>(found - names_.begin());
}

const std::string& TQuoteSheet::Cell(int row, int column) const {
    // Columns 1 to 3 map to slots 0 to 2. A row or column outside the sheet makes at() throw
    // std::out_of_range.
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
