// "Download BID and ASK" through the program run unattended against the reference
// server: the ASK and BID securities are cut with the plain one when LoadDate was set
// back, and an item whose ASK and BID symbols would be too long is stored without them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/app_fixture.h"
#include "tests/app/vorn_process.h"

namespace app_test {
namespace {

using vorn_test::At;

class BidAskTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Without ask and bid columns the server sends the trade prices as both.
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\nEURUSDFX,Euro FX,0.001\n");
        minute_ = MinuteBars(2024, 3, 11, 20, 0, 200, 5);
        WriteBars("EURUSD", "M5", minute_);
        WriteBars("EURUSDFX", "M5", minute_);
        UseFolder();
        SetSetting("BidAskDownload", "1");
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }
    int Run() { return RunHeadless(Arguments({"/g", "/x"}), err_path_); }

    std::vector<CsvBar> minute_;
    std::string err_path_ = home_ / "vorn.err";
};

TEST_F(BidAskTest, LoadDateSetBackCutsTheAskAndBidSecuritiesToo) {
    WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    ASSERT_EQ(Run(), 0) << ReadText(err_path_);

    // The user sets LoadDate back to the end of bar 99 ("Set date for …").
    auto item = NewItem("EURUSD", "M5", 300);
    const CsvBar& b = minute_[99];
    item.LoadDate = At(b.y, b.m, b.d, b.h, b.n) + 300.0 / 86400;
    WriteCatalogue({item});
    ASSERT_EQ(Run(), 0) << ReadText(err_path_);

    for (const char* symbol : {"EURUSD_M5", "EURUSD-ASK_M5", "EURUSD-BID_M5"}) {
        SCOPED_TRACE(symbol);
        ExpectSameBars(Stored(symbol), Expected(minute_, 300, 0.001));
    }
}

// "EURUSDFX_M5" fits the 14 characters of a store symbol, "EURUSDFX-ASK_M5" does not.
TEST_F(BidAskTest, ASymbolTooLongForItsVariantsIsStoredPlainAndSaidOnce) {
    WriteCatalogue({NewItem("EURUSDFX", "M5", 300), NewItem("EURUSD", "M5", 300)});
    ASSERT_EQ(Run(), 0) << ReadText(err_path_);
    const std::string log = ReadText(err_path_);

    ExpectSameBars(Stored("EURUSDFX_M5"), Expected(minute_, 300, 0.001));
    ExpectSameBars(Stored("EURUSD-ASK_M5"), Expected(minute_, 300, 0.001));
    const std::vector<std::string> symbols = Symbols();
    EXPECT_EQ(std::count_if(symbols.begin(), symbols.end(),
                            [](const std::string& s) { return s.rfind("EURUSDFX", 0) == 0; }),
              1)
        << ::testing::PrintToString(symbols);
    const std::string said =
        "Symbol EURUSDFX-ASK_M5 is longer than 14 characters: EURUSDFX_M5 is stored without its ASK and BID "
        "securities.";
    const size_t first = log.find(said);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
}

}  // namespace
}  // namespace app_test
