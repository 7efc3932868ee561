// Which records of a table an answer to QDX_GETITEMS carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qdx/wire/packet_values.h"

// Positions [begin, end) in a list of records ordered by id.
struct QDXRecordRange {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
    bool operator==(const QDXRecordRange&) const = default;
};

// The request's count C is limited to the number of records F, and C = F when it is 0
// (or negative: a count above int16 arrives negative). A first or last id of 0 is not
// given. Neither given: the last C records; only the last: the C records ending at the
// last record whose id is at most it; only the first: the C records starting at the
// first record whose id is at least it; both: every record from the first to the last.
QDXRecordRange qdx_select_records(std::span<const QDXRecord> records, int count, int32_t first_id,
                                  int32_t last_id);
