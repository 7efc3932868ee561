// Keys of remote tables: definitions and values from the server, and PutKey turning
// the user's text into the value it sends.
#include <gtest/gtest.h>

#include "qdx/wire/packet_packed.h"
#include "qdx/wire/packet_parse.h"
#include "qdx/session/qdxtabledef.h"
#include "tests/qdx/session/qdxtabledef_test_support.h"

using namespace table_test;

namespace {

// Builds a key definition for table 7, with the caption made from the name.
QDXKeyDef Key(int16_t id, uint8_t type, QDXValue value, uint8_t flags = 0, const char* name = "Key") {
    QDXKeyDef key;
    key.TableId = 7;
    key.KeyId = id;
    key.Type = type;
    key.Flags = flags;
    key.Name = name;
    key.Caption = std::string(name) + " caption";
    key.Value = std::move(value);
    return key;
}

// An enumerated string key coded as Int16. Its value 20 shows as the entry "Bid".
QDXKeyDef EnumKey(int16_t id) {
    QDXKeyDef key = Key(id, QDX_TYPE_STRING | QDX_TYPE_ENUMERATED, QDXValue::Int16(20), 0, "Side");
    key.Enumeration = Entries({{10, "Ask"}, {20, "Bid"}});
    return key;
}

// The QDX_ADDKEY answer handed to the table as the dispatcher does.
bool AddKeyPacket(TQDXTableDef& table, const QDXKeyDef& key) {
    // Serializes the reply and passes it through TakeKey, so parsing and storing are tested
    // together.
    return TakeKey(table, Bytes(qdx_pkt_addkey_reply(1, key)));
}

// One key definition and the text its current value must show as.
struct KeyTextCase {
    const char* name;
    QDXKeyDef key;
    const char* value_text;  // the current value as the table shows it
};

// 3661 seconds is 3600 + 60 + 1, shown as "1:01:01" because the key is flagged as a duration.
// Time32 86400 + 30 is one day and 30 seconds after the epoch, shown as a date and a time.
const KeyTextCase kKeyTextCases[] = {
    {"Int32", Key(1, QDX_TYPE_INT32, QDXValue::Int32(-15)), "-15"},
    {"String", Key(1, QDX_TYPE_STRING, QDXValue::String("EURUSD")), "EURUSD"},
    {"Duration", Key(1, QDX_TYPE_TIME32, QDXValue::Time32(3661), QDX_FIELD_DURATION), "1:01:01"},
    {"Time", Key(1, QDX_TYPE_TIME32, QDXValue::Time32(86400 + 30)), "01/02/1970 00:00:30"},
    {"Enumerated", EnumKey(1), "Bid"},
    {"Boolean", Key(1, QDX_TYPE_BOOLEAN, QDXValue::Boolean(true)), "True"},
};

class KeyDefinition : public ::testing::TestWithParam<KeyTextCase> {};

// Value holds the current value as text. KeyByName finds the key in any letter case, and an empty
// owner log shows nothing was reported as an error.
TEST_P(KeyDefinition, KeepsTheKeyAndItsValueAsText) {
    const KeyTextCase& c = GetParam();
    BoundTable t;
    ASSERT_TRUE(AddKeyPacket(t.table, c.key));
    const TQDXKeyDef* key = t.table.GetKeyDef(c.key.KeyId);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->Name, c.key.Name);
    EXPECT_EQ(key->Caption, c.key.Caption);
    EXPECT_EQ(key->TypeByte(), c.key.Type);
    EXPECT_EQ(key->Flags(), c.key.Flags);
    EXPECT_EQ(key->Value, c.value_text);
    EXPECT_EQ(t.table.KeyByName(c.key.Name), key);
    EXPECT_EQ(t.table.KeyByName(kiv::UpperCase(c.key.Name)), key);
    EXPECT_TRUE(t.owner.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Types, KeyDefinition, ::testing::ValuesIn(kKeyTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A parsed definition can be added directly, without going through a packet.
TEST(KeyDefinition, AParsedKeyDefinitionToo) {
    BoundTable t;
    ASSERT_TRUE(t.table.AddKey(EnumKey(4)));
    EXPECT_EQ(t.table.GetKeyDef(4)->Value, "Bid");
    EXPECT_EQ(t.table.KeyDefCount(), 1);
}

// A definition with an existing id replaces the old one rather than adding a second. The old name
// no longer finds anything.
TEST(KeyDefinition, ASecondDefinitionOfTheSameIdReplacesTheFirst) {
    BoundTable t;
    ASSERT_TRUE(AddKeyPacket(t.table, Key(2, QDX_TYPE_INT32, QDXValue::Int32(1), 0, "Old")));
    ASSERT_TRUE(AddKeyPacket(t.table, Key(2, QDX_TYPE_STRING, QDXValue::String("x"), 0, "New")));
    EXPECT_EQ(t.table.KeyDefCount(), 1);
    EXPECT_EQ(t.table.GetKeyDef(2)->Name, "New");
    EXPECT_EQ(t.table.KeyByName("Old"), nullptr);
}

// A definition cut short is refused, logged as a key error, and not stored.
TEST(KeyDefinition, ATruncatedDefinitionLogsTheKeyError) {
    BoundTable t;
    const std::vector<uint8_t> packet =
        Bytes(qdx_pkt_addkey_reply(1, Key(3, QDX_TYPE_STRING, QDXValue::String("v"), 0, "Name")));
    EXPECT_FALSE(TakeKey(t.table, Cut(packet, 17 + 3)));  // flags and part of the name
    EXPECT_TRUE(t.owner.Logged("Error in key. Table T. Key ID 3"));
    EXPECT_EQ(t.table.GetKeyDef(3), nullptr);
}

// An unknown type makes the whole definition fail with "Error in key", not with the key-data
// error.
TEST(KeyDefinition, AnUnknownTypeIsAKeyError) {
    BoundTable t;
    // The builder refuses type 8, so the body is written by hand: table 7, key 6.
    std::vector<uint8_t> body(4);
    qdx_set_u16(body.data(), 7, QDX_HOST_ORDER);
    qdx_set_u16(body.data() + 2, 6, QDX_HOST_ORDER);
    body.insert(body.end(), {QDX_TYPE_UNUSED, 0, 'K', 0, 'C', 0});
    EXPECT_FALSE(TakeKey(t.table, PacketWith(QDX_ADDKEY, body)));
    EXPECT_TRUE(t.owner.Logged("Error in key. Table T. Key ID 6"));
}

// Here only the value is cut off. The definition is kept with an empty Value, and the key-data
// error is logged.
TEST(KeyDefinition, AnUnreadableValueLogsTheKeyDataErrorAndKeepsTheKey) {
    BoundTable t;
    const std::vector<uint8_t> packet = Bytes(qdx_pkt_addkey_reply(1, Key(2, QDX_TYPE_INT32, QDXValue::Int32(99))));
    EXPECT_FALSE(TakeKey(t.table, Cut(packet, packet.size() - 2)));
    EXPECT_TRUE(t.owner.Logged("Error in key data. Table T. Key ID 2"));
    ASSERT_NE(t.table.GetKeyDef(2), nullptr);
    EXPECT_EQ(t.table.GetKeyDef(2)->Value, "");
}

TEST(KeyValue, ModifyKeyTakesTheNewValue) {
    BoundTable t;
    ASSERT_TRUE(AddKeyPacket(t.table, EnumKey(1)));
    ASSERT_TRUE(AddKeyPacket(t.table, Key(2, QDX_TYPE_TIME32, QDXValue::Time32(0), QDX_FIELD_DURATION)));
    // Read by the type of the key the table has, as the dispatcher does.
    const auto apply = [&](int16_t key_id, uint8_t key_type, const QDXValue& value) {
        const std::vector<uint8_t> packet = Bytes(qdx_pkt_setkeyvalue_reply(1, 7, key_id, value));
        const TQDXKeyDef* key = t.table.GetKeyDef(key_id);
        EXPECT_EQ(key ? key->WireType() : key_type, key_type);
        QDXKeyValueBody body;
        const QDXStatus read = qdx_read_pkt_setkeyvalue_reply(packet, key_type, t.table.TableName, body);
        return t.table.ModifyKey(body, read);
    };
    // Code 10 is the enumeration entry "Ask". 7322 seconds is 2·3600 + 2·60 + 2, shown as
    // "2:02:02".
    ASSERT_TRUE(apply(1, QDX_TYPE_INT16, QDXValue::Int16(10)));
    EXPECT_EQ(t.table.GetKeyDef(1)->Value, "Ask");
    ASSERT_TRUE(apply(2, QDX_TYPE_TIME32, QDXValue::Time32(7322)));
    EXPECT_EQ(t.table.GetKeyDef(2)->Value, "2:02:02");
    // 77 is not an entry of the enumeration, so the value is refused and logged as a key-data
    // error.
    EXPECT_FALSE(apply(1, QDX_TYPE_INT16, QDXValue::Int16(77)));
    EXPECT_TRUE(t.owner.Logged("Error in key data. Table T. Key ID 1"));
    EXPECT_FALSE(apply(9, QDX_TYPE_INT16, QDXValue::Int16(1))) << "no such key";
}

// ---------------------------------------------------------------- PutKey

uint32_t PackedWord(uint32_t mantissa, int places) {
    QDXPackedParts parts;
    parts.mantissa = mantissa;
    parts.places = places;
    uint32_t word = 0;
    qdx_packed_join(parts, word);
    return word;
}

struct PutCase {
    const char* name;
    uint8_t type;
    uint8_t flags;
    const char* text;
    QDXValue expected;
};

// Out-of-range or unreadable numbers become 0, and surrounding blanks are ignored. "1 2 3" reads
// as 3600 + 120 + 3 = 3723. Time64 counts milliseconds, so 86410 seconds become 86410000. "1.236"
// gives 12400, that is 1.24 at four implied places, so it is rounded to two places. Packed text
// keeps its written places: "1.50" has mantissa 150 and 2 places.
const PutCase kPutCases[] = {
    {"BooleanEmpty", QDX_TYPE_BOOLEAN, 0, "", QDXValue::Boolean(false)},
    {"BooleanFalseAnyCase", QDX_TYPE_BOOLEAN, 0, "FaLsE", QDXValue::Boolean(false)},
    {"BooleanZero", QDX_TYPE_BOOLEAN, 0, "0", QDXValue::Boolean(false)},
    {"BooleanOther", QDX_TYPE_BOOLEAN, 0, "yes", QDXValue::Boolean(true)},
    {"Int8", QDX_TYPE_INT8, 0, "-5", QDXValue::Int8(-5)},
    {"Int8OutOfRange", QDX_TYPE_INT8, 0, "300", QDXValue::Int8(0)},
    {"Int16", QDX_TYPE_INT16, 0, "300", QDXValue::Int16(300)},
    {"Int32", QDX_TYPE_INT32, 0, " 123456 ", QDXValue::Int32(123456)},
    {"Int32Empty", QDX_TYPE_INT32, 0, "", QDXValue::Int32(0)},
    {"Int32NotANumber", QDX_TYPE_INT32, 0, "abc", QDXValue::Int32(0)},
    {"Int64Wide", QDX_TYPE_INT64, 0, "5000000000", QDXValue::Int64(5000000000LL)},
    {"Double", QDX_TYPE_DOUBLE, 0, "1.5", QDXValue::Double(1.5)},
    {"DoubleEmpty", QDX_TYPE_DOUBLE, 0, "", QDXValue::Double(0)},
    {"DurationColons", QDX_TYPE_TIME32, QDX_FIELD_DURATION, "1:01:01", QDXValue::Time32(3661)},
    {"DurationBlanks", QDX_TYPE_TIME32, QDX_FIELD_DURATION, "1 2 3", QDXValue::Time32(3723)},
    {"TimeDate", QDX_TYPE_TIME32, 0, "01/02/1970", QDXValue::Time32(86400)},
    {"TimeDateAndTime", QDX_TYPE_TIME32, 0, "01/02/1970 00:00:10", QDXValue::Time32(86410)},
    {"TimeEmpty", QDX_TYPE_TIME32, 0, "", QDXValue::Time32(0)},
    {"TimeNotATime", QDX_TYPE_TIME32, 0, "soon", QDXValue::Time32(0)},
    {"Time64", QDX_TYPE_TIME64, 0, "01/02/1970 00:00:10", QDXValue::Time64(86410000)},
    {"Duration64", QDX_TYPE_TIME64, QDX_FIELD_DURATION, "0:00:02", QDXValue::Time64(2000)},
    {"String", QDX_TYPE_STRING, 0, "EURUSD", QDXValue::String("EURUSD")},
    {"WideString", QDX_TYPE_WIDESTRING, 0, "Gr\u00fc\u00dfe", QDXValue::WideString(u"Gr\u00fc\u00dfe")},
    {"Fixed64", QDX_TYPE_FIXED64, 0, "1.236", QDXValue::Fixed64(12400)},
    {"Fixed64Negative", QDX_TYPE_FIXED64, 0, "-2.5", QDXValue::Fixed64(-25000)},
    {"Packed", QDX_TYPE_PACKED, 0, "1.50", QDXValue::Packed(PackedWord(150, 2))},
    {"PackedWhole", QDX_TYPE_PACKED, 0, "42", QDXValue::Packed(PackedWord(42, 0))},
};

class PutKey : public ::testing::TestWithParam<PutCase> {};

TEST_P(PutKey, SendsTheTextAsAValueOfTheKeysType) {
    const PutCase& c = GetParam();
    BoundTable t;
    // The key starts with the value of empty text, so the only conversion under test is the one
    // PutKey does. An errors list of {0} means exactly one send, with result 0.
    QDXKeyDef key = Key(5, c.type, QDXTextToValue(c.type, ""), c.flags);
    ASSERT_TRUE(t.table.AddKey(key));
    ASSERT_TRUE(t.table.PutKey(5, c.text));
    ASSERT_EQ(t.owner.sent.size(), 1u);
    EXPECT_EQ(t.owner.errors, std::vector<int>{0});
    QDXKeyValueBody body;
    // The sent packet is read back with the key's own type and the table name "T".
    ASSERT_TRUE(qdx_read_pkt_setkeyvalue(t.owner.sent[0], c.type, "T", body).ok());
    EXPECT_EQ(body.TableId, 7);
    EXPECT_EQ(body.KeyId, 5);
    EXPECT_EQ(body.Value.Type(), c.expected.Type());
    EXPECT_TRUE(body.Value == c.expected) << body.Value.AsInt64() << " vs " << c.expected.AsInt64();
}

INSTANTIATE_TEST_SUITE_P(Conversions, PutKey, ::testing::ValuesIn(kPutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With ',' as the decimal separator, "2,25" reads as 2.25, and "0,05" as mantissa 5 at 2 places.
TEST(PutKeyUsersForm, ReadsNumbersWithTheUsersDecimalSeparator) {
    BoundTable t;
    kiv::TFormatSettings form;
    form.DecimalSeparator = ',';
    kiv::SetUserFormatSettings(form);
    EXPECT_TRUE(QDXTextToValue(QDX_TYPE_DOUBLE, "2,25") == QDXValue::Double(2.25));
    EXPECT_TRUE(QDXTextToValue(QDX_TYPE_PACKED, "0,05") == QDXValue::Packed(PackedWord(5, 2)));
}

// A caption is sent as its code (Ask becomes 10). Numeric text that matches no caption is sent as
// that number, 7.
TEST(PutKeyEnumerated, SendsTheCodeOfTheMatchingEntry) {
    BoundTable t;
    ASSERT_TRUE(t.table.AddKey(EnumKey(1)));
    ASSERT_TRUE(t.table.PutKey(1, "Ask"));
    ASSERT_TRUE(t.table.PutKey(1, "7"));
    ASSERT_EQ(t.owner.sent.size(), 2u);
    QDXKeyValueBody body;
    ASSERT_TRUE(qdx_read_pkt_setkeyvalue(t.owner.sent[0], QDX_TYPE_INT16 | QDX_TYPE_ENUMERATED, "T", body).ok());
    EXPECT_TRUE(body.Value == QDXValue::Int16(10));
    ASSERT_TRUE(qdx_read_pkt_setkeyvalue(t.owner.sent[1], QDX_TYPE_INT16 | QDX_TYPE_ENUMERATED, "T", body).ok());
    EXPECT_TRUE(body.Value == QDXValue::Int16(7));
}

TEST(PutKeyMissing, ReturnsFalseAndSendsNothing) {
    BoundTable t;
    ASSERT_TRUE(t.table.AddKey(Key(1, QDX_TYPE_INT32, QDXValue::Int32(0))));
    EXPECT_FALSE(t.table.PutKey(2, "5"));
    EXPECT_TRUE(t.owner.sent.empty());
}

// 70000 characters of text are cut to 64000 before sending.
TEST(PutKeyLong, AStringKeyValueStaysWithin64000Bytes) {
    BoundTable t;
    ASSERT_TRUE(t.table.AddKey(Key(1, QDX_TYPE_STRING, QDXValue::String(""))));
    ASSERT_TRUE(t.table.PutKey(1, std::string(70000, 'k')));
    ASSERT_EQ(t.owner.sent.size(), 1u);
    QDXKeyValueBody body;
    ASSERT_TRUE(qdx_read_pkt_setkeyvalue(t.owner.sent[0], QDX_TYPE_STRING, "T", body).ok());
    EXPECT_EQ(body.Value.Size(), 64000);
}

// PutKey returns false when the send fails, and that send's result is what the owner records.
TEST(PutKeyRefused, ReportsTheSendResult) {
    BoundTable t;
    ASSERT_TRUE(t.table.AddKey(Key(1, QDX_TYPE_INT32, QDXValue::Int32(0))));
    t.owner.send_result = QDXERR_SESSIONLOST;
    EXPECT_FALSE(t.table.PutKey(1, "5"));
    EXPECT_EQ(t.owner.errors, std::vector<int>{QDXERR_SESSIONLOST});
}

// Blob takes the bytes of the text, while Picture and Null ignore the text. A string is cut at an
// embedded NUL, so "a\0b" becomes "a".
TEST(TextToValue, BlobAndPictureKeepTheRecordReadable) {
    EXPECT_TRUE(QDXTextToValue(QDX_TYPE_BLOB, "ab") == QDXValue::Blob(std::vector<uint8_t>{'a', 'b'}));
    EXPECT_TRUE(QDXTextToValue(QDX_TYPE_BLOB, "") == QDXValue::Blob({}));
    EXPECT_TRUE(QDXTextToValue(QDX_TYPE_PICTURE, "x") == QDXValue::Picture());
    EXPECT_TRUE(QDXTextToValue(QDX_TYPE_NULL, "x") == QDXValue::Null());
    EXPECT_TRUE(QDXTextToValue(QDX_TYPE_STRING, std::string("a\0b", 3)) == QDXValue::String("a"));
}

}  // namespace
