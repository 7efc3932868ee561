// Every builder, request and answer form, read back by its reader in both byte orders.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "packet_test_support.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_names.h"
#include "qdx/wire/packet_parse.h"

namespace {

using namespace packet_test;
using Check = std::function<void(QDXPacketBytes)>;

// One builder-to-reader case. build makes a packet under whatever builder byte order is in scope.
// check parses it with the matching qdx_read_pkt_* function and compares fields. BuildsThenReads
// compares opcode and seq with the header.
struct RoundTrip {
    const char* name;
    uint8_t opcode;
    int16_t seq;
    // A negative value, as in the getoptions answer, turns the exact-length check off. The header
    // length must still reach QDX_HEADER_SIZE.
    int length;  // the whole packet, header included
    std::function<uint8_t*()> build;
    Check check;
};

// Built once on first call and shared by every case, so builders and readers see the same
// definitions; the record readers take these as an argument.
const std::vector<QDXFieldDef>& Fields() {
    static const std::vector<QDXFieldDef> fields = EveryTypeFields();
    return fields;
}

// Record id 0x01020304 has four distinct bytes, so a swapped or truncated id shows up in
// ExpectWholeRecord.
const QDXRecord& Record() {
    static const QDXRecord record = EveryTypeRecord(0x01020304);
    return record;
}

// Ids -1, 2 and 300000 cover a negative id and one beyond the int16 range, so a narrowed or
// unsigned id would not round-trip in the group answer.
const std::vector<QDXRecord>& Group() {
    static const std::vector<QDXRecord> group = {EveryTypeRecord(-1), EveryTypeRecord(2),
                                                 EveryTypeRecord(300000)};
    return group;
}

// Used for the addkey answer. Its type, KeyId -2 and value Int16(7) match the setkeyvalue answer
// below.
QDXKeyDef SideKey() {
    QDXKeyDef key;
    key.TableId = 0x0304;
    key.KeyId = -2;
    key.Type = QDX_TYPE_ENUMERATED | QDX_TYPE_STRING;
    key.Flags = QDX_FIELD_READONLY | QDX_FIELD_HAS_DEFAULT;
    key.Name = "Variant";
    key.Caption = "Price variant";
    key.Enumeration = SideEntries();
    key.Value = QDXValue::Int16(7);
    return key;
}

// Carrying every field definition makes the getoptions answer's size depend on EveryTypeFields,
// which is why that case sets length to -1.
QDXStructure BarsStructure() {
    QDXStructure s;
    s.TableId = 0x0102;
    s.Options = "keys=3";
    s.Fields = EveryTypeFields();
    return s;
}

// The blob payload for handshake and setencryption. Those lengths add 2 for the blob's length
// prefix plus these 8 bytes.
const uint8_t kModulus[] = {0xC3, 0x01, 0x02, 0x00, 0xFF, 0x10, 0x20, 0x30};
const uint8_t kServiceData[] = {9, 8, 7};
const std::string kProfiles[] = {"Default", "Intraday", "Weekly"};
const std::string kRename[] = {"Old", "New"};
// Selection arrays lead with their count: 3 then indexes 8, 2, 15 here, and 2 then 5, 0 below. The
// checks expect values back in the listed order, not sorted.
const int kPartialSelection[] = {3, 8, 2, 15};
const int kFullSelection[] = {2, 5, 0};

// The values sit at sign and width edges. Count -512 is negative as an int16, FirstId -1 is all
// ones, and LastId 0x7FFFFFFE is near the int32 maximum, so a sign or byte-order slip changes
// them.
void ExpectRange(const QDXItemRangeBody& b) {
    EXPECT_EQ(b.TableId, 0x0102);
    EXPECT_EQ(b.Count, -512);
    EXPECT_EQ(b.FirstId, -1);
    EXPECT_EQ(b.LastId, 0x7FFFFFFE);
}

void ExpectWholeRecord(const QDXRecordBody& b) {
    EXPECT_EQ(b.TableId, 0x0102);
    EXPECT_EQ(b.Record.Id, 0x01020304);
    ExpectSameValues(b.Record.Values, Record().Values);
}

// Only three fields come back, though kPartialSelection has four entries, because its first entry
// is the count.
void ExpectPartial(const QDXPartialRecordBody& b) {
    EXPECT_EQ(b.TableId, 0x0102);
    EXPECT_EQ(b.Record.Id, 0x01020304);
    ASSERT_EQ(b.Record.Fields.size(), 3u);
    const int indexes[] = {8, 2, 15};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.Record.Fields[i].Index, indexes[i]);
        EXPECT_TRUE(b.Record.Fields[i].Value == Record().Values[size_t(indexes[i])]);
    }
}

// Asserts the reader's status, printing its message when it fails.
#define EXPECT_READS(call)                                  \
    do {                                                    \
        const QDXStatus status_ = (call);                   \
        ASSERT_TRUE(status_.ok()) << status_.message;       \
    } while (0)

