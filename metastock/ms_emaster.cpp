/*
 * Writes and reads EMASTER images: a fixed-size header with the record count, highest file number
 * and serial, then one fixed-size record per security. Each record holds the security's file
 * number, field mask, names, period, and first and last dates and times. Encoders range-check each
 * value before narrowing it into its field, and the whole-file encoder builds into a local buffer
 * and appends only on success. Decoding checks the header's counts and that enough bytes follow
 * for every record, then decodes each record in turn.
 */
#include "metastock/ms_emaster.h"

#include <string_view>

#include "metastock/ms_bytes.h"
#include "metastock/ms_layout.h"

namespace metastock {

namespace L = layout::emaster;

MsStatus EncodeEmasterHeader(const EmasterHeader& h, MsBytes* out) {
    // Both counts are stored as signed 16-bit fields, so only 0 to INT16_MAX round-trip as the
    // non-negative values the decoder demands.
    if (!FitsCount16(h.record_count) || !FitsCount16(h.highest_file_number))
        return MsStatus::OutOfRange("EMASTER header count");
    Record<L::kHeaderSize> r{};
    PutI16<L::kRecordCount>(r, static_cast<int16_t>(h.record_count));
    PutI16<L::kHighestFileNumber>(r, static_cast<int16_t>(h.highest_file_number));
    PutU32<L::kSerial>(r, h.serial);
    // At most kCopyrightSize − 1 characters plus a NUL fill exactly kCopyrightSize bytes.
    PutTerminatedText<L::kCopyright, layout::kCopyrightSize - 1>(r, layout::kCopyright);
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeEmasterRecord(const EmasterRecord& e, MsBytes* out) {
    if (!FitsU8(e.file_number) || !FitsU8(e.field_count) || !FitsI16(e.interval))
        return MsStatus::OutOfRange("EMASTER record field");
    Record<L::kRecordSize> r{};
    PutText<L::kMarker, L::kMarkerWidth>(r, L::kMarkerText, 0);
    PutU8<L::kFileNumber>(r, static_cast<uint8_t>(e.file_number));
    PutU8<L::kFieldCount>(r, static_cast<uint8_t>(e.field_count));
    PutU16<L::kFieldMask>(r, e.field_mask);
    PutU8<L::kSpace>(r, ' ');
    // Symbol and short name are NUL-padded and cut at their widths. A value that fills its field
    // gets no terminator, which GetText allows on reading.
    PutText<L::kSymbol, layout::kSymbolMax>(r, e.symbol, 0);
    PutText<L::kName, layout::kShortNameMax>(r, e.name, 0);
    // Going through uint8_t keeps a char above 0x7F from sign-extending into the high byte.
    PutU16<L::kPeriod>(r, static_cast<uint8_t>(e.period_char));
    PutI16<L::kInterval>(r, static_cast<int16_t>(e.interval));
    PutIeee<L::kFirstDate>(r, e.first_date);
    PutIeee<L::kFirstTime>(r, e.first_time);
    PutIeee<L::kLastDate>(r, e.last_date);
    PutIeee<L::kLastTime>(r, e.last_time);
    PutIeee<L::kTradingDayStart>(r, e.trading_day_start);
    PutIeee<L::kTradingDayEnd>(r, e.trading_day_end);
    PutI32<L::kFirstDateLong>(r, e.first_date_long);
    PutU8<L::kAuxiliary>(r, e.auxiliary);
    // Unlike symbol and name, the full name always keeps a NUL after at most kNameMax characters.
    PutTerminatedText<L::kFullName, layout::kNameMax>(r, e.full_name);
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeEmaster(const EmasterHeader& header, std::span<const EmasterRecord> records, MsBytes* out) {
    EmasterHeader h = header;
    if (!FitsCount16(static_cast<int64_t>(records.size())))
        return MsStatus::OutOfRange("EMASTER record count");
    // The caller's record_count is ignored; the header always counts the records actually written.
    h.record_count = static_cast<int>(records.size());
    MsBytes bytes;
    bytes.reserve(L::kHeaderSize + records.size() * L::kRecordSize);
    if (MsStatus s = EncodeEmasterHeader(h, &bytes); !s.ok())
        return s;
    for (const EmasterRecord& e : records)
        if (MsStatus s = EncodeEmasterRecord(e, &bytes); !s.ok())
            return s;
    out->insert(out->end(), bytes.begin(), bytes.end());
    return MsStatus::Ok();
}

MsStatus DecodeEmasterHeader(std::span<const uint8_t> in, EmasterHeader* header) {
    if (in.size() < L::kHeaderSize)
        return MsStatus::TooShort("EMASTER header");
    const RecordView<L::kHeaderSize> r = in.first<L::kHeaderSize>();
    EmasterHeader h;
    h.record_count = GetI16<L::kRecordCount>(r);
    h.highest_file_number = GetI16<L::kHighestFileNumber>(r);
    h.serial = GetU32<L::kSerial>(r);
    // Refusing negative counts here lets DecodeEmaster cast record_count to size_t for its size
    // arithmetic.
    if (h.record_count < 0 || h.highest_file_number < 0)
        return MsStatus::Malformed("EMASTER header count");
    *header = h;
    return MsStatus::Ok();
}

MsStatus DecodeEmasterRecord(std::span<const uint8_t> in, EmasterRecord* record) {
    if (in.size() < L::kRecordSize)
        return MsStatus::TooShort("EMASTER record");
    const RecordView<L::kRecordSize> r = in.first<L::kRecordSize>();
    EmasterRecord e;
    e.file_number = GetU8<L::kFileNumber>(r);
    e.field_count = GetU8<L::kFieldCount>(r);
    // Mask and period character are 16-bit fields of which only the low byte means anything.
    e.field_mask = static_cast<uint8_t>(GetU16<L::kFieldMask>(r));
    e.symbol = GetText<L::kSymbol, layout::kSymbolMax>(r);
    e.name = GetText<L::kName, layout::kShortNameMax>(r);
    e.period_char = static_cast<char>(GetU16<L::kPeriod>(r) & 0xFF);
    e.interval = GetI16<L::kInterval>(r);
    e.first_date = GetIeee<L::kFirstDate>(r);
    e.first_time = GetIeee<L::kFirstTime>(r);
    e.last_date = GetIeee<L::kLastDate>(r);
    e.last_time = GetIeee<L::kLastTime>(r);
    e.trading_day_start = GetIeee<L::kTradingDayStart>(r);
    e.trading_day_end = GetIeee<L::kTradingDayEnd>(r);
    e.first_date_long = GetI32<L::kFirstDateLong>(r);
    e.auxiliary = GetU8<L::kAuxiliary>(r);
    e.full_name = GetText<L::kFullName, layout::kNameMax>(r);
    *record = std::move(e);
    return MsStatus::Ok();
}

MsStatus DecodeEmaster(std::span<const uint8_t> in, EmasterFile* file) {
    EmasterFile f;
    if (MsStatus s = DecodeEmasterHeader(in, &f.header); !s.ok())
        return s;
    const size_t count = static_cast<size_t>(f.header.record_count);
    // DecodeEmasterHeader has already ensured in.size() ≥ kHeaderSize, so this subtraction cannot
    // wrap. Bytes after the last counted record are ignored.
    if ((in.size() - L::kHeaderSize) / L::kRecordSize < count)
        return MsStatus::TooShort("EMASTER records");
    f.records.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (MsStatus s = DecodeEmasterRecord(in.subspan(L::kHeaderSize + i * L::kRecordSize), &f.records[i]); !s.ok())
            return s;
    *file = std::move(f);
    return MsStatus::Ok();
}

namespace {
std::string TrimSpaces(std::string_view text) {
    // Trims spaces at both ends; text made only of spaces gives an empty string.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}
}  // namespace

std::string EmasterSecurityName(const EmasterRecord& e) {
    // A full name of spaces only counts as empty: the short name is better than none.
    std::string full = TrimSpaces(e.full_name);
    return full.empty() ? TrimSpaces(e.name) : full;
}

// Only spaces are trimmed. A decoded symbol has no NULs left, since GetText stops at the first
// one.
std::string EmasterSecuritySymbol(const EmasterRecord& e) { return TrimSpaces(e.symbol); }

}  // namespace metastock
