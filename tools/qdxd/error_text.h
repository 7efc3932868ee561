// Error codes of the transport as the server's log words them. The protocol's own codes
// keep their table names and texts; socket errors, which the transport carries as
// QDX_SOCKET_ERROR_BASE + errno, are named as this system names them, not by the
// numbers of the socket layer the protocol was first made with.
#pragma once

#include <string>

namespace qdxd {

// "ECONNRESET, Connection reset by peer" for a socket error; "QDXERR_INVALIDLOGIN 3,
// Invalid login name or password." for a code of the protocol.
std::string ErrorText(int code);

// Whether the code is the socket error of this errno value.
bool IsSocketError(int code, int errno_value);

}  // namespace qdxd
