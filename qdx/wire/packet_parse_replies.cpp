// Bodies a client receives.
#include <string>

#include "qdx/wire/packet_body.h"
#include "qdx/wire/packet_fields.h"
#include "qdx/wire/packet_header.h"

// ServerVersion and Error are fixed fields, so a short read there is a Body-level failure; a
// Modulus that cannot be read is a Value fault, which leaves the version and error usable.
QDXStatus qdx_read_pkt_handshake_reply(QDXPacketBytes packet, QDXHandshakeReply& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_HANDSHAKE, r);
    if (!status) return status;
    if (!qdx_read_version(r, body.ServerVersion) || !qdx_read_byte(r, body.Error))
        return qdx_short_body(QDX_HANDSHAKE);
    if (!qdx_read_blob(r, body.Modulus)) return qdx_short_body(QDX_HANDSHAKE, QDXFault::Value);
    return QDXStatus::Ok();
}

// Login, logout and set-encryption replies share one layout: a single error byte after the header.
QDXStatus qdx_read_pkt_login_reply(QDXPacketBytes packet, QDXErrorBody& body) {
    return qdx_read_error_body(packet, QDX_LOGIN, body);
}

QDXStatus qdx_read_pkt_logout_reply(QDXPacketBytes packet, QDXErrorBody& body) {
    return qdx_read_error_body(packet, QDX_LOGOUT, body);
}

// table_name is used only in the message; on a Value fault TableId and RecordId are already
// filled.
QDXStatus qdx_read_pkt_itemdetails_reply(QDXPacketBytes packet, std::string_view table_name,
                                         QDXItemDetailsReply& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_ITEMDETAILS, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId) || !qdx_read_int32(r, body.RecordId))
        return qdx_short_body(QDX_ITEMDETAILS);
    if (!qdx_read_typed_value(r, body.Value))
        return QDXStatus::Invalid("Error in item details data. Table " + std::string(table_name),
                                  QDXFault::Value);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_getoptions_reply(QDXPacketBytes packet, std::string_view table_name,
                                        QDXStructure& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_GETOPTIONS, r);
    if (!status) return status;
    // A Body fault from the structure reader is replaced by the GETOPTIONS short-body message;
    // other outcomes pass through as they are.
    return qdx_body_status(qdx_read_structure(r, table_name, body), QDX_GETOPTIONS);
}

QDXStatus qdx_read_pkt_addtable_reply(QDXPacketBytes packet, QDXAddTableReply& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_ADDTABLE, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId) || !qdx_read_string(r, body.TableClass) ||
        !qdx_read_string(r, body.TableName) || !qdx_read_string(r, body.TableCaption))
        return qdx_short_body(QDX_ADDTABLE);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_deletetable_reply(QDXPacketBytes packet, QDXTableBody& body) {
    return qdx_read_table_body(packet, QDX_DELETETABLE, body);
}

// Add and update replies carry the same record layout, so both go through qdx_read_record_body
// with the table's field definitions.
QDXStatus qdx_read_pkt_additembytable_reply(QDXPacketBytes packet,
                                            std::span<const QDXFieldDef> fields,
                                            std::string_view table_name, QDXRecordBody& body) {
    return qdx_read_record_body(packet, QDX_ADDITEMBYTABLE, fields, table_name, body);
}

QDXStatus qdx_read_pkt_deleteitembytable_reply(QDXPacketBytes packet, QDXRecordRefBody& body) {
    return qdx_read_record_ref_body(packet, QDX_DELETEITEMBYTABLE, body);
}

QDXStatus qdx_read_pkt_updateitembytable_reply(QDXPacketBytes packet,
                                               std::span<const QDXFieldDef> fields,
                                               std::string_view table_name, QDXRecordBody& body) {
    return qdx_read_record_body(packet, QDX_UPDATEITEMBYTABLE, fields, table_name, body);
}

QDXStatus qdx_read_pkt_additemgroup_reply(QDXPacketBytes packet,
                                          std::span<const QDXFieldDef> fields,
                                          std::string_view table_name, QDXItemGroupReply& body) {
    // Records is cleared first so that a failure leaves only the records read by this call.
    // TableId and Count are copied from the cursor before the status is checked, whatever the
    // header read left there.
    body.Records.clear();
    QDXItemGroupCursor group;
    QDXStatus status = qdx_read_pkt_additemgroup_reply(packet, group);
    body.TableId = group.TableId;
    body.Count = group.Count;
    if (!status) return status;
    QDXRecord record;
    // A negative Count runs no iteration. Each record is read into the same QDXRecord and copied
    // into Records, so on a failed record the vector holds exactly the records before it.
    for (int i = 0; i < group.Count; ++i) {
        status = qdx_read_group_record(group, fields, table_name, record);
        if (!status) return status;
        body.Records.push_back(record);
    }
    return QDXStatus::Ok();
}

