// libFuzzer target for the client data server's readers: arbitrary bytes as one client's
// stream into the per-client input buffer, whole and cut into pieces where the input's
// first byte says, and as a server stream into the framer and decoder dbcclient uses.
// Besides not crashing or reading astray: both ways of feeding the buffer give the same
// packets and the same verdict, and every packet handed out is framed as its length field
// says, within 65535 bytes, with a name of at most 255 characters ending inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "distribution/wire/dbc_bytes.h"
#include "distribution/wire/dbc_decode.h"
#include "distribution/wire/dbc_layout.h"
#include "distribution/wire/dbc_reader.h"

namespace {

using namespace distribution;

struct Outcome {
    std::vector<DbcClientPacket> packets;
    bool malformed = false;
    std::string problem;
};

void Drain(DbcInputBuffer& buffer, Outcome& out) {
    DbcClientPacket packet;
    std::string problem;
    for (;;) {
        const DbcTake take = buffer.Take(&packet, &problem);
        if (take == DbcTake::kNeedMore) return;
        if (take == DbcTake::kMalformed) {
            if (out.malformed && problem != out.problem) std::abort();
            out.malformed = true;
            out.problem = problem;
            return;
        }
        const auto& b = packet.bytes;
        if (b.size() > layout::kMaxPacketSize || packet.name.size() > layout::kMaxNameLength) std::abort();
        const size_t length_at = packet.hello ? layout::hello::kLength : layout::header::kLength;
        if (GetU32(b, length_at) != b.size()) std::abort();
        if (b.size() <= layout::hello::kName + packet.name.size() || b[layout::hello::kName + packet.name.size()] != 0)
            std::abort();
        out.packets.push_back(packet);
    }
}

Outcome Feed(std::span<const uint8_t> data, size_t piece) {
    DbcInputBuffer buffer;
    Outcome out;
    for (size_t at = 0; at < data.size(); at += piece) {
        buffer.Append(data.subspan(at, std::min(piece, data.size() - at)));
        Drain(buffer, out);
    }
    return out;
}

bool Same(const Outcome& a, const Outcome& b) {
    if (a.malformed != b.malformed || a.problem != b.problem || a.packets.size() != b.packets.size()) return false;
    for (size_t i = 0; i < a.packets.size(); ++i)
        if (a.packets[i].bytes != b.packets[i].bytes || a.packets[i].name != b.packets[i].name ||
            a.packets[i].hello != b.packets[i].hello)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
    if (!Same(Feed(bytes, size > 0 ? size : 1), Feed(bytes, piece))) std::abort();

    // The same bytes as a server's stream.
    std::span<const uint8_t> rest = bytes;
    for (;;) {
        const DbcFrame frame = FramePacket(rest);
        if (frame.kind == DbcFrameKind::kNeedMore || frame.kind == DbcFrameKind::kMalformed) break;
        if (frame.length == 0 || frame.length > rest.size()) std::abort();
        DbcServerPacket packet;
        std::string problem;
        DecodeServerPacket(rest.first(frame.length), &packet, &problem);
        rest = rest.subspan(frame.length);
    }
    return 0;
}
