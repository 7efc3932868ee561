// A fast download's test: the main window's non-visual part with "Fast download from:"
// pointing at qdxd's history port (or at a peer that answers badly), today fixed, the
// folder and the server's requests read back.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"

namespace app_test {

class FastDownloadTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.0001\nGOLD,Gold,0.0001\n");
        UseFolder();
    }

    // One run of "Fast download" to its end; whether it completed.
    bool RunFast(TVornWnd& wnd, kiv::TDateTime today, const std::vector<std::string>& arguments = {}) {
        std::optional<bool> ended;
        const auto connection =
            QObject::connect(&wnd, &TVornWnd::HistoryRunEnded, [&](bool completed) { ended = completed; });
        wnd.HistoryToday = today;
        wnd.FormShow(arguments);
        wnd.StopSchedule();
        EXPECT_TRUE(wnd.Controls().FastDownloadEnabled);
        wnd.ItmFastDownloadClick();
        EXPECT_TRUE(WaitFor([&] { return ended.has_value(); }, 60000)) << LogText();
        QObject::disconnect(connection);
        EXPECT_FALSE(wnd.HistoryRunning());
        EXPECT_EQ(wnd.Store(), nullptr);
        return ended.value_or(false);
    }
    bool RunFast(kiv::TDateTime today) {
        TVornWnd wnd;
        Wire(wnd);
        return RunFast(wnd, today);
    }

    // The months the history port was asked for, in order, as "YYYY-M".
    std::vector<std::string> HistoryRequests() {
        std::ifstream log(home_ / "qdxd.log");
        static const std::regex request(R"(history \[\d+\]: get .*&year=(\d+)&month=(\d+))");
        std::vector<std::string> months;
        std::smatch match;
        for (std::string line; std::getline(log, line);)
            if (std::regex_search(line, match, request)) months.push_back(match[1].str() + "-" + match[2].str());
        return months;
    }

    // The runs' private folders left under the program's data folder.
    std::vector<std::string> RunFolders() {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir((home_ / "temp").c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name).rfind("fast-", 0) == 0) names.push_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

    // Sets an item's LoadDate in the folder's catalogue file.
    void SetLoadDate(const std::string& name, const std::string& period_text, kiv::TDateTime load_date) {
        std::vector<vorn_test::Item> items = ReadCatalogue();
        for (auto& item : items)
            if (item.Name == name && item.PeriodStr == period_text) item.LoadDate = load_date;
        WriteCatalogue(items);
    }
    kiv::TDateTime LoadDateOf(const std::string& name, const std::string& period_text) {
        const std::vector<vorn_test::Item> items = ReadCatalogue();
        const vorn_test::Item* item = FindItem(items, name, period_text);
        return item ? item->LoadDate : -1;
    }
};

}  // namespace app_test
