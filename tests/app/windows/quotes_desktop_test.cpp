// The quote spreadsheet on the desktop: "&Quote spreadsheet" shows and closes it, closing
// it clears the check mark, it hides into the tray with the main window and comes back
// with it, a spreadsheet open when the program closed opens again at the next start, and
// against qdxd streaming quotes it shows them live. With VORN_SCREENSHOT_DIR set, the live
// spreadsheet is saved there as "quotes.png" for the documentation.
#include <QAction>
#include <QDir>
#include <QImage>

#include <cstdlib>

#include "app/vorn_quotes.h"
#include "quotes/quote_sheet.h"
#include "quotes/windows/quotes_window.h"
#include "tests/app/windows/window_fixture.h"
#include "tests/support/dbc_raw_client.h"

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

TEST_F(QuotesDesktopTest, ASpreadsheetOpenAtCloseOpensAgainAtTheNextStart) {
    // The client data server starts at the first activation: the sign that it came.
    SetSetting("Ms", "1");
    SetSetting("MsPort", std::to_string(vorn_test::FreeLoopbackPort()));
    // Each run: the check the user left, and what the next start shows.
    for (const bool left_open : {true, false, true}) {
        SCOPED_TRACE(left_open ? "left open" : "left closed");
        TVornWindow& window = Open();
        auto* item = window.findChild<QAction*>("ItmQuotes");
        auto* quotes = window.findChild<TFrmQuotes*>("FrmQuotes");
        ASSERT_TRUE(WaitFor([&] { return wnd_->Ms1.Active(); }));
        if (item->isChecked() != left_open) item->trigger();
        ASSERT_EQ(quotes->isVisible(), left_open);
        wnd_->ConfirmClose = false;
        ASSERT_TRUE(window.close());

        TVornWindow& next = Open();
        auto* next_item = next.findChild<QAction*>("ItmQuotes");
        auto* next_quotes = next.findChild<TFrmQuotes*>("FrmQuotes");
        ASSERT_TRUE(WaitFor([&] { return wnd_->Ms1.Active(); }));
        EXPECT_EQ(next_item->isChecked(), left_open);
        EXPECT_EQ(next_quotes->isVisible(), left_open);
        EXPECT_TRUE(next_item->isEnabled());
        wnd_->ConfirmClose = false;
        ASSERT_TRUE(next.close());
    }
}

// Whether any cell of the sheet shows this mark.
bool AnyMarked(const quotes::TQuoteSheet& sheet, char mark) {
    for (int row = 0; row < sheet.RowCount(); ++row)
        for (int column = quotes::kColLast; column <= quotes::kColAsk; ++column)
            if (sheet.Cell(row, column).starts_with(mark)) return true;
    return false;
}

TEST_F(QuotesDesktopTest, AgainstAStreamingServerTheSpreadsheetShowsRisesAndFallsLive) {
    WriteItems("Name,FullName,TickSize\nEURUSD,Euro against Dollar,0.0001\nGBPUSD,Pound against Dollar,0.0001\n"
               "GOLD,Gold ounce,0.1\nDAX,German index,0.5\n");
    struct Market {
        const char* name;
        double scale;  // of the fixture's prices near 1.1
        int decimals;
    };
    const Market markets[] = {{"EURUSD", 1, 4}, {"GBPUSD", 1.15, 4}, {"GOLD", 2118, 1}, {"DAX", 16545, 1}};
    std::vector<std::string> names;
    for (const Market& m : markets) {
        std::vector<CsvBar> bars = MinuteBars(2024, 3, 11, 8, 0, 12, 5);
        for (CsvBar& bar : bars)
            for (std::string* price : {&bar.open, &bar.high, &bar.low, &bar.close})
                *price = QString::number(std::stod(*price) * m.scale, 'f', m.decimals).toStdString();
        WriteBars(m.name, "M5", bars);
        names.push_back(m.name);
    }
    ASSERT_TRUE(quotes::SaveQuoteNames(names));
    ASSERT_NO_FATAL_FAILURE(StartServer({"--quote-rate", "60"}));

    TVornWindow& window = Open();
    auto* quotes = window.findChild<TFrmQuotes*>("FrmQuotes");
    window.findChild<QAction*>("ItmQuotes")->trigger();
    quotes->resize(420, 230);
    Click(window.BtnStart);
    const quotes::TQuoteSheet& sheet = wnd_->Quotes->Router.Sheet;
    auto all_shown = [&] {
        for (int row = 0; row < sheet.RowCount(); ++row)
            for (int column = quotes::kColLast; column <= quotes::kColAsk; ++column)
                if (sheet.Cell(row, column).empty()) return false;
        return true;
    };
    ASSERT_TRUE(WaitFor([&] {
        return sheet.Clock() != "0:00:00" && all_shown() && AnyMarked(sheet, '+') && AnyMarked(sheet, '-');
    })) << TopLine(window);

    // The picture shows the sheet as it is now: a lime cell for each rise, light red for
    // each fall, the session's time in the corner.
    const QImage picture = quotes->grab().toImage();
    int rises = 0, falls = 0;
    for (int row = 0; row < sheet.RowCount(); ++row) {
        for (int column = quotes::kColLast; column <= quotes::kColAsk; ++column) {
            const QRect cell = quotes->CellRect(row + 1, column);
            const QColor inside = picture.pixelColor(cell.left() + 4, cell.top() + 4);
            const std::string& text = sheet.Cell(row, column);
            SCOPED_TRACE(text);
            if (text.starts_with('+')) {
                EXPECT_EQ(inside, TFrmQuotes::RiseColour());
                ++rises;
            }
            if (text.starts_with('-')) {
                EXPECT_EQ(inside, TFrmQuotes::FallColour());
                ++falls;
            }
        }
    }
    EXPECT_GT(rises, 0);
    EXPECT_GT(falls, 0);
    if (const char* folder = std::getenv("VORN_SCREENSHOT_DIR")) {
        EXPECT_TRUE(picture.save(QDir(folder).filePath("quotes.png")));
    }
}

}  // namespace
}  // namespace windows_test
