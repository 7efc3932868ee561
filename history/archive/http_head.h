// The head of an HTTP answer (status line and headers), read from the bytes received so
// far, for the history fetch: it says whether the head is complete, the status code, where
// the body starts and the body's length when the server gives it. Plain code over bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace history {

// True when the bytes start like an HTTP answer ("HTTP/"); a raw archive starts "PK".
// Fewer than five bytes that could still become one answer true as well.
bool LooksLikeHttp(std::string_view start);

enum class THttpHeadResult { NeedMore, Complete, Malformed };

struct THttpHead {
    int Status = 0;
    size_t BodyOffset = 0;  // bytes of the head, blank line included
    std::optional<uint64_t> ContentLength;
    bool Chunked = false;  // "Transfer-Encoding: chunked"
};

// Heads longer than this are refused.
inline constexpr size_t kMaxHttpHead = 16384;

THttpHeadResult ParseHttpHead(std::string_view bytes, THttpHead& head);

}  // namespace history
