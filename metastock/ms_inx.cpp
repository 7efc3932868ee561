/*
 * Encodes and decodes ~MSFL.INX: a counted header handled by the shared counted-header codec with
 * this file's magic number, then fixed 38-byte records. EncodeIndexFile sorts pointers to the
 * caller's records by symbol, sets the header count from them, and builds the whole file in a
 * local buffer. Out is appended to only after every part succeeds. Decoding reads the header,
 * checks there is room for the counted records, decodes each at its fixed offset, and assigns
 * *file only on success.
 */
#include "metastock/ms_inx.h"

#include <algorithm>
#include <string_view>

#include "metastock/ms_bytes.h"
#include "metastock/ms_counted_header.h"
#include "metastock/ms_layout.h"

namespace metastock {

namespace L = layout::inx;

constexpr CountedHeaderTexts kHeaderTexts = {"~MSFL.INX version", "~MSFL.INX entry count", "~MSFL.INX header",
                                             "~MSFL.INX magic number"};

namespace {
// ASCII only, whatever the process locale says.
uint8_t UpperCase(char c) {
    // Only a to z are shifted, so 'd' becomes 'D' and bytes above 127 stay unchanged in any
    // locale.
    return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}
}  // namespace

MsStatus EncodeIndexHeader(const IndexHeader& h, MsBytes* out) {
    return EncodeCountedHeader<L::kHeaderSize, L::kMagic>(h, kHeaderTexts, out);
}

MsStatus EncodeIndexRecord(const IndexRecord& x, MsBytes* out) {
    // Both fields must fit a signed 16-bit value; 40000, for example, is refused before anything
    // is appended.
    if (!FitsI16(x.interval) || !FitsI16(x.record_number))
        return MsStatus::OutOfRange("~MSFL.INX record field");
    // The record starts zeroed, so bytes no field fills stay NUL.
    Record<L::kRecordSize> r{};
    PutTerminatedText<L::kSymbol, layout::kSymbolMax>(r, x.symbol);
    PutU8<L::kZero>(r, 0);
    PutU8<L::kPeriod>(r, UpperCase(x.period_char));
    PutI16<L::kInterval>(r, static_cast<int16_t>(x.interval));
    PutI16<L::kRecordNumber>(r, static_cast<int16_t>(x.record_number));
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeIndexFile(const IndexHeader& header, std::span<const IndexRecord> records, MsBytes* out) {
    // The count byte holds 0 to 255, so 256 records are refused.
    if (records.size() > 0xFF)
        return MsStatus::OutOfRange("~MSFL.INX entry count");
    IndexHeader h = header;
    h.entry_count = static_cast<int>(records.size());
    // Pointers are sorted instead of copies, and stable_sort keeps equal symbols in the caller's
    // order.
    std::vector<const IndexRecord*> order;
    order.reserve(records.size());
    for (const IndexRecord& x : records)
        order.push_back(&x);
    // std::string_view compares characters as unsigned bytes.
    std::stable_sort(order.begin(), order.end(), [](const IndexRecord* a, const IndexRecord* b) {
        // The key is the symbol cut at kSymbolMax, so symbols that differ only past 14 characters
        // sort as equal.
        return TextPart(a->symbol, layout::kSymbolMax) < TextPart(b->symbol, layout::kSymbolMax);
    });
    MsBytes bytes;
    bytes.reserve(L::kHeaderSize + records.size() * L::kRecordSize);
    if (MsStatus s = EncodeIndexHeader(h, &bytes); !s.ok())
        return s;
    for (const IndexRecord* x : order)
        if (MsStatus s = EncodeIndexRecord(*x, &bytes); !s.ok())
            return s;
    // Nothing reaches out until the whole file has been encoded.
    out->insert(out->end(), bytes.begin(), bytes.end());
    return MsStatus::Ok();
}

MsStatus DecodeIndexHeader(std::span<const uint8_t> in, IndexHeader* header) {
    return DecodeCountedHeader<L::kHeaderSize, L::kMagic>(in, kHeaderTexts, header);
}

MsStatus DecodeIndexRecord(std::span<const uint8_t> in, IndexRecord* record) {
    if (in.size() < L::kRecordSize)
        return MsStatus::TooShort("~MSFL.INX record");
    // Only the first 38 bytes are read, so the file decoder can pass the rest of its buffer.
    const RecordView<L::kRecordSize> r = in.first<L::kRecordSize>();
    IndexRecord x;
    x.symbol = GetText<L::kSymbol, L::kSymbolWidth>(r);
    x.period_char = static_cast<char>(GetU8<L::kPeriod>(r));
    x.interval = GetI16<L::kInterval>(r);
    x.record_number = GetI16<L::kRecordNumber>(r);
    *record = std::move(x);
    return MsStatus::Ok();
}

MsStatus DecodeIndexFile(std::span<const uint8_t> in, IndexFile* file) {
    IndexFile f;
    if (MsStatus s = DecodeIndexHeader(in, &f.header); !s.ok())
        return s;
    const size_t count = static_cast<size_t>(f.header.entry_count);
    // Counts whole records after the header: 160 bytes give (160 - 38) / 38 = 3, so a count of up
    // to 3 passes and the 8 spare bytes are ignored.
    if ((in.size() - L::kHeaderSize) / L::kRecordSize < count)
        return MsStatus::TooShort("~MSFL.INX records");
    f.records.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (MsStatus s = DecodeIndexRecord(in.subspan(L::kHeaderSize + i * L::kRecordSize), &f.records[i]); !s.ok())
            return s;
    *file = std::move(f);
    return MsStatus::Ok();
}

}  // namespace metastock
