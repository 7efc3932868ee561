// Readers for the body of every packet: qdx_read_pkt_<name> for what a server receives
// (the request forms), qdx_read_pkt_<name>_reply for what a client receives (the answer
// forms). Each takes the whole packet as received (header and body, at least `Length`
// bytes), checks the header (length within the bytes given, the expected opcode), reads
// the body in the packet's byte order and fills the struct. On a malformed or short body
// it returns an error status with the line to log and never reads past the packet; the
// status says where the fault lies (packet_status.h) and the struct then holds what was
// read before it (record groups keep their complete records). A short fixed field is
// reported as "Invalid packet: <opcode name> body ends early."; faults in table data give
// the table's own log lines. Bytes after a complete body are ignored.
//
// Bodies with records or key values need the table's layout, which the caller finds by
// the ids that qdx_packet_table_id and qdx_packet_key_id give; the table name is only for
// the log lines. An empty layout reads the record ids alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qdx/wire/packet_reader.h"
#include "qdx/wire/packet_status.h"
#include "qdx/wire/packet_values.h"

using QDXPacketBytes = std::span<const uint8_t>;

// The packet's header, checked: at least 12 bytes, Length from 12 to the bytes given.
QDXStatus qdx_check_packet(QDXPacketBytes packet);
// The int16 table id at 12 that table-related packets start their body with; a Body
// fault when the packet has none.
QDXStatus qdx_packet_table_id(QDXPacketBytes packet, int16_t& table_id);
// The int16 key id at 14 of QDX_SETKEYVALUE, QDX_GETKEYVALUE and QDX_ADDKEY.
QDXStatus qdx_packet_key_id(QDXPacketBytes packet, int16_t& key_id);

// ---- Bodies shared by several opcodes ----

struct QDXErrorBody {  // QDX_LOGIN, QDX_LOGOUT and QDX_SETENCRYPTION answers
    uint8_t Error = 0;
};
struct QDXTableBody {  // QDX_GETOPTIONS, QDX_GETKEYS requests; QDX_DELETETABLE
    int16_t TableId = 0;
};
struct QDXRecordRefBody {  // QDX_ITEMDETAILS request; QDX_DELETEITEMBYTABLE
    int16_t TableId = 0;
    int32_t RecordId = 0;
};
struct QDXItemRangeBody {  // QDX_GETITEMS; QDX_DELITEMGROUP
    int16_t TableId = 0;
    int16_t Count = 0;
    int32_t FirstId = 0;
    int32_t LastId = 0;
};
struct QDXKeyRefBody {  // QDX_GETKEYVALUE
    int16_t TableId = 0;
    int16_t KeyId = 0;
};
struct QDXKeyValueBody {  // QDX_SETKEYVALUE
    int16_t TableId = 0;
    int16_t KeyId = 0;
    QDXValue Value;
};
struct QDXRecordBody {  // QDX_ADDITEMBYTABLE, QDX_UPDATEITEMBYTABLE
    int16_t TableId = 0;
    QDXRecord Record;
};
struct QDXPartialRecordBody {  // QDX_UPDATEITEMPART
    int16_t TableId = 0;
    QDXPartialRecord Record;
};
struct QDXProfileBody {  // QDX_PROFILE both ways
    uint8_t Kind = 0;
    // Kinds 1 and 2: the name; 3: the old and the new name; 5 (answer): every profile.
    std::vector<std::string> Names;
};

// ---- What a server receives ----

struct QDXHandshakeRequest {
    QDXVersion ClientVersion;
    uint8_t AppCode = 0;
};
struct QDXLoginRequest {
    int16_t AccessLevel = 0;
    std::string User;      // prefix and user name, up to the first line feed
    std::string Password;  // the rest; never log it
};
struct QDXOptionsBody {  // QDX_SAVEOPTIONS
    int16_t TableId = 0;
    std::string Options;
};
struct QDXServiceRequest {
    uint8_t Want = 0;  // 1
    std::string ServiceName;
    uint8_t Type = 0;  // 0 when no data follow
    std::vector<uint8_t> Data;
};
struct QDXSetEncryptionRequest {
    uint8_t Mode = 0;  // 1
    std::vector<uint8_t> EncryptedKey;
};
struct QDXDebugRequest {
    std::string Text;
};

