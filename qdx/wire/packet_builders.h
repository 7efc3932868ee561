// One builder per opcode and direction: qdx_pkt_<name> builds what a client sends,
// qdx_pkt_<name>_reply what a server sends. Each takes the sequence number first and the
// body fields in their wire order, and returns the finished packet as one malloc'ed
// block (free it with free(), or hand it to the transport, which then owns it), or null
// when the packet cannot be built: memory ran out, a field cannot be encoded (see
// packet_fields.h), or the packet would be longer than QDX_MAX_PACKET_LENGTH, which the
// receiver refuses.
//
// Packets are written in this machine's byte order and say so in Flags bit 0x01. An
// absent text (null) is sent as a single NUL, like an empty one.
//
// Opcodes whose answer is another packet (QDX_GETITEMS, QDX_GETTABLES, QDX_GETKEYS) have
// no _reply form; neither do the answers a server never sends (QDX_SAVEOPTIONS,
// QDX_GETKEYVALUE, QDX_DEBUG) nor the requests a client never sends (QDX_ADDTABLE,
// QDX_DELETETABLE, QDX_ADDITEMGROUP, QDX_ADDKEY). The ...BYKEY opcodes have no builder.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "qdx/wire/buffer.h"
#include "qdx/wire/packet_values.h"

// The login text: the trimmed prefix and user name joined, a line feed, the password.
std::string qdx_login_text(std::string_view user_prefix, std::string_view user_name,
                           std::string_view password);

// Request forms.
uint8_t* qdx_pkt_handshake(int16_t seq, const QDXVersion& client_version, uint8_t app_code);
uint8_t* qdx_pkt_login(int16_t seq, int16_t access_level, const char* login_text);
uint8_t* qdx_pkt_logout(int16_t seq);
// A first id of -1 asks for a selection made by the table's keys.
uint8_t* qdx_pkt_getitems(int16_t seq, int16_t table_id, int16_t count, int32_t first_id,
                          int32_t last_id);
uint8_t* qdx_pkt_itemdetails(int16_t seq, int16_t table_id, int32_t record_id);
uint8_t* qdx_pkt_gettables(int16_t seq);
// Table 0 asks for the common options.
uint8_t* qdx_pkt_getoptions(int16_t seq, int16_t table_id);
uint8_t* qdx_pkt_saveoptions(int16_t seq, int16_t table_id, const char* options);
// Record builders send the values the field index list selects (count first, then the
// indexes, in sending order); an empty list sends all of them.
uint8_t* qdx_pkt_additembytable(int16_t seq, int16_t table_id, const QDXRecord& record,
                                std::span<const int> field_indexes = {});
uint8_t* qdx_pkt_deleteitembytable(int16_t seq, int16_t table_id, int32_t record_id);
uint8_t* qdx_pkt_updateitembytable(int16_t seq, int16_t table_id, const QDXRecord& record,
                                   std::span<const int> field_indexes = {});
uint8_t* qdx_pkt_getkeys(int16_t seq, int16_t table_id);
// The value goes in its own type, which must be the key's.
uint8_t* qdx_pkt_setkeyvalue(int16_t seq, int16_t table_id, int16_t key_id, const QDXValue& value);
uint8_t* qdx_pkt_getkeyvalue(int16_t seq, int16_t table_id, int16_t key_id);
uint8_t* qdx_pkt_keepalive(int16_t seq);
// The type byte and data follow the name only when the type is not 0.
uint8_t* qdx_pkt_service(int16_t seq, const char* service_name, uint8_t type = 0,
                         std::span<const uint8_t> data = {});
uint8_t* qdx_pkt_delitemgroup(int16_t seq, int16_t table_id, int16_t count, int32_t first_id,
                              int32_t last_id);
// Null when no field is to be sent: a record without values or an empty selection.
uint8_t* qdx_pkt_updateitempart(int16_t seq, int16_t table_id, const QDXRecord& record,
                                std::span<const int> field_indexes = {});
uint8_t* qdx_pkt_setencryption(int16_t seq, std::span<const uint8_t> encrypted_key);
uint8_t* qdx_pkt_debug(int16_t seq, const char* text);
// Kinds 1 (select) and 2 (delete) send the name, 3 (rename) the name and the new name,
// 4 (save) and 5 (list) nothing more.
uint8_t* qdx_pkt_profile(int16_t seq, uint8_t kind, const char* name = nullptr,
                         const char* new_name = nullptr);

