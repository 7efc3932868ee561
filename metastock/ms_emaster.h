// EMASTER: the folder's second directory file, a 192-byte header and one 192-byte record
// per active security, in MASTER's order. It carries what MASTER has no room for: the
// field mask, times, the full name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "metastock/ms_master.h"
#include "metastock/ms_status.h"

namespace metastock {

struct EmasterRecord {
    int file_number = 0;           // 0..255
    int field_count = 0;           // 0..255
    uint8_t field_mask = 0;
    std::string symbol;            // the first 14 characters are kept
    std::string name;              // the first 16 characters are kept
    char period_char = 'D';
    int interval = 0;
    float first_date = 0;          // short date code (IEEE)
    float first_time = 0;          // clock time code (IEEE)
    float last_date = 0;
    float last_time = 0;
    float trading_day_start = 0;   // clock time code
    float trading_day_end = 0;     // clock time code
    int32_t first_date_long = 0;   // long date code
    uint8_t auxiliary = 0;
    std::string full_name;         // up to 45 characters kept
    friend bool operator==(const EmasterRecord&, const EmasterRecord&) = default;
};

struct EmasterFile {
    EmasterHeader header;
    std::vector<EmasterRecord> records;
    friend bool operator==(const EmasterFile&, const EmasterFile&) = default;
};

MsStatus EncodeEmasterHeader(const EmasterHeader& header, MsBytes* out);
MsStatus EncodeEmasterRecord(const EmasterRecord& record, MsBytes* out);
MsStatus EncodeEmaster(const EmasterHeader& header, std::span<const EmasterRecord> records, MsBytes* out);

MsStatus DecodeEmasterHeader(std::span<const uint8_t> in, EmasterHeader* header);
MsStatus DecodeEmasterRecord(std::span<const uint8_t> in, EmasterRecord* record);
MsStatus DecodeEmaster(std::span<const uint8_t> in, EmasterFile* file);

// How a security is named when EMASTER is read: the full name if it is not empty, else
// the 16-character name; both names and the symbol without leading and trailing spaces.
std::string EmasterSecurityName(const EmasterRecord& record);
std::string EmasterSecuritySymbol(const EmasterRecord& record);

}  // namespace metastock
