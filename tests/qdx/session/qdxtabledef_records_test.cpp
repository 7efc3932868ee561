// Records of remote tables: values shaped for display, groups, updates (full and
// partial, through both update paths), deletions and the id index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "qdx/wire/packet_packed.h"
#include "qdx/session/qdxtabledef.h"
#include "tests/qdx/session/qdxtabledef_test_support.h"

using namespace table_test;

namespace {

// ---------------------------------------------------------------- shaping values

struct ValueCase {
    const char* name;
    QDXFieldDef field;
    QDXValue value;
    const char* text;  // the stored text ("" = null); unused for times
    double days = -1;  // the stored date-time for date and date-time fields
};

// Takes the field by value and moves the entries into it, so an enumeration can be attached inline
// inside the case table without a named variable.
QDXFieldDef WithEntries(QDXFieldDef field, QDXEnumeration entries) {
    field.Enumeration = std::move(entries);
    return field;
}

// Joins sign, mantissa and decimal places into one packed word through qdx_packed_join; per the
// cases below, (false, 5, 2) displays as "0.05" and (true, 12345, 2) as "-123.45".
uint32_t Packed(bool negative, uint32_t mantissa, int places) {
    uint32_t word = 0;
    QDXPackedParts parts;
    parts.negative = negative;
    parts.mantissa = mantissa;
    parts.places = places;
    qdx_packed_join(parts, word);
    return word;
}

// With this flag a zero value is shown ("0", "0.00", "0:0:0"); the matching cases without it
// expect a zero to be stored as null.
constexpr uint8_t kDefault = QDX_FIELD_HAS_DEFAULT;

// Worked values: Double 2.34567 rounds to two places, "2.35"; Fixed64 12345 reads as 1.2345 shown
// as "1.23", and -12350 rounds away from zero to "-1.24"; Time32 3661 seconds is one hour, one
// minute and one second, "1:01:01"; Time64 7322000 counts milliseconds (7322 s), "2:02:02"; Time32
// 86400+3600 becomes 25570 + 1/24 days, and the date-only flag drops the hour.
const ValueCase kValueCases[] = {
    {"Int32", Field(QDX_TYPE_INT32, "F"), QDXValue::Int32(-2147483647 - 1), "-2147483648"},
    {"Int32ZeroEmpty", Field(QDX_TYPE_INT32, "F"), QDXValue::Int32(0), ""},
    {"Int32ZeroDefault", Field(QDX_TYPE_INT32, "F", kDefault), QDXValue::Int32(0), "0"},
    {"Int16Negative", Field(QDX_TYPE_INT16, "F"), QDXValue::Int16(-32768), "-32768"},
    {"Int8", Field(QDX_TYPE_INT8, "F"), QDXValue::Int8(-7), "-7"},
    {"Int64", Field(QDX_TYPE_INT64, "F"), QDXValue::Int64(-9223372036854775807LL - 1), "-9223372036854775808"},
    {"DoubleUpToTwoPlaces", Field(QDX_TYPE_DOUBLE, "F", kDefault), QDXValue::Double(1.5), "1.5"},
    {"DoubleRounded", Field(QDX_TYPE_DOUBLE, "F"), QDXValue::Double(2.34567), "2.35"},
    {"DoubleWhole", Field(QDX_TYPE_DOUBLE, "F"), QDXValue::Double(3.0), "3"},
    {"DoubleZeroWithDefault", Field(QDX_TYPE_DOUBLE, "F", kDefault), QDXValue::Double(0), "0"},
    {"DoubleZeroEmpty", Field(QDX_TYPE_DOUBLE, "F"), QDXValue::Double(0), ""},
    {"DoubleHugeInGeneralForm", Field(QDX_TYPE_DOUBLE, "F"), QDXValue::Double(1.5e25), "1.5E25"},
    {"DoubleNegativeRoundsToZero", Field(QDX_TYPE_DOUBLE, "F"), QDXValue::Double(-0.001), "0"},
    {"Fixed64", Field(QDX_TYPE_FIXED64, "F"), QDXValue::Fixed64(12345), "1.23"},
    {"Fixed64HalfUp", Field(QDX_TYPE_FIXED64, "F"), QDXValue::Fixed64(-12350), "-1.24"},
    {"Fixed64ZeroDefault", Field(QDX_TYPE_FIXED64, "F", kDefault), QDXValue::Fixed64(0), "0.00"},
    {"Fixed64ZeroEmpty", Field(QDX_TYPE_FIXED64, "F"), QDXValue::Fixed64(0), ""},
    {"PackedPlaces", Field(QDX_TYPE_PACKED, "F"), QDXValue::Packed(Packed(false, 5, 2)), "0.05"},
    {"PackedNegative", Field(QDX_TYPE_PACKED, "F"), QDXValue::Packed(Packed(true, 12345, 2)), "-123.45"},
    {"PackedZero", Field(QDX_TYPE_PACKED, "F"), QDXValue::Packed(0), "0"},
    {"PackedNan", Field(QDX_TYPE_PACKED, "F"), QDXValue::Packed(QDX_PACKED_NAN), "NAN"},
    {"String", Field(QDX_TYPE_STRING, "F"), QDXValue::String("EURUSD"), "EURUSD"},
    {"WideString", Field(QDX_TYPE_WIDESTRING, "F"), QDXValue::WideString(u"Gr\u00fc\u00dfe"), "Gr\u00fc\u00dfe"},
    {"DurationText", Field(QDX_TYPE_TIME32, "F", QDX_FIELD_DURATION), QDXValue::Time32(3661), "1:01:01"},
    {"DurationZeroDefault", Field(QDX_TYPE_TIME32, "F", QDX_FIELD_DURATION | kDefault), QDXValue::Time32(0), "0:0:0"},
    {"DurationZeroEmpty", Field(QDX_TYPE_TIME32, "F", QDX_FIELD_DURATION), QDXValue::Time32(0), ""},
    {"Duration64", Field(QDX_TYPE_TIME64, "F", QDX_FIELD_DURATION), QDXValue::Time64(7322000), "2:02:02"},
    {"EnumByCode", WithEntries(Field(QDX_TYPE_STRING | QDX_TYPE_ENUMERATED, "F"), Entries({{10, "Up"}, {20, "Down"}})),
     QDXValue::Int16(20), "Down"},
    {"EnumByPosition", WithEntries(Field(QDX_TYPE_STRING | QDX_TYPE_ENUMERATED, "F"), Entries({{10, "Up"}, {20, "Down"}})),
     QDXValue::Int16(0), "Up"},
    {"TimePoint", Field(QDX_TYPE_TIME32, "F"), QDXValue::Time32(86400 + 3600), "", 25570.0 + 1.0 / 24},
    {"TimeDateOnly", Field(QDX_TYPE_TIME32, "F", QDX_FIELD_DATE_ONLY), QDXValue::Time32(86400 + 3600), "", 25570.0},
    {"TimeEpochDefault", Field(QDX_TYPE_TIME32, "F", kDefault), QDXValue::Time32(0), "", 25569.0},
    {"Time64Point", Field(QDX_TYPE_TIME64, "F"), QDXValue::Time64(1500), "", 25569.0 + 1.5 / 86400},
};

class RecordValue : public ::testing::TestWithParam<ValueCase> {};

// Builds a one-field table, loads a single record through a group, then checks either the
// date-time, null-ness or display text that the shaping produced.
TEST_P(RecordValue, IsStoredInItsDisplayForm) {
    const ValueCase& c = GetParam();
    BoundTable t;
    ASSERT_TRUE(t.Structure({c.field}));
    ASSERT_TRUE(t.Group({Record(1, {c.value})}));
    ASSERT_EQ(t.Data().RecordCount(), 1);
    t.Data().First();
    const kiv::TField& field = t.Data().FieldByName("F");
    // The default days of -1 marks a text case, so only the date and time rows reach the date-time
    // comparison.
    if (c.days >= 0) {
        ASSERT_FALSE(field.IsNull());
        EXPECT_NEAR(field.AsDateTime(), c.days, 1e-9);
    } else if (*c.text == 0) {
        // The streamed AsString shows what was stored when a value expected to be null was not.
        EXPECT_TRUE(field.IsNull()) << field.AsString();
    } else {
        EXPECT_EQ(field.AsString(), c.text);
    }
    // An empty log shows every case was shaped without a data error.
    EXPECT_TRUE(t.owner.log.empty());
}

// Each case's name becomes the test name suffix, so names must be unique and usable by gtest.
INSTANTIATE_TEST_SUITE_P(Shapes, RecordValue, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A Time32 of zero without the default flag becomes null, unlike TimeEpochDefault, and the boolean
// after it shows the rest of the record is still read.
TEST(RecordValueSpecial, TimeEpochWithoutDefaultIsEmpty) {
    BoundTable t;
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_TIME32, "F"), Field(QDX_TYPE_BOOLEAN, "B")}));
    ASSERT_TRUE(t.Group({Record(1, {QDXValue::Time32(0), QDXValue::Boolean(true)})}));
    t.Data().First();
    EXPECT_TRUE(t.Data().FieldByName("F").IsNull());
    EXPECT_TRUE(t.Data().FieldByName("B").AsBoolean());
}

