/*
 * Turns the stored value into two-column grid rows and back. "a;1;b;2" loads as [a,1] and [b,2];
 * saving joins the cells with ";" and drops the trailing ones.
 */
#include "catalogue/login_settings_servers.h"

#include "settings/reg.h"

namespace {

constexpr const char* kServersValue = "Servers";

// The k-th cell counted row by row, adding rows as the text asks for them.
std::string& CellAt(TFrmCopt::TServerGrid& grid, size_t k) {
    while (grid.size() <= k / 2) grid.push_back({});
    return grid[k / 2][k % 2];
}

}  // namespace

void TFrmCopt::LoadServers(TServerGrid& grid) const {
    grid.assign(1, {});
    std::string rest = settings::RegReadString(settings::HKEY_CURRENT_USER, RegistryKey(), kServersValue);
    size_t cell = 0;
    // An odd count of cells leaves the last port empty: "a;1;b" loads as [a,1] and [b,""]. An
    // empty value gives one empty row.
    for (size_t cut = rest.find(';'); cut != std::string::npos; cut = rest.find(';')) {
        CellAt(grid, cell++) = rest.substr(0, cut);
        rest.erase(0, cut + 1);
    }
    CellAt(grid, cell) = rest;
}

bool TFrmCopt::SaveServers(const TServerGrid& grid) const {
    std::string text;
    for (const auto& row : grid) text += row[0] + ";" + row[1] + ";";
    while (!text.empty() && text.back() == ';') text.pop_back();
    return settings::RegWriteString(settings::HKEY_CURRENT_USER, RegistryKey(), kServersValue, text);
}