// The body bytes of one full EveryTypeRecord, used to size record-carrying packets, as in 12 + 2 +
// R.
const int R = kEveryTypeRecordSize;

// Lengths are written as 12 header bytes plus each body field, and strings count their terminating
// zero, so "trace" takes 6. The keepalive case, 12 with an empty body, shows the header size.
const RoundTrip kRequests[] = {
    {"handshake", QDX_HANDSHAKE, 0, 16, [] { return qdx_pkt_handshake(0, {3, 2, 1}, 0xA7); },
     [](QDXPacketBytes p) {
         // 16 = 12 + three version bytes + one AppCode byte.
         QDXHandshakeRequest b;
         EXPECT_READS(qdx_read_pkt_handshake(p, b));
         EXPECT_EQ(b.ClientVersion, (QDXVersion{3, 2, 1}));
         EXPECT_EQ(b.AppCode, 0xA7);
     }},
    {"login", QDX_LOGIN, 8999, 12 + 2 + 14,
     [] { return qdx_pkt_login(8999, -3, qdx_login_text(" r ", " trader ", " pw\tx").c_str()); },
     [](QDXPacketBytes p) {
         // After the header come a 2-byte access level and 14 bytes of login text. The
         // expectations show the user pieces joined without their spaces, while the password keeps
         // its space and tab.
         QDXLoginRequest b;
         EXPECT_READS(qdx_read_pkt_login(p, b));
         EXPECT_EQ(b.AccessLevel, -3);
         EXPECT_EQ(b.User, "rtrader");
         EXPECT_EQ(b.Password, " pw\tx");  // the password is sent as typed
     }},
    {"logout", QDX_LOGOUT, 1, 13, [] { return qdx_pkt_logout(1); },
     [](QDXPacketBytes p) {
         EXPECT_READS(qdx_read_pkt_logout(p));
         // Byte 12 is the first body byte, so a logout request carries a single zero byte.
         EXPECT_EQ(p[12], 0);
     }},
    {"getitems", QDX_GETITEMS, 2, 24,
     [] { return qdx_pkt_getitems(2, 0x0102, -512, -1, 0x7FFFFFFE); },
     [](QDXPacketBytes p) {
         QDXItemRangeBody b;
         // getitems and delitemgroup share this layout: 2 + 2 + 4 + 4 bytes after the header, 24
         // in all.
         EXPECT_READS(qdx_read_pkt_getitems(p, b));
         ExpectRange(b);
     }},
    {"itemdetails", QDX_ITEMDETAILS, 3, 18, [] { return qdx_pkt_itemdetails(3, 7, -123456789); },
     [](QDXPacketBytes p) {
         QDXRecordRefBody b;
         EXPECT_READS(qdx_read_pkt_itemdetails(p, b));
         EXPECT_EQ(b.TableId, 7);
         EXPECT_EQ(b.RecordId, -123456789);
     }},
    {"gettables", QDX_GETTABLES, 4, 12, [] { return qdx_pkt_gettables(4); },
     [](QDXPacketBytes p) { EXPECT_READS(qdx_read_pkt_gettables(p)); }},
    {"getoptions", QDX_GETOPTIONS, 9999, 14, [] { return qdx_pkt_getoptions(9999, 0); },
     [](QDXPacketBytes p) {
         // TableId starts at 5, so the check proves the reader wrote the 0 taken from the packet.
         QDXTableBody b{5};
         EXPECT_READS(qdx_read_pkt_getoptions(p, b));
         EXPECT_EQ(b.TableId, 0);
     }},
    {"saveoptions", QDX_SAVEOPTIONS, 5, 12 + 2 + 8,
     [] { return qdx_pkt_saveoptions(5, 0, "a=1\nb=2"); },
     [](QDXPacketBytes p) {
         // The options text "a=1\nb=2" is 7 characters plus its zero, the 8 bytes after the 2-byte
         // table id.
         QDXOptionsBody b;
         EXPECT_READS(qdx_read_pkt_saveoptions(p, b));
         EXPECT_EQ(b.TableId, 0);
         EXPECT_EQ(b.Options, "a=1\nb=2");
     }},
    {"additembytable", QDX_ADDITEMBYTABLE, 6, 12 + 2 + R,
     [] { return qdx_pkt_additembytable(6, 0x0102, Record()); },
     [](QDXPacketBytes p) {
         QDXRecordBody b;
         EXPECT_READS(qdx_read_pkt_additembytable(p, Fields(), "Bars", b));
         ExpectWholeRecord(b);
     }},
    {"additembytable selected", QDX_ADDITEMBYTABLE, 6, 12 + 2 + 4 + 8 + 1,
     [] { return qdx_pkt_additembytable(6, 0x0102, Record(), kFullSelection); },
     [](QDXPacketBytes p) {
         // kFullSelection sends fields 5 then 0. The reader is therefore given those two
         // definitions in that order and yields two values in the same order.
         const std::vector<QDXFieldDef> sent = {Fields()[5], Fields()[0]};
         QDXRecordBody b;
         EXPECT_READS(qdx_read_pkt_additembytable(p, sent, "Bars", b));
         ASSERT_EQ(b.Record.Values.size(), 2u);
         EXPECT_TRUE(b.Record.Values[0] == Record().Values[5]);
         EXPECT_TRUE(b.Record.Values[1] == Record().Values[0]);
     }},
    {"deleteitembytable", QDX_DELETEITEMBYTABLE, 7, 18,
     [] { return qdx_pkt_deleteitembytable(7, 0x0102, 0x01020304); },
     [](QDXPacketBytes p) {
         QDXRecordRefBody b;
         EXPECT_READS(qdx_read_pkt_deleteitembytable(p, b));
         EXPECT_EQ(b.TableId, 0x0102);
         EXPECT_EQ(b.RecordId, 0x01020304);
     }},
    {"updateitembytable", QDX_UPDATEITEMBYTABLE, 8, 12 + 2 + R,
     [] { return qdx_pkt_updateitembytable(8, 0x0102, Record()); },
     [](QDXPacketBytes p) {
         QDXRecordBody b;
         EXPECT_READS(qdx_read_pkt_updateitembytable(p, Fields(), "Bars", b));
         ExpectWholeRecord(b);
     }},
    {"getkeys", QDX_GETKEYS, 9, 14, [] { return qdx_pkt_getkeys(9, -7); },
     [](QDXPacketBytes p) {
         QDXTableBody b;
         EXPECT_READS(qdx_read_pkt_getkeys(p, b));
         EXPECT_EQ(b.TableId, -7);
     }},
    {"setkeyvalue", QDX_SETKEYVALUE, 10, 12 + 4 + 4,
     [] { return qdx_pkt_setkeyvalue(10, 0x0102, 3, QDXValue::Time32(1700000000)); },
     [](QDXPacketBytes p) {
         // The value travels without a type tag: 12 + 4 + 4 is just table id, key id and the
         // 4-byte time. That is why the reader is told QDX_TYPE_TIME32.
         QDXKeyValueBody b;
         EXPECT_READS(qdx_read_pkt_setkeyvalue(p, QDX_TYPE_TIME32, "Bars", b));
         EXPECT_EQ(b.TableId, 0x0102);
         EXPECT_EQ(b.KeyId, 3);
         EXPECT_TRUE(b.Value == QDXValue::Time32(1700000000));
     }},
    {"setkeyvalue text", QDX_SETKEYVALUE, 10, 12 + 4 + 7,
     [] { return qdx_pkt_setkeyvalue(10, 1, 1, QDXValue::String("AAPL_D")); },
     [](QDXPacketBytes p) {
         // Six characters plus the terminator make the 7 body bytes after the two ids.
         QDXKeyValueBody b;
         EXPECT_READS(qdx_read_pkt_setkeyvalue(p, QDX_TYPE_STRING, "Bars", b));
         EXPECT_EQ(b.Value.Text(), "AAPL_D");
     }},
    {"getkeyvalue", QDX_GETKEYVALUE, 11, 16, [] { return qdx_pkt_getkeyvalue(11, 0x0102, -4); },
     [](QDXPacketBytes p) {
         QDXKeyRefBody b;
         EXPECT_READS(qdx_read_pkt_getkeyvalue(p, b));
         EXPECT_EQ(b.TableId, 0x0102);
         EXPECT_EQ(b.KeyId, -4);
     }},
    {"keepalive", QDX_KEEPALIVE, 0, 12, [] { return qdx_pkt_keepalive(0); },
     [](QDXPacketBytes p) { EXPECT_READS(qdx_read_pkt_keepalive(p)); }},
    {"service", QDX_SERVICE, 12, 12 + 1 + 5, [] { return qdx_pkt_service(12, "QDXS"); },
     [](QDXPacketBytes p) {
         // When the packet ends after the name, Type reads as 0 and Data stays empty. The data
         // form adds a type byte, a 2-byte length and the 3 data bytes.
         QDXServiceRequest b;
         EXPECT_READS(qdx_read_pkt_service(p, b));
         EXPECT_EQ(b.Want, 1);
         EXPECT_EQ(b.ServiceName, "QDXS");
         EXPECT_EQ(b.Type, 0);
         EXPECT_TRUE(b.Data.empty());
     }},
    {"service with data", QDX_SERVICE, 12, 12 + 1 + 5 + 1 + 2 + 3,
     [] { return qdx_pkt_service(12, "QDXS", 4, kServiceData); },
     [](QDXPacketBytes p) {
         QDXServiceRequest b;
         EXPECT_READS(qdx_read_pkt_service(p, b));
         EXPECT_EQ(b.Type, 4);
         EXPECT_EQ(b.Data, (std::vector<uint8_t>{9, 8, 7}));
     }},
    {"delitemgroup", QDX_DELITEMGROUP, 13, 24,
     [] { return qdx_pkt_delitemgroup(13, 0x0102, -512, -1, 0x7FFFFFFE); },
     [](QDXPacketBytes p) {
         QDXItemRangeBody b;
         EXPECT_READS(qdx_read_pkt_delitemgroup(p, b));
         ExpectRange(b);
     }},
    {"updateitempart", QDX_UPDATEITEMPART, 14, 12 + 2 + 4 + 14 + 3 + 3,
     [] { return qdx_pkt_updateitempart(14, 0x0102, Record(), kPartialSelection); },
     [](QDXPacketBytes p) {
         // The request and answer forms of updateitempart use the same selection, length and
         // checks, so both share one body layout.
         QDXPartialRecordBody b;
         EXPECT_READS(qdx_read_pkt_updateitempart(p, Fields(), "Bars", b));
         ExpectPartial(b);
     }},
    {"setencryption", QDX_SETENCRYPTION, 15, 12 + 1 + 2 + 8,
     [] { return qdx_pkt_setencryption(15, kModulus); },
     [](QDXPacketBytes p) {
         // One mode byte, then kModulus as a blob: a 2-byte length plus its 8 bytes.
         QDXSetEncryptionRequest b;
         EXPECT_READS(qdx_read_pkt_setencryption(p, b));
         EXPECT_EQ(b.Mode, 1);
         EXPECT_EQ(b.EncryptedKey, std::vector<uint8_t>(std::begin(kModulus), std::end(kModulus)));
     }},
    {"debug", QDX_DEBUG, 16, 12 + 6, [] { return qdx_pkt_debug(16, "trace"); },
     [](QDXPacketBytes p) {
         QDXDebugRequest b;
         EXPECT_READS(qdx_read_pkt_debug(p, b));
         EXPECT_EQ(b.Text, "trace");
     }},
    {"profile select", QDX_PROFILE, 17, 12 + 1 + 8,
     [] { return qdx_pkt_profile(17, 1, "Default"); },
     [](QDXPacketBytes p) {
         // Kind 1 carries one name: the kind byte plus "Default" and its zero.
         QDXProfileBody b;
         EXPECT_READS(qdx_read_pkt_profile(p, b));
         EXPECT_EQ(b.Kind, 1);
         EXPECT_EQ(b.Names, (std::vector<std::string>{"Default"}));
     }},
    {"profile rename", QDX_PROFILE, 17, 12 + 1 + 4 + 4,
     [] { return qdx_pkt_profile(17, 3, "Old", "New"); },
     [](QDXPacketBytes p) {
         QDXProfileBody b;
         EXPECT_READS(qdx_read_pkt_profile(p, b));
         EXPECT_EQ(b.Kind, 3);
         EXPECT_EQ(b.Names, (std::vector<std::string>{"Old", "New"}));
     }},
    {"profile list", QDX_PROFILE, 9999, 13, [] { return qdx_pkt_profile(9999, 5, "ignored"); },
     [](QDXPacketBytes p) {
         // Kind 5 sends no name, so "ignored" never reaches the wire and the length is the header
         // plus the kind byte.
         QDXProfileBody b;
         EXPECT_READS(qdx_read_pkt_profile(p, b));
         EXPECT_EQ(b.Kind, 5);
         EXPECT_TRUE(b.Names.empty());
     }},
};