// Code 55 matches neither listed code, so the field is logged as a data error and left empty while
// reading goes on to "S".
TEST(RecordValueSpecial, EnumeratedCodeWithoutEntryIsADataError) {
    BoundTable t;
    ASSERT_TRUE(t.Structure({EnumField("Side", Entries({{10, "Up"}, {20, "Down"}})), Field(QDX_TYPE_STRING, "S")}));
    ASSERT_TRUE(t.Group({Record(1, {QDXValue::Int16(55), QDXValue::String("next")})}));
    EXPECT_TRUE(t.owner.Logged("Error in data. Table T, field Side caption"));
    EXPECT_EQ(t.Text(0, "Side"), "");
    EXPECT_EQ(t.Text(0, "S"), "next") << "the fields after it are still read";
}

// All three decimal types follow the user's separator; Fixed64 15000 keeps two places as "1,50",
// and packed (5, 2 places) becomes "0,05".
TEST(RecordValueSpecial, DecimalSeparatorOfTheUsersForm) {
    BoundTable t;
    kiv::TFormatSettings form;
    form.DecimalSeparator = ',';
    kiv::SetUserFormatSettings(form);
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_DOUBLE, "D"), Field(QDX_TYPE_FIXED64, "X"), Field(QDX_TYPE_PACKED, "P")}));
    ASSERT_TRUE(t.Group({Record(1, {QDXValue::Double(1.25), QDXValue::Fixed64(15000), QDXValue::Packed(Packed(false, 5, 2))})}));
    EXPECT_EQ(t.Text(0, "D"), "1,25");
    EXPECT_EQ(t.Text(0, "X"), "1,50");
    EXPECT_EQ(t.Text(0, "P"), "0,05");
}

