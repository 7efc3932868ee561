// Codec of the news file's bytes (layout in dbf_layout.h): the table header with its
// field descriptors, the news records, memo pointers, memo blocks and the memo header.
// No I/O: encoders return bytes, decoders read a span and never past its end, and say
// kTooShort when the bytes end early and kMalformed when they cannot be what the layout
// says. Texts are UTF-8 (see the layout) both ways. Plain C++; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metastock/ms_bytes.h"
#include "metastock/ms_status.h"
#include "news/dbf/dbf_layout.h"

namespace newsdbf {

// The news file reports through the store's status value: the same codes and fixed texts.
using DbfStatus = metastock::MsStatus;
using DbfBytes = std::vector<uint8_t>;
using NewsRecordBytes = metastock::Record<layout::news::kRecordSize>;

struct DbfDate {
    int year = 1970;
    int month = 1;
    int day = 1;
};

struct DbfField {
    std::string name;
    char type = 0;
    uint8_t width = 0;
    uint8_t decimals = 0;
};

struct DbfHeader {
    uint8_t version = 0;
    DbfDate changed;
    uint32_t record_count = 0;
    uint16_t header_size = 0;
    uint16_t record_size = 0;
    std::vector<DbfField> fields;
};

// One row of news.dbf. body_block is the first memo block of the body, 0 for none.
struct NewsRecord {
    bool deleted = false;
    int64_t id = 0;
    std::string date;
    std::string mainkey;
    std::string head;
    uint32_t body_block = 0;
    int64_t body_len = 0;
    std::string keys;
};

// The first 32 bytes: version, date of change, record count and the news table's sizes.
metastock::Record<layout::header::kSize> EncodeTableHeader(uint32_t record_count, DbfDate changed);
// The whole header of a news table holding record_count records: header, descriptors, end.
DbfBytes EncodeNewsHeader(uint32_t record_count, DbfDate changed);
// Any dBase III header: the 32 bytes and the descriptors up to kHeaderEnd.
DbfStatus DecodeHeader(std::span<const uint8_t> bytes, DbfHeader* out);
// Whether a decoded header is the news table's: version, sizes and every field as created.
DbfStatus CheckNewsLayout(const DbfHeader& header);

// A record of the news table; texts are cut to their fields, numbers that do not fit
// their 10 digits are refused (kOutOfRange).
DbfStatus EncodeNewsRecord(const NewsRecord& record, NewsRecordBytes* out);
DbfStatus DecodeNewsRecord(std::span<const uint8_t, layout::news::kRecordSize> bytes, NewsRecord* out);
// The memo field of a record: the block number as right-aligned digits, blanks for 0.
std::array<uint8_t, layout::news::kBodyWidth> EncodeMemoPointer(uint32_t block);

// Block 0 of the memo file.
metastock::Record<layout::memo::kBlockSize> EncodeMemoHeader(uint32_t next_free_block);
DbfStatus DecodeMemoHeader(std::span<const uint8_t> bytes, uint32_t* next_free_block);
// A body as it is stored: its text, the two end bytes, zeros to the end of its last block.
DbfBytes EncodeMemo(std::string_view body);
// How many blocks EncodeMemo(body) takes.
uint32_t MemoBlockCount(std::string_view body);
// The body at the start of bytes: kTooShort until its end byte is in the span.
DbfStatus DecodeMemo(std::span<const uint8_t> bytes, std::string* body);

// A UTF-8 text as a field of width bytes holds it: invalid sequences replaced by U+FFFD,
// NUL and kMemoEnd by blanks, cut at the last whole character that fits.
std::string FitText(std::string_view text, size_t width);
// Bytes read from a field or a memo as UTF-8 text (invalid sequences as U+FFFD).
std::string TextFromBytes(std::span<const uint8_t> bytes);

}  // namespace newsdbf
