// ~MSFL.LCK: who holds which security. A 37-byte header and one 37-byte record per entry
// of the security table, in table order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "metastock/ms_status.h"

namespace metastock {

struct LockHeader {
    int version = 0;
    uint32_t serial = 0;
    int entry_count = 0;  // the layout keeps only the low 8 bits: 0..255
    friend bool operator==(const LockHeader&, const LockHeader&) = default;
};

struct LockRecord {
    uint8_t lock_flags = 0;   // layout::lck::kWriteLock, kReadLock
    uint8_t holder_mask = 0;  // bit HolderBit(s) while user slot s holds a lock
    friend bool operator==(const LockRecord&, const LockRecord&) = default;
};

// The holder bit of user slot s (0..7): 0x80 >> s.
constexpr uint8_t HolderBit(int slot) { return static_cast<uint8_t>(0x80u >> slot); }

struct LockFile {
    LockHeader header;
    std::vector<LockRecord> records;
    friend bool operator==(const LockFile&, const LockFile&) = default;
};

MsStatus EncodeLockHeader(const LockHeader& header, MsBytes* out);
MsStatus EncodeLockRecord(const LockRecord& record, MsBytes* out);
// The whole file, the count taken from the records; more than 255 are refused.
MsStatus EncodeLockFile(const LockHeader& header, std::span<const LockRecord> records, MsBytes* out);

MsStatus DecodeLockHeader(std::span<const uint8_t> in, LockHeader* header);
MsStatus DecodeLockRecord(std::span<const uint8_t> in, LockRecord* record);
MsStatus DecodeLockFile(std::span<const uint8_t> in, LockFile* file);

}  // namespace metastock
