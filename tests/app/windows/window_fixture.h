// What the window tests share: the main window tests' home, registry, data folder and
// reference server, plus the desktop main window over TVornWnd with a scripted user: the
// prompter answers the questions, and the login dialog is filled with the test's account
// and confirmed.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/windows/item_grid.h"
#include "app/windows/message_pane.h"
#include "app/windows/vornwindow.h"
#include "platform/prompter.h"
#include "tests/app/app_fixture.h"

namespace windows_test {

using app_test::CsvBar;
using app_test::MinuteBars;
using session_test::WaitFor;

// The grid's rows as the user sees them: name column text of each item row.
inline std::vector<std::string> ShownNames(TItemGrid& grid) {
    std::vector<std::string> names;
    TItemGridModel& model = grid.Model();
    for (int r = 0; r < model.ItemRows(); ++r)
        names.push_back(model.index(r, TItemGridModel::kColName).data().toString().toStdString());
    return names;
}

// The row of the item being downloaded, or -1.
inline int MarkedRow(TItemGrid& grid) {
    TItemGridModel& model = grid.Model();
    for (int r = 0; r < model.ItemRows(); ++r)
        if (model.index(r, 0).data(TItemGridModel::kActiveRowRole).toBool()) return r;
    return -1;
}

inline std::string TopLine(TVornWindow& window) {
    return window.Messages().toPlainText().section('\n', 0, 0).toStdString();
}

class WindowTest : public app_test::MainWindowTest {
protected:
    void TearDown() override {
        window_.reset();
        wnd_.reset();
        MainWindowTest::TearDown();
    }

    // The main window over a fresh TVornWnd, shown (its first show reads the arguments,
    // the settings and the catalogue).
    template <typename Window = TVornWindow>
    Window& Open(std::vector<std::string> arguments = {}) {
        // A window of an earlier run goes before the TVornWnd it shows.
        window_.reset();
        wnd_ = std::make_unique<TVornWnd>();
        Wire(*wnd_);
        auto window = std::make_unique<Window>(*wnd_, std::move(arguments));
        Window& shown = *window;
        window_ = std::move(window);
        window_->RunLoginDialog = [this](TFrmILogin& login) {
            ++logins_shown_;
            login.EdtAccTypeChange(0);  // "Real"
            login.EdtNameChange(session_test::kUser);
            login.EdtPasswordChange(session_test::kPassword);
            login.EdtServerChange("127.0.0.1:" + std::to_string(server_.port()));
            return login.BtnOkClick();
        };
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return shown;
    }

    static void Click(QToolButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // EURUSD and GOLD five-minute bars on a running server, both items active in the data
    // folder and never loaded; answers the EURUSD bars.
    std::vector<CsvBar> ServeEurusdAndGold(int eurusd_bars, int gold_bars) {
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\nGOLD,Gold ounce,0.1\n");
        std::vector<CsvBar> eurusd = MinuteBars(2024, 3, 11, 8, 0, eurusd_bars, 5);
        WriteBars("EURUSD", "M5", eurusd);
        WriteBars("GOLD", "M5", MinuteBars(2024, 3, 11, 8, 0, gold_bars, 5));
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M5", 300), NewItem("GOLD", "M5", 300)});
        StartServer();
        return eurusd;
    }

    platform::TScriptedPrompter prompter_;
    platform::TScopedPrompter use_prompter_{prompter_};
    std::unique_ptr<TVornWnd> wnd_;
    std::unique_ptr<TVornWindow> window_;
    int logins_shown_ = 0;
};

}  // namespace windows_test
