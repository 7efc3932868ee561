// Asking qdxd for bars by keys, block by block, the way the download controller does.
#include "tests/qdx/session/session_fixture.h"

#include "kiv/datetime.h"
#include "kiv/format_settings.h"
#include "qdx/wire/packet_builders.h"
#include "common/timetext.h"

namespace session_test {
namespace {

class BarRequestTest : public SessionTest, public ::testing::WithParamInterface<int> {
protected:
    // Asks for the bars of the instrument and period from `from` on in blocks of
    // block_size; the start times of every bar received, block by block.
    std::vector<std::vector<kiv::TDateTime>> Download(const char* table_name, const std::string& name,
                                                      int minutes, kiv::TDateTime from, int block_size) {
        TQDXTableDef* table = sck_.FindTable(std::string_view(table_name));
        EXPECT_NE(table, nullptr);
        if (table == nullptr) return {};
        EXPECT_TRUE(table->PutKey(1, name));
        EXPECT_TRUE(table->PutKey(2, std::to_string(minutes)));
        std::vector<std::vector<kiv::TDateTime>> blocks;
        kiv::TDateTime start = from;
        for (int round = 0; round < 100; ++round) {
            EXPECT_TRUE(table->PutKey(3, DateTimeText(start)));
            table->DataSet()->EmptyTable();
            const int before = CountEvents("AfterAddItemGroup(" + std::string(table_name));
            sck_.ProcessError(sck_.SendPkt(qdx_pkt_getitems(sck_.NextSeq(), int16_t(table->TableID),
                                                            int16_t(block_size), -1, 0)));
            if (!WaitFor([&] { return CountEvents("AfterAddItemGroup(" + std::string(table_name)) > before; })) {
                ADD_FAILURE() << "no answer to block " << round << "\n" << LogText();
                break;
            }
            std::vector<kiv::TDateTime> block;
            kiv::TKivMemoryData& data = *table->DataSet();
            const kiv::TField& stats = data.FieldByName("StaTS");
            for (data.First(); !data.Eof(); data.Next()) block.push_back(stats.AsDateTime());
            blocks.push_back(block);
            if (block.empty()) break;
            // One minute after the last bar's start, so that bar is not asked for again.
            start = block.back() + 1.0 / (24 * 60);
        }
        return blocks;
    }
};

// Hourly bars run from 08:00 to 21:00 on weekdays; 30 days of history end on 2024-06-28.
int ExpectedHourlyBars() {
    const kiv::TDateTime last = kiv::EncodeDate(2024, 6, 28);
    int weekdays = 0;
    for (int back = 0; back < 30; ++back) {
        const int day = kiv::DayOfWeek(last - back);
        if (day != 1 && day != 7) ++weekdays;
    }
    return weekdays * 14;
}

TEST_P(BarRequestTest, BlocksFollowEachOtherUpToAnEmptyGroup) {
    const int block_size = GetParam();
    StartServer();
    LoginAndLoad();
    const kiv::TDateTime from = kiv::EncodeDate(2024, 1, 1);
    const auto blocks = Download("ItemsBars", "EURUSD", 60, from, block_size);
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(blocks.back().empty()) << "the last answer is an empty group";
    std::vector<kiv::TDateTime> all;
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        EXPECT_LE(static_cast<int>(blocks[i].size()), block_size);
        // Only the block before the empty one may be short.
        if (i + 2 < blocks.size()) {
            EXPECT_EQ(static_cast<int>(blocks[i].size()), block_size) << "block " << i;
        }
        all.insert(all.end(), blocks[i].begin(), blocks[i].end());
    }
    ASSERT_EQ(static_cast<int>(all.size()), ExpectedHourlyBars());
    EXPECT_GE(all.front(), from);
    for (size_t i = 1; i < all.size(); ++i) {
        ASSERT_GT(all[i], all[i - 1]) << "bar " << i << " repeats or goes back";
        int hour = 0, minute = 0, second = 0, msec = 0;
        kiv::DecodeTime(all[i], hour, minute, second, msec);
        EXPECT_EQ(minute, 0);
        EXPECT_GE(hour, 8);
        EXPECT_LE(hour, 21);
        const int weekday = kiv::DayOfWeek(all[i]);
        EXPECT_TRUE(weekday != 1 && weekday != 7) << "a weekend bar";
    }
    int year = 0, month = 0, day = 0;
    kiv::DecodeDate(all.back(), year, month, day);
    EXPECT_EQ(year * 10000 + month * 100 + day, 20240628);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, BarRequestTest, ::testing::Values(512, 100, 7));

TEST_F(BarRequestTest, AskAndBidColumnsComeWithTheFullBarTable) {
    StartServer();
    LoginAndLoad();
    const auto blocks = Download("FullItemsBars", "EURUSD", 1440, kiv::EncodeDate(2024, 6, 24), 512);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size(), 5u) << "the days 24 to 28 June";
    kiv::TKivMemoryData& data = *sck_.FindTable(std::string_view("FullItemsBars"))->DataSet();
    // The last answer emptied nothing: the table holds the empty group's (no) records.
    EXPECT_EQ(data.RecordCount(), 0);
    EXPECT_NE(data.FindField("AskCls"), nullptr);
    EXPECT_NE(data.FindField("BidCls"), nullptr);
}

TEST_F(BarRequestTest, UnknownInstrumentGivesAnEmptyGroupAtOnce) {
    StartServer();
    LoginAndLoad();
    const auto blocks = Download("ItemsBars", "NOSUCH", 60, kiv::EncodeDate(2024, 1, 1), 512);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0].empty());
}

}  // namespace
}  // namespace session_test