// ---------------------------------------------------------------- groups

std::vector<QDXFieldDef> BarFields() {
    // Four value fields in wire order; every Bar record must supply its values in this same order.
    return {Field(QDX_TYPE_TIME32, "StaTS"), Field(QDX_TYPE_STRING, "Opn"), Field(QDX_TYPE_STRING, "Cls"),
            Field(QDX_TYPE_INT32, "Vol")};
}

// The id goes into the record header, the four values follow BarFields positionally.
QDXRecord Bar(int32_t id, int32_t seconds, const char* open, const char* close, int32_t volume) {
    return Record(id, {QDXValue::Time32(seconds), QDXValue::String(open), QDXValue::String(close),
                       QDXValue::Int32(volume)});
}

// A group appends records in arrival order, marks the table loaded and leaves every change flag
// set.
TEST(RecordGroup, AppendsEveryRecordInOrderAndMarksTheTableLoaded) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    EXPECT_FALSE(t.table.Loaded());
    ASSERT_TRUE(t.Group({Bar(11, 60, "1.1", "1.2", 5), Bar(12, 120, "1.2", "1.3", 6), Bar(13, 180, "1.3", "1.0", 7)}));
    EXPECT_TRUE(t.table.Loaded());
    EXPECT_EQ(t.Ids(), (std::vector<int32_t>{11, 12, 13}));
    EXPECT_EQ(t.Text(1, "Opn"), "1.2");
    EXPECT_EQ(t.Text(2, "Cls"), "1.0");
    EXPECT_EQ(t.Text(2, "Vol"), "7");
    // Six flags for four fields: the positions ahead of Time, Opn, Cls and Vol are those the
    // update test below describes.
    EXPECT_EQ(t.table.ChangedFields(), "111111");
    EXPECT_EQ(t.Data().RecordPos(), 2) << "the cursor is on the newest record";
}

// Even an empty group must flip Loaded, since the load is ended by the group arriving, not by its
// records.
TEST(RecordGroup, AnEmptyGroupStillCompletesTheLoad) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({}));
    EXPECT_TRUE(t.table.Loaded());
    EXPECT_EQ(t.Data().RecordCount(), 0);
}

// The structure block is rejected, so the group is refused (false) yet still ends the load.
TEST(RecordGroup, AGroupForATableThatCouldNotBeSetUpEndsItsLoadToo) {
    BoundTable t;
    const std::vector<uint8_t> bad = {0, 8, 0, 'B', 0, 0};
    ASSERT_EQ(TakeStructure(t.table, StructureBlock(bad)), std::nullopt);
    EXPECT_FALSE(t.Group({Record(1, {})}));
    EXPECT_TRUE(t.table.Loaded()) << "otherwise the session would wait for it forever";
}

TEST(RecordGroup, ReadsAPacketOfTheOtherByteOrder) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    std::vector<uint8_t> packet;
    {
        // The braces limit the swapped builder order to making this one packet; the id 70000 and
        // volume 123456 need more than 16 bits, so any misread byte order would show.
        QDXBuilderByteOrder swapped(QDX_HOST_ORDER == QDX_LITTLE_ENDIAN ? QDX_BIG_ENDIAN : QDX_LITTLE_ENDIAN);
        packet = GroupPacket(7, {Bar(70000, 86400, "2.5", "2.6", 123456)});
    }
    // Guards that the packet really is in the foreign order, otherwise the test would prove
    // nothing.
    ASSERT_NE(Order(packet), QDX_HOST_ORDER);
    ASSERT_TRUE(TakeGroup(t.table, packet));
    EXPECT_EQ(t.Ids(), std::vector<int32_t>{70000});
    EXPECT_EQ(t.Text(0, "Vol"), "123456");
    t.Data().First();
    // 86400 seconds is one day past the 25569 that a zero time gives in the value cases.
    EXPECT_DOUBLE_EQ(t.Data().FieldByName("StaTS").AsDateTime(), 25570.0);
}

TEST(RecordGroup, ATruncatedGroupKeepsTheCompleteRecordsAndLogsTheField) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    const std::vector<uint8_t> packet = GroupPacket(7, {Bar(1, 60, "1", "2", 3), Bar(2, 120, "4", "5", 6)});
    // Cutting the last three bytes breaks only the second record's volume; the call reports
    // failure and logs the field by name.
    EXPECT_FALSE(TakeGroup(t.table, Cut(packet, packet.size() - 3)));  // the last volume is cut
    EXPECT_TRUE(t.owner.Logged("Error in data. Table T, field Vol caption"));
    // At least the first, complete record stays; whether a partly read second record is kept is
    // not fixed here.
    ASSERT_GE(t.Data().RecordCount(), 1);
    EXPECT_EQ(t.Ids()[0], 1);
    EXPECT_EQ(t.Text(0, "Vol"), "3");
}

TEST(RecordGroup, ACountBeyondTheDataStopsAtTheEnd) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    std::vector<uint8_t> packet = GroupPacket(7, {Bar(1, 60, "1", "2", 3)});
    // The count is rewritten in the packet's own byte order so it reads as five on any host.
    qdx_set_u16(packet.data() + 14, 5, Order(packet));  // five records announced, one there
    // Reading stops at the end of the data: the call fails, the one real record stays, and the
    // load still completes.
    EXPECT_FALSE(TakeGroup(t.table, packet));
    EXPECT_EQ(t.Ids(), std::vector<int32_t>{1});
    EXPECT_TRUE(t.table.Loaded());
}

