// Little-endian put and get helpers over a packet whose size is known only at run time.
// A put past the end writes nothing (the hello reply is cut to the hello's length); a get
// past the end reads zero, so callers check lengths once and never read outside a buffer.
//
// Plain functions: no state, no threads, no failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace distribution {

using DbcBytes = std::vector<uint8_t>;

inline void PutU8(std::span<uint8_t> p, size_t at, uint8_t v) {
    if (at < p.size()) p[at] = v;
}

inline void PutU16(std::span<uint8_t> p, size_t at, uint16_t v) {
    PutU8(p, at, static_cast<uint8_t>(v));
    PutU8(p, at + 1, static_cast<uint8_t>(v >> 8));
}

inline void PutU32(std::span<uint8_t> p, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        PutU8(p, at + i, static_cast<uint8_t>(v >> (8 * i)));
}

// The text's characters, no terminator (the bytes after it are already zero).
inline void PutChars(std::span<uint8_t> p, size_t at, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        PutU8(p, at + i, static_cast<uint8_t>(text[i]));
}

inline uint8_t GetU8(std::span<const uint8_t> p, size_t at) { return at < p.size() ? p[at] : 0; }

inline uint16_t GetU16(std::span<const uint8_t> p, size_t at) {
    return static_cast<uint16_t>(GetU8(p, at) | (GetU8(p, at + 1) << 8));
}

inline uint32_t GetU32(std::span<const uint8_t> p, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(GetU8(p, at + i)) << (8 * i);
    return v;
}

inline int32_t GetI32(std::span<const uint8_t> p, size_t at) { return static_cast<int32_t>(GetU32(p, at)); }

// The NUL-terminated text at at, when its NUL lies within the packet and it holds at most
// max characters; false otherwise.
inline bool GetTerminated(std::span<const uint8_t> p, size_t at, size_t max, std::string* text) {
    for (size_t i = at; i < p.size() && i - at <= max; ++i) {
        if (p[i] == 0) {
            text->assign(reinterpret_cast<const char*>(p.data() + at), i - at);
            return true;
        }
    }
    return false;
}

}  // namespace distribution
