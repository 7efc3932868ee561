// Byte layouts of the files in a MetaStock data folder, written down once. Offsets count
// from the start of a record; every multi-byte integer is little-endian; bytes no layout
// names are written as zero and ignored on reading. The codecs reach these bytes only
// through the helpers of ms_bytes.h, which check every offset against its record size
// when they are compiled.
//
// Field encodings: MBF = Microsoft Binary Format single, IEEE = IEEE 754 single,
// I32/I16/U16/U8 = integers. Text fields are single bytes; "padded" fields are filled to
// their width without a terminator, "terminated" fields hold at most the given number of
// characters followed by NUL bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace metastock::layout {

// Written into the EMASTER and ~MSFL.SEC headers, NUL-terminated.
inline constexpr char kCopyright[] = "Copyright (C) 1992,98 Equis International";
inline constexpr size_t kCopyrightSize = sizeof(kCopyright);  // with its NUL

// Texts the folder's programs share, as the store keeps them.
inline constexpr size_t kSymbolMax = 14;    // symbol characters everywhere
inline constexpr size_t kNameMax = 45;      // full name characters
inline constexpr size_t kShortNameMax = 16; // name characters in MASTER and EMASTER 32

// Every field of a data record is 4 bytes wide.
inline constexpr size_t kFieldSize = 4;
inline constexpr int kMaxFields = 8;

// The field mask: one bit per field of a data record.
namespace mask {
inline constexpr uint8_t kDateCloseVolume = 0x07;  // the three always go together
inline constexpr uint8_t kAnyOfDate = 0x0F;        // date, close and volume are tested on these
inline constexpr uint8_t kHigh = 0x08;
inline constexpr uint8_t kLow = 0x10;
inline constexpr uint8_t kOpen = 0x20;
inline constexpr uint8_t kOpenInterest = 0x40;
inline constexpr uint8_t kTime = 0x80;
// What this system gives the securities it creates.
inline constexpr uint8_t kDaily = 0x3F;     // date, open, high, low, close, volume
inline constexpr uint8_t kIntraday = 0xBF;  // the same plus time
}  // namespace mask

// MASTER: a header and one record per active security, all 53 bytes.
namespace master {
inline constexpr size_t kHeaderSize = 53;
inline constexpr size_t kRecordSize = 53;
// header
inline constexpr size_t kRecordCount = 0;        // I16
inline constexpr size_t kHighestFileNumber = 2;  // I16
inline constexpr size_t kSerial = 49;            // I32
// record
inline constexpr size_t kFileNumber = 0;     // U8
inline constexpr size_t kMarker = 1;         // U8 kMarkerValue
inline constexpr size_t kRecordLength = 3;   // U8, fields × 4
inline constexpr size_t kFieldCount = 4;     // U8
inline constexpr size_t kName = 7;           // kShortNameMax, space-padded
inline constexpr size_t kFirstDate = 25;     // MBF short date
inline constexpr size_t kLastDate = 29;      // MBF short date
inline constexpr size_t kPeriod = 33;        // U8 period character
inline constexpr size_t kInterval = 34;      // I16
inline constexpr size_t kSymbol = 36;        // kSymbolMax, space-padded
inline constexpr size_t kTrailer = 50;       // kTrailerText
inline constexpr size_t kTrailerWidth = 2;
inline constexpr char kTrailerText[] = "  ";
inline constexpr size_t kLastByte = 52;      // U8 0
inline constexpr uint8_t kMarkerValue = 0x65;
}  // namespace master

