/*
 * Writes one security's bars as CSV. It loads the folder's table and takes the first entry whose
 * symbol matches exactly. It then reads that entry's data file and prints a header line and one
 * line per bar, both shaped by the entry's field mask.
 */
#include <ostream>

#include "bar_text.h"
#include "commands.h"
#include "metastock/ms_folder_reader.h"

namespace mstool {

int ExportCommand(const std::string& folder, const std::string& symbol, std::ostream& out, std::ostream& err) {
    metastock::MsFolderSnapshot snapshot;
    if (const int code = LoadFolder(folder, &snapshot, err); code != kExitOk)
        return code;
    for (const metastock::MsSecurity& s : snapshot.securities) {
        if (s.symbol != symbol)
            continue;
        std::vector<metastock::BarRecord> bars;
        std::string error;
        if (!metastock::ReadSecurityBars(folder, s, &bars, &error)) {
            err << "mstool: the bars of " << symbol << " cannot be read: " << error << '\n';
            return kExitFailed;
        }
        // The same mask drives HeaderLine and BarLine, so the columns of the header and of every
        // bar line agree.
        const uint8_t mask = static_cast<uint8_t>(s.field_mask);
        out << HeaderLine(mask) << '\n';
        for (const metastock::BarRecord& bar : bars)
            out << BarLine(mask, bar) << '\n';
        return kExitOk;
    }
    // Reached when no entry matches, an empty table included.
    err << "mstool: " << folder << " has no security " << symbol << '\n';
    return kExitFailed;
}

}  // namespace mstool
