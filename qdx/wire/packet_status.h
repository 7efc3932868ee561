// The outcome of reading a packet body: success, or an error code with the line to log and
// where the fault lies, so that a caller can use what was read before it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "qdx/wire/packet_header.h"

// Where a reader stopped. Each reader says which of its struct's parts hold what was read.
enum class QDXFault : uint8_t {
    None,
    // The header or a fixed field of the body (an id, a count, a type byte): nothing of the
    // body can be used.
    Body,
    // One item of the content after the fixed fields: a record without its id, a field or
    // key definition that cannot be read or taken, a field index the table does not have.
    // The fixed fields and the items before it are in the struct; the item itself is not.
    Item,
    // A value that ends early or cannot be read: the item it belongs to is in the struct up
    // to the value before it.
    Value,
};

struct QDXStatus {
    int code = QDXERR_NOERROR;
    std::string message;  // empty on success
    QDXFault fault = QDXFault::None;

    bool ok() const { return code == QDXERR_NOERROR; }
    explicit operator bool() const { return ok(); }
    // The body's fixed fields were read (on success too).
    bool fixed_fields_read() const { return fault != QDXFault::Body; }

    static QDXStatus Ok() { return {}; }
    // A body that does not hold what its opcode and layout promise.
    static QDXStatus Invalid(std::string message, QDXFault fault = QDXFault::Body) {
        return {QDXERR_INVALIDFORMAT, std::move(message), fault};
    }
};
