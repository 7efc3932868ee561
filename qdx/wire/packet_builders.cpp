/*
 * Builds each request and answer packet as a malloc'd block that the caller takes and frees with
 * free(). Every builder makes a Packet, whose writer starts with the header bytes zeroed, chains
 * the body's puts with && and passes the result to Finish. Finish writes the header over the
 * reserved bytes and detaches the block, or returns null and leaves the block for the destructor
 * to free. The byte order of the body and of the header flag comes from one thread-local setting,
 * which QDXBuilderByteOrder swaps for the life of a scope. Private helpers hold the body layouts
 * that several opcodes share, so a request and its answer are sometimes byte for byte the same.
 */
#include "qdx/wire/packet_builders.h"

#include "kiv/format_settings.h"
#include "qdx/wire/packet_fields.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_selection.h"

namespace {

// Being thread-local, a QDXBuilderByteOrder in one thread changes neither the bodies nor the
// header flags built in another. It starts as the machine's own order.
thread_local qdx_byte_order builder_order = QDX_HOST_ORDER;

// A packet under construction: the writer starts with 12 zero header bytes, the body
// goes after them, and Finish fills in the header.
class Packet {
public:
    // Seeking to the header size with extend lengthens the empty writer by that many zero bytes
    // and leaves the cursor after them, so the body follows the header. If creation or the seek
    // fails, buffer_ becomes null, every put on it fails, and Finish returns null.
    explicit Packet(int16_t seq) : buffer_(qdx_buffer_create(builder_order)), seq_(seq) {
        if (buffer_ != nullptr && qdx_buffer_seek(buffer_, QDX_HEADER_SIZE, 0, true) < 0) {
            qdx_buffer_destroy(buffer_);
            buffer_ = nullptr;
        }
    }
    // Runs in every case; after a successful Finish the block is detached, so only the writer
    // struct is freed.
    ~Packet() { qdx_buffer_destroy(buffer_); }
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // Puts fail on a missing writer, so a body expression is false after any failure.
    qdx_buffer* w() { return buffer_; }

    uint8_t* Finish(uint8_t opcode, bool body_written) {
        // body_written is the && chain of the body's puts, so a failure anywhere in the chain, or
        // a missing writer, yields null.
        if (buffer_ == nullptr || !body_written) return nullptr;
        // The size includes the header bytes, so Length covers the whole packet. For example,
        // TableOnly gives 12 header bytes plus a 2-byte table id, which is 14.
        const int length = qdx_buffer_size(buffer_);
        // Above the maximum the block is not detached, and the destructor frees it.
        if (length > QDX_MAX_PACKET_LENGTH) return nullptr;
        QDXPacketHeader header;
        // The flag records the order the body was written in, read from the same thread-local the
        // writer was created with.
        header.Flags = builder_order == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0;
        header.Opcode = opcode;
        header.Seq = seq_;
        header.Length = length;
        // The header goes at the start of the block whatever the cursor position, filling the
        // zeroed bytes the constructor reserved.
        qdx_write_header(buffer_->data, header);
        return qdx_buffer_detach(buffer_);
    }

private:
    qdx_buffer* buffer_;
    int16_t seq_;
};

// The size is checked before the cast to int, so a span longer than an int can hold cannot wrap
// into an accepted length.
bool PutBlob(qdx_buffer* w, std::span<const uint8_t> bytes) {
    return bytes.size() <= static_cast<size_t>(QDX_BLOB_MAX) &&
           qdx_buffer_put_blob(w, bytes.data(), static_cast<int>(bytes.size()));
}

// For opcodes with no body, the packet is only the header.
uint8_t* HeaderOnly(int16_t seq, uint8_t opcode) {
    Packet p(seq);
    return p.Finish(opcode, true);
}

// A one-byte body. The logout request also uses it, with 0.
uint8_t* ErrorByte(int16_t seq, uint8_t opcode, uint8_t error) {
    Packet p(seq);
    return p.Finish(opcode, qdx_buffer_put_byte(p.w(), error));
}

uint8_t* TableOnly(int16_t seq, uint8_t opcode, int16_t table_id) {
    Packet p(seq);
    return p.Finish(opcode, qdx_buffer_put_int16(p.w(), table_id));
}

uint8_t* TableAndRecordId(int16_t seq, uint8_t opcode, int16_t table_id, int32_t record_id) {
    Packet p(seq);
    return p.Finish(
        opcode, qdx_buffer_put_int16(p.w(), table_id) && qdx_buffer_put_int32(p.w(), record_id));
}

// A 12-byte body: the table id and count as int16, then the first and last ids as int32.
uint8_t* ItemRange(int16_t seq, uint8_t opcode, int16_t table_id, int16_t count, int32_t first_id,
                   int32_t last_id) {
    Packet p(seq);
    return p.Finish(
        opcode, qdx_buffer_put_int16(p.w(), table_id) && qdx_buffer_put_int16(p.w(), count) &&
                    qdx_buffer_put_int32(p.w(), first_id) && qdx_buffer_put_int32(p.w(), last_id));
}

// The body is the table id followed by the record as qdx_put_full_record lays it out for the given
// field indexes.
uint8_t* FullRecord(int16_t seq, uint8_t opcode, int16_t table_id, const QDXRecord& record,
                    std::span<const int> field_indexes) {
    Packet p(seq);
    return p.Finish(opcode, qdx_buffer_put_int16(p.w(), table_id) &&
                                qdx_put_full_record(p.w(), record, field_indexes));
}

uint8_t* PartialRecord(int16_t seq, uint8_t opcode, int16_t table_id, const QDXRecord& record,
                       std::span<const int> field_indexes) {
    // The selection is built only as a check. An index list that qdx_field_selection rejects, or
    // one that selects no field, gives null before any writer is allocated.
    std::vector<int> selected;
    if (!qdx_field_selection(field_indexes, record.Values.size(), selected) || selected.empty())
        return nullptr;
    Packet p(seq);
    return p.Finish(opcode, qdx_buffer_put_int16(p.w(), table_id) &&
                                qdx_put_partial_record(p.w(), record, field_indexes));
}

uint8_t* KeyValue(int16_t seq, uint8_t opcode, int16_t table_id, int16_t key_id,
                  const QDXValue& value) {
    Packet p(seq);
    // Valid() comes first in the chain, so an invalid value writes nothing and yields null.
    return p.Finish(opcode, value.Valid() && qdx_buffer_put_int16(p.w(), table_id) &&
                                qdx_buffer_put_int16(p.w(), key_id) && qdx_put_value(p.w(), value));
}

}  // namespace

