/*
 * Prints one tab-separated line per security, in table order: symbol, name, period letter and
 * interval, then the bar count and the first and last bar. The bar times are shown only when the
 * field mask has the time field.
 */
#include <ostream>

#include "bar_text.h"
#include "commands.h"
#include "metastock/ms_folder_reader.h"

namespace mstool {

int ListCommand(const std::string& folder, std::ostream& out, std::ostream& err) {
    metastock::MsFolderSnapshot snapshot;
    if (const int code = LoadFolder(folder, &snapshot, err); code != kExitOk)
        return code;
    for (const metastock::MsSecurity& s : snapshot.securities) {
        const bool with_time = (s.field_mask & metastock::layout::mask::kTime) != 0;
        out << s.symbol << '\t' << s.name << '\t' << static_cast<char>(s.period_char) << '\t' << s.interval << '\t';
        if (s.bar_count < 0)
            out << "?\t-\t-\n";  // the data file cannot be read
        else if (s.bar_count == 0)
            out << "0\t-\t-\n";
        else
            out << s.bar_count << '\t' << DateTimeText(s.first_bar, with_time) << '\t'
                << DateTimeText(s.last_bar, with_time) << '\n';
    }
    return kExitOk;
}

}  // namespace mstool