const RoundTrip kAnswers[] = {
    {"handshake", QDX_HANDSHAKE, 0, 12 + 3 + 1 + 2 + 8,
     [] { return qdx_pkt_handshake_reply(0, {4, 0, 12}, 0, kModulus); },
     [](QDXPacketBytes p) {
         // Three version bytes, one error byte, then kModulus as a blob with a 2-byte length and 8
         // bytes.
         QDXHandshakeReply b;
         EXPECT_READS(qdx_read_pkt_handshake_reply(p, b));
         EXPECT_EQ(b.ServerVersion, (QDXVersion{4, 0, 12}));
         EXPECT_EQ(b.Error, 0);
         EXPECT_EQ(b.Modulus, std::vector<uint8_t>(std::begin(kModulus), std::end(kModulus)));
     }},
    {"login", QDX_LOGIN, 1, 13, [] { return qdx_pkt_login_reply(1, QDXERR_INVALIDLOGIN); },
     [](QDXPacketBytes p) {
         QDXErrorBody b;
         EXPECT_READS(qdx_read_pkt_login_reply(p, b));
         EXPECT_EQ(b.Error, QDXERR_INVALIDLOGIN);
     }},
    {"logout", QDX_LOGOUT, 2, 13, [] { return qdx_pkt_logout_reply(2, 255); },
     [](QDXPacketBytes p) {
         // 255 fills the single error byte that the 13-byte length allows.
         QDXErrorBody b;
         EXPECT_READS(qdx_read_pkt_logout_reply(p, b));
         EXPECT_EQ(b.Error, 255);
     }},
    {"itemdetails", QDX_ITEMDETAILS, 3, 12 + 2 + 4 + 1 + 16,
     [] { return qdx_pkt_itemdetails_reply(3, 7, 42, QDXValue::String("<html>hi</html>")); },
     [](QDXPacketBytes p) {
         // Unlike setkeyvalue, the value is preceded by a 1-byte type, so the reader reports a
         // string type without being told one. The 16 is the 15-character text plus its zero.
         QDXItemDetailsReply b;
         EXPECT_READS(qdx_read_pkt_itemdetails_reply(p, "News", b));
         EXPECT_EQ(b.TableId, 7);
         EXPECT_EQ(b.RecordId, 42);
         EXPECT_EQ(b.Value.Type(), QDX_TYPE_STRING);
         EXPECT_EQ(b.Value.Text(), "<html>hi</html>");
     }},
    {"itemdetails double", QDX_ITEMDETAILS, 3, 12 + 2 + 4 + 1 + 8,
     [] { return qdx_pkt_itemdetails_reply(3, 7, 42, QDXValue::Double(-0.125)); },
     [](QDXPacketBytes p) {
         // Same layout, with an 8-byte double after the type byte.
         QDXItemDetailsReply b;
         EXPECT_READS(qdx_read_pkt_itemdetails_reply(p, "News", b));
         EXPECT_EQ(b.Value.AsDouble(), -0.125);
     }},
    {"getoptions", QDX_GETOPTIONS, 4, -1,  // reads to the end of the packet: checks its length
     [] { return qdx_pkt_getoptions_reply(4, BarsStructure()); },
     [](QDXPacketBytes p) {
         QDXStructure b;
         EXPECT_READS(qdx_read_pkt_getoptions_reply(p, "Bars", b));
         EXPECT_EQ(b.TableId, 0x0102);
         EXPECT_EQ(b.Options, "keys=3");
         ExpectSameFields(b.Fields, EveryTypeFields());
     }},
    {"getoptions common", QDX_GETOPTIONS, 9999, 12 + 2 + 9,
     [] {
         // A structure whose TableId is left as constructed reads back as 0. With no fields, the
         // body is just the 2-byte table id and "Server=x" plus its zero, 9 bytes.
         QDXStructure common;
         common.Options = "Server=x";
         return qdx_pkt_getoptions_reply(9999, common);
     },
     [](QDXPacketBytes p) {
         QDXStructure b;
         EXPECT_READS(qdx_read_pkt_getoptions_reply(p, "", b));
         EXPECT_EQ(b.TableId, 0);
         EXPECT_EQ(b.Options, "Server=x");
         EXPECT_TRUE(b.Fields.empty());
     }},
    {"addtable", QDX_ADDTABLE, 5, 12 + 2 + 10 + 8 + 1,
     [] { return qdx_pkt_addtable_reply(5, 0x0102, "ItemsBars", "BarsTab", nullptr); },
     [](QDXPacketBytes p) {
         // A null caption goes out as an empty string, one zero byte. The body is 2 + 10 for
         // "ItemsBars" + 8 for "BarsTab" + 1.
         QDXAddTableReply b;
         EXPECT_READS(qdx_read_pkt_addtable_reply(p, b));
         EXPECT_EQ(b.TableId, 0x0102);
         EXPECT_EQ(b.TableClass, "ItemsBars");
         EXPECT_EQ(b.TableName, "BarsTab");
         EXPECT_EQ(b.TableCaption, "");
     }},
    {"deletetable", QDX_DELETETABLE, 6, 14, [] { return qdx_pkt_deletetable_reply(6, 0x0102); },
     [](QDXPacketBytes p) {
         QDXTableBody b;
         EXPECT_READS(qdx_read_pkt_deletetable_reply(p, b));
         EXPECT_EQ(b.TableId, 0x0102);
     }},
    {"additembytable", QDX_ADDITEMBYTABLE, 7, 12 + 2 + R,
     [] { return qdx_pkt_additembytable_reply(7, 0x0102, Record()); },
     [](QDXPacketBytes p) {
         QDXRecordBody b;
         EXPECT_READS(qdx_read_pkt_additembytable_reply(p, Fields(), "Bars", b));
         ExpectWholeRecord(b);
     }},
    {"deleteitembytable", QDX_DELETEITEMBYTABLE, 8, 18,
     [] { return qdx_pkt_deleteitembytable_reply(8, 0x0102, 0x01020304); },
     [](QDXPacketBytes p) {
         QDXRecordRefBody b;
         EXPECT_READS(qdx_read_pkt_deleteitembytable_reply(p, b));
         EXPECT_EQ(b.TableId, 0x0102);
         EXPECT_EQ(b.RecordId, 0x01020304);
     }},
    {"updateitembytable", QDX_UPDATEITEMBYTABLE, 9, 12 + 2 + R,
     [] { return qdx_pkt_updateitembytable_reply(9, 0x0102, Record()); },
     [](QDXPacketBytes p) {
         QDXRecordBody b;
         EXPECT_READS(qdx_read_pkt_updateitembytable_reply(p, Fields(), "Bars", b));
         ExpectWholeRecord(b);
     }},
    {"additemgroup", QDX_ADDITEMGROUP, 10, 12 + 4 + 3 * R,
     [] { return qdx_pkt_additemgroup_reply(10, 0x0102, Group(), 0, 0, 0); },
     [](QDXPacketBytes p) {
         // Four body bytes precede the three records, and Count reads back as the number of
         // records sent.
         QDXItemGroupReply b;
         EXPECT_READS(qdx_read_pkt_additemgroup_reply(p, Fields(), "Bars", b));
         EXPECT_EQ(b.TableId, 0x0102);
         EXPECT_EQ(b.Count, 3);
         ASSERT_EQ(b.Records.size(), 3u);
         for (size_t i = 0; i < 3; ++i) {
             EXPECT_EQ(b.Records[i].Id, Group()[i].Id);
             ExpectSameValues(b.Records[i].Values, Group()[i].Values);
         }
     }},
    {"additemgroup empty", QDX_ADDITEMGROUP, 10, 16,
     [] { return qdx_pkt_additemgroup_reply(10, 0x0102, {}, 512, -1, 0); },
     [](QDXPacketBytes p) {
         // With no records the body is just those 4 bytes, 16 in all, and Count is 0 even though
         // 512 is among the arguments.
         QDXItemGroupReply b;
         EXPECT_READS(qdx_read_pkt_additemgroup_reply(p, Fields(), "Bars", b));
         EXPECT_EQ(b.Count, 0);
         EXPECT_TRUE(b.Records.empty());
     }},
    {"setkeyvalue", QDX_SETKEYVALUE, 11, 12 + 4 + 2,
     [] { return qdx_pkt_setkeyvalue_reply(11, 0x0102, -2, QDXValue::Int16(7)); },
     [](QDXPacketBytes p) {
         // This key is declared enumerated string, yet its value goes out as the bare 2-byte
         // Int16(7), giving 12 + 4 + 2.
         QDXKeyValueBody b;
         EXPECT_READS(
             qdx_read_pkt_setkeyvalue_reply(p, QDX_TYPE_ENUMERATED | QDX_TYPE_STRING, "Bars", b));
         EXPECT_EQ(b.TableId, 0x0102);
         EXPECT_EQ(b.KeyId, -2);
         EXPECT_TRUE(b.Value == QDXValue::Int16(7));
     }},
    {"addkey", QDX_ADDKEY, 12, 12 + 52, [] { return qdx_pkt_addkey_reply(12, SideKey()); },
     [](QDXPacketBytes p) {
         // Entries[1] is checked by its text to show that enumeration entries survive in order.
         QDXKeyDef b;
         EXPECT_READS(qdx_read_pkt_addkey_reply(p, "Bars", b));
         const QDXKeyDef key = SideKey();
         EXPECT_EQ(b.TableId, key.TableId);
         EXPECT_EQ(b.KeyId, key.KeyId);
         EXPECT_EQ(b.Type, key.Type);
         EXPECT_EQ(b.Flags, key.Flags);
         EXPECT_EQ(b.Name, key.Name);
         EXPECT_EQ(b.Caption, key.Caption);
         ASSERT_EQ(b.Enumeration.Entries.size(), 3u);
         EXPECT_EQ(b.Enumeration.Entries[1].Value.Text(), "Bid");
         EXPECT_TRUE(b.Value == key.Value);
     }},
    {"keepalive", QDX_KEEPALIVE, 0, 12, [] { return qdx_pkt_keepalive_reply(0); },
     [](QDXPacketBytes p) { EXPECT_READS(qdx_read_pkt_keepalive_reply(p)); }},
    {"service", QDX_SERVICE, 13, 12 + 1 + 2 + 2 + 5,
     [] { return qdx_pkt_service_reply(13, 50000, -9, "QDXS"); },
     [](QDXPacketBytes p) {
         // Port 50000 is beyond the int16 range, so ServicePort holds the 2 bytes as unsigned.
         // ServerValue -9 checks the signed 2-byte field beside it.
         QDXServiceReply b;
         EXPECT_READS(qdx_read_pkt_service_reply(p, b));
         EXPECT_EQ(b.Have, 0);
         EXPECT_EQ(b.ServicePort, 50000);
         EXPECT_EQ(b.ServerValue, -9);
         EXPECT_EQ(b.ServiceName, "QDXS");
         EXPECT_TRUE(b.Data.empty());
     }},
    {"service with data", QDX_SERVICE, 13, 12 + 1 + 2 + 2 + 5 + 2 + 3,
     [] { return qdx_pkt_service_reply(13, 2189, 1, "QDXS", kServiceData); },
     [](QDXPacketBytes p) {
         // The data form adds a 2-byte length and the 3 bytes of kServiceData. Unlike the request,
         // the answer has no type byte before them.
         QDXServiceReply b;
         EXPECT_READS(qdx_read_pkt_service_reply(p, b));
         EXPECT_EQ(b.ServicePort, 2189);
         EXPECT_EQ(b.Data, (std::vector<uint8_t>{9, 8, 7}));
     }},
    {"delitemgroup", QDX_DELITEMGROUP, 14, 24,
     [] { return qdx_pkt_delitemgroup_reply(14, 0x0102, -512, -1, 0x7FFFFFFE); },
     [](QDXPacketBytes p) {
         QDXItemRangeBody b;
         EXPECT_READS(qdx_read_pkt_delitemgroup_reply(p, b));
         ExpectRange(b);
     }},
    {"updateitempart", QDX_UPDATEITEMPART, 15, 12 + 2 + 4 + 14 + 3 + 3,
     [] { return qdx_pkt_updateitempart_reply(15, 0x0102, Record(), kPartialSelection); },
     [](QDXPacketBytes p) {
         QDXPartialRecordBody b;
         EXPECT_READS(qdx_read_pkt_updateitempart_reply(p, Fields(), "Bars", b));
         ExpectPartial(b);
     }},
    {"setencryption", QDX_SETENCRYPTION, 16, 13,
     [] { return qdx_pkt_setencryption_reply(16, QDXERR_UNCONFIRMED); },
     [](QDXPacketBytes p) {
         QDXErrorBody b;
         EXPECT_READS(qdx_read_pkt_setencryption_reply(p, b));
         EXPECT_EQ(b.Error, QDXERR_UNCONFIRMED);
     }},
    {"profile delete", QDX_PROFILE, 17, 12 + 1 + 8,
     [] { return qdx_pkt_profile_reply(17, 2, std::span(kProfiles, 1)); },
     [](QDXPacketBytes p) {
         // std::span(kProfiles, 1) sends only "Default". Kind 2 carries its names with no trailing
         // byte: 12 + 1 + 8.
         QDXProfileBody b;
         EXPECT_READS(qdx_read_pkt_profile_reply(p, b));
         EXPECT_EQ(b.Kind, 2);
         EXPECT_EQ(b.Names, (std::vector<std::string>{"Default"}));
     }},
    {"profile rename", QDX_PROFILE, 17, 12 + 1 + 4 + 4,
     [] { return qdx_pkt_profile_reply(17, 3, kRename); },
     [](QDXPacketBytes p) {
         QDXProfileBody b;
         EXPECT_READS(qdx_read_pkt_profile_reply(p, b));
         EXPECT_EQ(b.Names, (std::vector<std::string>{"Old", "New"}));
     }},
    {"profile save", QDX_PROFILE, 17, 13, [] { return qdx_pkt_profile_reply(17, 4, {}); },
     [](QDXPacketBytes p) {
         // Kind 4 with no names is the kind byte alone, 13 in all.
         QDXProfileBody b;
         EXPECT_READS(qdx_read_pkt_profile_reply(p, b));
         EXPECT_EQ(b.Kind, 4);
         EXPECT_TRUE(b.Names.empty());
     }},
    {"profile list", QDX_PROFILE, 9999, 12 + 1 + 8 + 9 + 7 + 1,
     [] { return qdx_pkt_profile_reply(9999, 5, kProfiles); },
     [](QDXPacketBytes p) {
         // The list form ends with one extra byte after the names: 8 + 9 + 7 for the three names
         // plus 1. The empty list below is 12 + 1 + 1 = 14, against 13 for kind 4.
         QDXProfileBody b;
         EXPECT_READS(qdx_read_pkt_profile_reply(p, b));
         EXPECT_EQ(b.Kind, 5);
         EXPECT_EQ(b.Names, std::vector<std::string>(std::begin(kProfiles), std::end(kProfiles)));
     }},
    {"profile empty list", QDX_PROFILE, 9999, 14, [] { return qdx_pkt_profile_reply(9999, 5, {}); },
     [](QDXPacketBytes p) {
         QDXProfileBody b;
         EXPECT_READS(qdx_read_pkt_profile_reply(p, b));
         EXPECT_EQ(b.Kind, 5);
         EXPECT_TRUE(b.Names.empty());
     }},
};

