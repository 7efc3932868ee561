// Names of opcodes and error codes, and the message the user sees for each error code.
#pragma once

#include <string>

// Operating-system socket errors travel as QDX_SOCKET_ERROR_BASE + errno, so they sit
// above 10000 like the error codes of the socket layer the protocol was made with, and
// every code below stays the protocol's own.
inline constexpr int QDX_SOCKET_ERROR_BASE = 10000;
inline int qdx_socket_error_code(int errno_value) { return QDX_SOCKET_ERROR_BASE + errno_value; }

// "QDX_HANDSHAKE" to "QDX_PROFILE" for 1 to 28, "UNKNOWN" otherwise.
const char* qdx_opcode_name(int opcode);
// The name in the error table, "QDXERR_UNKNOWN" for codes it does not name (253 and
// socket errors among them).
const char* qdx_error_name(int code);
// The message for an error code: empty for 0, the table's text for the codes it lists,
// "Unhandled error: N" for other codes up to 10000, and "Windows socket error N. Check
// server address and TCP/IP settings." above 10000.
std::string qdx_error_message(int code);
// Whether the message is also shown in an error box.
bool qdx_error_shows_dialog(int code);
