// TFrmCopt: the stored list of QDX servers that the options dialog carries in its hidden
// "Servers" tab. The list is one text value "Servers" under "\SOFTWARE\Morva\" + RegName,
// host and port pairs joined by ";" ("a;1;b;2").
#pragma once

#include <array>
#include <string>
#include <vector>

class TFrmCopt {
public:
    // Data rows of the two-column grid: host, port. The header row is not part of it.
    using TServerGrid = std::vector<std::array<std::string, 2>>;
    static constexpr std::array<const char*, 2> kHeader = {"Server address", "Port"};

    // The main window names the key at start.
    std::string RegName = "Vorn";

    std::string RegistryKey() const { return "\\SOFTWARE\\Morva\\" + RegName; }

    // Fills the grid from the stored value; the grid always gets at least one row.
    void LoadServers(TServerGrid& grid) const;
    // Stores the grid's rows; trailing ";" are dropped, and an empty list deletes the
    // value. False when the registry could not be changed.
    bool SaveServers(const TServerGrid& grid) const;
};
