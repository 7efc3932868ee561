// Reading the client data server's byte streams. FramePacket looks at the front of a
// stream and says how long its first packet is, that more bytes are needed, or that the
// bytes are malformed (a length of 0, below the header or above 65535, or bytes that begin
// neither a hello nor a CD AB packet): such a stream cannot be resynchronised. It serves
// both directions: the hello reply frames like the hello it answers.
//
// DbcInputBuffer keeps one client's unread bytes and hands out complete packets only, in
// order, with the client's name or command checked: NUL-terminated inside the packet and at
// most layout::kMaxNameLength characters. Once it reports malformed it stays so.
//
// Plain code, no I/O: one buffer belongs to one connection and one thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "distribution/wire/dbc_bytes.h"

namespace distribution {

enum class DbcFrameKind { kNeedMore, kHello, kHeaderPacket, kMalformed };

struct DbcFrame {
    DbcFrameKind kind = DbcFrameKind::kNeedMore;
    size_t length = 0;    // with kHello and kHeaderPacket
    std::string problem;  // with kMalformed
};

DbcFrame FramePacket(std::span<const uint8_t> stream);

// A complete packet from a client: a hello with the client's name, or a command with the
// command's or the instrument's name.
struct DbcClientPacket {
    bool hello = false;
    std::string name;
    DbcBytes bytes;
};

enum class DbcTake { kPacket, kNeedMore, kMalformed };

class DbcInputBuffer {
public:
    void Append(std::span<const uint8_t> bytes);
    // The next complete packet, moved out of the buffer; the problem with kMalformed.
    DbcTake Take(DbcClientPacket* packet, std::string* problem);
    size_t Pending() const { return bytes_.size() - start_; }

private:
    DbcBytes bytes_;
    size_t start_ = 0;  // bytes before it are handled; compacted on the next Append
    std::string problem_;
};

}  // namespace distribution
