// libFuzzer target for the QDX packet readers: arbitrary bytes go to the body readers of
// both directions (as they are, and with a header that fits them under every opcode), to
// the trace formatter, to the typed value, enumeration, field and key definition and record
// readers, and to the value text forms. The answers are also read the way the client's
// dispatcher and tables read them: table and key ids first, records with table layouts
// (fixed ones and the structure the input itself describes), groups record by record into
// one reused record, keys by their definition's type. Besides not crashing or reading
// astray, a structure or record that reads must write back to bytes that read the same
// again, a packed decimal's text must read back to the same value, and every status must
// say where its fault lies consistently with what the struct holds.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qdx/wire/buffer.h"
#include "qdx/wire/packet_fields.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_packed.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/wire/packet_text.h"
#include "qdx/wire/packet_trace.h"

namespace {

QDXFieldDef Field(uint8_t type) {
    QDXFieldDef f;
    f.Type = type;
    f.Name = "f";
    f.Caption = "f";
    return f;
}

// Layouts the record readers are tried with; the fuzzer also brings its own (below).
std::vector<std::vector<QDXFieldDef>> MakeLayouts() {
    std::vector<QDXFieldDef> every;
    for (uint8_t type = QDX_TYPE_NULL; type <= QDX_TYPE_PACKED; ++type)
        if (qdx_type_is_valid(type)) every.push_back(Field(type));
    every.push_back(Field(QDX_TYPE_ENUMERATED | QDX_TYPE_STRING));
    // A bar table as the reference server publishes it, and a message table with an
    // enumerated level.
    const std::vector<QDXFieldDef> bars = {Field(QDX_TYPE_TIME32), Field(QDX_TYPE_PACKED),
                                           Field(QDX_TYPE_PACKED),  Field(QDX_TYPE_PACKED),
                                           Field(QDX_TYPE_PACKED),  Field(QDX_TYPE_INT32)};
    QDXFieldDef level = Field(QDX_TYPE_ENUMERATED | QDX_TYPE_STRING);
    level.Enumeration.ValueType = QDX_TYPE_STRING;
    level.Enumeration.Entries = {{0, QDXValue::String("Info")}, {7, QDXValue::String("Panic")}};
    return {every,
            bars,
            {Field(QDX_TYPE_TIME32), level, Field(QDX_TYPE_STRING), Field(QDX_TYPE_STRING)},
            {Field(QDX_TYPE_TIME32), Field(QDX_TYPE_DOUBLE), Field(QDX_TYPE_DOUBLE),
             Field(QDX_TYPE_DOUBLE), Field(QDX_TYPE_DOUBLE), Field(QDX_TYPE_INT64)},
            {Field(QDX_TYPE_STRING)},
            {Field(QDX_TYPE_BLOB), Field(QDX_TYPE_WIDESTRING)},
            {}};
}

const std::vector<std::vector<QDXFieldDef>>& Layouts() {
    static const std::vector<std::vector<QDXFieldDef>> layouts = MakeLayouts();
    return layouts;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

struct BufferOwner {
    qdx_buffer* b;
    explicit BufferOwner(qdx_byte_order order) : b(qdx_buffer_create(order)) {
        Check(b != nullptr);
    }
    ~BufferOwner() { qdx_buffer_destroy(b); }
    std::span<const uint8_t> bytes() const { return {b->data, size_t(qdx_buffer_size(b))}; }
};

bool SameValues(const std::vector<QDXValue>& a, const std::vector<QDXValue>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool SameFields(const std::vector<QDXFieldDef>& a, const std::vector<QDXFieldDef>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Type != b[i].Type || a[i].Flags != b[i].Flags || a[i].Name != b[i].Name ||
            a[i].Caption != b[i].Caption ||
            a[i].Enumeration.Entries.size() != b[i].Enumeration.Entries.size())
            return false;
        for (size_t j = 0; j < a[i].Enumeration.Entries.size(); ++j)
            if (a[i].Enumeration.Entries[j].Code != b[i].Enumeration.Entries[j].Code ||
                !(a[i].Enumeration.Entries[j].Value == b[i].Enumeration.Entries[j].Value))
                return false;
    }
    return true;
}

void ShowValue(const QDXValue& value) {
    (void)qdx_value_text(value, 0);
    (void)qdx_value_text(value, QDX_FIELD_DURATION);
}

// A structure that reads writes back to bytes that read the same again.
void StructureIsStable(std::span<const uint8_t> bytes, qdx_byte_order order,
                       std::vector<QDXFieldDef>& fields) {
    qdx_reader r = qdx_reader_over(bytes, order);
    QDXStructure structure;
    if (!qdx_read_structure(r, "T", structure).ok()) return;
    BufferOwner w(order);
    Check(qdx_put_structure(w.b, structure));
    qdx_reader again = qdx_reader_over(w.bytes(), order);
    QDXStructure reread;
    Check(qdx_read_structure(again, "T", reread).ok());
    Check(qdx_reader_at_end(again));
    Check(reread.TableId == structure.TableId && reread.Options == structure.Options);
    Check(SameFields(reread.Fields, structure.Fields));
    for (const QDXFieldDef& field : structure.Fields)
        for (const QDXEnumEntry& entry : field.Enumeration.Entries) ShowValue(entry.Value);
    fields = structure.Fields;
}

void RecordIsStable(std::span<const uint8_t> bytes, qdx_byte_order order,
                    const std::vector<QDXFieldDef>& fields) {
    qdx_reader r = qdx_reader_over(bytes, order);
    QDXRecord record;
    if (qdx_read_full_record(r, fields, "T", record).ok()) {
        for (size_t i = 0; i < record.Values.size(); ++i) {
            ShowValue(record.Values[i]);
            std::string text;
            if (fields[i].Enumerated())
                (void)qdx_enumeration_text(fields[i].Enumeration, int(record.Values[i].AsInt64()),
                                           text);
        }
        BufferOwner w(order);
        Check(qdx_put_full_record(w.b, record));
        qdx_reader again = qdx_reader_over(w.bytes(), order);
        QDXRecord reread;
        Check(qdx_read_full_record(again, fields, "T", reread).ok());
        Check(reread.Id == record.Id && SameValues(reread.Values, record.Values));
    }
    r = qdx_reader_over(bytes, order);
    QDXPartialRecord partial;
    (void)qdx_read_partial_record(r, fields, "T", partial);
}

void RawReaders(std::span<const uint8_t> bytes) {
    for (qdx_byte_order order : {QDX_LITTLE_ENDIAN, QDX_BIG_ENDIAN}) {
        for (int type = 0; type < 256; type += (type < 20 ? 1 : 37)) {
            qdx_reader r = qdx_reader_over(bytes, order);
            QDXValue value;
            if (qdx_read_value(r, uint8_t(type), value)) ShowValue(value);
            r = qdx_reader_over(bytes, order);
            QDXEnumeration enumeration;
            (void)qdx_read_enumeration(r, uint8_t(type), enumeration);
        }
        qdx_reader r = qdx_reader_over(bytes, order);
        QDXValue value;
        if (qdx_read_typed_value(r, value)) ShowValue(value);
        r = qdx_reader_over(bytes, order);
        QDXFieldDef field;
        (void)qdx_read_field_def(r, "T", field);
        r = qdx_reader_over(bytes, order);
        QDXKeyDef key;
        if (qdx_read_key_def(r, "T", key).ok()) ShowValue(key.Value);

        std::vector<QDXFieldDef> own;
        StructureIsStable(bytes, order, own);
        for (const auto& layout : Layouts()) RecordIsStable(bytes, order, layout);
        // Records after a structure in the same bytes, read with that structure.
        if (!own.empty() && bytes.size() > 8) RecordIsStable(bytes.subspan(8), order, own);
    }
}

void PackedDecimals(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 4) {
        uint32_t word;
        std::memcpy(&word, bytes.data(), 4);
        const uint32_t mantissa = word & QDX_PACKED_MAX_MANTISSA;
        for (char separator : {'.', ','}) {
            const std::string text = qdx_packed_text(word, separator);
            uint32_t back = 0;
            if (separator == '.' && mantissa != 0 && word != QDX_PACKED_NAN) {
                Check(qdx_packed_parse(text, back));
                Check(qdx_packed_to_double(back) == qdx_packed_to_double(word));
            }
        }
    }
    uint32_t word = 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (qdx_packed_parse(text, word)) {
        // Only the text "NAN" gives the not-a-number word; no number collides with it.
        size_t start = 0;
        while (start < text.size() && static_cast<unsigned char>(text[start]) < '!') ++start;
        const bool nan_text = text.substr(start).starts_with("NAN");
        Check((word == QDX_PACKED_NAN) == nan_text);
        (void)qdx_packed_text(word);
    }
}

