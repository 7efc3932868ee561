// Which records an answer to QDX_GETITEMS carries, and the group builder around it.
#include "qdx/wire/packet_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packet_test_support.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_parse.h"

namespace {

using namespace packet_test;

// Builds records with the given ids, in the given order, each holding a single int32 value of ten
// times its id, so id 20 carries 200 and a record read back can be matched to the one sent.
std::vector<QDXRecord> WithIds(std::initializer_list<int32_t> ids) {
    std::vector<QDXRecord> records;
    for (int32_t id : ids) {
        QDXRecord r;
        r.Id = id;
        r.Values = {QDXValue::Int32(id * 10)};
        records.push_back(std::move(r));
    }
    return records;
}

// One request against the five records with ids 10 to 50. count, first and last are passed
// straight to qdx_select_records. begin and end are the expected index range, with end one past
// the last record picked, so "all" is 0 to 5.
struct SelectionCase {
    const char* name;
    int count;
    int32_t first;
    int32_t last;
    size_t begin;
    size_t end;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

// Example "two from 25": count 2 and first 25. The first record whose id is at least 25 is 30, at
// index 2, so two records give the range 2 to 4, which is 30 and 40.
TEST_P(Selection, PicksTheRange) {
    const std::vector<QDXRecord> records = WithIds({10, 20, 30, 40, 50});
    const SelectionCase& c = GetParam();
    EXPECT_EQ(qdx_select_records(records, c.count, c.first, c.last),
              (QDXRecordRange{c.begin, c.end}));
}

// From the table: a count of 0 or below takes every record, and a count above the record total
// takes them all. With only last set, the count is taken from the end, backwards from the last id
// not above last. With first set (even -1), it runs forward from the first id not below first.
// With both bounds set, the count is ignored. Bounds that cross or fall between ids give an empty
// range.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"all", 0, 0, 0, 0, 5}, SelectionCase{"last two", 2, 0, 0, 3, 5},
        SelectionCase{"count above the records", 9, 0, 0, 0, 5},
        SelectionCase{"negative count is all", -1, 0, 0, 0, 5},
        SelectionCase{"two ending at 30", 2, 0, 30, 1, 3},
        SelectionCase{"two ending before 35", 2, 0, 35, 1, 3},
        SelectionCase{"all ending at 30", 0, 0, 30, 0, 3},
        SelectionCase{"ending before the first", 2, 0, 5, 0, 0},
        SelectionCase{"ending after the last", 2, 0, 99, 3, 5},
        SelectionCase{"two from 20", 2, 20, 0, 1, 3},
        SelectionCase{"two from 25", 2, 25, 0, 2, 4},
        SelectionCase{"three from 40, two there", 3, 40, 0, 3, 5},
        SelectionCase{"all from 20", 0, 20, 0, 1, 5},
        SelectionCase{"from beyond the last", 0, 60, 0, 5, 5},
        SelectionCase{"from -1: the first ones", 2, -1, 0, 0, 2},
        SelectionCase{"from 20 to 40", 0, 20, 40, 1, 4},
        SelectionCase{"from 20 to 40 whatever the count", 1, 20, 40, 1, 4},
        SelectionCase{"from 15 to 45", 0, 15, 45, 1, 4},
        SelectionCase{"first after last", 0, 40, 20, 3, 3},
        SelectionCase{"between two records", 0, 21, 29, 2, 2}),
    [](const auto& info) {
        // Test names must be letters, digits and underscores, so every other character becomes
        // '_'; "from -1: the first ones" becomes "from__1__the_first_ones".
        std::string name = info.param.name;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// With no records, every mix of zero and non-zero bounds must give a range of size 0.
TEST(SelectionOfNothing, EmptyListGivesAnEmptyRange) {
    for (int32_t first : {0, 5})
        for (int32_t last : {0, 5})
            EXPECT_EQ(qdx_select_records({}, 3, first, last).size(), 0u);
}

// Parses an item-group answer against the given field layout and the table name "T". It checks
// that the Count the packet declares equals the number of records actually read, then returns
// their ids in wire order.
std::vector<int32_t> SentIds(const Packet& packet, const std::vector<QDXFieldDef>& fields) {
    QDXItemGroupReply group;
    EXPECT_TRUE(qdx_read_pkt_additemgroup_reply(Bytes(packet), fields, "T", group).ok());
    EXPECT_EQ(size_t(group.Count), group.Records.size());
    std::vector<int32_t> ids;
    for (const QDXRecord& r : group.Records) ids.push_back(r.Id);
    return ids;
}

TEST(ItemGroupAnswer, SendsTheSelectedRecordsWithTheSelectedFields) {
    const std::vector<QDXRecord> records = WithIds({10, 20, 30, 40, 50});
    const std::vector<QDXFieldDef> fields = {Field(QDX_TYPE_INT32, "V")};
    // The arguments are sequence 1, table 3, then the same count, first and last as in the
    // selection table. With count 2 and no bounds the builder sends the last two records, 40 and
    // 50; with first 20 it sends 20 and 30.
    Packet last_two(qdx_pkt_additemgroup_reply(1, 3, records, 2, 0, 0));
    EXPECT_EQ(SentIds(last_two, fields), (std::vector<int32_t>{40, 50}));
    Packet from_20(qdx_pkt_additemgroup_reply(1, 3, records, 2, 20, 0));
    EXPECT_EQ(SentIds(from_20, fields), (std::vector<int32_t>{20, 30}));

    // No field selected: only the ids travel.
    const int none[] = {0};
    // The field selection {0} leaves out the only field, and last 30 picks records 10, 20 and 30.
    Packet ids_only(qdx_pkt_additemgroup_reply(1, 3, records, 0, 0, 30, none));
    // 12 header bytes, 4 bytes that even an empty group carries, and a 4-byte id for each of the
    // three records, with no value bytes.
    EXPECT_EQ(qdx_packet_length(ids_only.get()), 12 + 4 + 3 * 4);
    EXPECT_EQ(SentIds(ids_only, {}), (std::vector<int32_t>{10, 20, 30}));

    // A selection with more entries than the one field in the layout makes the builder return null
    // instead of a packet.
    const int out_of_range[] = {1, 1};
    EXPECT_EQ(qdx_pkt_additemgroup_reply(1, 3, records, 0, 0, 0, out_of_range), nullptr);
}

TEST(ItemGroupAnswer, RefusesWhatTheCountOrTheLengthCannotCarry) {
    // 32768 records with ids 1 to 32768, one more than the reply's count can state.
    std::vector<QDXRecord> many(32768);
    for (size_t i = 0; i < many.size(); ++i) many[i].Id = int32_t(i + 1);
    // Asking for all of them is refused with null.
    EXPECT_EQ(qdx_pkt_additemgroup_reply(1, 3, many, 0, 0, 0), nullptr);
    // A count of 32767 takes the last 32767, skipping only id 1, so the first id sent is 2.
    Packet most(qdx_pkt_additemgroup_reply(1, 3, many, 32767, 0, 0));
    ASSERT_NE(most, nullptr);
    EXPECT_EQ(SentIds(most, {}).front(), 2);

    // Seventeen records of 32000-byte blobs make a body too long for the builder, while sixteen of
    // them fit. The ids are left at their default, since only the null check matters here.
    std::vector<QDXRecord> heavy(17);
    for (QDXRecord& r : heavy) r.Values = {QDXValue::Blob(std::vector<uint8_t>(32000, 7))};
    EXPECT_EQ(qdx_pkt_additemgroup_reply(1, 3, heavy, 0, 0, 0), nullptr);
    EXPECT_NE(Packet(qdx_pkt_additemgroup_reply(1, 3, heavy, 16, 0, 0)), nullptr);
}

}  // namespace
