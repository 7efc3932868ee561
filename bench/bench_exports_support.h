// Every export to other trading programs switched on for a benchmark's configuration, as
// a user who runs all three has them: Ensign (its folder with an empty "symbols.dat"),
// a TradingSolutions workspace that already has a data series for each symbol, and
// Omega (its symbol universe and server folder, the automatic export on). Call it after
// the configuration's registry file is chosen (VORN_REGISTRY).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "distribution/exports/export_database.h"
#include "platform/paths.h"
#include "settings/reg.h"

namespace bench {

struct TExportPlaces {
    std::string Ensign;     // the Ensign folder, ending with "/"
    std::string Workspace;  // the TradingSolutions database
};

inline bool WriteUserValue(const std::string& key, const std::string& name, const std::string& value) {
    return settings::RegWriteString(settings::HKEY_CURRENT_USER, key, name, value);
}

// False when a place cannot be made.
inline bool ConfigureExports(const std::string& home, const std::vector<std::string>& symbols, TExportPlaces& places) {
    const std::string vorn4 = "\\SOFTWARE\\Morva\\Vorn4";
    places.Ensign = home + "/ensign/";
    const std::string workspace = home + "/trading solutions/";
    const std::string universe = home + "/omega universe/";
    const std::string omega_server = home + "/omega server/";
    for (const std::string& folder : {places.Ensign, workspace, universe, omega_server})
        if (!platform::ForceDirectories(folder)) return false;
    std::ofstream(places.Ensign + "symbols.dat", std::ios::binary).flush();
    std::ofstream(omega_server + "symfilt.dat", std::ios::binary).write("\x10\0\0\0\0\0", 6);

    places.Workspace = workspace + "NDTSPort.mdb";
    exports::ExpDatabase trs;
    if (!trs.Create(places.Workspace, exports::kTradingSolutionsSchema).ok) return false;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const int64_t id = int64_t(i) + 1;
        if (!trs.Exec(exports::TradingSolutionsSeriesSchema(id)).ok ||
            !trs.Exec("INSERT INTO Data VALUES ('" + symbols[i] + "', " + std::to_string(id) + ")").ok)
            return false;
    }
    exports::ExpDatabase omega;
    if (!omega.Create(universe + "universe.mdb", exports::kOmegaUniverseSchema).ok) return false;

    return WriteUserValue(vorn4, "Ensign", "1") && WriteUserValue(vorn4, "EnsignPath", places.Ensign) &&
           WriteUserValue(vorn4, "TradingSol", "1") &&
           WriteUserValue("\\Software\\NeuroDimension\\TradingSolutions\\Settings", "Work 2.1", workspace) &&
           WriteUserValue(vorn4, "EnableOmegaExport", "1") && WriteUserValue(vorn4, "OMZPath", home + "/omega zip/") &&
           WriteUserValue("\\Software\\Omega Research\\OmegaUniverse\\Main", "Path", universe) &&
           WriteUserValue("\\Software\\Omega Research\\Server\\Main", "ServerDir", omega_server);
}

// The rows the TradingSolutions series hold; -1 when they cannot be counted.
inline int64_t TradingSolutionsRows(const TExportPlaces& places, size_t series) {
    exports::ExpDatabase trs;
    if (!trs.Open(places.Workspace).ok) return -1;
    int64_t rows = 0;
    for (size_t i = 1; i <= series; ++i) {
        exports::ExpStatement count;
        exports::ExpStatus status;
        if (!trs.Prepare("SELECT count(*) FROM " + exports::ExpQuoted("Data Series:" + std::to_string(i)), count).ok ||
            !count.Step(status))
            return -1;
        const exports::ExpValue value = count.Column(0);
        const int64_t* n = std::get_if<int64_t>(&value);
        if (n == nullptr) return -1;
        rows += *n;
    }
    return rows;
}

}  // namespace bench
