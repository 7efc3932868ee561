// The header that ~MSFL.INX and ~MSFL.LCK both open with: a magic number, the version,
// the folder's serial and the low 8 bits of the entry count, at the same offsets. Only
// the header's size, its magic number and the file's name for messages differ.
#pragma once

#include <cstdint>
#include <span>

#include "metastock/ms_bytes.h"
#include "metastock/ms_layout.h"
#include "metastock/ms_status.h"

namespace metastock {

namespace counted_header {
inline constexpr size_t kMagicAt = 0;      // I32
inline constexpr size_t kVersion = 4;      // I16
inline constexpr size_t kSerial = 6;       // I32
inline constexpr size_t kEntryCount = 10;  // U8
}  // namespace counted_header

static_assert(layout::inx::kMagicAt == counted_header::kMagicAt && layout::lck::kMagicAt == counted_header::kMagicAt);
static_assert(layout::inx::kVersion == counted_header::kVersion && layout::lck::kVersion == counted_header::kVersion);
static_assert(layout::inx::kSerial == counted_header::kSerial && layout::lck::kSerial == counted_header::kSerial);
static_assert(layout::inx::kEntryCount == counted_header::kEntryCount &&
              layout::lck::kEntryCount == counted_header::kEntryCount);

// What the failures name (fixed texts, as every status carries).
struct CountedHeaderTexts {
    const char* version;
    const char* entry_count;
    const char* header;
    const char* magic;
};

// Header: a struct with version, serial and entry_count.
template <size_t kSize, uint32_t kMagic, typename Header>
MsStatus EncodeCountedHeader(const Header& h, const CountedHeaderTexts& texts, MsBytes* out) {
    namespace C = counted_header;
    if (!FitsI16(h.version))
        return MsStatus::OutOfRange(texts.version);
    if (!FitsU8(h.entry_count))
        return MsStatus::OutOfRange(texts.entry_count);
    Record<kSize> r{};
    PutU32<C::kMagicAt>(r, kMagic);
    PutI16<C::kVersion>(r, static_cast<int16_t>(h.version));
    PutU32<C::kSerial>(r, h.serial);
    PutU8<C::kEntryCount>(r, static_cast<uint8_t>(h.entry_count));
    Append(r, out);
    return MsStatus::Ok();
}

template <size_t kSize, uint32_t kMagic, typename Header>
MsStatus DecodeCountedHeader(std::span<const uint8_t> in, const CountedHeaderTexts& texts, Header* header) {
    namespace C = counted_header;
    if (in.size() < kSize)
        return MsStatus::TooShort(texts.header);
    const RecordView<kSize> r = in.first<kSize>();
    if (GetU32<C::kMagicAt>(r) != kMagic)
        return MsStatus::Malformed(texts.magic);
    Header h;
    h.version = GetI16<C::kVersion>(r);
    h.serial = GetU32<C::kSerial>(r);
    h.entry_count = GetU8<C::kEntryCount>(r);
    *header = h;
    return MsStatus::Ok();
}

}  // namespace metastock