// With duplicate checks on, record 6 is added before the repeated id 5 stops the group, so 7 is
// never added; the message names the table by its number, 7, where data errors use the name "T".
TEST(RecordGroup, DuplicateIdsAreRefusedWhenTheSessionChecksThem) {
    BoundTable t;
    t.owner.check_duplicates = true;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(5, 60, "1", "1", 1)}));
    EXPECT_FALSE(t.Group({Bar(6, 120, "2", "2", 2), Bar(5, 180, "3", "3", 3), Bar(7, 240, "4", "4", 4)}));
    EXPECT_EQ(t.Ids(), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(t.owner.messages, std::vector<std::string>{"Can't add records. Table 7, bad ADDITEMGROUP packet"});
}

// Without the check, a repeated id is simply appended and nothing is reported.
TEST(RecordGroup, DuplicateIdsAreKeptWhenTheSessionDoesNotCheck) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(5, 60, "1", "1", 1), Bar(5, 120, "2", "2", 2)}));
    EXPECT_EQ(t.Ids(), (std::vector<int32_t>{5, 5}));
    EXPECT_TRUE(t.owner.messages.empty());
}

// Counts what the views hear.
class CountingObserver : public kiv::TKivDataObserver {
public:
    // Counts every event regardless of its kind.
    void DataEvent(kiv::TKivMemoryData&, kiv::TDataEvent) override { ++events; }
    int events = 0;
};

// Five hundred and twelve records must reach views as one or two events, and the dataset's
// controls must be enabled again afterwards.
TEST(RecordGroup, ViewsHearOfABlockOfBarsOnceNotPerRecord) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    std::vector<QDXRecord> bars;
    for (int i = 0; i < 512; ++i) bars.push_back(Bar(i + 1, 60 * i, "1.25", "1.5", i));
    CountingObserver observer;
    t.Data().AddObserver(&observer);
    ASSERT_TRUE(t.Group(bars));
    t.Data().RemoveObserver(&observer);
    EXPECT_EQ(t.Data().RecordCount(), 512);
    EXPECT_GE(observer.events, 1);
    EXPECT_LE(observer.events, 2);
    EXPECT_FALSE(t.Data().ControlsDisabled());
}

// Only a table of class "Messages" passes each new record's id to the application, in arrival
// order.
TEST(RecordGroup, MessagesTablesHandEachNewRecordToTheApplication) {
    BoundTable t;
    t.table.TableClass = "Messages";
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "Subject")}));
    ASSERT_TRUE(t.Group({Record(3, {QDXValue::String("a")}), Record(4, {QDXValue::String("b")})}));
    EXPECT_EQ(t.owner.message_ids, (std::vector<int32_t>{3, 4}));
}

// Width follows the text at 7 pixels a character plus 10: "abcdefg" gives 59; forty characters
// would give 290 and are capped at 200; "a" would need only 17, and the column keeps 40.
TEST(RecordGroup, WidensColumnsToTheirTextsUpTo200Pixels) {
    BoundTable t;
    FakeGrid grid;
    t.table.SetGrid(&grid);
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "Short"), Field(QDX_TYPE_STRING, "Long"), Field(QDX_TYPE_STRING, "Tiny")}));
    const int before = grid.columns_changed;
    ASSERT_TRUE(t.Group({Record(1, {QDXValue::String("abcdefg"), QDXValue::String(std::string(40, 'x')), QDXValue::String("a")})}));
    // Column 0 is not one of the three string fields; indexes 1 to 3 follow them in order.
    EXPECT_EQ(t.table.Columns()[1].Width, 7 * 7 + 10);
    EXPECT_EQ(t.table.Columns()[2].Width, 200);
    EXPECT_EQ(t.table.Columns()[3].Width, 40);
    EXPECT_GT(grid.columns_changed, before);
}

// ---------------------------------------------------------------- single records

struct RecordPacket {
    std::vector<uint8_t> bytes;
};

// Wraps a full update reply for the record; the builders here all take the same leading arguments
// 1 and 7.
RecordPacket Full(const QDXRecord& record) { return {Bytes(qdx_pkt_updateitembytable_reply(1, 7, record))}; }

RecordPacket Part(const QDXRecord& record, std::vector<int> selection) {
    return {Bytes(qdx_pkt_updateitempart_reply(1, 7, record, selection))};
}

// A QDX_ADDITEMBYTABLE answer read with the table's layout and added, as the dispatcher does.
bool AddFrom(TQDXTableDef& table, const RecordPacket& packet) {
    QDXRecordBody body;
    const QDXStatus read = qdx_read_pkt_additembytable_reply(packet.bytes, table.Layout(), table.TableName, body);
    // Only the fixed header part must have been read; a cut value later in the body is allowed and
    // handled by AddRecord.
    EXPECT_TRUE(read.fixed_fields_read()) << read.message;
    return table.AddRecord(body.Record, true, false, read);
}

