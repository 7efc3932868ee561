/*
 * Converts ~MSFL.LCK contents to and from bytes. Headers go through the shared counted-header
 * templates with this file's size, magic number and labels, and each record is two single bytes.
 * Whole-file encode and decode build into locals and touch out or file only after every part has
 * succeeded, so a failure leaves them unchanged.
 */
#include "metastock/ms_lck.h"

#include "metastock/ms_bytes.h"
#include "metastock/ms_counted_header.h"
#include "metastock/ms_layout.h"

namespace metastock {

namespace L = layout::lck;

// Labels handed to the shared counted-header encoder and decoder for this file.
constexpr CountedHeaderTexts kHeaderTexts = {"~MSFL.LCK version", "~MSFL.LCK entry count", "~MSFL.LCK header",
                                             "~MSFL.LCK magic number"};

MsStatus EncodeLockHeader(const LockHeader& h, MsBytes* out) {
    return EncodeCountedHeader<L::kHeaderSize, L::kMagic>(h, kHeaderTexts, out);
}

MsStatus EncodeLockRecord(const LockRecord& k, MsBytes* out) {
    Record<L::kRecordSize> r{};
    PutU8<L::kLockFlags>(r, k.lock_flags);
    PutU8<L::kHolderMask>(r, k.holder_mask);
    Append(r, out);
    return MsStatus::Ok();
}

MsStatus EncodeLockFile(const LockHeader& header, std::span<const LockRecord> records, MsBytes* out) {
    // The header keeps only 8 bits of the count, so more than 255 records are refused before
    // anything is written.
    if (records.size() > 0xFF)
        return MsStatus::OutOfRange("~MSFL.LCK entry count");
    LockHeader h = header;
    // The caller's entry_count is ignored; the written count always matches the records given.
    h.entry_count = static_cast<int>(records.size());
    MsBytes bytes;
    bytes.reserve(L::kHeaderSize + records.size() * L::kRecordSize);
    if (MsStatus s = EncodeLockHeader(h, &bytes); !s.ok())
        return s;
    for (const LockRecord& k : records)
        if (MsStatus s = EncodeLockRecord(k, &bytes); !s.ok())
            return s;
    out->insert(out->end(), bytes.begin(), bytes.end());
    return MsStatus::Ok();
}

MsStatus DecodeLockHeader(std::span<const uint8_t> in, LockHeader* header) {
    return DecodeCountedHeader<L::kHeaderSize, L::kMagic>(in, kHeaderTexts, header);
}

MsStatus DecodeLockRecord(std::span<const uint8_t> in, LockRecord* record) {
    if (in.size() < L::kRecordSize)
        return MsStatus::TooShort("~MSFL.LCK record");
    const RecordView<L::kRecordSize> r = in.first<L::kRecordSize>();
    record->lock_flags = GetU8<L::kLockFlags>(r);
    record->holder_mask = GetU8<L::kHolderMask>(r);
    return MsStatus::Ok();
}

MsStatus DecodeLockFile(std::span<const uint8_t> in, LockFile* file) {
    LockFile f;
    if (MsStatus s = DecodeLockHeader(in, &f.header); !s.ok())
        return s;
    const size_t count = static_cast<size_t>(f.header.entry_count);
    // Dividing the bytes after the header, instead of multiplying count by the record size, avoids
    // overflow; e.g. 111 bytes hold (111 - 37) / 37 = 2 records, so a count of 3 is too short.
    if ((in.size() - L::kHeaderSize) / L::kRecordSize < count)
        return MsStatus::TooShort("~MSFL.LCK records");
    f.records.resize(count);
    for (size_t i = 0; i < count; ++i)
        if (MsStatus s = DecodeLockRecord(in.subspan(L::kHeaderSize + i * L::kRecordSize), &f.records[i]); !s.ok())
            return s;
    *file = std::move(f);
    return MsStatus::Ok();
}

}  // namespace metastock
