// "Fast download" meeting servers that fail: every message of the failure table, nothing
// stored and LoadDate kept, nothing written outside the run's own folder; and Stop and
// closing the window while the thread waits for the network.
#include <gtest/gtest.h>

#include <filesystem>

#include "history/archive/month_archive.h"
#include "platform/prompter.h"
#include "tests/app/fast_download_fixture.h"
#include "tests/support/canned_peer.h"

namespace app_test {
namespace {

const kiv::TDateTime kJuly15 = kiv::EncodeDate(2024, 7, 15);
const std::string kGoodMonth = "06/03/24,10:00,1.2000,1.2010,1.1990,1.2005,100\n";

class FastDownloadFaults : public FastDownloadTest {
protected:
    // One item whose LoadDate leaves the given months to fetch before 15 July 2024.
    void OneItemFrom(kiv::TDateTime load_date) {
        vorn_test::Item item = NewItem("EURUSD", "M5", 300);
        item.LoadDate = load_date;
        WriteCatalogue({item});
    }
    void PointAt(uint16_t port) { SetSetting("FAST", "127.0.0.1:" + std::to_string(port)); }
    // Every file under the private home, for "nothing written outside the run's folder".
    std::vector<std::string> FilesNamed(const std::string& name) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.Path()))
            if (entry.path().filename() == name) found.push_back(entry.path());
        return found;
    }
};

TEST_F(FastDownloadFaults, EveryFailureShowsItsMessageAndStoresNothing) {
    const std::string good = history::BuildMonthArchive(kGoodMonth);
    const std::string zeros(8 << 20, '0');
    const struct {
        const char* name;
        std::string answer;
        const char* id;
        const char* text;
    } cases[] = {
        {"HTTP 500", "HTTP/1.1 500 Internal Server Error\r\n\r\n", "fast-download-fetch",
         "Error - server not found."},
        {"HTTP cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9999\r\n\r\n" + good, "fast-download-fetch",
         "Error - server not found."},
        {"truncated archive", good.substr(0, good.size() - 10), "fast-download-zip", "ZIP file corrupted."},
        {"../evil", history::BuildArchive({{"data.", kGoodMonth}, {"../evil", "x"}}), "fast-download-zip",
         "ZIP file corrupted."},
        {"bomb", history::BuildArchive({{"data.", zeros}}), "fast-download-zip", "ZIP file corrupted."},
        {"no month file", history::BuildArchive({{"other", kGoodMonth}}), "fast-download-data",
         "Error in data. Download aborted."},
        {"bad line", history::BuildMonthArchive(kGoodMonth + "06/04/24,10:00,1.2\n"), "fast-download-data",
         "Error in data. Download aborted."},
    };
    const kiv::TDateTime load_date = kiv::EncodeDate(2024, 6, 2);  // June alone is fetched
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneItemFrom(load_date);
        vorn_test::CannedPeer peer(c.answer);
        PointAt(peer.Port());
        platform::TScriptedPrompter prompter;
        platform::TScopedPrompter scoped(prompter);

        EXPECT_FALSE(RunFast(kJuly15)) << LogText();
        ASSERT_EQ(prompter.Asked().size(), 1u);
        EXPECT_EQ(prompter.Asked()[0].Prompt.Id, c.id);
        EXPECT_EQ(prompter.Asked()[0].Prompt.Text, c.text);
        EXPECT_NE(peer.Request().find("year=2024&month=6"), std::string::npos);
        EXPECT_EQ(LoadDateOf("EURUSD", "M5"), load_date);
        EXPECT_TRUE(Symbols().empty() || Stored("EURUSD_M5").empty());
        EXPECT_TRUE(FilesNamed("evil").empty());
        EXPECT_TRUE(RunFolders().empty());
    }
}

TEST_F(FastDownloadFaults, ServerNotFoundFirstConnectionLostLater) {
    // A peer serves June; May finds nobody listening any more.
    OneItemFrom(kiv::EncodeDate(2024, 5, 2));
    {
        vorn_test::CannedPeer gone("");
        PointAt(gone.Port());
    }
    platform::TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);
    EXPECT_FALSE(RunFast(kJuly15));
    ASSERT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Text, "Error - server not found.");

    prompter.Clear();
    vorn_test::CannedPeer june(history::BuildMonthArchive(kGoodMonth));
    PointAt(june.Port());
    EXPECT_FALSE(RunFast(kJuly15));
    ASSERT_EQ(prompter.Asked().size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Text, "Error - connection lost.");
    EXPECT_EQ(LoadDateOf("EURUSD", "M5"), kiv::EncodeDate(2024, 5, 2));
}

// Stop and closing the window while the thread waits for an answer: both wait until the
// thread has ended, store nothing and remove the run's folder.
TEST_F(FastDownloadFaults, StopAndCloseWaitForTheThread) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "stop");
        const kiv::TDateTime load_date = kiv::EncodeDate(2024, 5, 2);
        OneItemFrom(load_date);
        vorn_test::CannedPeer silent("PK", true);  // a part of an answer, then silence
        PointAt(silent.Port());
        platform::TScriptedPrompter prompter;
        platform::TScopedPrompter scoped(prompter);
        TVornWnd wnd;
        Wire(wnd);
        int ended = 0;
        QObject::connect(&wnd, &TVornWnd::HistoryRunEnded, [&](bool completed) {
            EXPECT_FALSE(completed);
            ++ended;
        });
        wnd.HistoryToday = kJuly15;
        wnd.FormShow({});
        wnd.ItmFastDownloadClick();
        EXPECT_TRUE(wnd.HistoryRunning());
        EXPECT_FALSE(wnd.Controls().FastDownloadEnabled);
        EXPECT_FALSE(wnd.Controls().StartEnabled);
        EXPECT_TRUE(wnd.Controls().StopEnabled);
        EXPECT_NE(silent.Request().find("month=6"), std::string::npos);  // the thread waits now
        if (close) {
            wnd.ConfirmClose = false;
            EXPECT_TRUE(wnd.Close());
            EXPECT_EQ(ended, 0) << "closing announces no run";
        } else {
            wnd.ItmStopClick(true);
            EXPECT_EQ(ended, 1);
            EXPECT_TRUE(wnd.Controls().FastDownloadEnabled);
            EXPECT_TRUE(wnd.Controls().StartEnabled);
        }
        EXPECT_FALSE(wnd.HistoryRunning());
        EXPECT_EQ(wnd.Store(), nullptr);
        EXPECT_TRUE(prompter.Asked().empty());
        EXPECT_TRUE(RunFolders().empty());
        EXPECT_EQ(LoadDateOf("EURUSD", "M5"), load_date);
    }
}

}  // namespace
}  // namespace app_test
