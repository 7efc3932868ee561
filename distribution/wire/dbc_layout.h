// Byte layouts of the client data server's packets, written down once. Charting programs
// connect on port 2189, say hello, ask for instruments by name and then receive data
// packets. Every integer is little-endian; bytes no layout names are zero. The builders
// and readers reach these bytes only through dbc_bytes.h.
//
// Plain constants: no state, no threads, no failures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace distribution::layout {

// Every packet stays within this many bytes; a length field above it is refused.
inline constexpr size_t kMaxPacketSize = 65535;
// Client names and instrument names longer than this are refused.
inline constexpr size_t kMaxNameLength = 255;

// Hello, from the client, and its reply, exactly as long as the hello.
namespace hello {
inline constexpr char kMagic[] = "DBCQSHdr";
inline constexpr size_t kMagicSize = 8;
inline constexpr size_t kLength = 16;  // I32 total length
inline constexpr size_t kName = 20;    // client name, NUL-terminated
inline constexpr size_t kMinSize = kName + 1;
// The reply keeps the hello's first 20 bytes and fills these.
inline constexpr size_t kKeptPrefix = 20;
inline constexpr size_t kServerText = 20;  // 28 characters, no terminator
inline constexpr char kServerTextValue[] = "Dalmet: 4.1 (Build 79) 09/16";
inline constexpr size_t kTime = 52;       // I32 seconds since 1970
inline constexpr size_t kByte4 = 60;      // U8 4
inline constexpr size_t kByte2 = 64;      // U8 2
inline constexpr size_t kLocal1 = 72;     // "Local"
inline constexpr size_t kLocal2 = 122;    // "Local"
inline constexpr size_t kAddress = 172;   // "127.0.0.1"
inline constexpr size_t kPercent = 204;   // "%"
inline constexpr size_t kServerId = 212;  // eight hexadecimal digits
inline constexpr char kServerIdValue[] = "564F524E";
inline constexpr size_t kBuild = 262;     // I16 828
inline constexpr int16_t kBuildValue = 828;
}  // namespace hello

// Common header of client commands and of every server packet but the hello reply.
namespace header {
inline constexpr uint8_t kMark0 = 0xCD;
inline constexpr uint8_t kMark1 = 0xAB;
inline constexpr size_t kLength = 8;     // I32 total length
inline constexpr size_t kSequence = 12;  // I32
inline constexpr size_t kTime = 16;      // I32 seconds since 1970
inline constexpr size_t kSize = 20;
inline constexpr size_t kCommandName = 20;  // client commands: NUL-terminated name
}  // namespace header

// What server packets hold after the common header.
namespace server {
inline constexpr size_t kMagic = 20;         // I32 0x5555
inline constexpr size_t kLengthLess20 = 24;  // I32 total length − 20
inline constexpr size_t kOne = 28;           // I32 1
inline constexpr size_t kRecordType = 32;    // I16
inline constexpr size_t kLengthLess32 = 34;  // I16 total length − 32
inline constexpr size_t kNameSize = 36;      // I16 name length with its NUL
inline constexpr size_t kOneAgain = 38;      // I16 1
inline constexpr size_t kName = 40;          // NUL-terminated; the record follows
inline constexpr int32_t kMagicValue = 0x5555;
inline constexpr int16_t kTypeStatus = 7;
inline constexpr int16_t kTypeBasic = 1;
inline constexpr int16_t kTypeExtended = 10;
}  // namespace server

// The status packet: name "MESSAGE_STATUS", record at 55.
namespace status {
inline constexpr size_t kSize = 94;
inline constexpr char kName[] = "MESSAGE_STATUS";
inline constexpr size_t kRecord = 55;
inline constexpr char kText[] = "Status. ";  // written with its NUL, 9 bytes
inline constexpr uint32_t kWord1 = 0xF8000000;
inline constexpr uint32_t kWord2 = 0x00020000;
inline constexpr uint32_t kWord3 = 0x4143;
}  // namespace status

// Command names clients send; any other name asks for an instrument.
inline constexpr char kStatusCommand[] = "MESSAGE_STATUS";
inline constexpr char kDisconnectCommand[] = "MESSAGE_DISCONNECT";
inline constexpr char kQorCommand[] = "QORCOMMAND_OP";

// The command reply is a fixed block of 592 bytes (dbc_command_reply.cpp).
inline constexpr size_t kCommandReplySize = 592;

// The data packet's record, relative to its start right after the name's NUL.
namespace data {
inline constexpr size_t kBasicOverhead = 169;     // total = name length + this
inline constexpr size_t kExtendedOverhead = 243;
inline constexpr size_t kBasicRecordSize = kBasicOverhead - server::kName - 1;        // 128
inline constexpr size_t kExtendedRecordSize = kExtendedOverhead - server::kName - 1;  // 202
inline constexpr size_t kFlags = 0;         // I32
inline constexpr size_t kFlags2 = 4;        // I32 0x3F010000
inline constexpr size_t kPrice = 8;
inline constexpr size_t kHigh = 20;
inline constexpr size_t kLow = 24;
inline constexpr size_t kOpen = 28;
inline constexpr size_t kPrevious = 40;
inline constexpr size_t kVolume = 48;       // basic only
inline constexpr size_t kExtra1 = 68;       // extended: 0x5346 at 68, 72, 76
inline constexpr size_t kExtra2 = 72;
inline constexpr size_t kExtra3 = 76;
inline constexpr size_t kExtra4 = 80;       // extended: 0x5846
inline constexpr size_t kScale = 84;        // U8 price-scale code
inline constexpr size_t kScaleAgain = 85;   // U8, basic only
inline constexpr size_t kKind = 86;         // U8 'B' basic, 'H' extended
inline constexpr size_t kCalendar = 87;     // second, minute, hour, day, month; I16 year at 92
inline constexpr size_t kYear = 92;
inline constexpr size_t kTrend = 96;        // four characters
inline constexpr size_t kWord100 = 100;
inline constexpr size_t kWord104 = 104;
inline constexpr size_t kCalendar2 = 120;   // second, minute, hour, day, month
inline constexpr size_t kDayMark = 125;     // 'D'
inline constexpr size_t kYear2 = 126;
inline constexpr size_t kFinalMark = 136;   // extended: 'F'
inline constexpr uint32_t kBasicFlags = 0xFFB01FFE;
inline constexpr uint32_t kExtendedFlags = 0xF981F7FE;
inline constexpr uint32_t kFlags2Value = 0x3F010000;
inline constexpr uint32_t kExtraValue = 0x5346;
inline constexpr uint32_t kExtra4Value = 0x5846;
inline constexpr uint32_t kBasicWord100 = 0x70006046;
inline constexpr uint32_t kBasicWord104 = 320;
inline constexpr uint32_t kExtendedWord100 = 791;
inline constexpr uint32_t kExtendedWord104 = 1792;
static_assert(kYear2 + 2 <= kBasicRecordSize);
static_assert(kFinalMark + 1 <= kExtendedRecordSize);
}  // namespace data

}  // namespace distribution::layout