// An update read with the table's layout and applied by the full record path or in place.
bool UpdateFrom(TQDXTableDef& table, const RecordPacket& packet, bool partial, bool in_place) {
    if (partial) {
        QDXPartialRecordBody body;
        const QDXStatus read =
            qdx_read_pkt_updateitempart_reply(packet.bytes, table.Layout(), table.TableName, body);
        EXPECT_TRUE(read.fixed_fields_read()) << read.message;
        return in_place ? table.FastModifyRecord(body.Record, read) : table.AddRecord(body.Record, true, read);
    }
    QDXRecordBody body;
    const QDXStatus read = qdx_read_pkt_updateitembytable_reply(packet.bytes, table.Layout(), table.TableName, body);
    EXPECT_TRUE(read.fixed_fields_read()) << read.message;
    // The full path differs from AddFrom only in the third argument, true here and false for a
    // plain add.
    return in_place ? table.FastModifyRecord(body.Record, read) : table.AddRecord(body.Record, true, true, read);
}

TEST(RecordAdd, AddsOneRecordAndKeepsTheView) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 60, "1", "1", 1), Bar(2, 120, "2", "2", 2)}));
    t.Data().First();
    // The cursor was moved to the first record before the add, and adding must not move it.
    EXPECT_TRUE(AddFrom(t.table, {Bytes(qdx_pkt_additembytable_reply(1, 7, Bar(3, 180, "3", "3", 3)))}));
    EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(t.Data().RecordPos(), 0) << "the view stays on the record it was on";
}

// A cursor on the last record moves to the record just added, position 2.
TEST(RecordAdd, AViewOnTheLastRecordFollowsToTheNewLast) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 60, "1", "1", 1), Bar(2, 120, "2", "2", 2)}));
    t.Data().Last();
    ASSERT_TRUE(AddFrom(t.table, {Bytes(qdx_pkt_additembytable_reply(1, 7, Bar(3, 180, "3", "3", 3)))}));
    EXPECT_EQ(t.Data().RecordPos(), 2);
}

// The record is still added when a value is cut: Cls arrives whole as "2.5", and Vol is left null.
TEST(RecordAdd, ARecordCutInsideAValueIsAddedAsFarAsItCame) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    const RecordPacket whole{Bytes(qdx_pkt_additembytable_reply(1, 7, Bar(4, 240, "1.5", "2.5", 77)))};
    EXPECT_TRUE(AddFrom(t.table, {Cut(whole.bytes, whole.bytes.size() - 2)}));  // the volume is cut
    EXPECT_TRUE(t.owner.Logged("Error in data. Table T, field Vol caption"));
    EXPECT_EQ(t.Ids(), std::vector<int32_t>{4});
    EXPECT_EQ(t.Text(0, "Cls"), "2.5");
    EXPECT_EQ(t.Text(0, "Vol"), "");
}

// Both update paths: the full record path and the in-place writer.
class RecordUpdate : public ::testing::TestWithParam<bool> {
protected:
    // The suite parameter picks the path: false runs AddRecord, true runs FastModifyRecord.
    bool Apply(BoundTable& t, const RecordPacket& packet, bool partial) {
        return UpdateFrom(t.table, packet, partial, GetParam());
    }
};

// Only Cls and Vol of record 2 differ from what it held, so just those two flags are set and rows
// 0 and 2 are untouched.
TEST_P(RecordUpdate, FullUpdateReplacesTheValuesAndMarksWhatChanged) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 60, "1", "1", 1), Bar(2, 120, "2", "2", 2), Bar(3, 180, "3", "3", 3)}));
    EXPECT_TRUE(Apply(t, Full(Bar(2, 120, "2", "9.5", 44)), false));
    EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(t.Text(1, "Cls"), "9.5");
    EXPECT_EQ(t.Text(1, "Vol"), "44");
    EXPECT_EQ(t.Text(1, "Opn"), "2");
    EXPECT_EQ(t.Text(0, "Cls"), "1");
    // Updated; id, time and open unchanged; close and volume changed.
    EXPECT_EQ(t.table.ChangedFields(), "000011");
}

// The placeholders for time and open in the built record are not sent, so Opn keeps its old "2".
TEST_P(RecordUpdate, PartialUpdateChangesOnlyTheFieldsSent) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 60, "1", "1", 1), Bar(2, 120, "2", "2", 2)}));
    // Field indexes count over the definitions: 2 is "Cls", 3 is "Vol".
    EXPECT_TRUE(Apply(t, Part(Bar(2, 0, "", "7.25", 99), {2, 3, 2}), true));
    EXPECT_EQ(t.Text(1, "Cls"), "7.25");
    EXPECT_EQ(t.Text(1, "Vol"), "99");
    EXPECT_EQ(t.Text(1, "Opn"), "2");
    EXPECT_EQ(t.table.ChangedFields(), "000011");
}

// An update for id 42, which the table lacks, returns false on both packet kinds and never inserts
// a record.
TEST_P(RecordUpdate, AMissingRecordChangesNothing) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 60, "1", "1", 1)}));
    EXPECT_FALSE(Apply(t, Full(Bar(42, 60, "5", "5", 5)), false));
    EXPECT_FALSE(Apply(t, Part(Bar(42, 0, "", "5", 5), {1, 2}), true));
    EXPECT_EQ(t.Ids(), std::vector<int32_t>{1});
    EXPECT_EQ(t.Text(0, "Cls"), "1");
}