// Saves the thread's current order and sets the new one. The destructor restores the saved order,
// so nested guards unwind in reverse.
QDXBuilderByteOrder::QDXBuilderByteOrder(qdx_byte_order order) : previous_(builder_order) {
    builder_order = order;
}

QDXBuilderByteOrder::~QDXBuilderByteOrder() { builder_order = previous_; }

std::string qdx_login_text(std::string_view user_prefix, std::string_view user_name,
                           std::string_view password) {
    // The prefix and the name each pass through kiv::Trim before being joined. The password
    // follows a newline unchanged.
    std::string text = kiv::Trim(user_prefix) + kiv::Trim(user_name);
    text += '\n';
    text += password;
    return text;
}

// ---- Request forms ----

uint8_t* qdx_pkt_handshake(int16_t seq, const QDXVersion& client_version, uint8_t app_code) {
    // The client version as qdx_put_version writes it, then the one-byte app code.
    Packet p(seq);
    return p.Finish(QDX_HANDSHAKE,
                    qdx_put_version(p.w(), client_version) && qdx_buffer_put_byte(p.w(), app_code));
}

uint8_t* qdx_pkt_login(int16_t seq, int16_t access_level, const char* login_text) {
    Packet p(seq);
    // The access level as int16, then the login text with its NUL; a null text becomes a lone NUL.
    return p.Finish(QDX_LOGIN, qdx_buffer_put_int16(p.w(), access_level) &&
                                   qdx_buffer_put_string(p.w(), login_text));
}

// The logout request has the same one-byte body as its reply, holding 0.
uint8_t* qdx_pkt_logout(int16_t seq) { return ErrorByte(seq, QDX_LOGOUT, 0); }

uint8_t* qdx_pkt_getitems(int16_t seq, int16_t table_id, int16_t count, int32_t first_id,
                          int32_t last_id) {
    return ItemRange(seq, QDX_GETITEMS, table_id, count, first_id, last_id);
}

uint8_t* qdx_pkt_itemdetails(int16_t seq, int16_t table_id, int32_t record_id) {
    return TableAndRecordId(seq, QDX_ITEMDETAILS, table_id, record_id);
}

uint8_t* qdx_pkt_gettables(int16_t seq) { return HeaderOnly(seq, QDX_GETTABLES); }

uint8_t* qdx_pkt_getoptions(int16_t seq, int16_t table_id) {
    return TableOnly(seq, QDX_GETOPTIONS, table_id);
}

