// The news window on the desktop: "&News" is enabled with "Enable news" and shows and
// closes the window, closing it clears the check mark, it hides into the tray with the
// main window and comes back with it, and news from the reference server are listed
// and filtered by a group from the registry.
#include <QAction>
#include <QTableView>
#include <QTreeWidget>

#include "news/news_groups.h"
#include "news/windows/news_window.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

class NewsDesktopTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.001\n");
        WriteBars("EURUSD", "M1", MinuteBars(2024, 3, 11, 9, 0, 3));
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M1", 60)});
        SetSetting("EnableNews", "1");
    }
    // The window shown and activated: its first activation opens the news file.
    TVornWindow& OpenActive() {
        TVornWindow& window = Open();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return window;
    }
};

TEST_F(NewsDesktopTest, TheMenuCheckShowsAndClosesTheNewsWindow) {
    TVornWindow& window = OpenActive();
    auto* item = window.findChild<QAction*>("ItmNews");
    auto* news = window.findChild<TFrmNews*>("FrmNews");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(news, nullptr);
    EXPECT_TRUE(item->isEnabled()) << "\"Enable news\" is on";
    EXPECT_FALSE(news->isVisible());

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(news->isVisible());
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(news->isVisible());

    item->trigger();
    news->close();
    EXPECT_FALSE(item->isChecked()) << "closing the window clears the check";
}

TEST_F(NewsDesktopTest, TheNewsWindowHidesIntoTheTrayWithTheWindowAndComesBack) {
    TVornWindow& window = OpenActive();
    auto* item = window.findChild<QAction*>("ItmNews");
    auto* news = window.findChild<TFrmNews*>("FrmNews");
    item->trigger();
    ASSERT_TRUE(news->isVisible());
    window.TrayAvailable = [] { return true; };
    window.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    EXPECT_FALSE(news->isVisible());
    EXPECT_TRUE(item->isChecked()) << "hidden, not closed";

    window.TrayIconDblClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(news->isVisible());

    // An unchecked news window stays away.
    item->trigger();
    window.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    window.TrayIconDblClick();
    EXPECT_FALSE(news->isVisible());
}

TEST_F(NewsDesktopTest, NewsFromTheServerAreListedAndAGroupFiltersThem) {
    ASSERT_TRUE(SaveNewsGroups({{"Oil", "-*;+OIL"}, {"No sport", "+*;-sport"}}));
    ASSERT_NO_FATAL_FAILURE(StartServer({"--news", "6"}));
    TVornWindow& window = OpenActive();
    TFrmNews& news = window.News();
    window.findChild<QAction*>("ItmNews")->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&news));
    window.ItmStart->trigger();
    const QAbstractItemModel& titles = *news.GrdTitles->model();
    ASSERT_TRUE(WaitFor([&] { return titles.rowCount() == 6; })) << LogText();

    struct Case {
        const char* group;
        int rows;
    };
    for (const Case& c : {Case{"Oil", 2}, Case{"No sport", 5}, Case{"All", 6}}) {
        SCOPED_TRACE(c.group);
        QTreeWidgetItem* node = std::string(c.group) == "All" ? news.RootNode() : news.GroupNode(c.group);
        ASSERT_NE(node, nullptr);
        QTest::mouseClick(news.TreeGroups->viewport(), Qt::LeftButton, {},
                          news.TreeGroups->visualItemRect(node).center());
        EXPECT_EQ(titles.rowCount(), c.rows);
        // The view moves to its last row.
        EXPECT_EQ(news.GrdTitles->currentIndex().row(), c.rows - 1);
    }
    EXPECT_EQ(titles.index(0, 2).data().toString(), "OIL");
}

}  // namespace
}  // namespace windows_test