// One parameter: a case, whether it is a request or answer form (used only in the test name), and
// the byte order to build in.
struct Param {
    const RoundTrip* trip;
    const char* form;
    qdx_byte_order order;
};

// Each case appears once per byte order, with all little-endian parameters first.
std::vector<Param> Params() {
    std::vector<Param> params;
    for (qdx_byte_order order : {QDX_LITTLE_ENDIAN, QDX_BIG_ENDIAN}) {
        for (const RoundTrip& t : kRequests) params.push_back({&t, "request", order});
        for (const RoundTrip& t : kAnswers) params.push_back({&t, "answer", order});
    }
    return params;
}

class PacketRoundTrip : public ::testing::TestWithParam<Param> {};

TEST_P(PacketRoundTrip, BuildsThenReads) {
    const RoundTrip& t = *GetParam().trip;
    Packet packet;
    {
        // The scope object sets the builders' byte order only until the block closes. The reads
        // below therefore rely on the order flag in the header, not on the builder setting.
        QDXBuilderByteOrder order(GetParam().order);
        packet.reset(t.build());
    }
    ASSERT_NE(packet, nullptr);
    const QDXPacketHeader header = qdx_read_header(packet.get());
    // Only little-endian packets set QDX_FLAG_LITTLE_ENDIAN; big-endian ones leave Flags at 0.
    EXPECT_EQ(header.Flags, GetParam().order == QDX_LITTLE_ENDIAN ? QDX_FLAG_LITTLE_ENDIAN : 0);
    EXPECT_EQ(header.Opcode, t.opcode) << qdx_opcode_name(header.Opcode);
    EXPECT_EQ(header.Seq, t.seq);
    EXPECT_EQ(header.Reserved, 0);
    if (t.length >= 0) {
        EXPECT_EQ(header.Length, t.length);
    }
    // Keeps the exact copy at least a full header long even when the exact-length check is off.
    ASSERT_GE(header.Length, QDX_HEADER_SIZE);
    // Read from an exact copy so that a read past the packet is caught.
    Packet copy = ExactCopy(Bytes(packet), size_t(header.Length));
    t.check({copy.get(), size_t(header.Length)});
}