QDXStatus qdx_read_pkt_handshake(QDXPacketBytes packet, QDXHandshakeRequest& body);
QDXStatus qdx_read_pkt_login(QDXPacketBytes packet, QDXLoginRequest& body);
QDXStatus qdx_read_pkt_logout(QDXPacketBytes packet);
QDXStatus qdx_read_pkt_getitems(QDXPacketBytes packet, QDXItemRangeBody& body);
QDXStatus qdx_read_pkt_itemdetails(QDXPacketBytes packet, QDXRecordRefBody& body);
QDXStatus qdx_read_pkt_gettables(QDXPacketBytes packet);
QDXStatus qdx_read_pkt_getoptions(QDXPacketBytes packet, QDXTableBody& body);
QDXStatus qdx_read_pkt_saveoptions(QDXPacketBytes packet, QDXOptionsBody& body);
QDXStatus qdx_read_pkt_additembytable(QDXPacketBytes packet, std::span<const QDXFieldDef> fields,
                                      std::string_view table_name, QDXRecordBody& body);
QDXStatus qdx_read_pkt_deleteitembytable(QDXPacketBytes packet, QDXRecordRefBody& body);
QDXStatus qdx_read_pkt_updateitembytable(QDXPacketBytes packet, std::span<const QDXFieldDef> fields,
                                         std::string_view table_name, QDXRecordBody& body);
QDXStatus qdx_read_pkt_getkeys(QDXPacketBytes packet, QDXTableBody& body);
// key_type: the key's type byte (an enumerated key's value is an int16 code).
QDXStatus qdx_read_pkt_setkeyvalue(QDXPacketBytes packet, uint8_t key_type,
                                   std::string_view table_name, QDXKeyValueBody& body);
QDXStatus qdx_read_pkt_getkeyvalue(QDXPacketBytes packet, QDXKeyRefBody& body);
QDXStatus qdx_read_pkt_keepalive(QDXPacketBytes packet);
QDXStatus qdx_read_pkt_service(QDXPacketBytes packet, QDXServiceRequest& body);
QDXStatus qdx_read_pkt_delitemgroup(QDXPacketBytes packet, QDXItemRangeBody& body);
QDXStatus qdx_read_pkt_updateitempart(QDXPacketBytes packet, std::span<const QDXFieldDef> fields,
                                      std::string_view table_name, QDXPartialRecordBody& body);
QDXStatus qdx_read_pkt_setencryption(QDXPacketBytes packet, QDXSetEncryptionRequest& body);
QDXStatus qdx_read_pkt_debug(QDXPacketBytes packet, QDXDebugRequest& body);
QDXStatus qdx_read_pkt_profile(QDXPacketBytes packet, QDXProfileBody& body);

// ---- What a client receives ----

struct QDXHandshakeReply {
    QDXVersion ServerVersion;
    uint8_t Error = 0;
    std::vector<uint8_t> Modulus;  // big-endian
};
struct QDXItemDetailsReply {
    int16_t TableId = 0;
    int32_t RecordId = 0;
    QDXValue Value;  // its type came in the body
};
struct QDXAddTableReply {
    int16_t TableId = 0;
    std::string TableClass;
    std::string TableName;
    std::string TableCaption;
};
struct QDXItemGroupReply {
    int16_t TableId = 0;
    int16_t Count = 0;  // a negative count announces no records
    std::vector<QDXRecord> Records;
};
// A QDX_ADDITEMGROUP answer read one record at a time, so that a client applies each
// record as it is read, through one record whose storage it reuses: a group of thousands
// of bars then costs no allocation per value. Valid while the packet is.
struct QDXItemGroupCursor {
    int16_t TableId = 0;
    int16_t Count = 0;    // a negative count announces no records
    qdx_reader Records;   // at the next record
};
struct QDXServiceReply {
    uint8_t Have = 0;  // 0
    uint16_t ServicePort = 0;
    int16_t ServerValue = 0;
    std::string ServiceName;
    std::vector<uint8_t> Data;  // empty when none followed
};