// A null options text is sent as an empty string.
uint8_t* qdx_pkt_saveoptions(int16_t seq, int16_t table_id, const char* options) {
    Packet p(seq);
    return p.Finish(QDX_SAVEOPTIONS,
                    qdx_buffer_put_int16(p.w(), table_id) && qdx_buffer_put_string(p.w(), options));
}

uint8_t* qdx_pkt_additembytable(int16_t seq, int16_t table_id, const QDXRecord& record,
                                std::span<const int> field_indexes) {
    return FullRecord(seq, QDX_ADDITEMBYTABLE, table_id, record, field_indexes);
}

uint8_t* qdx_pkt_deleteitembytable(int16_t seq, int16_t table_id, int32_t record_id) {
    return TableAndRecordId(seq, QDX_DELETEITEMBYTABLE, table_id, record_id);
}

uint8_t* qdx_pkt_updateitembytable(int16_t seq, int16_t table_id, const QDXRecord& record,
                                   std::span<const int> field_indexes) {
    return FullRecord(seq, QDX_UPDATEITEMBYTABLE, table_id, record, field_indexes);
}

uint8_t* qdx_pkt_getkeys(int16_t seq, int16_t table_id) {
    return TableOnly(seq, QDX_GETKEYS, table_id);
}

uint8_t* qdx_pkt_setkeyvalue(int16_t seq, int16_t table_id, int16_t key_id, const QDXValue& value) {
    return KeyValue(seq, QDX_SETKEYVALUE, table_id, key_id, value);
}

uint8_t* qdx_pkt_getkeyvalue(int16_t seq, int16_t table_id, int16_t key_id) {
    Packet p(seq);
    return p.Finish(QDX_GETKEYVALUE,
                    qdx_buffer_put_int16(p.w(), table_id) && qdx_buffer_put_int16(p.w(), key_id));
}

uint8_t* qdx_pkt_keepalive(int16_t seq) { return HeaderOnly(seq, QDX_KEEPALIVE); }

uint8_t* qdx_pkt_service(int16_t seq, const char* service_name, uint8_t type,
                         std::span<const uint8_t> data) {
    Packet p(seq);
    // The request starts with byte 1, where qdx_pkt_service_reply writes 0. Type and data follow
    // only for a nonzero type, so type 0 sends only the name.
    bool ok = qdx_buffer_put_byte(p.w(), 1) && qdx_buffer_put_string(p.w(), service_name);
    if (type != 0) ok = ok && qdx_buffer_put_byte(p.w(), type) && PutBlob(p.w(), data);
    return p.Finish(QDX_SERVICE, ok);
}

uint8_t* qdx_pkt_delitemgroup(int16_t seq, int16_t table_id, int16_t count, int32_t first_id,
                              int32_t last_id) {
    return ItemRange(seq, QDX_DELITEMGROUP, table_id, count, first_id, last_id);
}

uint8_t* qdx_pkt_updateitempart(int16_t seq, int16_t table_id, const QDXRecord& record,
                                std::span<const int> field_indexes) {
    return PartialRecord(seq, QDX_UPDATEITEMPART, table_id, record, field_indexes);
}

uint8_t* qdx_pkt_setencryption(int16_t seq, std::span<const uint8_t> encrypted_key) {
    Packet p(seq);
    // Byte 1, then the encrypted key as a blob; a key over QDX_BLOB_MAX bytes makes the build
    // fail.
    return p.Finish(QDX_SETENCRYPTION,
                    qdx_buffer_put_byte(p.w(), 1) && PutBlob(p.w(), encrypted_key));
}

uint8_t* qdx_pkt_debug(int16_t seq, const char* text) {
    Packet p(seq);
    return p.Finish(QDX_DEBUG, qdx_buffer_put_string(p.w(), text));
}

uint8_t* qdx_pkt_profile(int16_t seq, uint8_t kind, const char* name, const char* new_name) {
    Packet p(seq);
    // Kinds 1 to 3 carry a name and kind 3 also a new name, matching what qdx_read_profile_names
    // reads back. Any other kind sends the kind byte alone.
    bool ok = qdx_buffer_put_byte(p.w(), kind);
    if (kind == 1 || kind == 2 || kind == 3) ok = ok && qdx_buffer_put_string(p.w(), name);
    if (kind == 3) ok = ok && qdx_buffer_put_string(p.w(), new_name);
    return p.Finish(QDX_PROFILE, ok);
}

// ---- Answer forms ----

