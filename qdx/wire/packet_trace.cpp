/*
 * Builds one trace line per packet: it checks the header, names the opcode, then decodes the body
 * with the request or answer reader that the direction selects and appends a short summary. A
 * request and an answer with the same opcode have different bodies, so two parallel switches map
 * each opcode to its reader, and an opcode that neither switch lists gives the header part alone.
 * Summaries are built from small formatters: Quoted for capped and escaped text, N for numbers,
 * and helpers for shared body shapes. Key material and moduli appear only as byte counts.
 */
#include "qdx/wire/packet_trace.h"

#include <cstdio>

#include "qdx/wire/packet_body.h"
#include "qdx/wire/packet_fields.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_names.h"

namespace {

// The cap counts input bytes, not output characters, so escapes can make the quoted text longer
// than this.
constexpr size_t kMaxQuoted = 60;
// Printed where the login password would go; the body's password field is never formatted.
constexpr const char* kMaskedPassword = "******";

// Wraps text in double quotes. A newline becomes \n, a quote or backslash gets a backslash in
// front, and other control bytes and DEL become \xHH (a tab, 0x09, becomes \x09). Bytes 0x80 and
// up pass through unchanged. Text longer than kMaxQuoted bytes is cut, and ... is added inside the
// closing quote.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    const size_t shown = std::min(text.size(), kMaxQuoted);
    for (size_t i = 0; i < shown; ++i) {
        // The unsigned cast makes bytes above 0x7F read as 128 to 255; as negative chars they
        // would fall into the c < 0x20 branch and be hex-escaped.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            // Four visible characters plus the terminator fit in the eight-byte buffer.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (shown < text.size()) out += "...";
    return out + "\"";
}

// Every number in the summaries goes through this; narrower ids, counts and codes widen to long
// long first.
std::string N(long long value) { return std::to_string(value); }

std::string ItemRange(const QDXItemRangeBody& b) {
    return "table " + N(b.TableId) + ", count " + N(b.Count) + ", first " + N(b.FirstId) +
           ", last " + N(b.LastId);
}

std::string RecordRef(const QDXRecordRefBody& b) {
    return "table " + N(b.TableId) + ", record " + N(b.RecordId);
}

// Table and record id of a record body, read without the table's layout.
bool RecordHead(QDXPacketBytes packet, uint8_t opcode, std::string& summary) {
    qdx_reader r;
    int16_t table_id;
    int32_t record_id;
    // Reads only the leading int16 table id and int32 record id; the field values after them are
    // not read here.
    if (!qdx_open_body(packet, opcode, r) || !qdx_read_int16(r, table_id) ||
        !qdx_read_int32(r, record_id))
        return false;
    summary = "table " + N(table_id) + ", record " + N(record_id);
    return true;
}

// Reads the leading int16 table id and int16 key id of a key body, taking the opcode from the
// packet itself. The key value after them is not read, because its type comes from the key's
// definition.
bool KeyHead(QDXPacketBytes packet, std::string& summary) {
    QDXKeyRefBody b;
    qdx_reader r;
    if (!qdx_open_body(packet, qdx_packet_opcode(packet.data()), r) ||
        !qdx_read_int16(r, b.TableId) || !qdx_read_int16(r, b.KeyId))
        return false;
    summary = "table " + N(b.TableId) + ", key " + N(b.KeyId);
    return true;
}

// Kind 5 gives only the number of names, for example "kind 5, 3 names". Any other kind quotes each
// name in order, for example "kind 2, \"a\", \"b\"".
std::string ProfileNames(const QDXProfileBody& b) {
    std::string summary = "kind " + N(b.Kind);
    if (b.Kind == 5) return summary + ", " + N(static_cast<long long>(b.Names.size())) + " names";
    for (const std::string& name : b.Names) summary += ", " + Quoted(name);
    return summary;
}

// Decodes a client-to-server body for the opcode and writes its summary to s; false means the
// reader rejected the body. Cases whose reader only checks the body (logout, get tables,
// keepalive) return that result and leave s empty.
bool RequestSummary(QDXPacketBytes packet, uint8_t opcode, std::string& s) {
    switch (opcode) {
    case QDX_HANDSHAKE: {
        QDXHandshakeRequest b;
        if (!qdx_read_pkt_handshake(packet, b)) return false;
        s = "version " + qdx_version_text(b.ClientVersion) + ", application " + N(b.AppCode);
        return true;
    }
    case QDX_LOGIN: {
        QDXLoginRequest b;
        if (!qdx_read_pkt_login(packet, b)) return false;
        // User and mask are joined by a newline into one Quoted call, which escapes it, giving
        // "dtest\n******" in the line.
        s = "level " + N(b.AccessLevel) + ", login " + Quoted(b.User + "\n" + kMaskedPassword);
        return true;
    }
    case QDX_LOGOUT: return static_cast<bool>(qdx_read_pkt_logout(packet));
    case QDX_GETITEMS:
    case QDX_DELITEMGROUP: {
        QDXItemRangeBody b;
        if (!qdx_read_item_range_body(packet, opcode, b)) return false;
        s = ItemRange(b);
        return true;
    }
    case QDX_ITEMDETAILS:
    case QDX_DELETEITEMBYTABLE: {
        QDXRecordRefBody b;
        if (!qdx_read_record_ref_body(packet, opcode, b)) return false;
        s = RecordRef(b);
        return true;
    }
    case QDX_GETTABLES:
    case QDX_KEEPALIVE: return static_cast<bool>(qdx_read_empty_body(packet, opcode));
    case QDX_GETOPTIONS:
    case QDX_GETKEYS: {
        QDXTableBody b;
        if (!qdx_read_table_body(packet, opcode, b)) return false;
        s = "table " + N(b.TableId);
        return true;
    }
    case QDX_SAVEOPTIONS: {
        QDXOptionsBody b;
        if (!qdx_read_pkt_saveoptions(packet, b)) return false;
        s = "table " + N(b.TableId) + ", options " + Quoted(b.Options);
        return true;
    }
    case QDX_ADDITEMBYTABLE:
    case QDX_UPDATEITEMBYTABLE:
    case QDX_UPDATEITEMPART: return RecordHead(packet, opcode, s);
    case QDX_SETKEYVALUE:
    case QDX_GETKEYVALUE: return KeyHead(packet, s);
    case QDX_SERVICE: {
        QDXServiceRequest b;
        if (!qdx_read_pkt_service(packet, b)) return false;
        s = "want " + N(b.Want) + ", service " + Quoted(b.ServiceName);
        // Type 0 adds nothing; any other type also gives the payload's size, never its bytes.
        if (b.Type != 0) s += ", type " + N(b.Type) + ", " + N(long(b.Data.size())) + " bytes";
        return true;
    }
    case QDX_SETENCRYPTION: {
        QDXSetEncryptionRequest b;
        if (!qdx_read_pkt_setencryption(packet, b)) return false;
        s = "mode " + N(b.Mode) + ", key " + N(long(b.EncryptedKey.size())) + " bytes";
        return true;
    }
    case QDX_DEBUG: {
        QDXDebugRequest b;
        if (!qdx_read_pkt_debug(packet, b)) return false;
        s = "text " + Quoted(b.Text);
        return true;
    }
    case QDX_PROFILE: {
        QDXProfileBody b;
        if (!qdx_read_pkt_profile(packet, b)) return false;
        s = ProfileNames(b);
        return true;
    }
    default: return true;  // no body this side knows of
    }
}

// Works the same way as RequestSummary for server-to-client bodies. Handshake, login and item
// details answers have their own layouts, so each opcode here picks its answer reader.
bool AnswerSummary(QDXPacketBytes packet, uint8_t opcode, std::string& s) {
    switch (opcode) {
    case QDX_HANDSHAKE: {
        QDXHandshakeReply b;
        if (!qdx_read_pkt_handshake_reply(packet, b)) return false;
        s = "version " + qdx_version_text(b.ServerVersion) + ", error " + N(b.Error) +
            ", modulus " + N(long(b.Modulus.size())) + " bytes";
        return true;
    }
    case QDX_LOGIN:
    case QDX_LOGOUT:
    case QDX_SETENCRYPTION: {
        QDXErrorBody b;
        if (!qdx_read_error_body(packet, opcode, b)) return false;
        s = "error " + N(b.Error);
        return true;
    }
    case QDX_ITEMDETAILS: {
        QDXItemDetailsReply b;
        if (!qdx_read_pkt_itemdetails_reply(packet, "", b)) return false;
        // The value's type code is shown, never its data.
        s = "table " + N(b.TableId) + ", record " + N(b.RecordId) + ", type " + N(b.Value.Type());
        return true;
    }
    case QDX_GETOPTIONS: {
        QDXStructure b;
        if (!qdx_read_pkt_getoptions_reply(packet, "", b)) return false;
        s = "table " + N(b.TableId) + ", options " + Quoted(b.Options) + ", " +
            N(long(b.Fields.size())) + " fields";
        return true;
    }
    case QDX_ADDTABLE: {
        QDXAddTableReply b;
        if (!qdx_read_pkt_addtable_reply(packet, b)) return false;
        s = "table " + N(b.TableId) + ", class " + Quoted(b.TableClass) + ", name " +
            Quoted(b.TableName) + ", caption " + Quoted(b.TableCaption);
        return true;
    }
    case QDX_DELETETABLE: {
        QDXTableBody b;
        if (!qdx_read_pkt_deletetable_reply(packet, b)) return false;
        s = "table " + N(b.TableId);
        return true;
    }
    case QDX_ADDITEMBYTABLE:
    case QDX_UPDATEITEMBYTABLE:
    // Record answers are summarised by the same layout-free head reader as the matching requests.
    case QDX_UPDATEITEMPART: return RecordHead(packet, opcode, s);
    case QDX_DELETEITEMBYTABLE: {
        QDXRecordRefBody b;
        if (!qdx_read_pkt_deleteitembytable_reply(packet, b)) return false;
        s = RecordRef(b);
        return true;
    }
    case QDX_ADDITEMGROUP: {
        QDXItemGroupCursor b;
        if (!qdx_read_pkt_additemgroup_reply(packet, b)) return false;
        s = "table " + N(b.TableId) + ", count " + N(b.Count);
        return true;
    }
    case QDX_SETKEYVALUE: return KeyHead(packet, s);
    case QDX_ADDKEY: {
        QDXKeyDef b;
        if (!qdx_read_pkt_addkey_reply(packet, "", b)) return false;
        s = "table " + N(b.TableId) + ", key " + N(b.KeyId) + " " + Quoted(b.Name);
        return true;
    }
    case QDX_KEEPALIVE: return static_cast<bool>(qdx_read_pkt_keepalive_reply(packet));
    case QDX_SERVICE: {
        QDXServiceReply b;
        if (!qdx_read_pkt_service_reply(packet, b)) return false;
        s = "have " + N(b.Have) + ", port " + N(b.ServicePort) + ", value " + N(b.ServerValue) +
            ", service " + Quoted(b.ServiceName);
        return true;
    }
    case QDX_DELITEMGROUP: {
        QDXItemRangeBody b;
        if (!qdx_read_pkt_delitemgroup_reply(packet, b)) return false;
        s = ItemRange(b);
        return true;
    }
    case QDX_PROFILE: {
        QDXProfileBody b;
        if (!qdx_read_pkt_profile_reply(packet, b)) return false;
        s = ProfileNames(b);
        return true;
    }
    default: return true;
    }
}

}  // namespace