// The modulus is a Value fault: an answer with an error needs none.
QDXStatus qdx_read_pkt_handshake_reply(QDXPacketBytes packet, QDXHandshakeReply& body);
QDXStatus qdx_read_pkt_login_reply(QDXPacketBytes packet, QDXErrorBody& body);
QDXStatus qdx_read_pkt_logout_reply(QDXPacketBytes packet, QDXErrorBody& body);
// A value that cannot be read is a Value fault ("Error in item details data. Table T").
QDXStatus qdx_read_pkt_itemdetails_reply(QDXPacketBytes packet, std::string_view table_name,
                                         QDXItemDetailsReply& body);
// For table 0 the common options text; otherwise the table's field definitions.
QDXStatus qdx_read_pkt_getoptions_reply(QDXPacketBytes packet, std::string_view table_name,
                                        QDXStructure& body);
QDXStatus qdx_read_pkt_addtable_reply(QDXPacketBytes packet, QDXAddTableReply& body);
QDXStatus qdx_read_pkt_deletetable_reply(QDXPacketBytes packet, QDXTableBody& body);
QDXStatus qdx_read_pkt_additembytable_reply(QDXPacketBytes packet,
                                            std::span<const QDXFieldDef> fields,
                                            std::string_view table_name, QDXRecordBody& body);
QDXStatus qdx_read_pkt_deleteitembytable_reply(QDXPacketBytes packet, QDXRecordRefBody& body);
QDXStatus qdx_read_pkt_updateitembytable_reply(QDXPacketBytes packet,
                                               std::span<const QDXFieldDef> fields,
                                               std::string_view table_name, QDXRecordBody& body);
QDXStatus qdx_read_pkt_additemgroup_reply(QDXPacketBytes packet,
                                          std::span<const QDXFieldDef> fields,
                                          std::string_view table_name, QDXItemGroupReply& body);
// The fixed fields only (table id and count), with the cursor at the first record.
QDXStatus qdx_read_pkt_additemgroup_reply(QDXPacketBytes packet, QDXItemGroupCursor& group);
// The cursor's next record into `record`, for each of the Count records in turn. Faults:
// a missing id is an Item fault (nothing of this record); after a Value fault the record
// holds the values before it. The group cannot be read on after a fault.
QDXStatus qdx_read_group_record(QDXItemGroupCursor& group, std::span<const QDXFieldDef> fields,
                                std::string_view table_name, QDXRecord& record);
// key_type as for the request form. A value that cannot be read is a Value fault.
QDXStatus qdx_read_pkt_setkeyvalue_reply(QDXPacketBytes packet, uint8_t key_type,
                                         std::string_view table_name, QDXKeyValueBody& body);
// Faults as qdx_read_key_def's, the ids and the type byte being the fixed fields.
QDXStatus qdx_read_pkt_addkey_reply(QDXPacketBytes packet, std::string_view table_name,
                                    QDXKeyDef& body);
QDXStatus qdx_read_pkt_keepalive_reply(QDXPacketBytes packet);
QDXStatus qdx_read_pkt_service_reply(QDXPacketBytes packet, QDXServiceReply& body);
QDXStatus qdx_read_pkt_delitemgroup_reply(QDXPacketBytes packet, QDXItemRangeBody& body);
QDXStatus qdx_read_pkt_updateitempart_reply(QDXPacketBytes packet,
                                            std::span<const QDXFieldDef> fields,
                                            std::string_view table_name,
                                            QDXPartialRecordBody& body);
// Also reads the acknowledgement of a request after login (QDX_ACKNOWLEDGE).
QDXStatus qdx_read_pkt_setencryption_reply(QDXPacketBytes packet, QDXErrorBody& body);
// Kind 5 lists the names up to the empty text that ends the list, which must be there; a
// list without it is a Value fault, with the names that came.
QDXStatus qdx_read_pkt_profile_reply(QDXPacketBytes packet, QDXProfileBody& body);
