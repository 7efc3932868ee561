/*
 * Readers for the body layouts that several opcodes share, each called with the opcode the packet
 * must carry. Each opens the body through qdx_open_body and reads its fixed fields in order. When
 * the fields run out it returns a short-body status naming the opcode; bytes left after the last
 * field are not looked at. The record and key readers also take the table's field definitions or
 * key type, and the table name for their messages.
 */
#include <string>

#include "qdx/wire/packet_body.h"
#include "qdx/wire/packet_fields.h"

QDXStatus qdx_read_empty_body(QDXPacketBytes packet, uint8_t opcode) {
    qdx_reader r;
    // Only the header and the opcode are checked; whatever body follows is ignored.
    return qdx_open_body(packet, opcode, r);
}

QDXStatus qdx_read_error_body(QDXPacketBytes packet, uint8_t opcode, QDXErrorBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, opcode, r);
    if (!status) return status;
    if (!qdx_read_byte(r, body.Error)) return qdx_short_body(opcode);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_table_body(QDXPacketBytes packet, uint8_t opcode, QDXTableBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, opcode, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId)) return qdx_short_body(opcode);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_record_ref_body(QDXPacketBytes packet, uint8_t opcode, QDXRecordRefBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, opcode, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId) || !qdx_read_int32(r, body.RecordId))
        return qdx_short_body(opcode);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_item_range_body(QDXPacketBytes packet, uint8_t opcode, QDXItemRangeBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, opcode, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId) || !qdx_read_int16(r, body.Count) ||
        !qdx_read_int32(r, body.FirstId) || !qdx_read_int32(r, body.LastId))
        return qdx_short_body(opcode);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_record_body(QDXPacketBytes packet, uint8_t opcode,
                               std::span<const QDXFieldDef> fields, std::string_view table_name,
                               QDXRecordBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, opcode, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId)) return qdx_short_body(opcode);
    // qdx_body_status renames only a Body fault from the record reader; Item and Value faults keep
    // their own message, with TableId already set.
    return qdx_body_status(qdx_read_full_record(r, fields, table_name, body.Record), opcode);
}

QDXStatus qdx_read_partial_record_body(QDXPacketBytes packet, uint8_t opcode,
                                       std::span<const QDXFieldDef> fields,
                                       std::string_view table_name, QDXPartialRecordBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, opcode, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId)) return qdx_short_body(opcode);
    return qdx_body_status(qdx_read_partial_record(r, fields, table_name, body.Record), opcode);
}

QDXStatus qdx_read_key_value_body(QDXPacketBytes packet, uint8_t opcode, uint8_t key_type,
                                  std::string_view table_name, QDXKeyValueBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, opcode, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId) || !qdx_read_int16(r, body.KeyId))
        return qdx_short_body(opcode);
    // On a Value fault TableId and KeyId are set and the message names the key id.
    if (!qdx_read_value(r, qdx_wire_type(key_type), body.Value))
        return QDXStatus::Invalid("Error in key data. Table " + std::string(table_name) +
                                      ". Key ID " + std::to_string(body.KeyId),
                                  QDXFault::Value);
    return QDXStatus::Ok();
}

bool qdx_read_profile_names(qdx_reader& reader, uint8_t kind, std::vector<std::string>& names) {
    // Kinds 1 and 2 carry one name, kind 3 two and any other kind none, so kind 0 or 5 reads
    // nothing here and returns true.
    const int count = kind == 1 || kind == 2 ? 1 : kind == 3 ? 2 : 0;
    for (int i = 0; i < count; ++i) {
        std::string name;
        // Names are appended, not replaced, so callers clear the vector first; on a failed read
        // the names before it stay.
        if (!qdx_read_string(reader, name)) return false;
        names.push_back(std::move(name));
    }
    return true;
}
