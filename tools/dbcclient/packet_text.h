// One decoded server packet as one line of dbcclient's output, plain or JSON.
#pragma once

#include <string>

#include "distribution/wire/dbc_decode.h"

namespace dbcclient {

std::string PacketLine(const distribution::DbcServerPacket& packet, bool json);

}  // namespace dbcclient
