// Download passes of the main window against the reference server on loopback: what
// the folder holds afterwards, what a second pass asks for, how the catalogue follows
// the server's offer, and the flow of answers: the next block is asked for as soon as an
// answer arrives, before it is written, and one whose item has ended on the way is dropped.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

#include "tests/app/app_fixture.h"
#include "tests/metastock/store_agent.h"
#include "tests/support/ms_independent_reader.h"

namespace app_test {
namespace {

using vorn_test::At;

// A Friday to a Tuesday of daily bars, the weekend included as the server sends it.
std::vector<CsvBar> DailyBars() {
    std::vector<CsvBar> bars;
    const int days[] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    int i = 0;
    for (int d : days) {
        const double base = 2150.26 + i++ * 3.17;
        auto text = [](double v) {
            char out[32];
            std::snprintf(out, sizeof out, "%.2f", v);
            return std::string(out);
        };
        bars.push_back({2024, 3, d, 0, 0, text(base), text(base + 5.04), text(base - 4.96), text(base + 1.05),
                        std::to_string(1000 + d)});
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

// The block requests a server's verbose log shows (the session's own loads ask for
// everything, with count 0).
int BlockRequests(const std::string& log) {
    std::ifstream file(log);
    int requests = 0;
    for (std::string line; std::getline(file, line);)
        if (line.find("<< QDX_GETITEMS") != std::string::npos && line.find("count 0,") == std::string::npos)
            ++requests;
    return requests;
}

class DownloadTest : public MainWindowTest {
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
    }

    std::vector<CsvBar> minute_;
    std::vector<CsvBar> daily_;
};

TEST_F(DownloadTest, FirstPassStoresEveryActiveItemAndASecondPassNothingTwice) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
    ASSERT_NO_FATAL_FAILURE(RunOnePass());

    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
    ExpectSameBars(Stored("GOLD_D1"), Expected(daily_, 86400, 0.1));
    EXPECT_EQ(bars_received_, int64_t(minute_.size() + daily_.size()));
    // The pass's own lines name the server they came from.
    EXPECT_TRUE(LogHas("127.0.0.1:" + std::to_string(server_.port()) + " (QDX Vorn) Stop download.")) << LogText();

    // LoadDate: the end of the last intraday bar, the start of the last daily bar.
    const auto items = ReadCatalogue();
    const auto* m5 = FindItem(items, "EURUSD", "M5");
    const auto* d1 = FindItem(items, "GOLD", "D1");
    ASSERT_TRUE(m5 && d1);
    const CsvBar& last = minute_.back();
    EXPECT_NEAR(m5->LoadDate, At(last.y, last.m, last.d, last.h, last.n) + 300.0 / 86400, 1e-6);
    EXPECT_NEAR(d1->LoadDate, At(2024, 3, 19), 1e-6);

    // Nothing new on the server: the second pass receives and stores nothing.
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    EXPECT_EQ(bars_received_, 0);
    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
    ExpectSameBars(Stored("GOLD_D1"), Expected(daily_, 86400, 0.1));

    // New bars on the server: only they are appended.
    ASSERT_EQ(server_.Stop(), 0);
    const auto more = MinuteBars(2024, 3, 12, 21, 0, 40, 5);
    minute_.insert(minute_.end(), more.begin(), more.end());
    WriteBars("EURUSD", "M5", minute_);
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    EXPECT_EQ(bars_received_, 40);
    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
}

TEST_F(DownloadTest, LoadDateSetBackCutsTheSecurityAndDownloadsAgainWithoutDuplicates) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    ASSERT_EQ(Stored("EURUSD_M5").size(), minute_.size() - 1);

    // The user sets LoadDate back to the end of bar 99.
    auto item = NewItem("EURUSD", "M5", 300);
    const CsvBar& b = minute_[99];
    item.LoadDate = At(b.y, b.m, b.d, b.h, b.n) + 300.0 / 86400;
    WriteCatalogue({item});
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    EXPECT_EQ(bars_received_, int64_t(minute_.size() - 100));
    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
}

TEST_F(DownloadTest, NoActiveItemLogsNothingToDownloadThenStopDownloadAndCloses) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteCatalogue({NewItem("EURUSD", "M5", 300, false)});
    TVornWnd wnd;
    Wire(wnd);
    ASSERT_NO_FATAL_FAILURE(RunPass(wnd));
    EXPECT_TRUE(wnd.LastPassCompleted());
    int nothing = -1, stop = -1;
    for (int i = 0; i < int(log_.size()); ++i) {
        if (log_[i].find("Nothing to download.") != std::string::npos) nothing = i;
        if (log_[i].find("Stop download.") != std::string::npos) stop = i;
    }
    ASSERT_GE(nothing, 0) << LogText();
    EXPECT_GT(stop, nothing);
    EXPECT_FALSE(LogHas("New security file"));
}