// A status says where its fault lies exactly when it is one, with a line to log.
void CheckStatus(const QDXStatus& status) {
    Check(status.ok() == (status.fault == QDXFault::None));
    Check(status.ok() == status.message.empty());
    Check(status.ok() || status.code == QDXERR_INVALIDFORMAT);
}

// A record as a table takes it: complete on success, short of the value at fault after a
// Value fault, every value of its field's wire type.
void CheckRecord(const QDXStatus& status, const QDXRecord& record,
                 std::span<const QDXFieldDef> fields) {
    CheckStatus(status);
    if (status.ok()) Check(record.Values.size() == fields.size());
    if (status.fault == QDXFault::Value) Check(record.Values.size() < fields.size());
    for (size_t i = 0; i < record.Values.size() && i < fields.size(); ++i) {
        Check(record.Values[i].Type() == fields[i].WireType());
        ShowValue(record.Values[i]);
        std::string text;
        if (fields[i].Enumerated())
            (void)qdx_enumeration_text(fields[i].Enumeration, int(record.Values[i].AsInt64()), text);
    }
}

void CheckPartial(const QDXStatus& status, const QDXPartialRecord& record,
                  std::span<const QDXFieldDef> fields) {
    CheckStatus(status);
    for (const QDXFieldValue& pair : record.Fields) {
        Check(pair.Index < fields.size());
        Check(pair.Value.Type() == fields[pair.Index].WireType());
        ShowValue(pair.Value);
    }
}

