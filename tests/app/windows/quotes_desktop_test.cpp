// The quote spreadsheet on the desktop: "&Quote spreadsheet" shows and closes it, closing
// it clears the check mark, and it hides into the tray with the main window and comes
// back with it.
#include <QAction>

#include "quotes/windows/quotes_window.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

class QuotesDesktopTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        UseFolder();
        WriteCatalogue({NewItem("EURUSD", "M5", 300)});
    }
};

TEST_F(QuotesDesktopTest, TheMenuCheckShowsAndClosesTheSpreadsheet) {
    TVornWindow& window = Open();
    auto* item = window.findChild<QAction*>("ItmQuotes");
    auto* quotes = window.findChild<TFrmQuotes*>("FrmQuotes");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(quotes, nullptr);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(quotes->isVisible());

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(quotes->isVisible());
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(quotes->isVisible());

    item->trigger();
    quotes->close();
    EXPECT_FALSE(item->isChecked()) << "closing the window clears the check";
}

TEST_F(QuotesDesktopTest, TheSpreadsheetHidesIntoTheTrayWithTheWindowAndComesBack) {
    TVornWindow& window = Open();
    auto* item = window.findChild<QAction*>("ItmQuotes");
    auto* quotes = window.findChild<TFrmQuotes*>("FrmQuotes");
    item->trigger();
    ASSERT_TRUE(quotes->isVisible());
    window.TrayAvailable = [] { return true; };
    window.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    EXPECT_FALSE(quotes->isVisible());
    EXPECT_TRUE(item->isChecked()) << "hidden, not closed";

    window.TrayIconDblClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(quotes->isVisible());

    // An unchecked spreadsheet stays away.
    item->trigger();
    window.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
    window.TrayIconDblClick();
    EXPECT_FALSE(quotes->isVisible());
}

}  // namespace
}  // namespace windows_test
