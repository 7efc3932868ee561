// The TradingSolutions workspace database: batches into the ticker's series, replacing
// what they repeat, the exchange row once, and databases that are none. Read back with
// the sqlite3 tool.
#include <gtest/gtest.h>

#include <vector>

#include "distribution/exports/trading_solutions.h"
#include "tests/support/sqlite_tool.h"
#include "tests/support/temp_folder.h"

namespace {

using exports::TtrsDm;
using metastock::MsBar;

// Series dates are compared in seconds since 1970, so bar i lies at this value plus i * 300.
constexpr int64_t k20240315 = 1710460800;  // 15.03.2024 00:00 in seconds since 1970

// Bar i of a 5-minute series, its close i + 0.5.
MsBar Bar(int i, double close_offset = 0.5) {
    // Open, high, low and volume all grow with i, and only the close can be varied, so a replaced
    // row is told apart by its close alone.
    return {k20240315 + i * 300, 1.0 + i, 2.0 + i, 0.5 + i, i + close_offset, 100.0 + i, 0};
}

std::vector<MsBar> Bars(int from, int to) {
    std::vector<MsBar> bars;
    for (int i = from; i < to; ++i) bars.push_back(Bar(i));
    return bars;
}

// The series as the tool prints it: "date|open|high|low|close|volume", dates as seconds.
std::string Rows(const std::vector<MsBar>& bars) {
    std::string text;
    // Each value is printed by the sqlite3 tool itself, so the expected text uses the same number
    // formatting as the stored columns read back; each row ends with the tool's line break.
    for (const MsBar& b : bars)
        text += std::to_string(b.time) + "|" + vorn_test::Sqlite3(":memory:", "SELECT " + std::to_string(b.open) + ", " +
                                                                               std::to_string(b.high) + ", " +
                                                                               std::to_string(b.low) + ", " +
                                                                               std::to_string(b.close) + ", " +
                                                                               std::to_string(b.volume));
    return text;
}

class TradingSolutionsTest : public ::testing::Test {
protected:
    // The Data table maps ticker names to series numbers. EURUSD_M5 maps to 12, whose table
    // exists; OTHER maps to 3, whose table is never created.
    void SetUp() override {
        exports::ExpDatabase db;
        ASSERT_TRUE(db.Create(Database(), exports::kTradingSolutionsSchema).ok);
        ASSERT_TRUE(db.Exec(exports::TradingSolutionsSeriesSchema(12)).ok);
        ASSERT_TRUE(db.Exec("INSERT INTO Data VALUES ('OTHER', 3), ('EURUSD_M5', 12)").ok);
    }
    // The workspace is passed with a trailing slash, the way TtrsDm is given it in every test.
    std::string Workspace() const { return workspace_.Path() + "/"; }
    std::string Database() const { return workspace_ / "NDTSPort.mdb"; }
    std::string Series() {
        // The stored date is a day count; subtracting 25569 and multiplying by 86400 turns it into
        // seconds since 1970, which Rows prints from MsBar::time.
        return vorn_test::Sqlite3(Database(), "SELECT cast(round((Date - 25569) * 86400) AS INTEGER), Open, High, "
                                              "Low, Close, Volume FROM \"Data Series:12\" ORDER BY rowid");
    }
    vorn_test::TempFolder workspace_;
};

TEST_F(TradingSolutionsTest, ABatchGoesIntoTheTickersSeries) {
    const std::vector<MsBar> bars = Bars(0, 10);
    ASSERT_TRUE(TtrsDm(Workspace()).SaveBars(bars.data(), 10, "EURUSD_M5"));
    EXPECT_EQ(Series(), Rows(bars));
}

TEST_F(TradingSolutionsTest, ABatchFromTheLastDateReplacesThatRowAndAppendsTheRest) {
    const std::vector<MsBar> first = Bars(0, 5);
    ASSERT_TRUE(TtrsDm(Workspace()).SaveBars(first.data(), 5, "EURUSD_M5"));
    std::vector<MsBar> second;
    for (int i = 4; i < 14; ++i) second.push_back(Bar(i, 0.25));
    // The second batch starts at bar 4, the last date already stored, so that row takes close 4.25
    // and bars 5 to 13 are appended.
    ASSERT_TRUE(TtrsDm(Workspace()).SaveBars(second.data(), 10, "EURUSD_M5"));
    std::vector<MsBar> expected = Bars(0, 4);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Series(), Rows(expected));
}

TEST_F(TradingSolutionsTest, AnUnknownTickerWritesNothing) {
    const std::vector<MsBar> bars = Bars(0, 3);
    EXPECT_FALSE(TtrsDm(Workspace()).SaveBars(bars.data(), 3, "GBPUSD_M5"));
    // A name that is not mapped and a name whose series table is missing both make SaveBars return
    // false.
    EXPECT_FALSE(TtrsDm(Workspace()).SaveBars(bars.data(), 3, "OTHER"));  // its series table is missing
    EXPECT_EQ(Series(), "");
}

TEST_F(TradingSolutionsTest, TheExchangeIsRegisteredOnce) {
    TtrsDm(Workspace()).RegisterExchange();
    TtrsDm(Workspace()).RegisterExchange();
    // Two registrations must leave exactly one exchange row.
    EXPECT_EQ(vorn_test::Sqlite3(Database(), "SELECT * FROM Exchanges"),
              "MORVA|0|0.0|0.999305555555556|2130706433|-60|0|-60|10|0|5|3|0|3|0|5|2|0|W. Europe Standard Time\n");
}

TEST(TradingSolutionsDatabase, AFileThatIsNoDatabaseFailsWithTheEnginesText) {
    vorn_test::TempFolder workspace;
    vorn_test::WriteFile(workspace / "NDTSPort.mdb", std::string(4096, 'x'));
    exports::ExpDatabase db;
    const exports::ExpStatus opened = db.Open(workspace / "NDTSPort.mdb");
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.message, "file is not a database");
    // Opening a missing path fails without creating the file.
    EXPECT_FALSE(db.Open(workspace / "missing.mdb").ok);
    EXPECT_FALSE(vorn_test::ReadFile(workspace / "missing.mdb").has_value());  // never made

    const std::vector<MsBar> bars = Bars(0, 2);
    EXPECT_FALSE(TtrsDm(workspace.Path() + "/").SaveBars(bars.data(), 2, "EURUSD_M5"));
    TtrsDm(workspace.Path() + "/").RegisterExchange();
    // SaveBars and RegisterExchange both fail on the broken database and leave its bytes
    // unchanged.
    EXPECT_EQ(vorn_test::ReadFile(workspace / "NDTSPort.mdb"), std::string(4096, 'x'));
}

}  // namespace
