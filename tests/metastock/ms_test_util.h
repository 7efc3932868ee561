// Byte-building helpers for the MetaStock codec tests. Offsets in the tests are written
// out as numbers on purpose: they check the layout constants, so they must not use them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "metastock/ms_status.h"

namespace mstest {

using metastock::MsBytes;

// "00 00 00 81" → {0x00, 0x00, 0x00, 0x81}.
inline MsBytes Hex(std::string_view text) {
    MsBytes out;
    unsigned v = 0;
    int digits = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (d < 0)
            continue;
        v = v * 16 + static_cast<unsigned>(d);
        if (++digits == 2) {
            out.push_back(static_cast<uint8_t>(v));
            v = 0;
            digits = 0;
        }
    }
    return out;
}

inline MsBytes Text(std::string_view text) { return MsBytes(text.begin(), text.end()); }

inline MsBytes Repeat(uint8_t byte, size_t n) { return MsBytes(n, byte); }

// n zero bytes with each piece put at its offset.
inline MsBytes Sparse(size_t n, std::initializer_list<std::pair<size_t, MsBytes>> pieces) {
    MsBytes out(n, 0);
    for (const auto& [at, bytes] : pieces)
        for (size_t i = 0; i < bytes.size(); ++i)
            out.at(at + i) = bytes[i];
    return out;
}

// One line of hex per 16 bytes, with the offset in front, so a failing comparison shows
// where the bytes differ.
inline std::string Dump(std::span<const uint8_t> bytes) {
    std::string out;
    char buf[32];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            std::snprintf(buf, sizeof buf, "\n%4zu:", i);
            out += buf;
        }
        std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
        out += buf;
    }
    return out;
}

inline void PutLe16(MsBytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(MsBytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Encodes through an encoder that must succeed.
template <class Encode>
MsBytes Encoded(Encode encode) {
    MsBytes out;
    const metastock::MsStatus s = encode(&out);
    if (!s.ok())
        ADD_FAILURE() << s.ToString();
    return out;
}

}  // namespace mstest
