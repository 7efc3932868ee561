/*
 * Converts ~MSFL.SEC headers and records to and from their fixed-size layouts, and gives a
 * record's byte offset from its number. The header stores the next file number rather than the
 * highest in use, so encode adds one and decode subtracts one. Several values are written twice or
 * as constants, and only the first copy is read back. EncodeSecurityFile derives the entry and
 * active counts from the records and appends to out only after every part encodes;
 * DecodeSecurityFile checks the input holds as many records as the header counts before decoding
 * each at its fixed offset.
 */
#include "metastock/ms_sec.h"

#include "metastock/ms_bytes.h"
#include "metastock/ms_layout.h"

namespace metastock {

namespace L = layout::sec;

MsStatus EncodeSecurityHeader(const SecurityHeader& h, MsBytes* out) {
    if (!FitsI16(h.version))
        return MsStatus::OutOfRange("~MSFL.SEC version");
    // Counts must be non-negative, with active no more than entries. INT32_MAX is refused as a
    // highest file number because adding one for the next file number would overflow.
    if (h.entry_count < 0 || h.active_count < 0 || h.active_count > h.entry_count || h.highest_file_number < 0 ||
        h.highest_file_number == INT32_MAX)
        return MsStatus::OutOfRange("~MSFL.SEC header count");
    Record<L::kHeaderSize> r{};
    PutU32<L::kMagicAt>(r, L::kMagic);
    PutI16<L::kVersion>(r, static_cast<int16_t>(h.version));
    PutU32<L::kSerial>(r, h.serial);
    PutI32<L::kEntryCount>(r, h.entry_count);
    PutI32<L::kActiveCount>(r, h.active_count);
    // Constant 1 in its own slot; the decoder does not read it back.
    PutI32<L::kOne>(r, 1);
    PutI32<L::kEntryCountAgain>(r, h.entry_count);
    // E.g. highest file number 0 is stored as next file number 1.
    PutI32<L::kNextFileNumber>(r, h.highest_file_number + 1);
    PutTerminatedText<L::kCopyright, layout::kCopyrightSize - 1>(r, layout::kCopyright);
    PutI16<L::kVersionAgain>(r, static_cast<int16_t>(h.version));
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeSecurityRecord(const SecurityRecord& s, MsBytes* out) {
    // Record number, interval and file number are stored in 16 bits and refused if they do not
    // fit.
    if (!FitsI16(s.record_number) || !FitsI16(s.interval) || !FitsI16(s.file_number))
        return MsStatus::OutOfRange("~MSFL.SEC record field");
    Record<L::kRecordSize> r{};
    PutU8<L::kOneAt>(r, 1);
    PutI16<L::kRecordNumber>(r, static_cast<int16_t>(s.record_number));
    PutTerminatedText<L::kSymbol, layout::kSymbolMax>(r, s.symbol);
    PutTerminatedText<L::kName, layout::kNameMax>(r, s.name);
    PutU8<L::kPeriod>(r, static_cast<uint8_t>(s.period_char));
    PutI16<L::kInterval>(r, static_cast<int16_t>(s.interval));
    PutI16<L::kFileNumber>(r, static_cast<int16_t>(s.file_number));
    PutU8<L::kAuxiliary>(r, s.auxiliary);
    PutU8<L::kFieldMask>(r, s.field_mask);
    // The first date is stored twice, the copy ahead of the primary; the decoder reads only
    // kFirstDate.
    PutI32<L::kFirstDateAgain>(r, s.first_date);
    PutI32<L::kFirstDate>(r, s.first_date);
    PutI32<L::kFirstTime>(r, s.first_time);
    PutI32<L::kLastDate>(r, s.last_date);
    PutI32<L::kLastTime>(r, s.last_time);
    PutI32<L::kTradingDayStart>(r, s.trading_day_start);
    PutI32<L::kTradingDayEnd>(r, s.trading_day_end);
    PutU8<L::kDeleted>(r, s.deleted ? 1 : 0);
    // Previous and next record numbers are stored as given, with no check against the table.
    PutI32<L::kPreviousRecord>(r, s.previous_record);
    PutI32<L::kNextRecord>(r, s.next_record);
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeSecurityFile(const SecurityHeader& header, std::span<const SecurityRecord> records, MsBytes* out) {
    if (records.size() > static_cast<size_t>(INT32_MAX))
        return MsStatus::OutOfRange("~MSFL.SEC entry count");
    SecurityHeader h = header;
    h.entry_count = static_cast<int>(records.size());
    // Counts are recomputed from the records: three records with one deleted give entry count 3
    // and active count 2.
    h.active_count = 0;
    for (const SecurityRecord& s : records)
        if (!s.deleted)
            ++h.active_count;
    MsBytes bytes;
    bytes.reserve(L::kHeaderSize + records.size() * L::kRecordSize);
    if (MsStatus s = EncodeSecurityHeader(h, &bytes); !s.ok())
        return s;
    for (const SecurityRecord& s : records)
        if (MsStatus st = EncodeSecurityRecord(s, &bytes); !st.ok())
            return st;
    out->insert(out->end(), bytes.begin(), bytes.end());
    return MsStatus::Ok();
}

MsStatus DecodeSecurityHeader(std::span<const uint8_t> in, SecurityHeader* header) {
    if (in.size() < L::kHeaderSize)
        return MsStatus::TooShort("~MSFL.SEC header");
    const RecordView<L::kHeaderSize> r = in.first<L::kHeaderSize>();
    if (GetU32<L::kMagicAt>(r) != L::kMagic)
        return MsStatus::Malformed("~MSFL.SEC magic number");
    SecurityHeader h;
    h.version = GetI16<L::kVersion>(r);
    h.serial = GetU32<L::kSerial>(r);
    h.entry_count = GetI32<L::kEntryCount>(r);
    h.active_count = GetI32<L::kActiveCount>(r);
    const int32_t next_file_number = GetI32<L::kNextFileNumber>(r);
    // These are the same rules the encoder enforces; a next file number of at least 1 keeps the
    // derived highest file number from going negative.
    if (h.entry_count < 0 || h.active_count < 0 || h.active_count > h.entry_count || next_file_number < 1)
        return MsStatus::Malformed("~MSFL.SEC header count");
    h.highest_file_number = next_file_number - 1;
    *header = h;
    return MsStatus::Ok();
}

MsStatus DecodeSecurityRecord(std::span<const uint8_t> in, SecurityRecord* record) {
    if (in.size() < L::kRecordSize)
        return MsStatus::TooShort("~MSFL.SEC record");
    const RecordView<L::kRecordSize> r = in.first<L::kRecordSize>();
    SecurityRecord s;
    s.record_number = GetI16<L::kRecordNumber>(r);
    s.symbol = GetText<L::kSymbol, layout::kSymbolMax>(r);
    s.name = GetText<L::kName, layout::kNameMax>(r);
    s.period_char = static_cast<char>(GetU8<L::kPeriod>(r));
    s.interval = GetI16<L::kInterval>(r);
    s.file_number = GetI16<L::kFileNumber>(r);
    s.auxiliary = GetU8<L::kAuxiliary>(r);
    s.field_mask = GetU8<L::kFieldMask>(r);
    s.first_date = GetI32<L::kFirstDate>(r);
    s.first_time = GetI32<L::kFirstTime>(r);
    s.last_date = GetI32<L::kLastDate>(r);
    s.last_time = GetI32<L::kLastTime>(r);
    s.trading_day_start = GetI32<L::kTradingDayStart>(r);
    s.trading_day_end = GetI32<L::kTradingDayEnd>(r);
    // Any nonzero byte reads as deleted.
    s.deleted = GetU8<L::kDeleted>(r) != 0;
    s.previous_record = GetI32<L::kPreviousRecord>(r);
    s.next_record = GetI32<L::kNextRecord>(r);
    *record = std::move(s);
    return MsStatus::Ok();
}

MsStatus DecodeSecurityFile(std::span<const uint8_t> in, SecurityFile* file) {
    SecurityFile f;
    if (MsStatus s = DecodeSecurityHeader(in, &f.header); !s.ok())
        return s;
    const size_t count = static_cast<size_t>(f.header.entry_count);
    // Division avoids overflowing count times record size; a short input fails before any record
    // is decoded or the vector resized.
    if ((in.size() - L::kHeaderSize) / L::kRecordSize < count)
        return MsStatus::TooShort("~MSFL.SEC records");
    f.records.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (MsStatus s = DecodeSecurityRecord(in.subspan(L::kHeaderSize + i * L::kRecordSize), &f.records[i]); !s.ok())
            return s;
    *file = std::move(f);
    return MsStatus::Ok();
}

int64_t SecurityRecordOffset(int record_number) {
    // Both operands are widened first, so the product is computed in 64 bits and cannot overflow
    // int.
    return static_cast<int64_t>(record_number) * static_cast<int64_t>(L::kRecordSize);
}

}  // namespace metastock