// EMASTER: a header and one record per active security, all 192 bytes, in MASTER's order.
namespace emaster {
inline constexpr size_t kHeaderSize = 192;
inline constexpr size_t kRecordSize = 192;
// header
inline constexpr size_t kRecordCount = 0;        // I16
inline constexpr size_t kHighestFileNumber = 2;  // I16
inline constexpr size_t kSerial = 49;            // I32
inline constexpr size_t kCopyright = 53;         // kCopyright, terminated
// record
inline constexpr size_t kMarker = 0;             // kMarkerText
inline constexpr size_t kMarkerWidth = 2;
inline constexpr char kMarkerText[] = "66";
inline constexpr size_t kFileNumber = 2;         // U8
inline constexpr size_t kFieldCount = 6;         // U8
inline constexpr size_t kFieldMask = 7;          // I16, low byte used
inline constexpr size_t kSpace = 9;              // U8 0x20
inline constexpr size_t kSymbol = 11;            // kSymbolMax, NUL-padded
inline constexpr size_t kName = 32;              // kShortNameMax, NUL-padded
inline constexpr size_t kPeriod = 60;            // I16 period character, low byte used
inline constexpr size_t kInterval = 62;          // I16
inline constexpr size_t kFirstDate = 64;         // IEEE short date
inline constexpr size_t kFirstTime = 68;         // IEEE clock time
inline constexpr size_t kLastDate = 72;          // IEEE short date
inline constexpr size_t kLastTime = 76;          // IEEE clock time
inline constexpr size_t kTradingDayStart = 80;   // IEEE clock time
inline constexpr size_t kTradingDayEnd = 84;     // IEEE clock time
inline constexpr size_t kFirstDateLong = 126;    // I32 long date
inline constexpr size_t kAuxiliary = 130;        // U8
inline constexpr size_t kFullName = 139;         // kNameMax, terminated
}  // namespace emaster

// F<n>.DAT: records of the security's record length; record 0 is the header.
namespace datafile {
inline constexpr size_t kZero = 0;            // I16 0
inline constexpr size_t kRecordCount = 2;     // U16 bars + 1
inline constexpr size_t kHeaderPrefix = 4;    // the part of the header record that is not zero
inline constexpr int kMaxBars = 0xFFFF - 1;   // the count of records, header included, is 16 bits
}  // namespace datafile

// ~MSFL.SEC: a header and one record per entry of the security table, all 178 bytes;
// record k (from 1) lies at 178 × k.
namespace sec {
inline constexpr size_t kHeaderSize = 178;
inline constexpr size_t kRecordSize = 178;
inline constexpr uint32_t kMagic = 0x4D15FE5D;
// header
inline constexpr size_t kMagicAt = 0;            // I32
inline constexpr size_t kVersion = 4;            // I16
inline constexpr size_t kSerial = 6;             // I32
inline constexpr size_t kEntryCount = 10;        // I32
inline constexpr size_t kActiveCount = 14;       // I32
inline constexpr size_t kOne = 18;               // I32 1
inline constexpr size_t kEntryCountAgain = 22;   // I32
inline constexpr size_t kNextFileNumber = 26;    // I32 highest file number + 1
inline constexpr size_t kCopyright = 30;         // kCopyright, terminated
inline constexpr size_t kVersionAgain = 75;      // I16
// record
inline constexpr size_t kOneAt = 0;              // U8 1
inline constexpr size_t kRecordNumber = 1;       // I16
inline constexpr size_t kSymbol = 5;             // kSymbolMax, terminated
inline constexpr size_t kName = 20;              // kNameMax, terminated
inline constexpr size_t kPeriod = 66;            // U8
inline constexpr size_t kInterval = 67;          // I16
inline constexpr size_t kFileNumber = 69;        // I16
inline constexpr size_t kAuxiliary = 73;         // U8
inline constexpr size_t kFieldMask = 74;         // U8
inline constexpr size_t kFirstDateAgain = 108;   // I32 long date, written, not read
inline constexpr size_t kFirstDate = 112;        // I32 long date
inline constexpr size_t kFirstTime = 116;        // I32 packed time
inline constexpr size_t kLastDate = 120;         // I32 long date
inline constexpr size_t kLastTime = 124;         // I32 packed time
inline constexpr size_t kTradingDayStart = 128;  // I32 packed time
inline constexpr size_t kTradingDayEnd = 132;    // I32 packed time
inline constexpr size_t kDeleted = 146;          // U8 1 when deleted
inline constexpr size_t kPreviousRecord = 162;   // I32
inline constexpr size_t kNextRecord = 166;       // I32
}  // namespace sec