INSTANTIATE_TEST_SUITE_P(EveryOpcode, PacketRoundTrip, ::testing::ValuesIn(Params()),
                         [](const auto& info) {
                             const char* order =
                                 info.param.order == QDX_LITTLE_ENDIAN ? "le" : "be";
                             std::string name = std::string(info.param.form) + "_" +
                                                info.param.trip->name + "_" + order;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST(PacketRoundTripCoverage, EveryOpcodeWithABodyHasItsForms) {
    // Request forms for every opcode a client sends, answer forms for every one a
    // server sends; the ...BYKEY opcodes have neither.
    std::set<int> requests, answers;
    // Adding a form for a new opcode means adding its number to the matching set below; removing a
    // form makes this test fail.
    for (const RoundTrip& t : kRequests) requests.insert(t.opcode);
    for (const RoundTrip& t : kAnswers) answers.insert(t.opcode);
    EXPECT_EQ(requests, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 15, 18, 19, 20, 22, 23, 24,
                                       25, 26, 27, 28}));
    EXPECT_EQ(answers, (std::set<int>{1, 2, 3, 5, 7, 9, 10, 11, 13, 15, 17, 19, 21, 22, 23, 24, 25,
                                      26, 28}));
}

TEST(PacketReaders, RefuseAPacketOfAnotherOpcode) {
    Packet packet(qdx_pkt_login_reply(1, 0));
    QDXErrorBody b;
    // A login answer handed to the logout reader is refused with QDXERR_INVALIDFORMAT and a
    // message naming both opcodes.
    const QDXStatus status = qdx_read_pkt_logout_reply(Bytes(packet), b);
    EXPECT_EQ(status.code, QDXERR_INVALIDFORMAT);
    EXPECT_EQ(status.message, "Invalid packet: QDX_LOGIN where QDX_LOGOUT was expected.");
}

