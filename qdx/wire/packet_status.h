// The outcome of reading a packet body: success, or an error code with the line to log.
#pragma once

#include <string>
#include <utility>

#include "qdx/wire/packet_header.h"

struct QDXStatus {
    int code = QDXERR_NOERROR;
    std::string message;  // empty on success

    bool ok() const { return code == QDXERR_NOERROR; }
    explicit operator bool() const { return ok(); }

    static QDXStatus Ok() { return {}; }
    // A body that does not hold what its opcode and layout promise.
    static QDXStatus Invalid(std::string message) {
        return {QDXERR_INVALIDFORMAT, std::move(message)};
    }
};
