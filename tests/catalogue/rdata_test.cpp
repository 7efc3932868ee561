// The remote table set: its definitions, the bar tables' own fields and room, and the
// tables as the server fills them.
#include <gtest/gtest.h>

#include "catalogue/rdata.h"
#include "qdx/wire/packet_packed.h"
#include "tests/qdx/session/qdxtabledef_test_support.h"

using namespace table_test;
using kiv::TFieldType;

namespace {

// One row per definition in the remote set. The two pointers to members let one parameterized test
// reach, on any fresh TrDm, both the definition and the dataset it must point at, through
// rdm.*c.def and rdm.*c.table.
struct DefinitionCase {
    const char* definition;
    TQDXTableDef TrDm::*def;
    kiv::TKivMemoryData TrDm::*table;
    const char* table_name;
    const char* dataset_name;
    // Expected value of the definition's IgnoreLoadCheck flag; it is true only for the News and
    // Snap rows.
    bool ignore_load_check;
};

// Row order is part of the contract. ListsEveryDefinitionOnce compares Definitions() with this
// array position by position, so a new definition needs a row here, placed where TrDm lists it.
const DefinitionCase kDefinitions[] = {
    {"DefData", &TrDm::DefData, &TrDm::TblData, "ItemsBars", "TblData", false},
    {"DefFullData", &TrDm::DefFullData, &TrDm::TblFullData, "FullItemsBars", "TblFullData", false},
    {"DefParameters", &TrDm::DefParameters, &TrDm::TblParameters, "ClientOptions", "TblParameters", false},
    {"DefItems", &TrDm::DefItems, &TrDm::TblItems, "Items", "TblItems", false},
    {"DefIntervals", &TrDm::DefIntervals, &TrDm::TblIntervals, "StdIntervals", "TblIntervals", false},
    {"DefIfa", &TrDm::DefIfa, &TrDm::TblIfa, "IntervalsForItem", "TblIfa", false},
    {"DefQuotes", &TrDm::DefQuotes, &TrDm::TblQuotes, "UserQuotes", "TblQuotes", false},
    {"DefTime", &TrDm::DefTime, &TrDm::TblTime, "Time", "TblTime", false},
    {"DefNews", &TrDm::DefNews, &TrDm::TblNews, "News", "TblNews", true},
    {"DefSnap", &TrDm::DefSnap, &TrDm::TblSnap, "Snap", "TblSnap", true},
};

class Definition : public ::testing::TestWithParam<DefinitionCase> {};

// Checks the settings every definition shares: TableID -1, StringSize 255, no controls, not
// dynamic, and no socket before a session is set. It also checks that DataSet() is the very table
// member named in the row, not just a table with the right name.
TEST_P(Definition, HasTheCommonSettingsAndItsTable) {
    const DefinitionCase& c = GetParam();
    TrDm rdm;
    TQDXTableDef& def = rdm.*c.def;
    kiv::TKivMemoryData& table = rdm.*c.table;
    EXPECT_EQ(def.objectName().toStdString(), c.definition);
    EXPECT_EQ(def.TableName, c.table_name);
    EXPECT_EQ(def.TableID, -1);
    EXPECT_EQ(def.StringSize, 255);
    EXPECT_TRUE(def.NotCreateControls);
    EXPECT_EQ(def.IgnoreLoadCheck, c.ignore_load_check);
    EXPECT_FALSE(def.Dynamic);
    EXPECT_FALSE(def.DynamicDataSet);
    EXPECT_EQ(def.DataSet(), &table);
    EXPECT_EQ(table.Name, c.dataset_name);
    EXPECT_EQ(def.QDXSocket(), nullptr);
}

// The name generator uses the definition's name, so each instance gets a name such as
// Set/Definition.HasTheCommonSettingsAndItsTable/DefNews. The names must be unique and valid
// identifiers, which the definition names are.
INSTANTIATE_TEST_SUITE_P(Set, Definition, ::testing::ValuesIn(kDefinitions),
                         [](const auto& info) { return std::string(info.param.definition); });

// The size check is an ASSERT so the loop below never indexes past kDefinitions. The Src accessors
// must return the table members themselves.
TEST(RemoteTableSet, ListsEveryDefinitionOnce) {
    TrDm rdm;
    const std::vector<TQDXTableDef*> definitions = rdm.Definitions();
    ASSERT_EQ(definitions.size(), std::size(kDefinitions));
    for (size_t i = 0; i < definitions.size(); ++i) EXPECT_EQ(definitions[i], &(rdm.*kDefinitions[i].def));
    EXPECT_EQ(rdm.objectName(), "rDm");
    EXPECT_EQ(rdm.SrcData(), &rdm.TblData);
    EXPECT_EQ(rdm.SrcItems(), &rdm.TblItems);
    EXPECT_EQ(rdm.SrcQuotes(), &rdm.TblQuotes);
    EXPECT_EQ(rdm.SrcNews(), &rdm.TblNews);
    EXPECT_EQ(rdm.LastSnapRequest, 0);
}

// The whole ordered list is compared. It has eleven classes against ten definitions: "Messages" is
// accepted although no definition in kDefinitions uses it.
TEST(RemoteTableSet, AcceptsTheTableClassesTheProgramUses) {
    EXPECT_EQ(TrDm::TableClasses(),
              (std::vector<std::string>{"ItemsBars", "FullItemsBars", "ClientOptions", "Messages", "Items",
                                        "StdIntervals", "UserQuotes", "Time", "News", "IntervalsForItem", "Snap"}));
}

// SetSession must add every definition to the owner's list in Definitions() order. Destroying the
// set must take them all out again, which is checked after the inner block ends.
TEST(RemoteTableSet, BindsEveryDefinitionToTheSessionAndLeavesItsListAtTheEnd) {
    FakeOwner owner;
    {
        TrDm rdm;
        rdm.SetSession(&owner);
        EXPECT_EQ(owner.tables, rdm.Definitions());
        for (TQDXTableDef* def : rdm.Definitions()) EXPECT_EQ(def->QDXSocket(), &owner);
    }
    EXPECT_TRUE(owner.tables.empty());
}

// ---------------------------------------------------------------- bar tables

struct BarFieldCase {
    // A size is given only for string fields; the test ignores it for the integer and date-time
    // fields.
    const char* name;
    TFieldType type;
    int size;
};

// The expected local layout: the _Id_ key first, StaTS as a date-time, the four prices as strings
// of 20 and the volume as a string of 10.
const BarFieldCase kBarFields[] = {
    {"_Id_", TFieldType::ftInteger, 0}, {"StaTS", TFieldType::ftDateTime, 0}, {"Opn", TFieldType::ftString, 20},
    {"High", TFieldType::ftString, 20}, {"Low", TFieldType::ftString, 20},    {"Cls", TFieldType::ftString, 20},
    {"Vol", TFieldType::ftString, 10},
};

// The parameter is the table member under test; it is instantiated for TblData and TblFullData.
class BarTable : public ::testing::TestWithParam<kiv::TKivMemoryData TrDm::*> {};

TEST_P(BarTable, HasTheBarFieldsInOrderAndRoomForTenThousandBars) {
    TrDm rdm;
    kiv::TKivMemoryData& table = rdm.*GetParam();
    // This is an ASSERT so the loop below never reads past the end of kBarFields.
    ASSERT_EQ(table.FieldCount(), static_cast<int>(std::size(kBarFields)));
    for (int i = 0; i < table.FieldCount(); ++i) {
        const BarFieldCase& c = kBarFields[i];
        EXPECT_EQ(table.Fields(i).FieldName(), c.name);
        EXPECT_EQ(table.Fields(i).DataType(), c.type) << c.name;
        if (c.type == TFieldType::ftString) {
            EXPECT_EQ(table.Fields(i).Size(), c.size) << c.name;
        }
    }
    // The constant is pinned at 10000 as well, so changing the room kept for bars must also change
    // this test.
    EXPECT_GE(table.Capacity(), TrDm::kBarCapacity);
    EXPECT_EQ(TrDm::kBarCapacity, 10000);
}

// Appending needs no session: the values follow field order, with _Id_ 1, StaTS as the date-time
// 45000.5, then the strings for the prices and the volume.
TEST_P(BarTable, HoldsBarsWithoutAServer) {
    FixedUserForm form;
    TrDm rdm;
    kiv::TKivMemoryData& table = rdm.*GetParam();
    table.Open();
    table.AppendRecord({int64_t{1}, 45000.5, std::string("1.2345"), std::string("1.25"), std::string("1.2"),
                        std::string("1.24"), std::string("1500")});
    table.First();
    // The date-time comes back as the same double that was appended.
    EXPECT_DOUBLE_EQ(table.FieldByName("StaTS").AsDateTime(), 45000.5);
    EXPECT_EQ(table.FieldByName("Opn").AsString(), "1.2345");
    EXPECT_EQ(table.FieldByName("Vol").AsString(), "1500");
}

// Test names come from the index, so they must follow the order of Values: 0 is TblData and 1 is
// TblFullData.
INSTANTIATE_TEST_SUITE_P(Both, BarTable, ::testing::Values(&TrDm::TblData, &TrDm::TblFullData),
                         [](const auto& info) { return info.index == 0 ? std::string("TblData") : std::string("TblFullData"); });

// Builds the field list a server would send, with no _Id_. It has six fields, or sixteen with the
// ten Ask/Bid fields added. Names ending in "Vol" are INT32 and all others are packed prices.
std::vector<QDXFieldDef> ServerBarFields(bool with_ask_bid) {
    std::vector<QDXFieldDef> fields = {Field(QDX_TYPE_TIME32, "StaTS"), Field(QDX_TYPE_PACKED, "Opn"),
                                       Field(QDX_TYPE_PACKED, "High"),   Field(QDX_TYPE_PACKED, "Low"),
                                       Field(QDX_TYPE_PACKED, "Cls"),    Field(QDX_TYPE_INT32, "Vol")};
    if (with_ask_bid)
        for (const char* name : {"AskOpn", "AskHigh", "AskLow", "AskCls", "AskVol", "BidOpn", "BidHigh", "BidLow",
                                 "BidCls", "BidVol"})
            fields.push_back(Field(std::string(name).ends_with("Vol") ? QDX_TYPE_INT32 : QDX_TYPE_PACKED, name));
    return fields;
}

// Joins a mantissa and a count of decimal places into one packed word. For example, Price(12342,
// 4) is the value the table later shows as "1.2342".
uint32_t Price(uint32_t mantissa, int places) {
    QDXPackedParts parts;
    parts.mantissa = mantissa;
    parts.places = places;
    uint32_t word = 0;
    qdx_packed_join(parts, word);
    return word;
}

// Runs once for each bar table. The table must take the server's field list, keep _Id_ first and
// keep its room of at least kBarCapacity, then hold the bars of a group packet.
TEST(BarTableFromServer, TakesTheServersStructureAndKeepsItsRoom) {
    for (const bool full : {false, true}) {
        FixedUserForm form;
        FakeOwner owner;
        TrDm rdm;
        rdm.SetSession(&owner);
        TQDXTableDef& def = full ? rdm.DefFullData : rdm.DefData;
        kiv::TKivMemoryData& table = full ? rdm.TblFullData : rdm.TblData;
        // The ID must equal the 12 written into the structure and group packets below, or the
        // definition would not take them.
        def.TableID = 12;
        const std::vector<QDXFieldDef> fields = ServerBarFields(full);
        const std::vector<uint8_t> structure = StructurePacket(12, fields);
        // TakeStructure reports how many server fields it took: 6, or 16 for the full table.
        ASSERT_EQ(TakeStructure(def, structure), std::optional<int>(static_cast<int>(fields.size())));
        // The one extra field is the local _Id_, kept at index 0.
        EXPECT_EQ(table.FieldCount(), static_cast<int>(fields.size()) + 1);
        EXPECT_EQ(table.Fields(0).FieldName(), "_Id_");
        EXPECT_EQ(table.FieldByName("StaTS").DataType(), TFieldType::ftDateTime);
        if (full) {
            EXPECT_NE(table.FindField("AskCls"), nullptr);
            EXPECT_NE(table.FindField("BidVol"), nullptr);
        }
        // Rebuilding the fields from the server must not shrink the room kept for bars.
        EXPECT_GE(table.Capacity(), TrDm::kBarCapacity);

        std::vector<QDXRecord> bars;
        // Three bars with Ids 100 to 102. Bar i has StaTS 86400*(i+1) seconds, prices Opn to Cls
        // with mantissa 12340+p+i at 4 places, and Vol 1000+i.
        for (int i = 0; i < 3; ++i) {
            QDXRecord bar;
            bar.Id = 100 + i;
            bar.Values.push_back(QDXValue::Time32(86400 * (i + 1)));
            for (int p = 0; p < 4; ++p) bar.Values.push_back(QDXValue::Packed(Price(12340 + p + i, 4)));
            bar.Values.push_back(QDXValue::Int32(1000 + i));
            if (full)
                for (int side = 0; side < 2; ++side) {
                    for (int p = 0; p < 4; ++p) bar.Values.push_back(QDXValue::Packed(Price(50 + p, 2)));
                    bar.Values.push_back(QDXValue::Int32(7));
                }
            bars.push_back(std::move(bar));
        }
        const std::vector<uint8_t> group = GroupPacket(12, bars);
        ASSERT_TRUE(TakeGroup(def, group));
        EXPECT_TRUE(def.Loaded());
        ASSERT_EQ(table.RecordCount(), 3);
        // The last bar is i=2. Its Id is 102, and its StaTS of 86400*3 seconds is three whole
        // days, which the table shows as the base 25569.0 plus 3.
        table.Last();
        EXPECT_EQ(table.FieldByName("_Id_").AsInteger(), 102);
        EXPECT_DOUBLE_EQ(table.FieldByName("StaTS").AsDateTime(), 25569.0 + 3);
        // Opn is p=0, so 12340+0+2 = 12342 at 4 places gives "1.2342". Cls is p=3, so 12345 gives
        // "1.2345". The INT32 volume 1002 is shown as the string "1002".
        EXPECT_EQ(table.FieldByName("Opn").AsString(), "1.2342");
        EXPECT_EQ(table.FieldByName("Cls").AsString(), "1.2345");
        EXPECT_EQ(table.FieldByName("Vol").AsString(), "1002");
        if (full) {
            // AskHigh is the Ask side with p=1: mantissa 51 at 2 places gives "0.51".
            EXPECT_EQ(table.FieldByName("AskHigh").AsString(), "0.51");
        }
        // Taking the structure and the group must leave nothing in the fake owner's log.
        EXPECT_TRUE(owner.log.empty());
    }
}

// ---------------------------------------------------------------- posting hooks

TEST(RemoteTableSet, PostsToQuotesAndNewsTablesAreAnnounced) {
    // How many QuotePosted and NewsPosted signals one Post on that table must raise.
    struct Case {
        kiv::TKivMemoryData TrDm::*table;
        int quotes;
        int news;
    };
    // Quotes raises QuotePosted; News, Snap and Ifa raise NewsPosted; Items and Data raise
    // neither.
    for (const Case c : {Case{&TrDm::TblQuotes, 1, 0}, Case{&TrDm::TblNews, 0, 1}, Case{&TrDm::TblSnap, 0, 1},
                         Case{&TrDm::TblIfa, 0, 1}, Case{&TrDm::TblItems, 0, 0}, Case{&TrDm::TblData, 0, 0}}) {
        TrDm rdm;
        int quotes = 0;
        int news = 0;
        // Keeps the table passed by whichever signal fired last; it stays null when neither fires.
        kiv::TKivMemoryData* announced = nullptr;
        QObject::connect(&rdm, &TrDm::QuotePosted, [&](kiv::TKivMemoryData* table) {
            ++quotes;
            announced = table;
        });
        QObject::connect(&rdm, &TrDm::NewsPosted, [&](kiv::TKivMemoryData* table) {
            ++news;
            announced = table;
        });
        kiv::TKivMemoryData& table = rdm.*c.table;
        // Tables without fields get one string field so that Open, Append and Post can run; tables
        // that already have fields keep them.
        if (table.FieldCount() == 0) table.AddFieldDef("Name", TFieldType::ftString, 10);
        table.Open();
        table.Append();
        // A single Post of a blank appended record is enough to raise the table's signal.
        table.Post();
        EXPECT_EQ(quotes, c.quotes) << table.Name;
        EXPECT_EQ(news, c.news) << table.Name;
        // The table passed is checked only when a signal was expected, since otherwise announced
        // stays null.
        if (c.quotes + c.news > 0) {
            EXPECT_EQ(announced, &table);
        }
    }
}

}  // namespace