// Answer forms.
uint8_t* qdx_pkt_handshake_reply(int16_t seq, const QDXVersion& server_version, uint8_t error,
                                 std::span<const uint8_t> modulus);
uint8_t* qdx_pkt_login_reply(int16_t seq, uint8_t error);
uint8_t* qdx_pkt_logout_reply(int16_t seq, uint8_t error);
uint8_t* qdx_pkt_itemdetails_reply(int16_t seq, int16_t table_id, int32_t record_id,
                                   const QDXValue& value);
// A table's structure, or for table 0 the common options text (which has no fields).
uint8_t* qdx_pkt_getoptions_reply(int16_t seq, const QDXStructure& structure);
uint8_t* qdx_pkt_addtable_reply(int16_t seq, int16_t table_id, const char* table_class,
                                const char* table_name, const char* table_caption);
uint8_t* qdx_pkt_deletetable_reply(int16_t seq, int16_t table_id);
uint8_t* qdx_pkt_additembytable_reply(int16_t seq, int16_t table_id, const QDXRecord& record,
                                      std::span<const int> field_indexes = {});
uint8_t* qdx_pkt_deleteitembytable_reply(int16_t seq, int16_t table_id, int32_t record_id);
uint8_t* qdx_pkt_updateitembytable_reply(int16_t seq, int16_t table_id, const QDXRecord& record,
                                         std::span<const int> field_indexes = {});
// The records a QDX_GETITEMS request with this count, first and last id selects from the
// list (ordered by id), see qdx_select_records. Null when more than 32767 records are
// selected, which the int16 count cannot announce.
uint8_t* qdx_pkt_additemgroup_reply(int16_t seq, int16_t table_id,
                                    std::span<const QDXRecord> records, int16_t count,
                                    int32_t first_id, int32_t last_id,
                                    std::span<const int> field_indexes = {});
// The same answer written record by record by the caller, for a server that keeps its
// rows as plain numbers rather than records of values: put_record(writer, i) appends the
// i-th record (its id and values, laid out as qdx_put_full_record lays them) for each i
// below count. record_bytes, the size of one record when the caller knows it, sets the
// room taken at once. Null when count is above 32767 or a record cannot be written.
uint8_t* qdx_pkt_additemgroup_reply_from(int16_t seq, int16_t table_id, size_t count, size_t record_bytes,
                                         const std::function<bool(qdx_buffer*, size_t)>& put_record);
uint8_t* qdx_pkt_setkeyvalue_reply(int16_t seq, int16_t table_id, int16_t key_id,
                                   const QDXValue& value);
uint8_t* qdx_pkt_addkey_reply(int16_t seq, const QDXKeyDef& key);
uint8_t* qdx_pkt_keepalive_reply(int16_t seq);
// The data follow only when there are any.
uint8_t* qdx_pkt_service_reply(int16_t seq, uint16_t service_port, int16_t server_value,
                               const char* service_name, std::span<const uint8_t> data = {});
uint8_t* qdx_pkt_delitemgroup_reply(int16_t seq, int16_t table_id, int16_t count, int32_t first_id,
                                    int32_t last_id);
uint8_t* qdx_pkt_updateitempart_reply(int16_t seq, int16_t table_id, const QDXRecord& record,
                                      std::span<const int> field_indexes = {});
// Also the acknowledgement of a request after login (QDX_ACKNOWLEDGE).
uint8_t* qdx_pkt_setencryption_reply(int16_t seq, uint8_t error);
// Kinds 1 and 2 carry names[0], kind 3 names[0] and names[1], kind 5 every name and an
// empty text after the last (null when a name is empty, as it would end the list early),
// kind 4 nothing.
uint8_t* qdx_pkt_profile_reply(int16_t seq, uint8_t kind, std::span<const std::string> names);

// While alive, builders on the calling thread write in the given byte order, as a peer of
// that order would: the reference server and the tests play such a peer.
class QDXBuilderByteOrder {
public:
    explicit QDXBuilderByteOrder(qdx_byte_order order);
    ~QDXBuilderByteOrder();
    QDXBuilderByteOrder(const QDXBuilderByteOrder&) = delete;
    QDXBuilderByteOrder& operator=(const QDXBuilderByteOrder&) = delete;

private:
    qdx_byte_order previous_;
};
