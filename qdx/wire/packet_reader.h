// A bounds-checked reader over the bytes of a packet body. Multi-byte fields are read in
// the byte order the packet names, so a packet from a machine of the other order is
// read by swapping each field. A read that would run past the end fails, leaves the
// position where it was and reads nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "qdx/wire/buffer.h"

struct qdx_reader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    qdx_byte_order order = QDX_HOST_ORDER;
};

qdx_reader qdx_reader_over(std::span<const uint8_t> bytes, qdx_byte_order order);
inline size_t qdx_reader_remaining(const qdx_reader& reader) {
    return reader.size - reader.position;
}
inline bool qdx_reader_at_end(const qdx_reader& reader) { return reader.position >= reader.size; }
// The unread bytes.
std::span<const uint8_t> qdx_reader_rest(const qdx_reader& reader);

// A number of the unsigned type U in the reader's order: copied, then swapped when the
// packet's order is not the host's. Inline, for the readers of records.
template <typename U>
inline bool qdx_read_unsigned(qdx_reader& reader, U& value) {
    static_assert(std::is_unsigned_v<U> && sizeof(U) <= 8);
    if (qdx_reader_remaining(reader) < sizeof(U)) return false;
    U v;
    std::memcpy(&v, reader.data + reader.position, sizeof v);
    if (reader.order != QDX_HOST_ORDER) {
        if constexpr (sizeof(U) == 2) v = __builtin_bswap16(v);
        if constexpr (sizeof(U) == 4) v = __builtin_bswap32(v);
        if constexpr (sizeof(U) == 8) v = __builtin_bswap64(v);
    }
    reader.position += sizeof v;
    value = v;
    return true;
}

bool qdx_read_skip(qdx_reader& reader, size_t n);
bool qdx_read_byte(qdx_reader& reader, uint8_t& value);
bool qdx_read_int8(qdx_reader& reader, int8_t& value);
bool qdx_read_int16(qdx_reader& reader, int16_t& value);
bool qdx_read_uint16(qdx_reader& reader, uint16_t& value);
bool qdx_read_int32(qdx_reader& reader, int32_t& value);
bool qdx_read_int64(qdx_reader& reader, int64_t& value);
bool qdx_read_double(qdx_reader& reader, double& value);
// The bytes up to the next NUL, which is consumed; fails when no NUL follows.
bool qdx_read_string(qdx_reader& reader, std::string& text);
// The same without a copy: a view of the packet's bytes, with the NUL right after its end.
bool qdx_read_string_view(qdx_reader& reader, std::string_view& text);
// int16 length and that many bytes; fails on a negative length or one beyond the end.
bool qdx_read_blob(qdx_reader& reader, std::vector<uint8_t>& bytes);
// UTF-16 units up to a NUL unit, which is consumed; fails when no NUL unit follows.
bool qdx_read_wide_string(qdx_reader& reader, std::u16string& text);
