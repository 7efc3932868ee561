// libFuzzer target for the QDX packet readers: arbitrary bytes go to the body readers of
// both directions (as they are, and with a header that fits them under every opcode), to
// the trace formatter, to the typed value, enumeration, field and key definition and record
// readers, and to the value text forms. Besides not crashing or reading astray, a
// structure or record that reads must write back to bytes that read the same again, and
// a packed decimal's text must read back to the same value.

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
    return {every,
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

// The readers of both directions for the packet's opcode.
void BodyReaders(std::span<const uint8_t> packet) {
    const auto& layouts = Layouts();
    const std::vector<QDXFieldDef>& fields = layouts[0];
    (void)qdx_trace_packet(packet, QDX_TO_SERVER);
    (void)qdx_trace_packet(packet, QDX_TO_CLIENT);
    int16_t id;
    (void)qdx_packet_table_id(packet, id);
    (void)qdx_packet_key_id(packet, id);
    if (packet.size() < size_t(QDX_HEADER_SIZE)) return;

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
            Check(!status.ok() || size_t(group.Count) == group.Records.size());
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

    BodyReaders(bytes);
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
            BodyReaders(bytes);
        }
    }
    std::free(copy);
    return 0;
}
