// MASTER: the folder's first directory file, a 53-byte header and one 53-byte record
// per active security, in the order of the security table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "metastock/ms_status.h"

namespace metastock {

// The header MASTER and EMASTER share.
struct DirectoryHeader {
    int record_count = 0;         // records that follow; written as the number given
    int highest_file_number = 0;  // highest file number in use
    uint32_t serial = 0;
    friend bool operator==(const DirectoryHeader&, const DirectoryHeader&) = default;
};
using MasterHeader = DirectoryHeader;
using EmasterHeader = DirectoryHeader;

struct MasterRecord {
    int file_number = 0;    // 0..255
    int record_length = 0;  // field count × 4, 0..255
    int field_count = 0;    // 0..255
    std::string name;       // the first 16 characters are kept
    double first_date = 0;  // short date code (MBF)
    double last_date = 0;   // short date code (MBF)
    char period_char = 'D';
    int interval = 0;
    std::string symbol;     // the first 14 characters are kept
    friend bool operator==(const MasterRecord&, const MasterRecord&) = default;
};

struct MasterFile {
    MasterHeader header;
    std::vector<MasterRecord> records;
    friend bool operator==(const MasterFile&, const MasterFile&) = default;
};

MsStatus EncodeMasterHeader(const MasterHeader& header, MsBytes* out);
MsStatus EncodeMasterRecord(const MasterRecord& record, MsBytes* out);
// The whole file: header (its record count taken from the records) and records.
MsStatus EncodeMaster(const MasterHeader& header, std::span<const MasterRecord> records, MsBytes* out);

// The field mask a MASTER record stands for when no EMASTER record describes it, as
// programs that keep only MASTER lay out their records: 5 fields are date, high, low,
// close, volume; 6 add open; 7 add the time for intraday periods ("I"), else open
// interest; 8 add both. 0 when the record says no such thing (another field count, or a
// record length that is not 4 bytes a field).
uint8_t MasterFieldMask(const MasterRecord& record);

// A negative record count or file number is malformed. Texts lose their padding.
MsStatus DecodeMasterHeader(std::span<const uint8_t> in, MasterHeader* header);
MsStatus DecodeMasterRecord(std::span<const uint8_t> in, MasterRecord* record);
// Header and every counted record; bytes after them are ignored.
MsStatus DecodeMaster(std::span<const uint8_t> in, MasterFile* file);

}  // namespace metastock