// The answers as the client reads them, with one table layout: the ids first, then the
// body; a group record by record into one record reused throughout.
void ClientReaders(std::span<const uint8_t> packet, std::span<const QDXFieldDef> layout) {
    int16_t table_id = 0, key_id = 0;
    const QDXStatus head = qdx_packet_table_id(packet, table_id);
    CheckStatus(head);
    Check(head.ok() || head.fault == QDXFault::Body);
    CheckStatus(qdx_packet_key_id(packet, key_id));
    if (!head) return;

    switch (qdx_packet_opcode(packet.data())) {
    case QDX_ADDITEMGROUP: {
        QDXItemGroupCursor group;
        QDXStatus read = qdx_read_pkt_additemgroup_reply(packet, group);
        CheckStatus(read);
        Check(read.fixed_fields_read() == read.ok());
        if (!read) break;
        Check(group.TableId == table_id);
        QDXRecord record;
        for (int i = 0; i < group.Count; ++i) {
            read = qdx_read_group_record(group, layout, "T", record);
            Check(read.fault != QDXFault::Body);
            if (read.fault != QDXFault::Item) CheckRecord(read, record, layout);
            if (!read) break;
        }
        break;
    }
    case QDX_ADDITEMBYTABLE:
    case QDX_UPDATEITEMBYTABLE: {
        QDXRecordBody body;
        const QDXStatus read = qdx_packet_opcode(packet.data()) == QDX_ADDITEMBYTABLE
                                   ? qdx_read_pkt_additembytable_reply(packet, layout, "T", body)
                                   : qdx_read_pkt_updateitembytable_reply(packet, layout, "T", body);
        Check(read.fault == QDXFault::None || read.fault == QDXFault::Body ||
              read.fault == QDXFault::Value);
        if (read.fixed_fields_read()) CheckRecord(read, body.Record, layout);
        break;
    }
    case QDX_UPDATEITEMPART: {
        QDXPartialRecordBody body;
        const QDXStatus read = qdx_read_pkt_updateitempart_reply(packet, layout, "T", body);
        if (read.fixed_fields_read()) CheckPartial(read, body.Record, layout);
        break;
    }
    case QDX_ADDKEY: {
        QDXKeyDef key;
        const QDXStatus read = qdx_read_pkt_addkey_reply(packet, "T", key);
        CheckStatus(read);
        if (read.fault == QDXFault::None || read.fault == QDXFault::Value) {
            Check(key.KeyId == key_id && qdx_type_is_valid(key.Type & QDX_TYPE_CODE_MASK));
            if (read.ok()) Check(key.Value.Type() == key.WireType());
            for (const QDXEnumEntry& entry : key.Enumeration.Entries) ShowValue(entry.Value);
        }
        break;
    }
    case QDX_SETKEYVALUE: {
        // By the types the layout's fields have, as keys of those types would be read.
        for (const QDXFieldDef& field : layout) {
            QDXKeyValueBody body;
            const QDXStatus read = qdx_read_pkt_setkeyvalue_reply(packet, field.Type, "T", body);
            CheckStatus(read);
            Check(read.fault != QDXFault::Item);
            if (read.ok()) Check(body.Value.Type() == field.WireType());
        }
        break;
    }
    case QDX_GETOPTIONS: {
        QDXStructure structure;
        const QDXStatus read = qdx_read_pkt_getoptions_reply(packet, "T", structure);
        CheckStatus(read);
        for (const QDXFieldDef& field : structure.Fields) Check(qdx_type_is_valid(field.Type & QDX_TYPE_CODE_MASK));
        break;
    }
    case QDX_ITEMDETAILS: {
        QDXItemDetailsReply body;
        const QDXStatus read = qdx_read_pkt_itemdetails_reply(packet, "T", body);
        CheckStatus(read);
        Check(read.fault != QDXFault::Item);
        break;
    }
    default: break;
    }
}

