// ~MSFL.INX: the shared index of the security table, a 38-byte header and one 38-byte
// record per entry, sorted by symbol in ascending byte order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "metastock/ms_status.h"

namespace metastock {

struct IndexHeader {
    int version = 0;
    uint32_t serial = 0;
    int entry_count = 0;  // the layout keeps only the low 8 bits: 0..255
    friend bool operator==(const IndexHeader&, const IndexHeader&) = default;
};

struct IndexRecord {
    std::string symbol;        // up to 14 characters written
    char period_char = 'D';    // written in upper case
    int interval = 0;
    int record_number = 0;     // of the entry in ~MSFL.SEC
    friend bool operator==(const IndexRecord&, const IndexRecord&) = default;
};

struct IndexFile {
    IndexHeader header;
    std::vector<IndexRecord> records;
    friend bool operator==(const IndexFile&, const IndexFile&) = default;
};

MsStatus EncodeIndexHeader(const IndexHeader& header, MsBytes* out);
MsStatus EncodeIndexRecord(const IndexRecord& record, MsBytes* out);
// The whole file: the records sorted by symbol (as written, compared byte by byte as
// unsigned; equal symbols keep their order), the count taken from them. More than 255
// entries do not fit the count byte and are refused.
MsStatus EncodeIndexFile(const IndexHeader& header, std::span<const IndexRecord> records, MsBytes* out);

MsStatus DecodeIndexHeader(std::span<const uint8_t> in, IndexHeader* header);
// The symbol is read up to its NUL, at most 30 characters.
MsStatus DecodeIndexRecord(std::span<const uint8_t> in, IndexRecord* record);
MsStatus DecodeIndexFile(std::span<const uint8_t> in, IndexFile* file);

}  // namespace metastock
