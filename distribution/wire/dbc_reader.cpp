// Framing and checking the packets of a client's stream.
#include "distribution/wire/dbc_reader.h"

#include <algorithm>
#include <cstring>

#include "distribution/wire/dbc_layout.h"

namespace distribution {
namespace {

namespace L = layout;

DbcFrame Malformed(std::string problem) { return {DbcFrameKind::kMalformed, 0, std::move(problem)}; }

// The length field at at, checked against the smallest packet of the kind and the limit.
DbcFrame Length(std::span<const uint8_t> s, size_t at, size_t min, DbcFrameKind kind, const char* what) {
    // A default DbcFrame means kNeedMore, so a length field still in transit makes the caller
    // wait.
    if (s.size() < at + 4) return {};
    const uint32_t length = GetU32(s, at);
    // Both callers pass 21 as the minimum: for a hello, the name offset plus its NUL; for a
    // packet, the header plus one name byte.
    if (length < min)
        return Malformed(std::string(what) + " length " + std::to_string(length) + " is below " + std::to_string(min));
    if (length > L::kMaxPacketSize)
        return Malformed(std::string(what) + " length " + std::to_string(length) + " is above " +
                         std::to_string(L::kMaxPacketSize));
    // Only a length already checked against the limit is waited for, so the buffer never grows
    // past 65535 bytes of one packet.
    if (s.size() < length) return {};
    return {kind, length, {}};
}

}  // namespace

DbcFrame FramePacket(std::span<const uint8_t> s) {
    if (s.empty()) return {};
    // Only the bytes already received are compared, so a stream that so far holds "DBC" counts as
    // a hello and waits for more.
    const size_t magic = std::min(s.size(), L::hello::kMagicSize);
    if (std::memcmp(s.data(), L::hello::kMagic, magic) == 0)
        return Length(s, L::hello::kLength, L::hello::kMinSize, DbcFrameKind::kHello, "hello");
    // A lone 0xCD also counts as a packet, since its second byte has not arrived yet.
    if (s[0] == L::header::kMark0 && (s.size() < 2 || s[1] == L::header::kMark1))
        return Length(s, L::header::kLength, L::header::kSize + 1, DbcFrameKind::kHeaderPacket, "packet");
    return Malformed("the bytes begin neither a hello nor a command");
}

void DbcInputBuffer::Append(std::span<const uint8_t> bytes) {
    // After a problem, new bytes are dropped.
    if (!problem_.empty()) return;
    // Consumed bytes are erased once per Append instead of once per packet taken.
    if (start_ > 0) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

DbcTake DbcInputBuffer::Take(DbcClientPacket* packet, std::string* problem) {
    if (problem_.empty()) {
        const std::span<const uint8_t> rest = std::span<const uint8_t>(bytes_).subspan(start_);
        const DbcFrame frame = FramePacket(rest);
        if (frame.kind == DbcFrameKind::kNeedMore) return DbcTake::kNeedMore;
        if (frame.kind == DbcFrameKind::kMalformed) {
            problem_ = frame.problem;
        } else {
            const std::span<const uint8_t> bytes = rest.first(frame.length);
            const bool hello = frame.kind == DbcFrameKind::kHello;
            // The hello's name and the command's name both sit at offset 20.
            if (GetTerminated(bytes, L::hello::kName, L::kMaxNameLength, &packet->name)) {
                packet->hello = hello;
                packet->bytes.assign(bytes.begin(), bytes.end());
                // The start moves only on success, so a failed packet leaves the buffer where it
                // was, now marked malformed.
                start_ += frame.length;
                return DbcTake::kPacket;
            }
            problem_ = std::string(hello ? "the hello's name" : "the command's name") +
                       " is not NUL-terminated within " + std::to_string(L::kMaxNameLength) +
                       " characters inside the packet";
        }
    }
    *problem = problem_;
    return DbcTake::kMalformed;
}

}  // namespace distribution