TEST_F(DownloadTest, BlockSizeSwitchSetsTheRecordsPerRequest) {
    // The request carries the count in 16 bits: larger sizes ask for the most it can hold.
    const struct {
        const char* argument;
        const char* count;
        int requests;  // 300 bars, then the empty answer that ends the item
    } cases[] = {{"/b:100", "count 100,", 4}, {"/b:40000", "count 32767,", 2}, {"/b:65536", "count 32767,", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        std::remove((home_ / "qdxd.log").c_str());
        ASSERT_NO_FATAL_FAILURE(StartServer({"--verbose"}));
        WriteCatalogue({NewItem("EURUSD", "M5", 300)});
        ASSERT_NO_FATAL_FAILURE(RunOnePass({c.argument}));
        ASSERT_EQ(server_.Stop(), 0);
        ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
        std::ifstream file(home_ / "qdxd.log");
        const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        int requests = 0;
        int others = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("<< QDX_GETITEMS") == std::string::npos || line.find("count 0,") != std::string::npos)
                continue;  // the session's own loads ask for everything
            ++(line.find(c.count) != std::string::npos ? requests : others);
        }
        EXPECT_EQ(requests, c.requests) << log.substr(0, 2000);
        EXPECT_EQ(others, 0) << log.substr(0, 2000);
    }
}

TEST_F(DownloadTest, TheServersOfferAddsNewInactiveItemsAndExpiresWithdrawnOnes) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("OLDX", "M5", 300)});
    ASSERT_NO_FATAL_FAILURE(RunOnePass());

    const auto items = ReadCatalogue();
    const auto* gold = FindItem(items, "GOLD", "D1");
    ASSERT_NE(gold, nullptr);
    EXPECT_FALSE(gold->Active);
    EXPECT_TRUE(gold->IsNew);
    EXPECT_FALSE(gold->IsExpired);
    EXPECT_EQ(gold->Symbol, "GOLD_D1");
    const auto* old = FindItem(items, "OLDX", "M5");
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->IsExpired);
    EXPECT_TRUE(old->Active);  // kept as the user set it, but never downloaded
    const auto* eur = FindItem(items, "EURUSD", "M5");
    ASSERT_NE(eur, nullptr);
    EXPECT_FALSE(eur->IsExpired);

    for (const std::string& symbol : Symbols()) EXPECT_NE(symbol, "GOLD_D1");
    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
}

// A fresh installation learns the server's offer even when the offer's tables are the
// last to load, so that the last of them completes the load and starts the pass.
TEST_F(DownloadTest, TheOfferIsKeptWhenItsTablesLoadLast) {
    ASSERT_NO_FATAL_FAILURE(StartServer(
        {"--tables", "ItemsBars,FullItemsBars,ClientOptions,Time,UserQuotes,StdIntervals,IntervalsForItem,Items"}));
    WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));

    std::vector<std::string> names;
    settings::LoadListFromRegistry(settings::HKEY_CURRENT_USER, std::string(kVorn4) + "\\Morva\\Items", "Name",
                                    names);
    EXPECT_EQ(names, (std::vector<std::string>{"EURUSD", "GOLD"}));
    const auto items = ReadCatalogue();
    const auto* gold = FindItem(items, "GOLD", "D1");
    ASSERT_NE(gold, nullptr) << "the matrix offers the new item";
    EXPECT_FALSE(gold->Active);
    EXPECT_TRUE(gold->IsNew);
    const auto* eur = FindItem(items, "EURUSD", "M5");
    ASSERT_NE(eur, nullptr);
    EXPECT_FALSE(eur->IsExpired);
}

TEST_F(DownloadTest, BidAndAskGoToTheirOwnSecurities) {
    // Ask and bid columns that differ from the trade prices.
    std::ofstream out(data_dir_ + "/EURUSD_M5.csv");
    std::vector<CsvBar> ask, bid;
    for (const CsvBar& b : minute_) {
        auto shifted = [](const std::string& text, double by) {
            char o[32];
            std::snprintf(o, sizeof o, "%.4f", std::stod(text) + by);
            return std::string(o);
        };
        CsvBar a = b, c = b;
        a.open = shifted(b.open, 0.002), a.high = shifted(b.high, 0.002), a.low = shifted(b.low, 0.002),
        a.close = shifted(b.close, 0.002), a.volume = "7";
        c.open = shifted(b.open, -0.002), c.high = shifted(b.high, -0.002), c.low = shifted(b.low, -0.002),
        c.close = shifted(b.close, -0.002), c.volume = "9";
        ask.push_back(a);
        bid.push_back(c);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d,%02d:%02d", b.y, b.m, b.d, b.h, b.n);
        out << stamp << "," << b.open << "," << b.high << "," << b.low << "," << b.close << "," << b.volume << ","
            << a.open << "," << a.high << "," << a.low << "," << a.close << "," << a.volume << "," << c.open << ","
            << c.high << "," << c.low << "," << c.close << "," << c.volume << "\n";
    }
    out.close();
    SetSetting("BidAskDownload", "1");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    ASSERT_NO_FATAL_FAILURE(RunOnePass());

    const auto symbols = Symbols();
    for (const char* symbol : {"EURUSD_M5", "EURUSD-ASK_M5", "EURUSD-BID_M5"})
        EXPECT_NE(std::find(symbols.begin(), symbols.end(), symbol), symbols.end()) << symbol;
    ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
    ExpectSameBars(Stored("EURUSD-ASK_M5"), Expected(ask, 300, 0.001));
    ExpectSameBars(Stored("EURUSD-BID_M5"), Expected(bid, 300, 0.001));
}