// One bad index rejects the whole record: Cls, though sent before index 9, keeps "1".
TEST_P(RecordUpdate, AnUnknownFieldIndexLeavesTheRecordAsItWas) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 60, "1", "1", 1)}));
    // Index 2 ("Cls") and then index 9, which the table does not have.
    std::vector<uint8_t> bytes = Part(Bar(1, 0, "", "8", 0), {1, 2}).bytes;
    const uint8_t more[] = {9, 'x', 0};
    bytes.insert(bytes.end(), std::begin(more), std::end(more));
    // The length header is rewritten in the packet's own byte order so the reader also takes in
    // the appended bytes.
    qdx_set_u32(bytes.data() + QDX_OFS_LENGTH, static_cast<uint32_t>(bytes.size()), Order(bytes));
    EXPECT_FALSE(Apply(t, RecordPacket{bytes}, true));
    EXPECT_TRUE(t.owner.Logged("Error: unknown field: 9"));
    EXPECT_EQ(t.Text(0, "Cls"), "1");
    // The dataset is back in browse state, so no edit is left open after the rejection.
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsBrowse);
}

// The same rule through the overloads without a read status: the unknown index 9 stops field 2
// from being written.
TEST_P(RecordUpdate, APartialRecordBuiltByHandWithAnUnknownFieldAppliesNothing) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 60, "1", "1", 1)}));
    QDXPartialRecord record;
    record.Id = 1;
    record.Fields = {{2, QDXValue::String("8")}, {9, QDXValue::String("x")}};
    const bool applied = GetParam() ? t.table.FastModifyRecord(record) : t.table.AddRecord(record, true);
    EXPECT_FALSE(applied);
    EXPECT_EQ(t.Text(0, "Cls"), "1");
    EXPECT_EQ(t.Data().State(), kiv::TDataSetState::dsBrowse);
}

INSTANTIATE_TEST_SUITE_P(Paths, RecordUpdate, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("InPlace") : std::string("FullPath"); });

// Of thirty records, updating id 5 repaints one grid row with no dataset events, while updating id
// 25 repaints nothing and refreshes through dataset events; the fake grid's visible rows must
// cover 5 and not 25.
TEST(RecordUpdateInPlace, RepaintsAVisibleRowAndRefreshesOtherwise) {
    BoundTable t;
    FakeGrid grid;
    t.table.SetGrid(&grid);
    ASSERT_TRUE(t.Structure(BarFields()));
    std::vector<QDXRecord> bars;
    for (int i = 1; i <= 30; ++i) bars.push_back(Bar(i, 60 * i, "1", "1", i));
    ASSERT_TRUE(t.Group(bars));
    CountingObserver observer;
    t.Data().AddObserver(&observer);
    ASSERT_TRUE(UpdateFrom(t.table, Full(Bar(5, 300, "2", "2", 2)), false, true));
    EXPECT_EQ(grid.repaints, 1);
    EXPECT_EQ(observer.events, 0);
    ASSERT_TRUE(UpdateFrom(t.table, Full(Bar(25, 300, "2", "2", 2)), false, true));
    EXPECT_EQ(grid.repaints, 1);
    EXPECT_GT(observer.events, 0);
    t.Data().RemoveObserver(&observer);
}

// ---------------------------------------------------------------- deletion

struct DeleteCase {
    // name labels the case; first and last bound the ids to delete; left is the ids expected to
    // remain.
    const char* name;
    int32_t first;
    int32_t last;
    std::vector<int32_t> left;
};

// A zero bound leaves that side open: (0,0) deletes all, (5,0) deletes 5 and up, (0,5) deletes up
// to 5; with two nonzero bounds only the first record found in range goes, so (5,9) and (4,10)
// remove only 5, and (6,6) removes nothing.
const DeleteCase kDeleteCases[] = {
    {"Everything", 0, 0, {}},
    {"FromFirstUp", 5, 0, {3}},
    {"UpToLast", 0, 5, {7, 9, 11}},
    {"FirstFoundInRange", 5, 9, {3, 7, 9, 11}},
    {"OneRecord", 9, 9, {3, 5, 7, 11}},
    {"NoneInRange", 6, 6, {3, 5, 7, 9, 11}},
    {"RangeStartsBetween", 4, 10, {3, 7, 9, 11}},
};

// Every range runs both with and without the id index.
class RecordDelete : public ::testing::TestWithParam<std::tuple<DeleteCase, bool>> {};

TEST_P(RecordDelete, RemovesByIdAndKeepsTheIndexRight) {
    const auto& [c, indexed] = GetParam();
    BoundTable t;
    // Indexed is set before the structure so the group builds the index as it loads.
    t.table.Indexed = indexed;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(3, 1, "a", "a", 1), Bar(5, 2, "b", "b", 2), Bar(7, 3, "c", "c", 3),
                         Bar(9, 4, "d", "d", 4), Bar(11, 5, "e", "e", 5)}));
    t.table.DeleteRecord(c.first, c.last, true);
    EXPECT_EQ(t.Ids(), c.left);
    for (size_t i = 0; i < c.left.size(); ++i)
        EXPECT_EQ(t.table.FastFindRecordByID(c.left[i], indexed), static_cast<int>(i)) << c.left[i];
    if (indexed) {
        // The index holds exactly the surviving ids, no stale entries.
        EXPECT_EQ(t.table.IndexCount(), static_cast<int>(c.left.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, RecordDelete,
                         ::testing::Combine(::testing::ValuesIn(kDeleteCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Indexed" : "Plain");
                         });

TEST(RecordDelete, ReturnsToTheRememberedRecord) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 1, "a", "a", 1), Bar(2, 2, "b", "b", 2), Bar(3, 3, "c", "c", 3)}));
    // SetRecNo counts from one here, so 3 selects the record with id 3.
    t.Data().SetRecNo(3);
    t.table.DeleteRecord(1, 1, true);
    // The cursor returns to the same id, not to the same position, which after the deletion would
    // be past the end.
    EXPECT_EQ(t.Data().FieldByName("_Id_").AsInteger(), 3);
}