// A header that fails qdx_check_packet ends the line at once with the byte count, for example
// "packet of 3 bytes with a broken header". The header fields and body are read only after the
// check passes.
std::string qdx_trace_packet(QDXPacketBytes packet, qdx_direction direction) {
    if (!qdx_check_packet(packet))
        return "packet of " + N(static_cast<long long>(packet.size())) +
               " bytes with a broken header";
    const QDXPacketHeader header = qdx_read_header(packet.data());
    std::string line = std::string(qdx_opcode_name(header.Opcode));
    // An opcode without a name gets its number appended, for example "UNKNOWN(77)".
    if (line == "UNKNOWN") {
        line += '(';
        line += N(header.Opcode);
        line += ')';
    }
    line += " seq=" + N(header.Seq) + " length=" + N(header.Length);
    std::string summary;
    // The same opcode has different bodies in each direction, so the direction decides which
    // reader runs.
    const bool read = direction == QDX_TO_SERVER ? RequestSummary(packet, header.Opcode, summary)
                                                 : AnswerSummary(packet, header.Opcode, summary);
    // The header part is kept, so the opcode and sequence number of a bad body stay visible.
    if (!read) return line + " malformed body";
    // An empty summary (a body with nothing to show, or an opcode no switch lists) adds no
    // trailing space.
    return summary.empty() ? line : line + " " + summary;
}
