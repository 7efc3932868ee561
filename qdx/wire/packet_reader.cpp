/*
 * Implements the reader declared in packet_reader.h. Signed and floating reads take the unsigned
 * type of the same width through qdx_read_unsigned, so byte swapping happens in one place, and
 * then reinterpret the bits. Every read advances position only on success. The blob and
 * wide-string reads restore or probe the position so that a failed read leaves it unchanged.
 */
#include "qdx/wire/packet_reader.h"

#include <bit>
#include <cstring>

qdx_reader qdx_reader_over(std::span<const uint8_t> bytes, qdx_byte_order order) {
    qdx_reader reader;
    reader.data = bytes.data();
    reader.size = bytes.size();
    reader.order = order;
    return reader;
}

std::span<const uint8_t> qdx_reader_rest(const qdx_reader& reader) {
    // At or past the end an empty span is returned rather than a pointer past the data.
    if (qdx_reader_at_end(reader)) return {};
    return {reader.data + reader.position, qdx_reader_remaining(reader)};
}

bool qdx_read_skip(qdx_reader& reader, size_t n) {
    if (qdx_reader_remaining(reader) < n) return false;
    reader.position += n;
    return true;
}

bool qdx_read_byte(qdx_reader& reader, uint8_t& value) { return qdx_read_unsigned(reader, value); }

bool qdx_read_int8(qdx_reader& reader, int8_t& value) {
    uint8_t v;
    if (!qdx_read_unsigned(reader, v)) return false;
    value = static_cast<int8_t>(v);
    return true;
}

bool qdx_read_uint16(qdx_reader& reader, uint16_t& value) { return qdx_read_unsigned(reader, value); }

bool qdx_read_int16(qdx_reader& reader, int16_t& value) {
    uint16_t v;
    if (!qdx_read_unsigned(reader, v)) return false;
    value = static_cast<int16_t>(v);
    return true;
}

bool qdx_read_int32(qdx_reader& reader, int32_t& value) {
    uint32_t v;
    if (!qdx_read_unsigned(reader, v)) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool qdx_read_int64(qdx_reader& reader, int64_t& value) {
    uint64_t v;
    if (!qdx_read_unsigned(reader, v)) return false;
    value = static_cast<int64_t>(v);
    return true;
}

bool qdx_read_double(qdx_reader& reader, double& value) {
    uint64_t v;
    if (!qdx_read_unsigned(reader, v)) return false;
    value = std::bit_cast<double>(v);
    return true;
}

bool qdx_read_string_view(qdx_reader& reader, std::string_view& text) {
    const auto rest = qdx_reader_rest(reader);
    // memchr is not called on an empty span, and the search stops at the body's end, so a NUL in
    // later packet bytes is never found.
    const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
    if (nul == nullptr) return false;
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - rest.data());
    text = std::string_view(reinterpret_cast<const char*>(rest.data()), length);
    // One more than the length, so the NUL is consumed and the next read starts after it.
    reader.position += length + 1;
    return true;
}

bool qdx_read_string(qdx_reader& reader, std::string& text) {
    std::string_view view;
    if (!qdx_read_string_view(reader, view)) return false;
    text.assign(view);
    return true;
}

bool qdx_read_blob(qdx_reader& reader, std::vector<uint8_t>& bytes) {
    const size_t start = reader.position;
    int16_t length;
    if (!qdx_read_int16(reader, length)) return false;
    // The length field is given back on failure, so a negative or too-long length leaves the
    // reader where it was and bytes untouched.
    if (length < 0 || qdx_reader_remaining(reader) < static_cast<size_t>(length)) {
        reader.position = start;
        return false;
    }
    bytes.clear();
    if (length > 0) {
        const uint8_t* p = reader.data + reader.position;
        bytes.assign(p, p + length);
        reader.position += static_cast<size_t>(length);
    }
    return true;
}

bool qdx_read_wide_string(qdx_reader& reader, std::u16string& text) {
    // Units are read through a copy of the reader, so a missing NUL leaves both the reader and
    // text unchanged.
    qdx_reader probe = reader;
    std::u16string units;
    for (;;) {
        uint16_t unit;
        if (!qdx_read_uint16(probe, unit)) return false;
        if (unit == 0) break;
        units.push_back(static_cast<char16_t>(unit));
    }
    text = std::move(units);
    reader.position = probe.position;
    return true;
}