// A record hidden by the filter can still be deleted by id, and neither a single nor a full
// deletion turns filtering off.
TEST(RecordDelete, KeepsAFilteredTableFiltered) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(BarFields()));
    ASSERT_TRUE(t.Group({Bar(1, 1, "a", "a", 1), Bar(2, 2, "b", "b", 2), Bar(3, 3, "c", "c", 3)}));
    t.Data().OnFilterRecord = [](kiv::TKivMemoryData& data, bool& accept) {
        accept = data.FieldByName("_Id_").AsInteger() != 2;
    };
    t.Data().SetFiltered(true);
    t.table.DeleteRecord(2, 2, true);
    EXPECT_EQ(t.Ids(), (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(t.Data().Filtered());
    t.table.DeleteRecord(0, 0, true);
    EXPECT_EQ(t.Data().RecordCount(), 0);
    EXPECT_TRUE(t.Data().Filtered());
}

// ---------------------------------------------------------------- the id index

TEST(IdIndex, GrowsInStepsOfAHundredAndFindsOutOfOrderIds) {
    // Ids fall from 1000 in steps of 3, so the index must find ids out of order; 150 entries need
    // capacity 200 in steps of 100.
    BoundTable t;
    t.table.Indexed = true;
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_INT32, "V")}));
    std::vector<QDXRecord> records;
    for (int i = 0; i < 150; ++i) records.push_back(Record(1000 - 3 * i, {QDXValue::Int32(i)}));
    ASSERT_TRUE(t.Group(records));
    EXPECT_EQ(t.table.IndexCount(), 150);
    EXPECT_EQ(t.table.IndexCapacity(), 200);
    for (int i : {0, 1, 77, 149}) EXPECT_EQ(t.table.FastFindRecordByID(1000 - 3 * i, true), i);
    // 999 is not of the form 1000 - 3i, so even the full search finds nothing.
    EXPECT_EQ(t.table.FastFindRecordByID(999, false), -1);
    // Rebuilding keeps the capacity at 200 and the positions right.
    t.table.Reindex();
    EXPECT_EQ(t.table.IndexCapacity(), 200);
    EXPECT_EQ(t.table.FastFindRecordByID(1000 - 3 * 20, true), 20);
}

TEST(IdIndex, AStaleIndexIsRebuiltAfterTheRecordsMove) {
    BoundTable t;
    t.table.Indexed = true;
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "Name")}));
    ASSERT_TRUE(t.Group({Record(1, {QDXValue::String("c")}), Record(2, {QDXValue::String("a")}),
                         Record(3, {QDXValue::String("b")})}));
    // Sorting behind the table's back leaves the index pointing at old positions.
    t.Data().SortOnFields("Name");
    // Sorting "c", "a", "b" puts id 2 first and id 1 last; the lookups see the new positions, so
    // the stale index is rebuilt.
    EXPECT_EQ(t.table.FastFindRecordByID(1, true), 2);
    EXPECT_EQ(t.table.FastFindRecordByID(2, true), 0);
    ASSERT_TRUE(t.table.FindRecordByID(3));
    EXPECT_EQ(t.Data().FieldByName("Name").AsString(), "b");
}