// Many small blocks of two items: every bar once, in order, each item ended by the server's
// empty group after its last block.
TEST_F(DownloadTest, SmallBlocksStoreEveryBarOnceAndTheEmptyGroupEndsEachItem) {
    ASSERT_NO_FATAL_FAILURE(StartServer({"--verbose"}));
    WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
    ASSERT_NO_FATAL_FAILURE(RunOnePass({"/b:7"}));
    ASSERT_EQ(server_.Stop(), 0);

    ExpectSameBars(ReadIndependently(folder_, "EURUSD_M5"), Expected(minute_, 300, 0.001));
    ExpectSameBars(ReadIndependently(folder_, "GOLD_D1"), Expected(daily_, 86400, 0.1));
    EXPECT_EQ(bars_received_, int64_t(minute_.size() + daily_.size()));
    // 300 bars take 43 blocks and 12 take 2; one more request each brings the empty group.
    EXPECT_EQ(BlockRequests(home_ / "qdxd.log"), 44 + 3);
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
TEST_F(DownloadTest, AFailedWriteDropsTheAnswerOnItsWayAndTheNextItemLoads) {
    ASSERT_NO_FATAL_FAILURE(StartServer({"--verbose"}));
    WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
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
    ExpectSameBars(ReadIndependently(folder_, "EURUSD_M5"), Expected({minute_.begin(), minute_.begin() + 100}, 300, 0.001));
    ExpectSameBars(ReadIndependently(folder_, "GOLD_D1"), Expected(daily_, 86400, 0.1));
    // The third block was asked for when the second arrived, before its write failed; its
    // answer came and went unstored. The other item took a block and the empty group.
    EXPECT_EQ(BlockRequests(home_ / "qdxd.log"), 3 + 2);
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

// A security another program holds locked, under each "Locked items:" choice.
class LockedFolderTest : public DownloadTest, public ::testing::WithParamInterface<int> {};

TEST_P(LockedFolderTest, FollowsTheLockedItemsChoice) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    const size_t stored_before = Stored("EURUSD_M5").size();

    ASSERT_EQ(server_.Stop(), 0);
    const auto more = MinuteBars(2024, 3, 12, 21, 0, 20, 5);
    minute_.insert(minute_.end(), more.begin(), more.end());
    WriteBars("EURUSD", "M5", minute_);
    ASSERT_NO_FATAL_FAILURE(StartServer());

    // Another program stops in the middle of an append to the security and holds it.
    mstore::StoreAgent agent(folder_, "Other program", "someone");
    ASSERT_EQ(agent.Ask("open"), "ok");
    agent.Send("stall EURUSD_M5 1 1900000000");
    ASSERT_EQ(agent.Reply(), "stalled");
    const int choice = GetParam();
    // Writing anyway needs the data file: that program has died, leaving its lock behind.
    if (choice == 2) agent.Kill();
    SetSetting("SkipSecurities", std::to_string(choice));
    platform::TScriptedPrompter prompter;
    platform::TScopedPrompter use(prompter);
    if (choice == 0) prompter.Push(platform::TScriptedPrompter::Answer(platform::TPromptAnswer::Cancel));
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    // Reading the folder back needs the data file free again.
    if (choice != 2) agent.Kill();

    if (choice == 2) {
        EXPECT_TRUE(LogHas("Item EURUSD_M5 is locked. Ignored.")) << LogText();
        ExpectSameBars(Stored("EURUSD_M5"), Expected(minute_, 300, 0.001));
    } else {
        if (choice == 1) {
            EXPECT_TRUE(LogHas("Item EURUSD_M5 is locked. Skipped.")) << LogText();
        }
        if (choice == 0) {
            ASSERT_FALSE(prompter.Asked().empty());
            EXPECT_EQ(prompter.Asked().front().Prompt.Text, "Item EURUSD_M5 is locked.");
        }
        EXPECT_EQ(Stored("EURUSD_M5").size(), stored_before);
    }
    // The other item of the folder is not held up.
    ExpectSameBars(Stored("GOLD_D1"), Expected(daily_, 86400, 0.1));
}

INSTANTIATE_TEST_SUITE_P(AskSkipIgnore, LockedFolderTest, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace app_test
