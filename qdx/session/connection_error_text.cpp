#include "qdx/session/connection_error_text.h"

#include <cerrno>
#include <cstring>

#include "qdx/wire/packet_names.h"
#include "qdx/wire/transport.h"

namespace {

// What happened, in this platform's words; empty when the code is none of these.
std::string WhatHappened(int code) {
    switch (code) {
        case QDX_LOOKUP_NOT_FOUND:
        case QDX_LOOKUP_FAILED:
            return "Host not found";
        case QDX_LOOKUP_TRY_AGAIN:
            return "Host not found (the name service did not answer)";
        case QDX_LOOKUP_NO_ADDRESS:
            return "Host has no IPv4 address";
        default:
            break;
    }
    if (code <= QDX_SOCKET_ERROR_BASE || code >= QDX_LOOKUP_NOT_FOUND) return {};
    // glibc's own description, not the localised one: the words stay the same whatever the
    // locale ("Connection refused", "Connection timed out", "No route to host").
    const char* description = strerrordesc_np(code - QDX_SOCKET_ERROR_BASE);
    if (description == nullptr) return "Socket error " + std::to_string(code - QDX_SOCKET_ERROR_BASE);
    return description;
}

}  // namespace

bool qdx_is_connection_error(int code) { return !WhatHappened(code).empty(); }

std::string qdx_connection_error_text(int code, const std::string& server) {
    const std::string what = WhatHappened(code);
    if (what.empty()) return qdx_error_message(code);
    return server.empty() ? what : what + ": " + server;
}

std::string qdx_connection_error_log_text(int code, const std::string& server) {
    if (!qdx_is_connection_error(code)) return qdx_error_message(code);
    return qdx_connection_error_text(code, server) + " (code " + std::to_string(code) + ")";
}
