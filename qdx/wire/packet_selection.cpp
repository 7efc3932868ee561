#include "qdx/wire/packet_selection.h"

#include <algorithm>

QDXRecordRange qdx_select_records(std::span<const QDXRecord> records, int count, int32_t first_id,
                                  int32_t last_id) {
    const size_t total = records.size();
    const size_t wanted = count <= 0 ? total : std::min(total, static_cast<size_t>(count));
    // Position of the first record at or after first_id, and one past the last record at
    // or before last_id.
    size_t from = 0;
    while (from < total && records[from].Id < first_id) ++from;
    size_t to = total;
    while (to > 0 && records[to - 1].Id > last_id) --to;

    const bool first_given = first_id != 0;
    const bool last_given = last_id != 0;
    QDXRecordRange range;
    if (first_given && last_given) {
        range = {from, std::max(from, to)};
    } else if (last_given) {
        range = {to - std::min(to, wanted), to};
    } else if (first_given) {
        range = {from, from + std::min(total - from, wanted)};
    } else {
        range = {total - wanted, total};
    }
    return range;
}
