// "--fast-download" in an unattended run: the fast download alone, followed by the pass
// of "/g", and a server that cannot be reached; each with its exit status.
#include <gtest/gtest.h>

#include "tests/app/fast_download_fixture.h"
#include "tests/app/vorn_process.h"
#include "tests/support/canned_peer.h"

namespace app_test {
namespace {

class FastDownloadHeadless : public FastDownloadTest {
protected:
    // Bars every seven hours from the first day two months back to yesterday: two complete
    // months for the fast download, the current one for the regular pass.
    void SetUp() override {
        FastDownloadTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.0001\n");
        int y = 0, m = 0, d = 0;
        kiv::DecodeDate(kiv::Date(), y, m, d);
        const int first = y * 12 + m - 1 - 2;
        const kiv::TDateTime start = kiv::EncodeDate(first / 12, first % 12 + 1, 1);
        const int count = static_cast<int>((kiv::Date() - 1 - start) * 24 / 7);
        int sy = 0, sm = 0, sd = 0;
        kiv::DecodeDate(start, sy, sm, sd);
        bars_ = MinuteBars(sy, sm, sd, 0, 0, count, 7 * 60);
        month_start_ = kiv::EncodeDate(y, m, 1);
        WriteBars("EURUSD", "M5", bars_);
        WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    }
    // The bars the fast download stores: those that start before this month.
    std::vector<CsvBar> Complete() const {
        std::vector<CsvBar> complete;
        for (const CsvBar& b : bars_)
            if (kiv::EncodeDate(b.y, b.m, b.d) < month_start_) complete.push_back(b);
        return complete;
    }
    int Run(std::vector<std::string> args) { return RunHeadless(std::move(args), err_path_); }

    std::vector<CsvBar> bars_;
    kiv::TDateTime month_start_ = 0;
    std::string err_path_ = home_ / "vorn.err";
};

TEST_F(FastDownloadHeadless, AloneStoresTheCompleteMonths) {
    ASSERT_NO_FATAL_FAILURE(StartHistoryServer());
    EXPECT_EQ(Run({"--fast-download"}), 0) << ReadText(err_path_);
    EXPECT_NE(ReadText(err_path_).find("Fast download finished."), std::string::npos);
    ExpectSameBars(Stored("EURUSD_M5"), Expected(Complete(), 300, 0.0001));
}

TEST_F(FastDownloadHeadless, ThenTheRegularPassStoresTheRest) {
    ASSERT_NO_FATAL_FAILURE(StartHistoryServer());
    EXPECT_EQ(Run(Arguments({"--fast-download", "/g", "/x"})), 0) << ReadText(err_path_);
    const std::string log = ReadText(err_path_);
    EXPECT_LT(log.find("Fast download finished."), log.find("Stop download.")) << log;
    ExpectSameBars(Stored("EURUSD_M5"), Expected(bars_, 300, 0.0001));
}

TEST_F(FastDownloadHeadless, AServerThatAnswersNothingUsableFails) {
    vorn_test::CannedPeer peer("HTTP/1.1 503 Service Unavailable\r\n\r\n");
    SetSetting("FAST", "127.0.0.1:" + std::to_string(peer.Port()));
    EXPECT_EQ(Run({"--fast-download"}), 1) << ReadText(err_path_);
    EXPECT_NE(ReadText(err_path_).find("Error - server not found."), std::string::npos) << ReadText(err_path_);
}

TEST_F(FastDownloadHeadless, HelpNamesTheSwitch) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(ReadText(err_path_ + ".out").find("--fast-download"), std::string::npos);
}

}  // namespace
}  // namespace app_test
