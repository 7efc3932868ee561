// The byte layouts of Ensign's files, written once: the 28-byte record of a period file,
// the 96-byte record of "symbols.dat", the decimals code and where an item's period file
// lies. Encoders and decoders work on bytes only; the files themselves are in
// ensign_files.h. Plain C++, no I/O, no allocation beyond the texts returned.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kiv/datetime.h"
#include "metastock/ms_bytes.h"

namespace exports {

// One bar of a period file. Prices are in units of 0.0001 (1.2345 is 12345.0).
struct EnsRecord {
    int32_t Date = 0;  // (year - 1900) * 10000 + month * 100 + day
    float Open = 0;
    float High = 0;
    float Low = 0;
    float Close = 0;
    int32_t Volume = 0;  // whole units
    int32_t Time = 0;    // hour * 100 + minute
    friend bool operator==(const EnsRecord&, const EnsRecord&) = default;
};

inline constexpr size_t kEnsRecordSize = 28;
using EnsRecordBytes = metastock::Record<kEnsRecordSize>;

EnsRecordBytes EncodeEnsRecord(const EnsRecord& record);
EnsRecord DecodeEnsRecord(metastock::RecordView<kEnsRecordSize> bytes);

// The record's Date and Time for a moment, to the minute (seconds are rounded off first).
void SetEnsRecordTime(EnsRecord& record, kiv::TDateTime time);
// The moment a record's Date and Time name; 1 January 1970 when either is no valid date
// or time.
kiv::TDateTime EnsRecordTime(const EnsRecord& record);

// The subfolder of the Ensign folder and the file name of an item's period file, from
// the period text ("M5": "tick", "ABCD.5"). Empty when no period file applies (D2, H
// periods are minutes, N1 is the month file, every other month or year count has none).
struct EnsPeriodFileName {
    std::string Subfolder;
    std::string File;
    bool empty() const { return File.empty(); }
};
EnsPeriodFileName EnsPeriodFileFor(std::string_view name, std::string_view period_text);

// "symbols.dat": one instrument a record, grouped by the byte at 4.
inline constexpr size_t kEnsSymbolSize = 96;
inline constexpr uint8_t kEnsSymbolGroup = 8;
inline constexpr size_t kEnsSymbolGroupAt = 4;
inline constexpr size_t kEnsSymbolNameAt = 5;
inline constexpr size_t kEnsSymbolNameMax = 58;  // then a NUL before the decimals byte
inline constexpr size_t kEnsSymbolDecimalsAt = 64;
using EnsSymbolBytes = metastock::Record<kEnsSymbolSize>;

// The code of n decimal places: 1 3, 2 4, 3 7, 4 9, 5 10, others 0.
uint8_t EnsDecimalsCode(int decimals);
// The decimal places of a tick size: |log10(tick size)| rounded; 0.0001 when there is
// no tick size (0 or less).
int EnsDecimals(double tick_size);
// The record this system writes for an instrument: zero but for the group, the name, the
// decimals code and 1440 at 94.
EnsSymbolBytes EncodeEnsSymbol(std::string_view name, uint8_t decimals_code);
std::string EnsSymbolName(metastock::RecordView<kEnsSymbolSize> bytes);

}  // namespace exports
