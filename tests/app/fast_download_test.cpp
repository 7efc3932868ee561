// "Fast download" against qdxd's history port: what it stores, the months it asks for,
// and that a fast download followed by a regular pass leaves exactly the folder a regular
// pass alone leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/app/fast_download_fixture.h"

namespace app_test {
namespace {

const kiv::TDateTime kJuly15 = kiv::EncodeDate(2024, 7, 15);

// One bar on the 15th of every month from the first to the last month, 10:00.
std::vector<CsvBar> MonthlyBars(int first_year, int first_month, int months) {
    std::vector<CsvBar> bars;
    for (int i = 0; i < months; ++i) {
        const int index = first_year * 12 + first_month - 1 + i;
        bars.push_back({index / 12, index % 12 + 1, 15, 10, 0, "1.2000", "1.2010", "1.1990", "1.2005",
                        std::to_string(100 + i)});
    }
    return bars;
}

class FastThenRegular : public FastDownloadTest {
protected:
    void WriteMarket() {
        // Bars every 37 minutes across days, weekends and month ends, April to 10 July,
        // and daily bars (weekends among them, which a daily item leaves out).
        WriteBars("EURUSD", "M5", MinuteBars(2024, 4, 1, 0, 3, 100 * 1440 / 37, 37));
        WriteBars("GOLD", "D1", MinuteBars(2024, 4, 1, 0, 0, 100, 1440));
        WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
    }
    void WipeFolder() {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) std::filesystem::remove(entry.path());
        WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "D1", 86400)});
    }
};

TEST_F(FastThenRegular, LeavesTheFolderARegularPassAloneLeaves) {
    WriteMarket();
    ASSERT_NO_FATAL_FAILURE(StartHistoryServer());

    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    const auto regular_eurusd = Stored("EURUSD_M5");
    const auto regular_gold = Stored("GOLD_D1");
    const auto regular_items = ReadCatalogue();
    ASSERT_EQ(regular_eurusd.size(), size_t(100 * 1440 / 37));

    WipeFolder();
    // One program: the fast download, then the pass of "/g /x".
    TVornWnd wnd;
    Wire(wnd);
    EXPECT_TRUE(RunFast(wnd, kJuly15, Arguments({"/g", "/x"}))) << LogText();
    // June back to April were stored; March is not there, where the server's history begins.
    EXPECT_EQ(HistoryRequests(), (std::vector<std::string>{"2024-6", "2024-5", "2024-4", "2024-3", "2024-6",
                                                            "2024-5", "2024-4", "2024-3"}));
    const auto fast_eurusd = Stored("EURUSD_M5");
    ASSERT_FALSE(fast_eurusd.empty());
    EXPECT_EQ(fast_eurusd.back().date, 20240630);

    wnd.Timer2Timer();
    ASSERT_TRUE(WaitFor([&] { return wnd.IsClosed(); }, 60000)) << LogText();
    EXPECT_TRUE(wnd.LastPassCompleted()) << LogText();
    EXPECT_EQ(Stored("EURUSD_M5"), regular_eurusd);
    EXPECT_EQ(Stored("GOLD_D1"), regular_gold);
    const auto items = ReadCatalogue();
    ASSERT_EQ(items.size(), regular_items.size());
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].LoadDate, regular_items[i].LoadDate) << i;
    EXPECT_TRUE(RunFolders().empty());
}

TEST_F(FastDownloadTest, LoadDateInTheCurrentMonthFetchesNothingButCutsTheSecurity) {
    WriteBars("EURUSD", "M5", MinuteBars(2024, 7, 1, 8, 0, 100, 5));
    WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    ASSERT_NO_FATAL_FAILURE(StartHistoryServer());
    ASSERT_NO_FATAL_FAILURE(RunOnePass());
    ASSERT_EQ(Stored("EURUSD_M5").size(), 100u);
    const kiv::TDateTime load_date = kiv::EncodeDate(2024, 7, 1) + kiv::EncodeTime(9, 0, 0, 0);
    SetLoadDate("EURUSD", "M5", load_date);

    EXPECT_TRUE(RunFast(kJuly15)) << LogText();
    EXPECT_TRUE(HistoryRequests().empty());
    EXPECT_EQ(Stored("EURUSD_M5").size(), 12u) << "the bars ending after 09:00 were cut";
    EXPECT_EQ(LoadDateOf("EURUSD", "M5"), load_date);
}

TEST_F(FastDownloadTest, MonthsAskedForFollowTheLimitAndStopAtAMissingMonth) {
    WriteBars("EURUSD", "M5", MonthlyBars(2004, 1, 18));  // January 2004 to June 2005
    const kiv::TDateTime june17 = kiv::EncodeDate(2005, 6, 17);
    const struct {
        const char* name;
        kiv::TDateTime load_date;
        std::vector<std::string> gaps;
        std::vector<std::string> requests;
        size_t stored;  // bars in the folder afterwards
    } cases[] = {
        // The 11-month limit of five-minute bars: May 2005 back to July 2004.
        {"limit", kiv::EncodeDate(2004, 3, 20), {},
         {"2005-5", "2005-4", "2005-3", "2005-2", "2005-1", "2004-12", "2004-11", "2004-10", "2004-9", "2004-8",
          "2004-7"},
         11},
        // No April: March is not asked for, and May is not stored over the missing month.
        {"missing April", kiv::EncodeDate(2005, 2, 20), {"2005-04"}, {"2005-5", "2005-4"}, 0},
        // Rows before LoadDate are left out: March's bar of the 15th is before it.
        {"rows before LoadDate", kiv::EncodeDate(2005, 3, 20), {}, {"2005-5", "2005-4", "2005-3"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra;
        for (const auto& gap : c.gaps) extra.insert(extra.end(), {"--history-gap", gap});
        ASSERT_NO_FATAL_FAILURE(StartHistoryServer(extra));
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) std::filesystem::remove(entry.path());
        vorn_test::Item item = NewItem("EURUSD", "M5", 300);
        item.LoadDate = c.load_date;
        WriteCatalogue({item});

        EXPECT_TRUE(RunFast(june17)) << LogText();
        EXPECT_EQ(HistoryRequests(), c.requests);
        const auto stored = Stored("EURUSD_M5");
        EXPECT_EQ(stored.size(), c.stored);
        if (c.stored == 0) {
            EXPECT_EQ(LoadDateOf("EURUSD", "M5"), c.load_date);
        } else {
            EXPECT_EQ(stored.back().date, 20050515);
        }
        ASSERT_EQ(server_.Stop(), 0);
        std::remove((home_ / "qdxd.log").c_str());
    }
}

}  // namespace
}  // namespace app_test