TEST(PacketReaders, TableAndKeyIdsAreFoundBeforeTheLayoutIsKnown) {
    // Built big-endian, so 0x0102 reads back correctly only if the lookups follow the packet's own
    // order flag. Neither lookup is given field or key types.
    QDXBuilderByteOrder big(QDX_BIG_ENDIAN);
    Packet keyed(qdx_pkt_setkeyvalue_reply(1, 0x0102, -2, QDXValue::Int16(7)));
    int16_t table_id = 0, key_id = 0;
    ASSERT_TRUE(qdx_packet_table_id(Bytes(keyed), table_id));
    ASSERT_TRUE(qdx_packet_key_id(Bytes(keyed), key_id));
    EXPECT_EQ(table_id, 0x0102);
    EXPECT_EQ(key_id, -2);
    // gettables has no table id, and getkeys has a table id but no key id, so each lookup reports
    // false for what is absent.
    Packet bare(qdx_pkt_gettables(1));
    EXPECT_FALSE(qdx_packet_table_id(Bytes(bare), table_id));
    Packet table_only(qdx_pkt_getkeys(1, 5));
    EXPECT_TRUE(qdx_packet_table_id(Bytes(table_only), table_id));
    EXPECT_FALSE(qdx_packet_key_id(Bytes(table_only), key_id));
}

TEST(PacketReaders, TheByteOrderScopeEndsWithItsBlock) {
    {
        QDXBuilderByteOrder big(QDX_BIG_ENDIAN);
        Packet inside(qdx_pkt_keepalive(0));
        // Byte 0 holds the flags, and inside the scope the little-endian bit is clear.
        EXPECT_EQ(inside.get()[0] & QDX_FLAG_LITTLE_ENDIAN, 0);
    }
    Packet outside(qdx_pkt_keepalive(0));
    // After the block closes, builders go back to host order.
    EXPECT_EQ(qdx_packet_order(outside.get()), QDX_HOST_ORDER);
}

}  // namespace
