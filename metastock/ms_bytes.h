// Little-endian put and get helpers over one fixed-size record. The offset is a template
// argument, so a field that would not fit its record fails to compile; a decoder checks
// the length of its input once and then reads only through these.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "metastock/ms_codes.h"

namespace metastock {

template <size_t N>
using Record = std::array<uint8_t, N>;
template <size_t N>
using RecordView = std::span<const uint8_t, N>;

// Range checks for values an encoder is about to narrow into a field.
inline bool FitsU8(int64_t v) { return v >= 0 && v <= 0xFF; }
inline bool FitsI16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }
inline bool FitsCount16(int64_t v) { return v >= 0 && v <= INT16_MAX; }

// The part of a text that a field of max characters holds: up to its first NUL (which a
// reader would take for the end anyway), at most max characters.
inline std::string_view TextPart(std::string_view text, size_t max) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    return text.substr(0, max);
}

template <size_t At, size_t N>
void PutU8(Record<N>& r, uint8_t v) {
    static_assert(At + 1 <= N);
    r[At] = v;
}

template <size_t At, size_t N>
void PutU16(Record<N>& r, uint16_t v) {
    static_assert(At + 2 <= N);
    r[At] = static_cast<uint8_t>(v);
    r[At + 1] = static_cast<uint8_t>(v >> 8);
}

template <size_t At, size_t N>
void PutI16(Record<N>& r, int16_t v) {
    PutU16<At>(r, static_cast<uint16_t>(v));
}

template <size_t At, size_t N>
void PutU32(Record<N>& r, uint32_t v) {
    static_assert(At + 4 <= N);
    for (size_t i = 0; i < 4; ++i)
        r[At + i] = static_cast<uint8_t>(v >> (8 * i));
}

template <size_t At, size_t N>
void PutI32(Record<N>& r, int32_t v) {
    PutU32<At>(r, static_cast<uint32_t>(v));
}

template <size_t At, size_t N>
void PutMbf(Record<N>& r, double v) {
    PutU32<At>(r, MbfFromDouble(v));
}

template <size_t At, size_t N>
void PutIeee(Record<N>& r, float v) {
    PutU32<At>(r, std::bit_cast<uint32_t>(v));
}

// Width bytes: the text's first Width characters (see TextPart), the rest filled with pad.
template <size_t At, size_t Width, size_t N>
void PutText(Record<N>& r, std::string_view text, uint8_t pad) {
    static_assert(At + Width <= N);
    const std::string_view part = TextPart(text, Width);
    size_t i = 0;
    for (; i < part.size(); ++i)
        r[At + i] = static_cast<uint8_t>(part[i]);
    for (; i < Width; ++i)
        r[At + i] = pad;
}

// At most Max characters and at least one NUL after them: Max + 1 bytes.
template <size_t At, size_t Max, size_t N>
void PutTerminatedText(Record<N>& r, std::string_view text) {
    static_assert(At + Max + 1 <= N);
    PutText<At, Max + 1>(r, TextPart(text, Max), 0);
}

template <size_t At, size_t N>
uint8_t GetU8(RecordView<N> r) {
    static_assert(At + 1 <= N);
    return r[At];
}

template <size_t At, size_t N>
uint16_t GetU16(RecordView<N> r) {
    static_assert(At + 2 <= N);
    return static_cast<uint16_t>(r[At] | (r[At + 1] << 8));
}

template <size_t At, size_t N>
int16_t GetI16(RecordView<N> r) {
    return static_cast<int16_t>(GetU16<At>(r));
}

template <size_t At, size_t N>
uint32_t GetU32(RecordView<N> r) {
    static_assert(At + 4 <= N);
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(r[At + i]) << (8 * i);
    return v;
}

template <size_t At, size_t N>
int32_t GetI32(RecordView<N> r) {
    return static_cast<int32_t>(GetU32<At>(r));
}

template <size_t At, size_t N>
double GetMbf(RecordView<N> r) {
    return MbfToDouble(GetU32<At>(r));
}

template <size_t At, size_t N>
float GetIeee(RecordView<N> r) {
    return std::bit_cast<float>(GetU32<At>(r));
}

// The bytes of a Width-byte field up to its first NUL (all Width when there is none).
template <size_t At, size_t Width, size_t N>
std::string GetText(RecordView<N> r) {
    static_assert(At + Width <= N);
    size_t len = 0;
    while (len < Width && r[At + len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(r.data() + At), len);
}

// A space-padded field: its text without the trailing spaces.
template <size_t At, size_t Width, size_t N>
std::string GetPaddedText(RecordView<N> r) {
    std::string text = GetText<At, Width>(r);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The 4-byte fields of a data record sit at offsets known only at run time (they depend
// on the field mask): these check the offset against the record and say when it misses.
inline bool PutMbfAt(std::span<uint8_t> r, size_t at, double v) {
    if (at > r.size() || r.size() - at < 4)
        return false;
    const uint32_t bits = MbfFromDouble(v);
    for (size_t i = 0; i < 4; ++i)
        r[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    return true;
}

inline bool GetMbfAt(std::span<const uint8_t> r, size_t at, double* v) {
    if (at > r.size() || r.size() - at < 4)
        return false;
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(r[at + i]) << (8 * i);
    *v = MbfToDouble(bits);
    return true;
}

// Appends a finished record.
template <size_t N>
void Append(const Record<N>& r, MsBytes* out) {
    out->insert(out->end(), r.begin(), r.end());
}

}  // namespace metastock
