// Byte layout of the news file: a dBase III table (news.dbf) with its memo file (news.dbt),
// written down once. Every multi-byte integer is little-endian; the codecs reach these
// bytes only through the helpers of metastock/ms_bytes.h, which check every offset
// against its record when they are compiled.
//
// Table: a 32-byte header, one 32-byte descriptor per field, the byte kHeaderEnd, then
// the records one after another, then kFileEnd. A record starts with its deletion flag;
// character fields are space-padded, numeric fields are right-aligned decimal digits,
// a memo field holds the number of its first memo block as right-aligned digits, or
// blanks when the row has no body.
//
// Memo file: blocks of kBlockSize bytes. Block 0 is the header and holds the number of
// the next free block; a body starts on a block of its own and ends with two kMemoEnd
// bytes, the rest of its last block filled with zeros.
//
// Character fields and bodies are UTF-8; a text is cut to its field's width at a whole
// character. The bytes kMemoEnd and NUL never enter a text (they would end it early for
// every reader): they are written as blanks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace newsdbf::layout {

inline constexpr uint8_t kVersionWithMemo = 0x83;  // dBase III with a memo file
inline constexpr uint8_t kVersionPlain = 0x03;     // dBase III without one
inline constexpr uint8_t kHeaderEnd = 0x0D;
inline constexpr uint8_t kFileEnd = 0x1A;
inline constexpr uint8_t kLive = ' ';
inline constexpr uint8_t kDeleted = '*';

namespace header {
inline constexpr size_t kSize = 32;
inline constexpr size_t kVersion = 0;      // U8
inline constexpr size_t kYear = 1;         // U8, year − 1900 of the last change
inline constexpr size_t kMonth = 2;        // U8
inline constexpr size_t kDay = 3;          // U8
inline constexpr size_t kRecordCount = 4;  // U32
inline constexpr size_t kHeaderSize = 8;   // U16, header + descriptors + kHeaderEnd
inline constexpr size_t kRecordSize = 10;  // U16, flag + field widths
}  // namespace header

namespace field {
inline constexpr size_t kSize = 32;
inline constexpr size_t kName = 0;  // NUL-padded, upper case
inline constexpr size_t kNameWidth = 11;
inline constexpr size_t kType = 11;      // U8 'C', 'N' or 'M'
inline constexpr size_t kWidth = 16;     // U8
inline constexpr size_t kDecimals = 17;  // U8
}  // namespace field

namespace memo {
inline constexpr size_t kBlockSize = 512;
inline constexpr size_t kNextFree = 0;  // U32 in block 0
inline constexpr uint8_t kMemoEnd = 0x1A;
inline constexpr size_t kMemoEndCount = 2;
}  // namespace memo

// The news table's fields, in file order, as the table was first created
// ("id;N;10;0", "date;C;25;0", ...); the program addresses them by these names.
struct NewsField {
    const char* name;
    char type;
    uint8_t width;
    uint8_t decimals;
};
inline constexpr NewsField kNewsFields[] = {
    {"ID", 'N', 10, 0},   {"DATE", 'C', 25, 0},    {"MAINKEY", 'C', 50, 0}, {"HEAD", 'C', 250, 0},
    {"BODY", 'M', 10, 0}, {"BODYLEN", 'N', 10, 0}, {"KEYS", 'C', 250, 0},
};
inline constexpr size_t kNewsFieldCount = sizeof(kNewsFields) / sizeof(kNewsFields[0]);

// Offsets of the news fields inside a record (after the deletion flag at 0).
namespace news {
inline constexpr size_t kFlag = 0;
inline constexpr size_t kId = 1;
inline constexpr size_t kIdWidth = 10;
inline constexpr size_t kDate = kId + kIdWidth;
inline constexpr size_t kDateWidth = 25;
inline constexpr size_t kMainKey = kDate + kDateWidth;
inline constexpr size_t kMainKeyWidth = 50;
inline constexpr size_t kHead = kMainKey + kMainKeyWidth;
inline constexpr size_t kHeadWidth = 250;
inline constexpr size_t kBody = kHead + kHeadWidth;
inline constexpr size_t kBodyWidth = 10;
inline constexpr size_t kBodyLen = kBody + kBodyWidth;
inline constexpr size_t kBodyLenWidth = 10;
inline constexpr size_t kKeys = kBodyLen + kBodyLenWidth;
inline constexpr size_t kKeysWidth = 250;
inline constexpr size_t kRecordSize = kKeys + kKeysWidth;
inline constexpr size_t kHeaderSize = header::kSize + field::kSize * kNewsFieldCount + 1;
}  // namespace news

constexpr size_t NewsRecordSizeFromFields() {
    size_t size = 1;
    for (const NewsField& f : kNewsFields)
        size += f.width;
    return size;
}
static_assert(news::kRecordSize == NewsRecordSizeFromFields());
static_assert(news::kRecordSize == 606 && news::kHeaderSize == 257);

}  // namespace newsdbf::layout