// Leaves group.Records positioned at the first record, so a caller can go on with
// qdx_read_group_record one record at a time instead of collecting them all.
QDXStatus qdx_read_pkt_additemgroup_reply(QDXPacketBytes packet, QDXItemGroupCursor& group) {
    QDXStatus status = qdx_open_body(packet, QDX_ADDITEMGROUP, group.Records);
    if (!status) return status;
    if (!qdx_read_int16(group.Records, group.TableId) || !qdx_read_int16(group.Records, group.Count))
        return qdx_short_body(QDX_ADDITEMGROUP);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_group_record(QDXItemGroupCursor& group, std::span<const QDXFieldDef> fields,
                                std::string_view table_name, QDXRecord& record) {
    // Reads from where the cursor's reader stands and advances it, so calls must follow a
    // successful qdx_read_pkt_additemgroup_reply and come in order.
    QDXStatus status = qdx_read_full_record(group.Records, fields, table_name, record);
    // A record without its id is one item of the group: the records before it stand.
    if (status.fault == QDXFault::Body) status.fault = QDXFault::Item;
    return status;
}

QDXStatus qdx_read_pkt_setkeyvalue_reply(QDXPacketBytes packet, uint8_t key_type,
                                         std::string_view table_name, QDXKeyValueBody& body) {
    return qdx_read_key_value_body(packet, QDX_SETKEYVALUE, key_type, table_name, body);
}

QDXStatus qdx_read_pkt_addkey_reply(QDXPacketBytes packet, std::string_view table_name,
                                    QDXKeyDef& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_ADDKEY, r);
    if (!status) return status;
    return qdx_body_status(qdx_read_key_def(r, table_name, body), QDX_ADDKEY);
}

QDXStatus qdx_read_pkt_keepalive_reply(QDXPacketBytes packet) {
    return qdx_read_empty_body(packet, QDX_KEEPALIVE);
}

QDXStatus qdx_read_pkt_service_reply(QDXPacketBytes packet, QDXServiceReply& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_SERVICE, r);
    if (!status) return status;
    // Data is cleared before any read, so it is empty both when the optional blob is absent and
    // when an earlier field fails.
    body.Data.clear();
    if (!qdx_read_byte(r, body.Have) || !qdx_read_uint16(r, body.ServicePort) ||
        !qdx_read_int16(r, body.ServerValue) || !qdx_read_string(r, body.ServiceName))
        return qdx_short_body(QDX_SERVICE);
    // The blob is optional: at the end of the body Data stays empty, but bytes that are present
    // and do not form a blob fail with the same short-body status as the fixed fields.
    if (!qdx_reader_at_end(r) && !qdx_read_blob(r, body.Data)) return qdx_short_body(QDX_SERVICE);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_delitemgroup_reply(QDXPacketBytes packet, QDXItemRangeBody& body) {
    return qdx_read_item_range_body(packet, QDX_DELITEMGROUP, body);
}

QDXStatus qdx_read_pkt_updateitempart_reply(QDXPacketBytes packet,
                                            std::span<const QDXFieldDef> fields,
                                            std::string_view table_name,
                                            QDXPartialRecordBody& body) {
    return qdx_read_partial_record_body(packet, QDX_UPDATEITEMPART, fields, table_name, body);
}

QDXStatus qdx_read_pkt_setencryption_reply(QDXPacketBytes packet, QDXErrorBody& body) {
    return qdx_read_error_body(packet, QDX_SETENCRYPTION, body);
}

QDXStatus qdx_read_pkt_profile_reply(QDXPacketBytes packet, QDXProfileBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_PROFILE, r);
    if (!status) return status;
    body.Names.clear();
    if (!qdx_read_byte(r, body.Kind)) return qdx_short_body(QDX_PROFILE);
    // For kinds 1 to 3 the fixed names come first; kind 5 reads none here and takes its names from
    // the list below.
    if (!qdx_read_profile_names(r, body.Kind, body.Names)) return qdx_short_body(QDX_PROFILE);
    if (body.Kind == 5) {
        // Kind 5 carries a list of strings ended by an empty one; a string that cannot be read is
        // a Value fault, and Names keeps the names read before it.
        for (;;) {
            std::string name;
            if (!qdx_read_string(r, name)) return qdx_short_body(QDX_PROFILE, QDXFault::Value);
            if (name.empty()) break;
            body.Names.push_back(std::move(name));
        }
    }
    return QDXStatus::Ok();
}
