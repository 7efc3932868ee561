// The flow of a pass's answers against the reference server: the next block is asked for
// as soon as an answer arrives, before the writer stores it; the folder then holds what
// it held when each block waited for the one before, as a reader that shares no code with
// the store reads it, and an answer whose item has ended on the way is dropped.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/app/app_fixture.h"
#include "tests/support/ms_independent_reader.h"

namespace app_test {
namespace {

using vorn_test::At;

// Daily bars of a fortnight, the weekend included as the server sends it.
std::vector<CsvBar> DailyBars() {
    std::vector<CsvBar> bars;
    for (int d = 4; d <= 15; ++d) {
        char price[16];
        std::snprintf(price, sizeof price, "%.1f", 2150.0 + d);
        bars.push_back({2024, 3, d, 0, 0, price, price, price, price, std::to_string(1000 + d)});
    }
    return bars;
}

// The bars a security holds, as the independent reader sees them, in the form of the
// expected bars.
std::vector<StoredBar> ReadIndependently(const std::string& folder, const std::string& symbol) {
    const vorn_test::IndependentFolder read = vorn_test::ReadFolderIndependently(folder);
    // A folder kept for sharing may leave the directory's first and last dates behind.
    for (const std::string& fault : read.faults) {
        const bool lagging_directory = fault.find("first date") != std::string::npos ||
                                       fault.find("last date") != std::string::npos ||
                                       fault.find("first time") != std::string::npos ||
                                       fault.find("last time") != std::string::npos;
        if (!(read.shared && lagging_directory)) ADD_FAILURE() << fault;
    }
    const vorn_test::IndependentSecurity* security = read.Find(symbol);
    if (security == nullptr) {
        ADD_FAILURE() << "no security " << symbol;
        return {};
    }
    std::vector<StoredBar> bars;
    for (const vorn_test::IndependentBar& bar : security->bars) {
        int y = 0, m = 0, d = 0, h = 0, n = 0;
        const int fields = std::sscanf(bar.when.c_str(), "%d-%d-%d %d:%d", &y, &m, &d, &h, &n);
        EXPECT_TRUE(fields == 3 || fields == 5) << bar.when;
        bars.push_back({y * 10000 + m * 100 + d, h * 100 + n, bar.open, bar.high, bar.low, bar.close, bar.volume});
    }
    return bars;
}

class AnswerFlowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\nGOLD,Gold ounce,0.1\n");
        minute_ = MinuteBars(2024, 3, 11, 20, 0, 300, 5);  // runs past midnight
        minute_[10].volume = "0";
        daily_ = DailyBars();
        WriteBars("EURUSD", "M5", minute_);
        WriteBars("GOLD", "D1", daily_);
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
    }

    // The block requests the server's log shows (the session's own loads ask for
    // everything, with count 0).
    int BlockRequests() {
        std::ifstream file(home_ / "qdxd.log");
        int requests = 0;
        for (std::string line; std::getline(file, line);)
            if (line.find("<< QDX_GETITEMS") != std::string::npos && line.find("count 0,") == std::string::npos)
                ++requests;
        return requests;
    }

    static std::vector<CsvBar> First(const std::vector<CsvBar>& bars, size_t count) {
        return {bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(count)};
    }

    std::vector<CsvBar> minute_;
    std::vector<CsvBar> daily_;
};

// Many small blocks of two items: every bar once, in order, each item ended by the server's
// empty group after its last block.
TEST_F(AnswerFlowTest, SmallBlocksStoreEveryBarOnceAndTheEmptyGroupEndsEachItem) {
    ASSERT_NO_FATAL_FAILURE(StartServer({"--verbose"}));
    ASSERT_NO_FATAL_FAILURE(RunOnePass({"/b:7"}));
    ASSERT_EQ(server_.Stop(), 0);

    ExpectSameBars(ReadIndependently(folder_, "EURUSD_M5"), Expected(minute_, 300, 0.001));
    ExpectSameBars(ReadIndependently(folder_, "GOLD_D1"), Expected(daily_, 86400, 0.1));
    EXPECT_EQ(bars_received_, int64_t(minute_.size() + daily_.size()));
    // 300 bars take 43 blocks and 12 take 2; one more request each brings the empty group.
    EXPECT_EQ(BlockRequests(), 44 + 3);
    const auto items = ReadCatalogue();
    const auto* m5 = FindItem(items, "EURUSD", "M5");
    ASSERT_NE(m5, nullptr);
    const CsvBar& last = minute_.back();
    EXPECT_NEAR(m5->LoadDate, At(last.y, last.m, last.d, last.h, last.n) + 300.0 / 86400, 1e-6);
}

// While the second block is written, no file of the program may grow (a limit on the size
// of files, as a full disk would): the write fails, so the item ends with the block asked
// for meanwhile unstored, and the next item loads as if nothing had happened. The next
// pass goes on from the last stored block.
TEST_F(AnswerFlowTest, AFailedWriteDropsTheAnswerOnItsWayAndTheNextItemLoads) {
    ASSERT_NO_FATAL_FAILURE(StartServer({"--verbose"}));
    TVornWnd wnd;
    Wire(wnd);
    wnd.FormShow(Arguments({"/b:100", "/x"}));
    int answers = 0;
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    auto after = wnd.Sck.AfterAddItemGroup;
    wnd.Sck.AfterAddItemGroup = [&](TQDXApplication* a, TQDXSck* s, TQDXTableDef* t, int id, bool ok) {
        const bool second = t == &wnd.BarTable() && wnd.DownloadStage == TDownloadStage::Downloading &&
                            ++answers == 2;
        if (!second) {
            after(a, s, t, id, ok);
            return;
        }
        struct stat data {};
        ASSERT_EQ(::stat((folder_ + "F1.DAT").c_str(), &data), 0);
        rlimit full = unlimited;
        full.rlim_cur = static_cast<rlim_t>(data.st_size);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        after(a, s, t, id, ok);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    };
    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.IsClosed(); }, 60000)) << LogText();
    std::signal(SIGXFSZ, previous_signal);
    ASSERT_EQ(server_.Stop(), 0);

    EXPECT_TRUE(LogHas("Can't write bars of EURUSD_M5")) << LogText();
    ExpectSameBars(ReadIndependently(folder_, "EURUSD_M5"), Expected(First(minute_, 100), 300, 0.001));
    ExpectSameBars(ReadIndependently(folder_, "GOLD_D1"), Expected(daily_, 86400, 0.1));
    // The third block was asked for when the second arrived, before its write failed; its
    // answer came and went unstored. The other item took a block and the empty group.
    EXPECT_EQ(BlockRequests(), 3 + 2);
    auto items = ReadCatalogue();
    const CsvBar& stored_last = minute_[99];
    ASSERT_NE(FindItem(items, "EURUSD", "M5"), nullptr);
    EXPECT_NEAR(FindItem(items, "EURUSD", "M5")->LoadDate,
                At(stored_last.y, stored_last.m, stored_last.d, stored_last.h, stored_last.n) + 300.0 / 86400, 1e-6);

    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(RunOnePass({"/b:100"}));
    ExpectSameBars(ReadIndependently(folder_, "EURUSD_M5"), Expected(minute_, 300, 0.001));
    ExpectSameBars(ReadIndependently(folder_, "GOLD_D1"), Expected(daily_, 86400, 0.1));
    EXPECT_EQ(bars_received_, int64_t(minute_.size() - 100));
}

}  // namespace
}  // namespace app_test
