// ~MSFL.SEC: the security table shared by every program that holds the folder open. A
// 178-byte header and one 178-byte record per entry, active or deleted, in table order;
// record k (from 1) lies at 178 × k. While the folder is shared this file, not MASTER
// and EMASTER, is the authority.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "metastock/ms_status.h"

namespace metastock {

struct SecurityHeader {
    int version = 0;
    uint32_t serial = 0;
    int entry_count = 0;          // entries, active and deleted
    int active_count = 0;         // entries not marked deleted
    int highest_file_number = 0;  // written as highest file number + 1
    friend bool operator==(const SecurityHeader&, const SecurityHeader&) = default;
};

struct SecurityRecord {
    int record_number = 0;            // the entry's 1-based position
    std::string symbol;               // up to 14 characters kept
    std::string name;                 // up to 45 characters kept
    char period_char = 'D';
    int interval = 0;
    int file_number = 0;
    uint8_t auxiliary = 0;
    uint8_t field_mask = 0;
    int32_t first_date = 0;           // long date code, written twice
    int32_t first_time = 0;           // packed time code
    int32_t last_date = 0;            // long date code
    int32_t last_time = 0;            // packed time code
    int32_t trading_day_start = 0;    // packed time code
    int32_t trading_day_end = 0;      // packed time code
    bool deleted = false;
    int previous_record = 0;          // record number of the entry before, 0 for the first
    int next_record = 0;              // record number of the entry after, 0 for the last
    friend bool operator==(const SecurityRecord&, const SecurityRecord&) = default;
};

struct SecurityFile {
    SecurityHeader header;
    std::vector<SecurityRecord> records;
    friend bool operator==(const SecurityFile&, const SecurityFile&) = default;
};

// The header as given.
MsStatus EncodeSecurityHeader(const SecurityHeader& header, MsBytes* out);
MsStatus EncodeSecurityRecord(const SecurityRecord& record, MsBytes* out);
// The whole file; the entry count and the active count are counted from the records.
MsStatus EncodeSecurityFile(const SecurityHeader& header, std::span<const SecurityRecord> records, MsBytes* out);

// Malformed: a wrong magic number, a negative entry count, an active count outside 0 to
// the entry count, a next file number below 1. The version is the one at offset 4, the
// first date the one at 112.
MsStatus DecodeSecurityHeader(std::span<const uint8_t> in, SecurityHeader* header);
MsStatus DecodeSecurityRecord(std::span<const uint8_t> in, SecurityRecord* record);
// Header and every counted entry; bytes after them are ignored.
MsStatus DecodeSecurityFile(std::span<const uint8_t> in, SecurityFile* file);

// Where the record of an entry lies in the file.
int64_t SecurityRecordOffset(int record_number);

}  // namespace metastock
