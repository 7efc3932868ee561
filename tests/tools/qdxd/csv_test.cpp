// Bars served from CSV files: the instruments of items.csv and of the file names, the
// periods the files give, the values as written, and faulty files refused at start.
#include <gtest/gtest.h>

#include "qdx/wire/packet_packed.h"
#include "qdxd_test_support.h"

namespace qdxd_test {
namespace {

constexpr int64_t kDay = 86400;
// 2024-06-03 is a Monday, so `k20240603 * kDay` is its midnight.
constexpr int64_t k20240603 = 19877;  // days since 1970

// The text form of a packed price, keeping the digits as written: "1.08600" keeps its trailing
// zeros.
std::string PriceText(const QDXValue& value) { return qdx_packed_text(static_cast<uint32_t>(value.AsInt64())); }

// No server starts in SetUp. Each test first writes its files under `data_` and then starts the
// server itself.
class QdxdCsv : public QdxdFixture {
protected:
    void SetUp() override {
        data_ = dir_.path() + "/data";
        std::filesystem::create_directory(data_);
    }
    // Binary mode keeps "\r\n" line ends exactly as written.
    void Write(const std::string& name, const std::string& content) {
        std::ofstream(data_ + "/" + name, std::ios::binary) << content;
    }
    bool StartWithData() {
        const bool started = server_.Start({"--key-bits", "512", "--accounts", accounts_, "--data", data_}, server_log_);
        EXPECT_TRUE(started) << server_.error();
        return started;
    }
    std::string data_;
};

TEST_F(QdxdCsv, ServesTheFilesAsWritten) {
    // Enabled is given once as "1" and once as "false", and both are accepted.
    Write("items.csv",
          "Name,FullName,TickSize,Enabled\n"
          "EURUSD,Euro / US Dollar,0.00001,1\n"
          "OLD,Old instrument,0.01,false\n");
    // The full 17-column layout, with Windows line ends.
    Write("EURUSD_M5.csv",
          "Date,Time,Open,High,Low,Close,Volume,AskOpen,AskHigh,AskLow,AskClose,AskVolume,"
          "BidOpen,BidHigh,BidLow,BidClose,BidVolume\n"
          "2024-06-03,08:00,1.08501,1.08530,1.08490,1.08512,120,1.08503,1.08532,1.08492,1.08514,60,"
          "1.08499,1.08528,1.08488,1.08510,60\r\n"
          "2024-06-03,08:05,1.08512,1.08600,1.08500,1.08590,95,1.08514,1.08602,1.08502,1.08592,50,"
          "1.08510,1.08598,1.08498,1.08588,45\r\n");
    // As mstool exports a daily security: no time column, an open interest column.
    Write("EURUSD_D1.csv",
          "Date,Open,High,Low,Close,Volume,OpenInterest\n"
          "2024-06-03,1.0850,1.0890,1.0840,1.0870,15000,0\n"
          "2024-06-04,1.0870,1.0900,1.0860,1.0880,16000,0\n"
          "2024-06-05,1.0880,1.0910,1.0800,1.0820,17000.0,0\n");
    // No header, no ask and bid columns; a name with an underscore.
    Write("ABCD_EQ_H1.csv",
          "2024-06-03,09:00,12.5,12.75,12.25,12.5,300\n"
          "\n"
          "2024-06-03,10:00:00,12.5,13,12.5,13,400\n");
    // A monthly file with no header and no time column: date, four prices, volume.
    Write("ABCD_EQ_N1.csv", "2024-05-01,10,14,9.5,12.5,9000\n2024-06-01,12.5,13.5,12,13,7000\n");
    ASSERT_TRUE(StartWithData());
    RawClient client(server_.port());
    ASSERT_TRUE(client.LogIn());

    const std::vector<QDXRecord> items = client.Items(client.TableId("Items"), 0, 0, 0).Records;
    // Two items come from items.csv and one from file names only. EURUSD is listed once, even
    // though it also has files.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Values[1].Text(), "EURUSD");
    EXPECT_EQ(items[0].Values[2].Text(), "Euro / US Dollar");
    EXPECT_EQ(PriceText(items[0].Values[4]), "0.00001");
    EXPECT_EQ(items[1].Values[1].Text(), "OLD");
    EXPECT_EQ(items[1].Values[3], QDXValue::Boolean(false));
    EXPECT_EQ(items[2].Values[1].Text(), "ABCD_EQ") << "named by its files";
    EXPECT_EQ(items[2].Values[2].Text(), "ABCD_EQ");
    EXPECT_EQ(PriceText(items[2].Values[4]), "0.01") << "the finest step in its prices";

    std::vector<std::string> periods;
    for (const QDXRecord& r : client.Items(client.TableId("StdIntervals"), 0, 0, 0).Records)
        periods.emplace_back(r.Values[0].Text());
    // The periods from all files in ascending minutes, with the month at the end.
    EXPECT_EQ(periods, (std::vector<std::string>{"5", "60", "1440", "-1"}));
    std::vector<std::string> per_item;
    for (const QDXRecord& r : client.Items(client.TableId("IntervalsForItem"), 0, 0, 0).Records)
        per_item.emplace_back(r.Values[1].Text());
    // In the order of the items: EURUSD has files for 5 and 1440, OLD has no files, ABCD_EQ has 60
    // and the month.
    EXPECT_EQ(per_item, (std::vector<std::string>{"5,1440", "", "60,-1"}));

    const int16_t full = client.TableId("FullItemsBars");
    client.SetBarKeys(full, "EURUSD", 5, 0);
    const std::vector<QDXRecord> five = client.Items(full, 512, -1, 0).Records;
    ASSERT_EQ(five.size(), 2u);
    // The second five-minute bar starts at 08:05 on June 3.
    EXPECT_EQ(five[1].Values[0].AsInt64(), k20240603 * kDay + 8 * 3600 + 5 * 60);
    const std::vector<std::string> expected = {"1.08512", "1.08600", "1.08500", "1.08590", "1.08514", "1.08602",
                                               "1.08502", "1.08592", "1.08510", "1.08598", "1.08498", "1.08588"};
    // Every column except the start (0) and the three volumes (5, 10, 15).
    const size_t price_columns[] = {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(PriceText(five[1].Values[price_columns[i]]), expected[i]) << "column " << price_columns[i];
    EXPECT_EQ(five[1].Values[5], QDXValue::Int32(95));
    EXPECT_EQ(five[1].Values[10], QDXValue::Int32(50));
    EXPECT_EQ(five[1].Values[15], QDXValue::Int32(45));

    const int16_t bars = client.TableId("ItemsBars");
    // A start of June 4 at midnight skips the first daily bar, so the group begins at id 2. Ids
    // stay positions in the whole series.
    client.SetBarKeys(bars, "EURUSD", 1440, static_cast<int32_t>((k20240603 + 1) * kDay));
    const std::vector<QDXRecord> daily = client.Items(bars, 512, -1, 0).Records;
    ASSERT_EQ(daily.size(), 2u);
    EXPECT_EQ(daily[0].Id, 2);
    EXPECT_EQ(daily[0].Values[0].AsInt64(), (k20240603 + 1) * kDay);
    // The low of the June 5 bar keeps the four decimals it was written with.
    EXPECT_EQ(PriceText(daily[1].Values[3]), "1.0800");
    // The volume written as "17000.0" is served as the integer 17000.
    EXPECT_EQ(daily[1].Values[5], QDXValue::Int32(17000));

    client.SetBarKeys(full, "ABCD_EQ", 60, 0);
    const std::vector<QDXRecord> hourly = client.Items(full, 512, -1, 0).Records;
    ASSERT_EQ(hourly.size(), 2u);
    EXPECT_EQ(hourly[1].Values[0].AsInt64(), k20240603 * kDay + 10 * 3600);
    EXPECT_EQ(PriceText(hourly[1].Values[2]), "13.");
    for (size_t column = 1; column <= 5; ++column) {
        // The file has no ask or bid columns, so both copy the trade columns.
        EXPECT_EQ(hourly[1].Values[column + 5], hourly[1].Values[column]) << "ask repeats the trade bar";
        EXPECT_EQ(hourly[1].Values[column + 10], hourly[1].Values[column]) << "bid repeats the trade bar";
    }
    client.SetBarKeys(bars, "ABCD_EQ", -1, 0);
    EXPECT_EQ(client.Items(bars, 0, -1, 0).Records.size(), 2u);
    client.SetBarKeys(bars, "OLD", 1440, 0);
    // OLD is listed in items.csv but has no bar files.
    EXPECT_TRUE(client.Items(bars, 0, -1, 0).Records.empty()) << "listed, but without bars";
}

struct FaultCase {
    const char* name;
    const char* file;
    const char* content;
    const char* message;  // part of what qdxd says
};

class QdxdCsvFaults : public QdxdCsv, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(QdxdCsvFaults, StopTheServerAtStartWithFileAndLine) {
    const FaultCase& c = GetParam();
    Write(c.file, c.content);
    // Runs qdxd to completion with `--data` set, and collects its exit code and both output
    // streams.
    const RunResult run = RunQdxd({"--key-bits", "512", "--data", data_}, dir_);
    EXPECT_EQ(run.exit_code, 2);
    // Refused at start, so no listening line appears on standard output.
    EXPECT_TRUE(run.out.empty()) << "no listening line: " << run.out;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, QdxdCsvFaults,
    ::testing::Values(
        FaultCase{"BadDate", "X_M5.csv", "2024-06-03,08:00,1,1,1,1,1\n2024-13-03,08:05,1,1,1,1,1\n",
                  "X_M5.csv, line 2: '2024-13-03' is not a date"},
        FaultCase{"BadTime", "X_M5.csv", "2024-06-03,25:00,1,1,1,1,1\n", "X_M5.csv, line 1: '25:00' is not a time"},
        FaultCase{"BadPrice", "X_M5.csv", "Date,Time,Open,High,Low,Close,Volume\n2024-06-03,08:00,1,1x,1,1,1\n",
                  "X_M5.csv, line 2: '1x' is not a price"},
        FaultCase{"NegativeVolume", "X_D1.csv", "2024-06-03,1,1,1,1,-5\n", "X_D1.csv, line 1: '-5' is not a volume"},
        FaultCase{"OutOfOrder", "X_D1.csv", "2024-06-04,1,1,1,1,1\n2024-06-03,1,1,1,1,1\n",
                  "X_D1.csv, line 2: the bar does not come after"},
        FaultCase{"Repeated", "X_D1.csv", "2024-06-04,1,1,1,1,1\n2024-06-04,1,1,1,1,1\n",
                  "X_D1.csv, line 2: the bar does not come after"},
        FaultCase{"WrongColumnCount", "X_D1.csv", "2024-06-04,1,1,1,1\n", "X_D1.csv, line 1: expected"},
        FaultCase{"HeaderWithoutClose", "X_D1.csv", "Date,Open,High,Low,Volume\n", "no column close"},
        FaultCase{"SomeQuoteColumns", "X_D1.csv", "Date,Open,High,Low,Close,Volume,AskOpen\n", "not all ten"},
        FaultCase{"BeforeTheEpoch", "X_D1.csv", "1969-12-31,1,1,1,1,1\n", "outside 1970-01-01"},
        FaultCase{"NameWithoutPeriod", "EURUSD.csv", "2024-06-03,1,1,1,1,1\n", "EURUSD.csv: the name is not"},
        FaultCase{"UnknownPeriod", "EURUSD_W1.csv", "2024-06-03,1,1,1,1,1\n", "EURUSD_W1.csv: the name is not"},
        FaultCase{"ItemsTickSize", "items.csv", "EURUSD,Euro,0\n", "items.csv, line 1: '0' is not a tick size"},
        FaultCase{"ItemsTwice", "items.csv", "A,a,0.1\nA,b,0.1\n", "items.csv, line 2: 'A' is listed twice"},
        FaultCase{"ItemsEnabled", "items.csv", "A,a,0.1,maybe\n", "items.csv, line 1: 'maybe' is not 1, 0"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// H1 and M60 both name the 60-minute period, so the two files claim the same series.
TEST_F(QdxdCsv, TwoFilesForOneSeriesAreRefused) {
    Write("X_H1.csv", "2024-06-03,09:00,1,1,1,1,1\n");
    Write("X_M60.csv", "2024-06-03,09:00,1,1,1,1,1\n");
    const RunResult run = RunQdxd({"--key-bits", "512", "--data", data_}, dir_);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("another file holds X at 1 hour"), std::string::npos) << run.err;
}

TEST_F(QdxdCsv, AFolderThatIsNotThereIsRefused) {
    // A path under the data folder that was never created.
    const RunResult run = RunQdxd({"--key-bits", "512", "--data", data_ + "/missing"}, dir_);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("not a folder"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qdxd_test