// With no index, lookups that may scan the dataset still find ids, while an index-only lookup
// returns -1.
TEST(IdIndex, FindRecordByIdWithoutIndexSearchesTheDataset) {
    BoundTable t;
    ASSERT_TRUE(t.Structure({Field(QDX_TYPE_STRING, "Name")}));
    ASSERT_TRUE(t.Group({Record(8, {QDXValue::String("x")}), Record(9, {QDXValue::String("y")})}));
    EXPECT_EQ(t.table.IndexCount(), 0);
    ASSERT_TRUE(t.table.FindRecordByID(8));
    EXPECT_EQ(t.Data().FieldByName("Name").AsString(), "x");
    EXPECT_FALSE(t.table.FindRecordByID(10));
    EXPECT_EQ(t.table.FastFindRecordByID(9, true), -1) << "no index, and asked for the index only";
    EXPECT_EQ(t.table.FastFindRecordByID(9, false), 1);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- numbers beside the texts

std::vector<QDXFieldDef> NumberFields() {
    // Nine fields give ten dataset columns; Txt and Side have number-like texts ("7" and "5") but
    // are not plain numbers and must carry none.
    return {Field(QDX_TYPE_TIME32, "StaTS"), Field(QDX_TYPE_PACKED, "Opn"), Field(QDX_TYPE_INT32, "Vol"),
            Field(QDX_TYPE_INT64, "Big"),    Field(QDX_TYPE_INT16, "Small", QDX_FIELD_HAS_DEFAULT),
            Field(QDX_TYPE_INT8, "Tiny"),     Field(QDX_TYPE_DOUBLE, "Dbl"), Field(QDX_TYPE_STRING, "Txt"),
            EnumField("Side", Entries({{1, "5"}, {2, "6"}}))};
}

// Time is 60 seconds per id; Dbl, Txt and the Side code are the same in every record.
QDXRecord NumberRecord(int32_t id, uint32_t packed, int32_t volume, int64_t big, int16_t small, int8_t tiny) {
    return Record(id, {QDXValue::Time32(60 * id), QDXValue::Packed(packed), QDXValue::Int32(volume),
                       QDXValue::Int64(big), QDXValue::Int16(small), QDXValue::Int8(tiny), QDXValue::Double(1.25),
                       QDXValue::String("7"), QDXValue::Int16(1)});
}

// Each number a group leaves beside its texts is what the text reads as, to the last bit,
// in either decimal form; fields whose text is no plain number carry none.
TEST(RecordGroupNumbers, EachNumberIsWhatItsTextReads) {
    // Both separators are tried so the numbers must match whatever form the text is shown in.
    for (const char separator : {'.', ','}) {
        SCOPED_TRACE(separator);
        BoundTable t;
        FixedUserForm form(separator);
        ASSERT_TRUE(t.Structure(NumberFields()));
        // 9007199254740993 is 2^53 + 1, which no double holds exactly, so the number must equal
        // the text's own parse; the packed NaN must give a non-finite number.
        const std::vector<QDXRecord> records = {
            NumberRecord(21, Packed(false, 10850, 4), 120, 9007199254740993, 0, 0),
            NumberRecord(22, Packed(true, 5, 7), 0, -1, -32768, -128),
            NumberRecord(23, QDX_PACKED_NAN, -3, INT64_MIN, 5, 127),
            NumberRecord(24, 0, 2147483647, 0, 0, 1),
            NumberRecord(25, 0xB0000000u | Packed(false, 16777215, 7), 1, INT64_MAX, 1, 0),
        };
        ASSERT_TRUE(t.Group(records));
        const TQDXGroupNumbers* numbers = t.table.GroupNumbers();
        ASSERT_NE(numbers, nullptr);
        kiv::TKivMemoryData& data = t.Data();
        ASSERT_EQ(numbers->Rows, 5);
        ASSERT_EQ(numbers->Columns, data.FieldCount());
        // Only Opn, Vol, Big, Small and Tiny carry numbers; column 0, time, Dbl, Txt and Side do
        // not.
        const std::vector<uint8_t> carried = {0, 0, 1, 1, 1, 1, 1, 0, 0, 0};
        EXPECT_EQ(numbers->Carried, carried);
        int compared = 0;
        for (data.First(); !data.Eof(); data.Next()) {
            // Each row is found from the record's bookmark offset from FirstId, which the asserts
            // keep within the group.
            const int row = *data.GetBookmark() - numbers->FirstId;
            ASSERT_GE(row, 0);
            ASSERT_LT(row, numbers->Rows);
            for (int column = 0; column < numbers->Columns; ++column) {
                if (!numbers->Carried[static_cast<size_t>(column)]) continue;
                const std::string text = data.Fields(column).AsString();
                const double number = numbers->Values[static_cast<size_t>(row * numbers->Columns + column)];
                double read = 0;
                // Exact equality is meant: a number must match the text's parse to the last bit,
                // and text that does not parse to a finite value must pair with a non-finite
                // number.
                if (kiv::TryStrToFloat(text, read) && std::isfinite(read))
                    EXPECT_EQ(number, read) << data.Fields(column).FieldName() << " '" << text << "'";
                else
                    EXPECT_FALSE(std::isfinite(number)) << data.Fields(column).FieldName() << " '" << text << "'";
                ++compared;
            }
        }
        // Five records times five carried columns, so no carried cell was skipped.
        EXPECT_EQ(compared, 5 * 5);
    }
}

// The numbers stand for the texts only while the table holds the group alone.
TEST(RecordGroupNumbers, GoneOnceTheTableChanges) {
    BoundTable t;
    ASSERT_TRUE(t.Structure(NumberFields()));
    // Loads ids first and first + 1 as one group.
    const auto group = [&](int32_t first) {
        return t.Group({NumberRecord(first, 5, 1, 1, 1, 1), NumberRecord(first + 1, 6, 2, 2, 2, 2)});
    };
    // Each change is made after a fresh group; kept says whether the numbers must survive it.
    const struct {
        const char* what;
        std::function<void()> change;
        bool kept;
    } cases[] = {
        {"nothing", [] {}, true},
        {"a second group after the first", [&] { group(40); }, false},
        {"a record added", [&] { t.table.AddRecord(NumberRecord(50, 1, 1, 1, 1, 1), false, false); }, false},
        {"a record deleted by id", [&] { t.table.DeleteRecord(10, 10, false); }, false},
        {"a record deleted on the dataset", [&] {
             t.Data().First();
             t.Data().Delete();
         }, false},
        {"the table emptied", [&] { t.Data().EmptyTable(); }, false},
        {"the structure taken down", [&] { t.table.Cleanup(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is emptied and reloaded before each case, so every change starts from a table
        // holding one group with numbers present.
        t.Data().EmptyTable();
        ASSERT_TRUE(group(10));
        ASSERT_NE(t.table.GroupNumbers(), nullptr);
        c.change();
        // Any of these changes, even removing a single record, must drop the numbers; only doing
        // nothing keeps them.
        EXPECT_EQ(t.table.GroupNumbers() != nullptr, c.kept);
    }
}

}  // namespace
