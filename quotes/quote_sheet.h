// The quote spreadsheet's contents (GrdQuotes of TFrmQuotes without the drawing): the
// header clock, one row per chosen item with its name and the texts of its last, bid and
// ask price, each prefixed "+" after a rise and "-" after a fall. A cell keeps its mark
// until that price changes again. Version() counts changes, so a view repaints only when
// it moved and never more often than it chooses to look.
//
// Plain data on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quotes {

// Grid columns; 0 holds the name.
enum TQuoteColumn { kColLast = 1, kColBid = 2, kColAsk = 3 };
inline constexpr int kQuoteColumns = 4;
// The header texts of columns 1 to 3.
const char* QuoteColumnName(int column);

// The spreadsheet's item list under "\SOFTWARE\Morva\Vorn4\Quotes" (value "Name").
inline constexpr char kQuotesKey[] = "\\SOFTWARE\\Morva\\Vorn4\\Quotes";
std::vector<std::string> LoadQuoteNames();
bool SaveQuoteNames(const std::vector<std::string>& names);
// The names "&Organize" offers: the item lists of the active sources ("Name" under
// "\SOFTWARE\Morva\Vorn4\Morva\Items" and "...\rorUror\Items"), in that order.
std::vector<std::string> OfferedQuoteNames(bool morva_active, bool roruror_active);

class TQuoteSheet {
public:
    // The item rows, their price cells emptied.
    void SetNames(const std::vector<std::string>& names);
    const std::vector<std::string>& Names() const { return names_; }
    int RowCount() const { return static_cast<int>(names_.size()); }
    // The item row (0-based) showing the name, or -1.
    int RowOf(std::string_view name) const;

    // A price cell (row 0-based over the items, column 1 to 3).
    const std::string& Cell(int row, int column) const;
    void SetCell(int row, int column, std::string text);

    // Header cell (0,0): the session's time of day, "0:00:00" until logged in.
    const std::string& Clock() const { return clock_; }
    void SetClock(std::string text);

    uint64_t Version() const { return version_; }

private:
    std::vector<std::string> names_;
    std::vector<std::array<std::string, 3>> cells_;
    std::string clock_ = "0:00:00";
    uint64_t version_ = 0;
};

}  // namespace quotes