// ~MSFL.INX: a header and one record per entry, sorted by symbol, all 38 bytes.
namespace inx {
inline constexpr size_t kHeaderSize = 38;
inline constexpr size_t kRecordSize = 38;
inline constexpr uint32_t kMagic = 0x4D1DFE5D;
// header
inline constexpr size_t kMagicAt = 0;        // I32
inline constexpr size_t kVersion = 4;        // I16
inline constexpr size_t kSerial = 6;         // I32
inline constexpr size_t kEntryCount = 10;    // U8, the low 8 bits of the count
// record
inline constexpr size_t kSymbol = 0;         // terminated; read up to kSymbolWidth bytes
inline constexpr size_t kSymbolWidth = 30;
inline constexpr size_t kZero = 30;          // U8 0
inline constexpr size_t kPeriod = 31;        // U8 upper case
inline constexpr size_t kInterval = 32;      // I16
inline constexpr size_t kRecordNumber = 34;  // I16
}  // namespace inx

// ~MSFL.LCK: a header and one record per entry, in table order, all 37 bytes.
namespace lck {
inline constexpr size_t kHeaderSize = 37;
inline constexpr size_t kRecordSize = 37;
inline constexpr uint32_t kMagic = 0x4D17FE5D;
// header
inline constexpr size_t kMagicAt = 0;        // I32
inline constexpr size_t kVersion = 4;        // I16
inline constexpr size_t kSerial = 6;         // I32
inline constexpr size_t kEntryCount = 10;    // U8, the low 8 bits of the count
// record
inline constexpr size_t kLockFlags = 0;      // U8
inline constexpr size_t kHolderMask = 1;     // U8
inline constexpr uint8_t kWriteLock = 0x20;
inline constexpr uint8_t kReadLock = 0x10;
}  // namespace lck

// ~MSFL.USR: a header and one record per user slot, all 71 bytes.
namespace usr {
inline constexpr size_t kHeaderSize = 71;
inline constexpr size_t kRecordSize = 71;
inline constexpr uint32_t kMagic = 0x4D01FE5D;
inline constexpr int kMaxSlots = 8;
inline constexpr size_t kTextMax = 31;       // user text and owner text, each
// header
inline constexpr size_t kMagicAt = 0;        // I32
inline constexpr size_t kVersion = 4;        // I16
inline constexpr size_t kSerial = 6;         // I32
inline constexpr size_t kUserCount = 10;     // I16
inline constexpr size_t kSlotCount = 12;     // I16
inline constexpr size_t kOne = 16;           // U8 1
inline constexpr size_t kBuildDate = 17;     // "Mmm dd yyyy", padded
inline constexpr size_t kBuildDateWidth = 11;
inline constexpr size_t kVersionText = 29;   // "v" d "." d d
inline constexpr size_t kVersionTextWidth = 5;
// record
inline constexpr size_t kInUse = 0;          // U8 1, or the record is all zero
inline constexpr size_t kStamp = 1;          // I16
inline constexpr size_t kText = 5;           // user ":" owner, terminated
inline constexpr size_t kJoinedTextMax = 2 * kTextMax + 1;
}  // namespace usr

// The notification block handed to a running MetaStock.
namespace notify {
inline constexpr size_t kBlockSize = 4096;
inline constexpr size_t kTag = 0;               // I32 kTagValue
inline constexpr int32_t kTagValue = 148;
inline constexpr size_t kFileNumber = 4;        // I16
inline constexpr size_t kSequence = 7;          // U8
inline constexpr size_t kFullName = 8;          // kNameMax, terminated
inline constexpr size_t kSymbol = 54;           // kSymbolMax, terminated
inline constexpr size_t kPeriod = 69;           // U8
inline constexpr size_t kInterval = 70;         // I16
inline constexpr size_t kAuxiliary = 80;        // U8
inline constexpr size_t kFirstDate = 108;       // I32 long date
inline constexpr size_t kLastDate = 112;        // I32 long date
inline constexpr size_t kFirstTime = 116;       // I32 packed time
inline constexpr size_t kLastTime = 120;        // I32 packed time
inline constexpr size_t kTradingDayStart = 124; // I32 packed time
inline constexpr size_t kTradingDayEnd = 128;   // I32 packed time
inline constexpr size_t kFirstDateAgain = 132;  // I32 long date
inline constexpr size_t kFieldMask = 144;       // I16
inline constexpr size_t kFolder = 148;          // terminated, to the end of the block
inline constexpr size_t kFolderMax = kBlockSize - kFolder - 1;
}  // namespace notify

}  // namespace metastock::layout
