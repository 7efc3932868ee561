// Shared steps of the body readers (internal to the packet library).
#pragma once

#include <cstdint>

#include "qdx/wire/packet_parse.h"
#include "qdx/wire/packet_reader.h"

// Checks the header and the opcode and sets `body` over bytes 12 to Length.
QDXStatus qdx_open_body(QDXPacketBytes packet, uint8_t opcode, qdx_reader& body);
// The status of a body that ends before its fields do; a fault in its fixed fields unless
// the caller says otherwise.
QDXStatus qdx_short_body(uint8_t opcode, QDXFault fault = QDXFault::Body);
// A field reader's status as the body's: a fault in the fixed fields of what it read (a
// record's id, a key's ids) is a fault in the body's fixed fields, reported as a short body.
QDXStatus qdx_body_status(QDXStatus status, uint8_t opcode);

// Layouts that several opcodes share, in both directions.
QDXStatus qdx_read_empty_body(QDXPacketBytes packet, uint8_t opcode);
QDXStatus qdx_read_error_body(QDXPacketBytes packet, uint8_t opcode, QDXErrorBody& body);
QDXStatus qdx_read_table_body(QDXPacketBytes packet, uint8_t opcode, QDXTableBody& body);
QDXStatus qdx_read_record_ref_body(QDXPacketBytes packet, uint8_t opcode, QDXRecordRefBody& body);
QDXStatus qdx_read_item_range_body(QDXPacketBytes packet, uint8_t opcode, QDXItemRangeBody& body);
QDXStatus qdx_read_record_body(QDXPacketBytes packet, uint8_t opcode,
                               std::span<const QDXFieldDef> fields, std::string_view table_name,
                               QDXRecordBody& body);
QDXStatus qdx_read_partial_record_body(QDXPacketBytes packet, uint8_t opcode,
                                       std::span<const QDXFieldDef> fields,
                                       std::string_view table_name, QDXPartialRecordBody& body);
QDXStatus qdx_read_key_value_body(QDXPacketBytes packet, uint8_t opcode, uint8_t key_type,
                                  std::string_view table_name, QDXKeyValueBody& body);
// The names of a QDX_PROFILE body of kind 1 or 2 (one) or 3 (two); none for other kinds.
bool qdx_read_profile_names(qdx_reader& reader, uint8_t kind, std::vector<std::string>& names);
