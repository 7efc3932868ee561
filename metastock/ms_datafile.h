// F<n>.DAT: the bars of one security. Every record has the security's record length (its
// field count × 4); record 0 is the header, records 1 onward are bars, oldest first.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "metastock/ms_status.h"

namespace metastock {

struct DataFileHeader {
    int bar_count = 0;  // written as bar count + 1, the records in the file
    friend bool operator==(const DataFileHeader&, const DataFileHeader&) = default;
};

// One bar as its record holds it. Fields the mask leaves out are not written and read
// back as 0.
struct BarRecord {
    double date = 0;           // short date code
    double time = 0;           // clock time code
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;         // written without its fraction
    double open_interest = 0;
    friend bool operator==(const BarRecord&, const BarRecord&) = default;
};

// The whole header record (the bar count, then zeros) for a security with this mask; a
// new data file is exactly this with a bar count of 0. Only the first
// layout::datafile::kHeaderPrefix bytes ever change.
MsStatus EncodeDataFileHeader(uint8_t field_mask, const DataFileHeader& header, MsBytes* out);
// Reads the first kHeaderPrefix bytes; a record count of 0 (a bar count of −1) is malformed.
MsStatus DecodeDataFileHeader(std::span<const uint8_t> in, DataFileHeader* header);

// The fields of the mask in their fixed order, 4 bytes each, MBF. A mask without all of
// date, close and volume (IsValidFieldMask) is refused: its bit count would not match
// the fields written.
MsStatus EncodeBarRecord(uint8_t field_mask, const BarRecord& bar, MsBytes* out);
MsStatus DecodeBarRecord(uint8_t field_mask, std::span<const uint8_t> in, BarRecord* bar);

// Header and bars; at most layout::datafile::kMaxBars.
MsStatus EncodeDataFile(uint8_t field_mask, std::span<const BarRecord> bars, MsBytes* out);
// Every bar the header counts must be there; bytes after them are ignored.
MsStatus DecodeDataFile(uint8_t field_mask, std::span<const uint8_t> in, std::vector<BarRecord>* bars);

// Byte offset of bar i (from 0) in the file.
int64_t BarRecordOffset(uint8_t field_mask, int64_t bar_index);

}  // namespace metastock
