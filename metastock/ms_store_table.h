// The security table in memory and in the files that hold it: entries built from EMASTER
// or ~MSFL.SEC records and turned back into MASTER, EMASTER, ~MSFL.SEC and ~MSFL.INX
// records. No I/O: everything here works on records and bytes, so damaged folders can be
// fed to it directly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "metastock/ms_emaster.h"
#include "metastock/ms_inx.h"
#include "metastock/ms_master.h"
#include "metastock/ms_sec.h"
#include "metastock/ms_status.h"
#include "metastock/ms_store.h"

namespace metastock {

// Date and time codes of a calendar date-time; an invalid date or time gives the code 0,
// and the code 0 reads back as all-zero fields, so "no date" survives a round trip.
int32_t ShortDateOf(const MsDateTime& dt);
int32_t ClockTimeOf(const MsDateTime& dt);
int32_t LongDateOf(const MsDateTime& dt);
int32_t PackedTimeOf(const MsDateTime& dt);
MsDate DateOfShortCode(double code);
MsTime TimeOfClockCode(double code);
MsDate DateOfLongCode(int32_t code);
MsTime TimeOfPackedCode(int32_t code);

// An entry as every add and create leaves it: closed, active, bar count unknown, field
// count from the mask (which always carries date, close and volume), no locks, interval
// 0 unless intraday and at most 60, years below 1900 moved up by 1900, a trading day that
// ends after it starts, texts without surrounding spaces and cut to their fields.
void NormalizeSecurity(MsSecurity* security);

// The table a closed folder describes: every security either directory file lists,
// matched by file number. EMASTER's records in its order, then those MASTER alone lists
// (another program may keep only one of the files). The highest file number is the
// smaller of the two headers', raised to the highest one a security uses.
struct DirectoryTable {
    std::vector<MsSecurity> securities;
    int highest_file_number = 0;
    uint32_t serial = 0;          // EMASTER's
    // Entries from MASTER alone: their mask is the one their field count stands for and
    // their first and last bar have dates but no times.
    std::vector<size_t> master_only;
};
// Malformed when a counted record is missing, or when one of the records both files
// count has a field count that disagrees with its mask or a file number outside 1..255
// or used twice. Past those records, one that is no security is left out.
MsStatus BuildDirectoryTable(std::span<const uint8_t> master, std::span<const uint8_t> emaster, DirectoryTable* table);

// The table ~MSFL.SEC holds, with its header.
struct SharedTable {
    SecurityHeader header;
    std::vector<MsSecurity> securities;
};
// Malformed as DecodeSecurityFile says, and when a record number is not the entry's
// position or a file number of an active entry is outside 1..255.
MsStatus BuildSharedTable(std::span<const uint8_t> security_file, SharedTable* table);

// An entry from its ~MSFL.SEC record (lock flags, bar count and handle are not there).
MsStatus SecurityFromRecord(const SecurityRecord& record, MsSecurity* security);

MasterRecord MasterRecordOf(const MsSecurity& security);
EmasterRecord EmasterRecordOf(const MsSecurity& security);
SecurityRecord SecurityRecordOf(const MsSecurity& security, int previous_record, int next_record);
IndexRecord IndexRecordOf(const MsSecurity& security);

// MASTER and EMASTER for the active entries, in table order.
MsStatus EncodeDirectoryFiles(std::span<const MsSecurity* const> active, int highest_file_number, uint32_t serial,
                              MsBytes* master, MsBytes* emaster);

}  // namespace metastock