uint8_t* qdx_pkt_handshake_reply(int16_t seq, const QDXVersion& server_version, uint8_t error,
                                 std::span<const uint8_t> modulus) {
    Packet p(seq);
    // A modulus over QDX_BLOB_MAX bytes fails PutBlob, so no reply is built.
    return p.Finish(QDX_HANDSHAKE, qdx_put_version(p.w(), server_version) &&
                                       qdx_buffer_put_byte(p.w(), error) &&
                                       PutBlob(p.w(), modulus));
}

uint8_t* qdx_pkt_login_reply(int16_t seq, uint8_t error) {
    return ErrorByte(seq, QDX_LOGIN, error);
}

uint8_t* qdx_pkt_logout_reply(int16_t seq, uint8_t error) {
    return ErrorByte(seq, QDX_LOGOUT, error);
}

uint8_t* qdx_pkt_itemdetails_reply(int16_t seq, int16_t table_id, int32_t record_id,
                                   const QDXValue& value) {
    Packet p(seq);
    // The value goes through qdx_put_typed_value, not the qdx_put_value that KeyValue uses.
    return p.Finish(QDX_ITEMDETAILS, qdx_buffer_put_int16(p.w(), table_id) &&
                                         qdx_buffer_put_int32(p.w(), record_id) &&
                                         qdx_put_typed_value(p.w(), value));
}

uint8_t* qdx_pkt_getoptions_reply(int16_t seq, const QDXStructure& structure) {
    // The reader takes no fields for table 0; sending some would lose them.
    if (structure.TableId == 0 && !structure.Fields.empty()) return nullptr;
    Packet p(seq);
    return p.Finish(QDX_GETOPTIONS, qdx_put_structure(p.w(), structure));
}

uint8_t* qdx_pkt_addtable_reply(int16_t seq, int16_t table_id, const char* table_class,
                                const char* table_name, const char* table_caption) {
    Packet p(seq);
    // Null class, name or caption texts are each written as an empty string, one NUL.
    return p.Finish(QDX_ADDTABLE, qdx_buffer_put_int16(p.w(), table_id) &&
                                      qdx_buffer_put_string(p.w(), table_class) &&
                                      qdx_buffer_put_string(p.w(), table_name) &&
                                      qdx_buffer_put_string(p.w(), table_caption));
}

uint8_t* qdx_pkt_deletetable_reply(int16_t seq, int16_t table_id) {
    return TableOnly(seq, QDX_DELETETABLE, table_id);
}

// Builds the same bytes as the qdx_pkt_additembytable request.
uint8_t* qdx_pkt_additembytable_reply(int16_t seq, int16_t table_id, const QDXRecord& record,
                                      std::span<const int> field_indexes) {
    return FullRecord(seq, QDX_ADDITEMBYTABLE, table_id, record, field_indexes);
}

uint8_t* qdx_pkt_deleteitembytable_reply(int16_t seq, int16_t table_id, int32_t record_id) {
    return TableAndRecordId(seq, QDX_DELETEITEMBYTABLE, table_id, record_id);
}

uint8_t* qdx_pkt_updateitembytable_reply(int16_t seq, int16_t table_id, const QDXRecord& record,
                                         std::span<const int> field_indexes) {
    return FullRecord(seq, QDX_UPDATEITEMBYTABLE, table_id, record, field_indexes);
}

uint8_t* qdx_pkt_additemgroup_reply(int16_t seq, int16_t table_id,
                                    std::span<const QDXRecord> records, int16_t count,
                                    int32_t first_id, int32_t last_id,
                                    std::span<const int> field_indexes) {
    // qdx_select_records picks the slice of records to send. Its size is checked against INT16_MAX
    // because the count goes out as an int16.
    const QDXRecordRange range = qdx_select_records(records, count, first_id, last_id);
    if (range.size() > static_cast<size_t>(INT16_MAX)) return nullptr;
    Packet p(seq);
    bool ok = qdx_buffer_put_int16(p.w(), table_id) &&
              qdx_buffer_put_int16(p.w(), static_cast<int16_t>(range.size()));
    // Stops at the first record that fails or that takes the packet past QDX_MAX_PACKET_LENGTH, so
    // the rest are not written only for Finish to refuse the packet.
    for (size_t i = range.begin; ok && i < range.end; ++i)
        ok = qdx_put_full_record(p.w(), records[i], field_indexes) &&
             qdx_buffer_size(p.w()) <= QDX_MAX_PACKET_LENGTH;
    return p.Finish(QDX_ADDITEMGROUP, ok);
}

