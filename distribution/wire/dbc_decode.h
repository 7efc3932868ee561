// Reading what the client data server sends, field by field, for the dbcclient tool and
// the tests: one framed packet (see FramePacket) in, its kind and fields out.
//
// Plain functions: no state, no threads; a packet too short for its kind's fields is
// reported as false with the problem.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "distribution/wire/dbc_packets.h"

namespace distribution {

enum class DbcServerKind { kHelloReply, kStatus, kCommandReply, kData, kOther };

struct DbcServerPacket {
    DbcServerKind kind = DbcServerKind::kOther;
    size_t length = 0;
    uint32_t sequence = 0;  // not in a hello reply
    uint32_t time = 0;      // seconds since 1970
    int record_type = 0;
    std::string name;         // client name (hello reply), instrument name (data)
    std::string server_text;  // hello reply
    DbcDataRecord data;       // data packets; data.quote.decimals from the scale code
    uint8_t scale_code = 0;
};

// Kind and fields of one complete packet.
bool DecodeServerPacket(std::span<const uint8_t> packet, DbcServerPacket* out, std::string* problem);

// The kind's name in dbcclient's output: "hello-reply", "status", "command-reply", "data", "other".
const char* DbcServerKindName(DbcServerKind kind);

}  // namespace distribution
