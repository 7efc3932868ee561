/*
 * Converts MASTER headers and records to and from their fixed-size byte layouts, and derives a
 * field mask from a record's field count, record length and period. EncodeMaster writes the header
 * with its record count replaced by the number of records, then each record, through a local
 * buffer appended to out only when all succeed. DecodeMaster reads the header, checks the input
 * holds as many records as it counts, and decodes each one at its fixed offset.
 */
#include "metastock/ms_master.h"

#include "metastock/ms_bytes.h"
#include "metastock/ms_layout.h"

namespace metastock {

namespace L = layout::master;

MsStatus EncodeMasterHeader(const MasterHeader& h, MsBytes* out) {
    // Both counts are written as signed 16-bit values, so they are range-checked first.
    if (!FitsCount16(h.record_count) || !FitsCount16(h.highest_file_number))
        return MsStatus::OutOfRange("MASTER header count");
    Record<L::kHeaderSize> r{};
    PutI16<L::kRecordCount>(r, static_cast<int16_t>(h.record_count));
    PutI16<L::kHighestFileNumber>(r, static_cast<int16_t>(h.highest_file_number));
    PutU32<L::kSerial>(r, h.serial);
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeMasterRecord(const MasterRecord& m, MsBytes* out) {
    // Every narrowed field is checked before any byte is written, so a refused record adds nothing
    // to out.
    if (!FitsU8(m.file_number) || !FitsU8(m.record_length) || !FitsU8(m.field_count) || !FitsI16(m.interval))
        return MsStatus::OutOfRange("MASTER record field");
    Record<L::kRecordSize> r{};
    PutU8<L::kFileNumber>(r, static_cast<uint8_t>(m.file_number));
    PutU8<L::kMarker>(r, L::kMarkerValue);
    PutU8<L::kRecordLength>(r, static_cast<uint8_t>(m.record_length));
    PutU8<L::kFieldCount>(r, static_cast<uint8_t>(m.field_count));
    // Name and symbol are space-padded to their fixed widths; the trailer is padded with zero
    // bytes instead.
    PutText<L::kName, layout::kShortNameMax>(r, m.name, ' ');
    PutMbf<L::kFirstDate>(r, m.first_date);
    PutMbf<L::kLastDate>(r, m.last_date);
    PutU8<L::kPeriod>(r, static_cast<uint8_t>(m.period_char));
    PutI16<L::kInterval>(r, static_cast<int16_t>(m.interval));
    PutText<L::kSymbol, layout::kSymbolMax>(r, m.symbol, ' ');
    PutText<L::kTrailer, L::kTrailerWidth>(r, L::kTrailerText, 0);
    PutU8<L::kLastByte>(r, 0);
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeMaster(const MasterHeader& header, std::span<const MasterRecord> records, MsBytes* out) {
    MasterHeader h = header;
    if (!FitsCount16(static_cast<int64_t>(records.size())))
        return MsStatus::OutOfRange("MASTER record count");
    // Only the record count is replaced; highest_file_number and serial pass through as the caller
    // gave them.
    h.record_count = static_cast<int>(records.size());
    MsBytes bytes;
    bytes.reserve(L::kHeaderSize + records.size() * L::kRecordSize);
    if (MsStatus s = EncodeMasterHeader(h, &bytes); !s.ok())
        return s;
    for (const MasterRecord& m : records)
        if (MsStatus s = EncodeMasterRecord(m, &bytes); !s.ok())
            return s;
    out->insert(out->end(), bytes.begin(), bytes.end());
    return MsStatus::Ok();
}

uint8_t MasterFieldMask(const MasterRecord& m) {
    namespace M = layout::mask;
    constexpr uint8_t kFive = M::kDateCloseVolume | M::kHigh | M::kLow;
    // A record length that is not the field count times the field size (28 for 7 fields) means the
    // layout below does not apply.
    if (m.record_length != m.field_count * static_cast<int>(layout::kFieldSize))
        return 0;
    const bool intraday = m.period_char == 'I' || m.period_char == 'i';
    switch (m.field_count) {
        case 5: return kFive;
        case 6: return kFive | M::kOpen;
        // Example: field_count 7, record_length 28 and period 'I' give the five base fields plus
        // open and time; period 'D' gives open and open interest instead.
        case 7: return kFive | M::kOpen | (intraday ? M::kTime : M::kOpenInterest);
        case 8: return kFive | M::kOpen | M::kTime | M::kOpenInterest;
        default: return 0;
    }
}

MsStatus DecodeMasterHeader(std::span<const uint8_t> in, MasterHeader* header) {
    if (in.size() < L::kHeaderSize)
        return MsStatus::TooShort("MASTER header");
    const RecordView<L::kHeaderSize> r = in.first<L::kHeaderSize>();
    MasterHeader h;
    h.record_count = GetI16<L::kRecordCount>(r);
    h.highest_file_number = GetI16<L::kHighestFileNumber>(r);
    h.serial = GetU32<L::kSerial>(r);
    // Counts are read as signed 16-bit, so a stored value with its top bit set comes back negative
    // and is refused.
    if (h.record_count < 0 || h.highest_file_number < 0)
        return MsStatus::Malformed("MASTER header count");
    *header = h;
    return MsStatus::Ok();
}

MsStatus DecodeMasterRecord(std::span<const uint8_t> in, MasterRecord* record) {
    if (in.size() < L::kRecordSize)
        return MsStatus::TooShort("MASTER record");
    const RecordView<L::kRecordSize> r = in.first<L::kRecordSize>();
    MasterRecord m;
    m.file_number = GetU8<L::kFileNumber>(r);
    m.record_length = GetU8<L::kRecordLength>(r);
    m.field_count = GetU8<L::kFieldCount>(r);
    m.name = GetPaddedText<L::kName, layout::kShortNameMax>(r);
    m.first_date = GetMbf<L::kFirstDate>(r);
    m.last_date = GetMbf<L::kLastDate>(r);
    m.period_char = static_cast<char>(GetU8<L::kPeriod>(r));
    m.interval = GetI16<L::kInterval>(r);
    // Marker, trailer and last byte are fixed on encode and not read back here.
    m.symbol = GetPaddedText<L::kSymbol, layout::kSymbolMax>(r);
    *record = std::move(m);
    return MsStatus::Ok();
}

MsStatus DecodeMaster(std::span<const uint8_t> in, MasterFile* file) {
    MasterFile f;
    if (MsStatus s = DecodeMasterHeader(in, &f.header); !s.ok())
        return s;
    const size_t count = static_cast<size_t>(f.header.record_count);
    // Division avoids overflow: with 53-byte records, 53 + 106 bytes hold two records, so a header
    // counting three is too short.
    if ((in.size() - L::kHeaderSize) / L::kRecordSize < count)
        return MsStatus::TooShort("MASTER records");
    f.records.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (MsStatus s = DecodeMasterRecord(in.subspan(L::kHeaderSize + i * L::kRecordSize), &f.records[i]); !s.ok())
            return s;
    *file = std::move(f);
    return MsStatus::Ok();
}

}  // namespace metastock
