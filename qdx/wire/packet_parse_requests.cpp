// Bodies a server receives.
#include "qdx/wire/packet_body.h"
#include "qdx/wire/packet_fields.h"
#include "qdx/wire/packet_header.h"

// Reads the client's version and application code; bytes after them are not read.
QDXStatus qdx_read_pkt_handshake(QDXPacketBytes packet, QDXHandshakeRequest& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_HANDSHAKE, r);
    if (!status) return status;
    if (!qdx_read_version(r, body.ClientVersion) || !qdx_read_byte(r, body.AppCode))
        return qdx_short_body(QDX_HANDSHAKE);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_login(QDXPacketBytes packet, QDXLoginRequest& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_LOGIN, r);
    if (!status) return status;
    std::string text;
    if (!qdx_read_int16(r, body.AccessLevel) || !qdx_read_string(r, text))
        return qdx_short_body(QDX_LOGIN);
    // User and password arrive as one string split at the first newline: "user\npass" gives user
    // "user" and password "pass". Text without a newline is all user and the password is empty,
    // and any later newlines stay in the password.
    const size_t feed = text.find('\n');
    body.User = text.substr(0, feed);
    body.Password = feed == std::string::npos ? std::string() : text.substr(feed + 1);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_logout(QDXPacketBytes packet) {
    // The error byte is read into a local and dropped, so a logout body still needs at least one
    // byte to succeed.
    QDXErrorBody zero;
    return qdx_read_error_body(packet, QDX_LOGOUT, zero);
}

// The range names a table, a count, and a first and last id, which qdx_select_records turns into
// the records to answer with.
QDXStatus qdx_read_pkt_getitems(QDXPacketBytes packet, QDXItemRangeBody& body) {
    return qdx_read_item_range_body(packet, QDX_GETITEMS, body);
}

// Item details, delete and the group requests reuse the shared layouts; only the opcode they are
// checked against differs.
QDXStatus qdx_read_pkt_itemdetails(QDXPacketBytes packet, QDXRecordRefBody& body) {
    return qdx_read_record_ref_body(packet, QDX_ITEMDETAILS, body);
}

QDXStatus qdx_read_pkt_gettables(QDXPacketBytes packet) {
    return qdx_read_empty_body(packet, QDX_GETTABLES);
}

QDXStatus qdx_read_pkt_getoptions(QDXPacketBytes packet, QDXTableBody& body) {
    return qdx_read_table_body(packet, QDX_GETOPTIONS, body);
}

QDXStatus qdx_read_pkt_saveoptions(QDXPacketBytes packet, QDXOptionsBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_SAVEOPTIONS, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId) || !qdx_read_string(r, body.Options))
        return qdx_short_body(QDX_SAVEOPTIONS);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_additembytable(QDXPacketBytes packet, std::span<const QDXFieldDef> fields,
                                      std::string_view table_name, QDXRecordBody& body) {
    return qdx_read_record_body(packet, QDX_ADDITEMBYTABLE, fields, table_name, body);
}

QDXStatus qdx_read_pkt_deleteitembytable(QDXPacketBytes packet, QDXRecordRefBody& body) {
    return qdx_read_record_ref_body(packet, QDX_DELETEITEMBYTABLE, body);
}

QDXStatus qdx_read_pkt_updateitembytable(QDXPacketBytes packet, std::span<const QDXFieldDef> fields,
                                         std::string_view table_name, QDXRecordBody& body) {
    return qdx_read_record_body(packet, QDX_UPDATEITEMBYTABLE, fields, table_name, body);
}

QDXStatus qdx_read_pkt_getkeys(QDXPacketBytes packet, QDXTableBody& body) {
    return qdx_read_table_body(packet, QDX_GETKEYS, body);
}

QDXStatus qdx_read_pkt_setkeyvalue(QDXPacketBytes packet, uint8_t key_type,
                                   std::string_view table_name, QDXKeyValueBody& body) {
    // key_type is supplied by the caller, not read from the packet, and decides how the value
    // after the ids is decoded.
    return qdx_read_key_value_body(packet, QDX_SETKEYVALUE, key_type, table_name, body);
}

QDXStatus qdx_read_pkt_getkeyvalue(QDXPacketBytes packet, QDXKeyRefBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_GETKEYVALUE, r);
    if (!status) return status;
    if (!qdx_read_int16(r, body.TableId) || !qdx_read_int16(r, body.KeyId))
        return qdx_short_body(QDX_GETKEYVALUE);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_keepalive(QDXPacketBytes packet) {
    return qdx_read_empty_body(packet, QDX_KEEPALIVE);
}

QDXStatus qdx_read_pkt_service(QDXPacketBytes packet, QDXServiceRequest& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_SERVICE, r);
    if (!status) return status;
    if (!qdx_read_byte(r, body.Want) || !qdx_read_string(r, body.ServiceName))
        return qdx_short_body(QDX_SERVICE);
    // Type and Data are reset before the optional tail, so a body ending after the name leaves
    // Type 0 and Data empty. A failure in the fixed fields leaves both as the caller had them.
    body.Type = 0;
    body.Data.clear();
    if (!qdx_reader_at_end(r)) {
        if (!qdx_read_byte(r, body.Type)) return qdx_short_body(QDX_SERVICE);
        // A blob follows only when Type is nonzero; with a zero Type nothing more is read.
        if (body.Type != 0 && !qdx_read_blob(r, body.Data)) return qdx_short_body(QDX_SERVICE);
    }
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_delitemgroup(QDXPacketBytes packet, QDXItemRangeBody& body) {
    return qdx_read_item_range_body(packet, QDX_DELITEMGROUP, body);
}

QDXStatus qdx_read_pkt_updateitempart(QDXPacketBytes packet, std::span<const QDXFieldDef> fields,
                                      std::string_view table_name, QDXPartialRecordBody& body) {
    return qdx_read_partial_record_body(packet, QDX_UPDATEITEMPART, fields, table_name, body);
}

QDXStatus qdx_read_pkt_setencryption(QDXPacketBytes packet, QDXSetEncryptionRequest& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_SETENCRYPTION, r);
    if (!status) return status;
    // Mode and the key blob are both required; the key is kept as the bytes read, with no
    // decryption here.
    if (!qdx_read_byte(r, body.Mode) || !qdx_read_blob(r, body.EncryptedKey))
        return qdx_short_body(QDX_SETENCRYPTION);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_debug(QDXPacketBytes packet, QDXDebugRequest& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_DEBUG, r);
    if (!status) return status;
    // The text is read up to its NUL; a body without one fails.
    if (!qdx_read_string(r, body.Text)) return qdx_short_body(QDX_DEBUG);
    return QDXStatus::Ok();
}

QDXStatus qdx_read_pkt_profile(QDXPacketBytes packet, QDXProfileBody& body) {
    qdx_reader r;
    QDXStatus status = qdx_open_body(packet, QDX_PROFILE, r);
    if (!status) return status;
    body.Names.clear();
    // Unlike the reply, a request has no kind 5 list: kinds 1 and 2 carry one name, kind 3 two and
    // others none, and any failure gives the same short-body status.
    if (!qdx_read_byte(r, body.Kind) || !qdx_read_profile_names(r, body.Kind, body.Names))
        return qdx_short_body(QDX_PROFILE);
    return QDXStatus::Ok();
}