// The readers of both directions for the packet's opcode; the client's way with every
// layout and the input's own.
void BodyReaders(std::span<const uint8_t> packet, std::span<const QDXFieldDef> own) {
    const auto& layouts = Layouts();
    const std::vector<QDXFieldDef>& fields = layouts[0];
    (void)qdx_trace_packet(packet, QDX_TO_SERVER);
    (void)qdx_trace_packet(packet, QDX_TO_CLIENT);
    int16_t id;
    (void)qdx_packet_table_id(packet, id);
    (void)qdx_packet_key_id(packet, id);
    if (packet.size() < size_t(QDX_HEADER_SIZE)) return;
    for (const auto& layout : layouts) ClientReaders(packet, layout);
    ClientReaders(packet, own);

    switch (qdx_packet_opcode(packet.data())) {
    case QDX_HANDSHAKE: {
        QDXHandshakeRequest request;
        (void)qdx_read_pkt_handshake(packet, request);
        QDXHandshakeReply reply;
        (void)qdx_read_pkt_handshake_reply(packet, reply);
        break;
    }
    case QDX_LOGIN: {
        QDXLoginRequest request;
        (void)qdx_read_pkt_login(packet, request);
        QDXErrorBody reply;
        (void)qdx_read_pkt_login_reply(packet, reply);
        break;
    }
    case QDX_LOGOUT: {
        (void)qdx_read_pkt_logout(packet);
        QDXErrorBody reply;
        (void)qdx_read_pkt_logout_reply(packet, reply);
        break;
    }
    case QDX_GETITEMS: {
        QDXItemRangeBody request;
        (void)qdx_read_pkt_getitems(packet, request);
        break;
    }
    case QDX_ITEMDETAILS: {
        QDXRecordRefBody request;
        (void)qdx_read_pkt_itemdetails(packet, request);
        QDXItemDetailsReply reply;
        if (qdx_read_pkt_itemdetails_reply(packet, "T", reply).ok()) ShowValue(reply.Value);
        break;
    }
    case QDX_GETTABLES: (void)qdx_read_pkt_gettables(packet); break;
    case QDX_GETOPTIONS: {
        QDXTableBody request;
        (void)qdx_read_pkt_getoptions(packet, request);
        QDXStructure reply;
        (void)qdx_read_pkt_getoptions_reply(packet, "T", reply);
        break;
    }
    case QDX_SAVEOPTIONS: {
        QDXOptionsBody request;
        (void)qdx_read_pkt_saveoptions(packet, request);
        break;
    }
    case QDX_ADDTABLE: {
        QDXAddTableReply reply;
        (void)qdx_read_pkt_addtable_reply(packet, reply);
        break;
    }
    case QDX_DELETETABLE: {
        QDXTableBody reply;
        (void)qdx_read_pkt_deletetable_reply(packet, reply);
        break;
    }
    case QDX_ADDITEMBYTABLE:
    case QDX_UPDATEITEMBYTABLE: {
        for (const auto& layout : layouts) {
            QDXRecordBody body;
            if (qdx_packet_opcode(packet.data()) == QDX_ADDITEMBYTABLE) {
                (void)qdx_read_pkt_additembytable(packet, layout, "T", body);
                (void)qdx_read_pkt_additembytable_reply(packet, layout, "T", body);
            } else {
                (void)qdx_read_pkt_updateitembytable(packet, layout, "T", body);
                (void)qdx_read_pkt_updateitembytable_reply(packet, layout, "T", body);
            }
        }
        break;
    }
    case QDX_DELETEITEMBYTABLE: {
        QDXRecordRefBody body;
        (void)qdx_read_pkt_deleteitembytable(packet, body);
        (void)qdx_read_pkt_deleteitembytable_reply(packet, body);
        break;
    }
    case QDX_ADDITEMGROUP: {
        for (const auto& layout : layouts) {
            QDXItemGroupReply group;
            const QDXStatus status = qdx_read_pkt_additemgroup_reply(packet, layout, "T", group);
            CheckStatus(status);
            Check(!status.ok() || size_t(std::max<int>(0, group.Count)) == group.Records.size());
        }
        break;
    }
    case QDX_GETKEYS: {
        QDXTableBody request;
        (void)qdx_read_pkt_getkeys(packet, request);
        break;
    }
    case QDX_SETKEYVALUE: {
        QDXKeyValueBody body;
        for (uint8_t key_type : {uint8_t(QDX_TYPE_STRING), uint8_t(QDX_TYPE_TIME32),
                                 uint8_t(QDX_TYPE_ENUMERATED | QDX_TYPE_STRING), uint8_t(8)}) {
            (void)qdx_read_pkt_setkeyvalue(packet, key_type, "T", body);
            (void)qdx_read_pkt_setkeyvalue_reply(packet, key_type, "T", body);
        }
        break;
    }
    case QDX_GETKEYVALUE: {
        QDXKeyRefBody request;
        (void)qdx_read_pkt_getkeyvalue(packet, request);
        break;
    }
    case QDX_ADDKEY: {
        QDXKeyDef reply;
        if (qdx_read_pkt_addkey_reply(packet, "T", reply).ok()) ShowValue(reply.Value);
        break;
    }
    case QDX_KEEPALIVE:
        (void)qdx_read_pkt_keepalive(packet);
        (void)qdx_read_pkt_keepalive_reply(packet);
        break;
    case QDX_SERVICE: {
        QDXServiceRequest request;
        (void)qdx_read_pkt_service(packet, request);
        QDXServiceReply reply;
        (void)qdx_read_pkt_service_reply(packet, reply);
        break;
    }
    case QDX_DELITEMGROUP: {
        QDXItemRangeBody body;
        (void)qdx_read_pkt_delitemgroup(packet, body);
        (void)qdx_read_pkt_delitemgroup_reply(packet, body);
        break;
    }
    case QDX_UPDATEITEMPART: {
        QDXPartialRecordBody body;
        (void)qdx_read_pkt_updateitempart(packet, fields, "T", body);
        (void)qdx_read_pkt_updateitempart_reply(packet, fields, "T", body);
        break;
    }
    case QDX_SETENCRYPTION: {
        QDXSetEncryptionRequest request;
        (void)qdx_read_pkt_setencryption(packet, request);
        QDXErrorBody reply;
        (void)qdx_read_pkt_setencryption_reply(packet, reply);
        break;
    }
    case QDX_DEBUG: {
        QDXDebugRequest request;
        (void)qdx_read_pkt_debug(packet, request);
        break;
    }
    case QDX_PROFILE: {
        QDXProfileBody body;
        (void)qdx_read_pkt_profile(packet, body);
        (void)qdx_read_pkt_profile_reply(packet, body);
        break;
    }
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact heap copy, so any read past the input is caught.
    auto* copy = static_cast<uint8_t*>(std::malloc(size + 1));
    if (copy == nullptr) return 0;
    if (size > 0) std::memcpy(copy, data, size);
    const std::span<const uint8_t> bytes(copy, size);

    // The table the input describes when read as a structure, as far as it reads.
    QDXStructure own;
    qdx_reader as_structure = qdx_reader_over(bytes, QDX_LITTLE_ENDIAN);
    CheckStatus(qdx_read_structure(as_structure, "T", own));

    BodyReaders(bytes, own.Fields);
    RawReaders(bytes);
    PackedDecimals(bytes);

    // The same bytes with a header that fits them, for every opcode, so the body readers
    // get past the header checks.
    if (size >= size_t(QDX_HEADER_SIZE) && size <= size_t(QDX_MAX_PACKET_LENGTH)) {
        QDXPacketHeader header = qdx_read_header(copy);
        header.Length = int32_t(size);
        for (int opcode = 0; opcode <= 29; ++opcode) {
            header.Opcode = uint8_t(opcode);
            qdx_write_header(copy, header);
            BodyReaders(bytes, own.Fields);
        }
    }
    std::free(copy);
    return 0;
}
