/*
 * Checks a packet's header against the bytes received and opens a reader over just its body. The
 * body parsers in the other files go through qdx_open_body before they read any field. BodyReader
 * relies on qdx_check_packet having passed, because it trusts the header's length. qdx_short_body
 * and qdx_body_status build the error a parser returns when the body ends early. The two peek
 * functions read the leading ids of any packet without checking its opcode.
 */
#include <string>

#include "qdx/wire/packet_body.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_names.h"

namespace {

// The body of a packet whose header has been checked.
qdx_reader BodyReader(QDXPacketBytes packet) {
    // The header's length, not the span's size, bounds the body: with a 20-byte span whose header
    // says 16, the reader gets the bytes from QDX_HEADER_SIZE up to 16 and the last 4 are ignored.
    const auto length = static_cast<size_t>(qdx_packet_length(packet.data()));
    return qdx_reader_over(packet.subspan(QDX_HEADER_SIZE, length - QDX_HEADER_SIZE),
                           qdx_packet_order(packet.data()));
}

}  // namespace

QDXStatus qdx_check_packet(QDXPacketBytes packet) {
    if (packet.size() < static_cast<size_t>(QDX_HEADER_SIZE))
        return QDXStatus::Invalid("Invalid packet: shorter than its header.");
    const int32_t length = qdx_packet_length(packet.data());
    if (length < QDX_HEADER_SIZE || static_cast<size_t>(length) > packet.size())
        return QDXStatus::Invalid("Invalid packet: length " + std::to_string(length) +
                                  " outside 12 to " + std::to_string(packet.size()) + " bytes.");
    return QDXStatus::Ok();
}

QDXStatus qdx_open_body(QDXPacketBytes packet, uint8_t opcode, qdx_reader& body) {
    QDXStatus status = qdx_check_packet(packet);
    if (!status) return status;
    const uint8_t actual = qdx_packet_opcode(packet.data());
    if (actual != opcode)
        return QDXStatus::Invalid(std::string("Invalid packet: ") + qdx_opcode_name(actual) +
                                  " where " + qdx_opcode_name(opcode) + " was expected.");
    body = BodyReader(packet);
    return QDXStatus::Ok();
}

QDXStatus qdx_short_body(uint8_t opcode, QDXFault fault) {
    return QDXStatus::Invalid(
        std::string("Invalid packet: ") + qdx_opcode_name(opcode) + " body ends early.", fault);
}

QDXStatus qdx_body_status(QDXStatus status, uint8_t opcode) {
    // Only a Body fault is renamed after the opcode; Item and Value faults keep the nested
    // reader's message.
    if (status.fault == QDXFault::Body) return qdx_short_body(opcode);
    return status;
}

QDXStatus qdx_packet_table_id(QDXPacketBytes packet, int16_t& table_id) {
    QDXStatus status = qdx_check_packet(packet);
    if (!status) return status;
    qdx_reader body = BodyReader(packet);
    if (!qdx_read_int16(body, table_id)) return qdx_short_body(qdx_packet_opcode(packet.data()));
    return QDXStatus::Ok();
}

QDXStatus qdx_packet_key_id(QDXPacketBytes packet, int16_t& key_id) {
    QDXStatus status = qdx_check_packet(packet);
    if (!status) return status;
    qdx_reader body = BodyReader(packet);
    int16_t table_id;
    if (!qdx_read_int16(body, table_id) || !qdx_read_int16(body, key_id))
        return qdx_short_body(qdx_packet_opcode(packet.data()));
    return QDXStatus::Ok();
}