uint8_t* qdx_pkt_additemgroup_reply_from(int16_t seq, int16_t table_id, size_t count, size_t record_bytes,
                                         const std::function<bool(qdx_buffer*, size_t)>& put_record) {
    // The count goes out as an int16, so more than INT16_MAX records is refused before anything is
    // built.
    if (count > static_cast<size_t>(INT16_MAX)) return nullptr;
    Packet p(seq);
    // One allocation for the whole group instead of growing the writer record by record.
    const size_t room = 4 + count * record_bytes;
    // The 4 bytes cover the table id and count. The puts below grow the writer or fail on their
    // own, so the reservation is only a head start, and it is skipped when the estimate exceeds
    // the packet limit.
    if (room <= static_cast<size_t>(QDX_MAX_PACKET_LENGTH)) qdx_buffer_ensure(p.w(), static_cast<int>(room));
    bool ok = qdx_buffer_put_int16(p.w(), table_id) && qdx_buffer_put_int16(p.w(), static_cast<int16_t>(count));
    // put_record receives each index from 0 to count - 1. The loop stops at its first false or
    // once the packet exceeds the limit.
    for (size_t i = 0; ok && i < count; ++i)
        ok = put_record(p.w(), i) && qdx_buffer_size(p.w()) <= QDX_MAX_PACKET_LENGTH;
    return p.Finish(QDX_ADDITEMGROUP, ok);
}

uint8_t* qdx_pkt_setkeyvalue_reply(int16_t seq, int16_t table_id, int16_t key_id,
                                   const QDXValue& value) {
    // Builds the same bytes as the qdx_pkt_setkeyvalue request.
    return KeyValue(seq, QDX_SETKEYVALUE, table_id, key_id, value);
}

uint8_t* qdx_pkt_addkey_reply(int16_t seq, const QDXKeyDef& key) {
    Packet p(seq);
    return p.Finish(QDX_ADDKEY, qdx_put_key_def(p.w(), key));
}

// The same header-only packet as the keepalive request.
uint8_t* qdx_pkt_keepalive_reply(int16_t seq) { return HeaderOnly(seq, QDX_KEEPALIVE); }

uint8_t* qdx_pkt_service_reply(int16_t seq, uint16_t service_port, int16_t server_value,
                               const char* service_name, std::span<const uint8_t> data) {
    Packet p(seq);
    // The port is cast to int16 only to pass through put_int16, which casts it back to uint16, so
    // the port's bits go out unchanged. For example, 50000 is sent as 0xC350 in the writer's
    // order.
    bool ok = qdx_buffer_put_byte(p.w(), 0) &&
              qdx_buffer_put_int16(p.w(), static_cast<int16_t>(service_port)) &&
              qdx_buffer_put_int16(p.w(), server_value) &&
              qdx_buffer_put_string(p.w(), service_name);
    // Empty data sends no blob at all, not a zero-length one.
    if (!data.empty()) ok = ok && PutBlob(p.w(), data);
    return p.Finish(QDX_SERVICE, ok);
}

uint8_t* qdx_pkt_delitemgroup_reply(int16_t seq, int16_t table_id, int16_t count, int32_t first_id,
                                    int32_t last_id) {
    return ItemRange(seq, QDX_DELITEMGROUP, table_id, count, first_id, last_id);
}

uint8_t* qdx_pkt_updateitempart_reply(int16_t seq, int16_t table_id, const QDXRecord& record,
                                      std::span<const int> field_indexes) {
    return PartialRecord(seq, QDX_UPDATEITEMPART, table_id, record, field_indexes);
}

uint8_t* qdx_pkt_setencryption_reply(int16_t seq, uint8_t error) {
    return ErrorByte(seq, QDX_SETENCRYPTION, error);
}

uint8_t* qdx_pkt_profile_reply(int16_t seq, uint8_t kind, std::span<const std::string> names) {
    // A missing name reads as empty, so kind 3 with one name still sends two texts, the second one
    // empty.
    auto name = [&](size_t i) {
        return i < names.size() ? std::string_view(names[i]) : std::string_view();
    };
    Packet p(seq);
    bool ok = qdx_buffer_put_byte(p.w(), kind);
    if (kind == 1 || kind == 2 || kind == 3) ok = ok && qdx_put_text(p.w(), name(0));
    if (kind == 3) ok = ok && qdx_put_text(p.w(), name(1));
    // Kind 5 lists every name in order and ends with a zero byte; any empty name makes the build
    // fail.
    if (kind == 5) {
        for (const std::string& profile : names)
            ok = ok && !profile.empty() && qdx_put_text(p.w(), profile);
        ok = ok && qdx_buffer_put_byte(p.w(), 0);
    }
    return p.Finish(QDX_PROFILE, ok);
}
