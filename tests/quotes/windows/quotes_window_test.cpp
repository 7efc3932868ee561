// The quote spreadsheet and its dialogs through real widgets on the offscreen platform:
// rise and fall colours, the alarm marks, the header clock, the font sized to the cells,
// repaints paced by the screen, "&Organize" with its two lists and the alarm dialog.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QtTest>

#include <cstdlib>

#include "quotes/windows/alarms_dialog.h"
#include "quotes/windows/quotes_window.h"
#include "quotes/windows/select_items_dialog.h"
#include "settings/reg.h"
#include "tests/quotes/router_fixture.h"
#include "tests/support/temp_folder.h"

namespace quotes_test {
namespace {

// Keeps the router fixture and adds a registry file in a temporary folder. It also adds two rows
// to quotes_ that the router has not seen, which the window's show replays.
class QuotesWindowTest : public RouterTest {
protected:
    QuotesWindowTest() {
        // folder_ is built before this body runs, so its path exists to point the registry at. The
        // 1 overwrites any value already set.
        setenv("VORN_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
        AppendRow(quotes_, {"1", "1.00", "0.99", "1.01"});
        AppendRow(quotes_, {"2", "5305", "5304.75", "5305.25"});
    }
    // The body runs before the members are destroyed, so the variable is removed while the folder
    // still exists.
    ~QuotesWindowTest() override { unsetenv("VORN_REGISTRY"); }

    // The window on screen with the items, sized and painted.
    void Show(const std::vector<std::string>& names) {
        // A failure to store the names ends the test here, before the window is shown.
        ASSERT_TRUE(quotes::SaveQuoteNames(names));
        window_.resize(480, 240);
        window_.show();
        window_.FormShow();
        // Waiting for exposure means the window has been painted, so grab returns its pixels.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    QImage Picture() {
        // Repaints follow the paced timer, not the quotes. A frame is therefore ticked by hand and
        // its paint delivered before grabbing.
        window_.RepaintTick();
        QCoreApplication::processEvents();
        return window_.grab().toImage();
    }
    // A pixel just inside the cell's top left corner (past the bevel).
    static QColor Inside(const QImage& picture, const QRect& cell) {
        // The 4-pixel offset skips the bevel, so the pixel read is the cell's fill.
        return picture.pixelColor(cell.left() + 4, cell.top() + 4);
    }

    vorn_test::TempFolder folder_;
    TFrmQuotes window_{router_, quotes_};
};

TEST_F(QuotesWindowTest, RisesAreLimeFallsLightRedAndUnchangedCellsPlain) {
    // CellRect row 0 is the header, so EURX is row 1 and SP_500 is row 2.
    Show({"EURX", "SP_500"});
    EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColLast), "1.00") << "the show replays the table";
    // The last rises from 1.00 and the bid falls from 0.99; the ask is not posted.
    Post("1", "1.02", "0.98", "");
    const QImage picture = Picture();
    EXPECT_EQ(Inside(picture, window_.CellRect(1, quotes::kColLast)), TFrmQuotes::RiseColour());
    EXPECT_EQ(Inside(picture, window_.CellRect(1, quotes::kColBid)), TFrmQuotes::FallColour());
    EXPECT_EQ(Inside(picture, window_.CellRect(1, quotes::kColAsk)), window_.palette().base().color());
    EXPECT_EQ(Inside(picture, window_.CellRect(2, quotes::kColLast)), window_.palette().base().color());
    EXPECT_EQ(Inside(picture, window_.CellRect(0, quotes::kColLast)), window_.palette().button().color())
        << "the header stays in the fixed colour";
}

// QRect's right and bottom are the last pixels inside the rectangle, so the inclusive loops cover
// the whole area. A pixel must equal the colour exactly to count.
bool HasColour(const QImage& picture, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (picture.pixelColor(x, y) == colour) return true;
    return false;
}

TEST_F(QuotesWindowTest, AnAlarmShowsItsBellAndItsCounter) {
    // EURX LAST is enabled with no firings. SP_500 BID is enabled with 12 firings. SP_500 ASK is
    // disabled with 3.
    router_.AlarmsCheck = {{"EURX", "LAST", 1.01, true, "", 0}, {"SP_500", "BID", 5000, true, "", 12},
                           {"SP_500", "ASK", 5000, false, "", 3}};
    Show({"EURX", "SP_500"});
    const QColor maroon(0x80, 0x00, 0x00);
    const QColor bell(0xFF, 0xC8, 0x00);
    QImage picture = Picture();
    const QRect last = window_.CellRect(1, quotes::kColLast);
    // This is the top right quarter of the cell, running from its centre to the right edge and
    // from its top down half its height. The counter is looked for there.
    const QRect top_right(last.center().x(), last.top(), last.width() / 2, last.height() / 2);
    EXPECT_TRUE(HasColour(picture, last, bell)) << "an enabled alarm has its bell";
    EXPECT_FALSE(HasColour(picture, top_right, maroon)) << "no counter before it fires";
    EXPECT_FALSE(HasColour(picture, window_.CellRect(2, quotes::kColAsk), bell)) << "a disabled alarm shows nothing";
    EXPECT_TRUE(HasColour(picture, window_.CellRect(2, quotes::kColBid), maroon)) << "twelve firings show a star";

    // Moving from 1.00 to 1.01 reaches the LAST alarm's level, giving its first firing.
    Post("1", "1.01", "", "");
    ASSERT_EQ(outlets_.alarms.size(), 1u);
    picture = Picture();
    EXPECT_TRUE(HasColour(picture, top_right, maroon)) << "the counter after the first firing";
}

TEST_F(QuotesWindowTest, TheHeaderClockShowsTheSessionsTimeOfDay) {
    Show({"EURX"});
    EXPECT_EQ(router_.Sheet.Clock(), "0:00:00");
    std::string session;
    window_.SessionTime = [&] { return session; };
    window_.Timer1Timer();
    EXPECT_EQ(router_.Sheet.Clock(), "0:00:00") << "not logged in: the clock stays";
    // The session text has a date and a time, and only the time of day reaches the clock.
    session = "14.12.2026 2:05:07";
    window_.Timer1Timer();
    EXPECT_EQ(router_.Sheet.Clock(), "2:05:07");
}

// The sheet has four columns and three rows (the header and two items) inside a 1-pixel frame on
// each side. The font is the smaller of a seventh of the cell width and half the cell height. At
// 480×240 that is min(119 / 7, 79 / 2) = 17.
TEST_F(QuotesWindowTest, TheFontFitsTheCellsAndTheWindowKeepsItsRows) {
    Show({"EURX", "SP_500"});
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{480, 240}, Case{200, 240}, Case{800, 600}}) {
        window_.resize(c.width, c.height);
        QCoreApplication::processEvents();
        const int w = (window_.width() - 2) / 4;
        const int h = (window_.height() - 2) / 3;
        EXPECT_EQ(window_.CellFontSize(), std::min(w / 7, h / 2)) << c.width << "x" << c.height;
    }
    // The minimum is three rows of 25 pixels plus 50.
    EXPECT_EQ(window_.minimumHeight(), 3 * 25 + 50);
}

TEST_F(QuotesWindowTest, RepaintsFollowTheScreenNotTheQuotes) {
    Show({"EURX"});
    const QTimer& pacing = window_.RepaintTimer();
    EXPECT_TRUE(pacing.isActive());
    // The timer fires once per screen refresh, in whole milliseconds: at 60 Hz, 1000 / 60
    // truncates to 16.
    EXPECT_EQ(pacing.interval(), static_cast<int>(1000 / window_.screen()->refreshRate()));
    window_.RepaintTimer().stop();  // the test plays the screen's frames itself
    Picture();
    const int before = window_.PaintCount();
    // The 500 posts alternate the last between 1.01 and 1.02, so every post changes a cell.
    for (int i = 0; i < 500; ++i) Post("1", i % 2 ? "1.02" : "1.01", "", "");
    QCoreApplication::processEvents();
    EXPECT_EQ(window_.PaintCount(), before) << "quotes alone never paint";
    window_.RepaintTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(window_.PaintCount(), before + 1) << "one frame shows them all";
    window_.RepaintTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(window_.PaintCount(), before + 1) << "nothing new: no paint";
}

// The select dialog runs modally. A zero-delay single shot queued before the click therefore runs
// inside the dialog's event loop and drives it.
TEST_F(QuotesWindowTest, OrganizeMovesItemsBetweenTheListsAndStoresTheSelection) {
    Show({"EURX"});
    window_.OfferedNames = [] { return std::vector<std::string>{"EURX", "SP_500", "GOLD_LONDON_PM"}; };
    int organized = 0;
    window_.Organized = [&] { ++organized; };
    bool driven = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TFrmSelectItems*>(QApplication::activeModalWidget());
        // An ASSERT here returns from the lambda only. driven then stays false, and the check
        // after the click fails.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select items");
        auto* available = dialog->findChild<QListWidget*>("LstAvailable");
        // EURX is already selected, so only SP_500 and GOLD_LONDON_PM are offered.
        ASSERT_EQ(available->count(), 2) << "what is selected is not offered";
        available->item(1)->setSelected(true);  // GOLD_LONDON_PM
        QTest::mouseClick(dialog->findChild<QPushButton*>("BtnInclude"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("BtnOk"), Qt::LeftButton);
        driven = true;
    });
    window_.ItpOrganizeClick();
    ASSERT_TRUE(driven);
    // The selection is stored in the registry and handed to the sheet, which keeps EURX's replayed
    // price.
    EXPECT_EQ(quotes::LoadQuoteNames(), (std::vector<std::string>{"EURX", "GOLD_LONDON_PM"}));
    EXPECT_EQ(router_.Sheet.Names(), (std::vector<std::string>{"EURX", "GOLD_LONDON_PM"}));
    EXPECT_EQ(router_.Sheet.Cell(0, quotes::kColLast), "1.00");
    EXPECT_EQ(router_.Sheet.Cell(1, quotes::kColLast), "") << "a name the server never quotes stays empty";
    EXPECT_EQ(organized, 1);

    // The second run empties the selection and cancels, so neither the stored list nor the
    // Organized count changes.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TFrmSelectItems*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<QPushButton*>("BtnExcludeAll"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("BtnCancel"), Qt::LeftButton);
    });
    window_.ItpOrganizeClick();
    EXPECT_EQ(quotes::LoadQuoteNames().size(), 2u) << "Cancel keeps the list";
    EXPECT_EQ(organized, 1);
}

// Adds the alarm dialog. Its item pick list comes from two names, and its reload counts its calls
// and refreshes the router's alarms from the registry.
class AlarmsDialogTest : public QuotesWindowTest {
protected:
    AlarmsDialogTest() {
        dialog_.ItemNames = [] { return std::vector<std::string>{"EURX", "SP_500"}; };
        dialog_.ReloadAlarms = [this] {
            ++reloads_;
            router_.AlarmsCheck = quotes::LoadAlarms();
        };
    }
    TFrmAlarms dialog_;
    int reloads_ = 0;
};

TEST_F(AlarmsDialogTest, ApplyStoresOkStoresAndClosesCancelDropsTheEdits) {
    ASSERT_TRUE(quotes::SaveAlarms({{"SP_500", "BID", 5300.25, true, "", 0}}));
    router_.AlarmsCheck = quotes::LoadAlarms();
    // The stored alarm has counter 0. The router's copy is set to 4 so the reload after Apply is
    // seen to replace it.
    router_.AlarmsCheck[0].Counter = 4;
    dialog_.show();
    QTableWidget* grid = dialog_.Grid();
    ASSERT_EQ(grid->rowCount(), 1);
    // The grid columns are the item combo, the quote combo, the level text and the enabled check.
    auto* item = qobject_cast<QComboBox*>(grid->cellWidget(0, 0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->count(), 2) << "the item pick list";
    EXPECT_EQ(item->currentText(), "SP_500");
    EXPECT_EQ(qobject_cast<QComboBox*>(grid->cellWidget(0, 1))->currentText(), "BID");
    EXPECT_EQ(grid->item(0, 2)->text(), "5300.25");

    // Add makes row 1. Its item combo is editable, so a name not in the pick list can be typed in.
    QTest::mouseClick(dialog_.findChild<QPushButton*>("BtnAdd"), Qt::LeftButton);
    qobject_cast<QComboBox*>(grid->cellWidget(1, 0))->setEditText("GOLD_LONDON_PM");
    qobject_cast<QComboBox*>(grid->cellWidget(1, 1))->setCurrentText("ASK");
    grid->item(1, 2)->setText("2350.5");
    const std::string sound = folder_ / "ring.wav";
    // The chooser is replaced by a stub that returns a path, which the sound button puts on the
    // new row.
    dialog_.ChooseSoundFile = [&] { return sound; };
    QTest::mouseClick(dialog_.findChild<QPushButton*>("EdtSoundButton"), Qt::LeftButton);
    QTest::mouseClick(dialog_.findChild<QPushButton*>("BtnApply"), Qt::LeftButton);
    // The new alarm is stored enabled, with the chosen sound and counter 0.
    const std::vector<quotes::TAlarm> stored = {{"SP_500", "BID", 5300.25, true, "", 0},
                                                {"GOLD_LONDON_PM", "ASK", 2350.5, true, sound, 0}};
    EXPECT_EQ(quotes::LoadAlarms(), stored);
    EXPECT_EQ(reloads_, 1);
    EXPECT_EQ(router_.AlarmsCheck[0].Counter, 0) << "applying starts the counters again";
    EXPECT_TRUE(dialog_.isVisible());

    // The level is edited and then Cancel is pressed.
    grid->item(0, 2)->setText("1");
    QTest::mouseClick(dialog_.findChild<QPushButton*>("BtnCancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_EQ(quotes::LoadAlarms(), stored) << "Cancel stores nothing";
    EXPECT_EQ(grid->item(0, 2)->text(), "5300.25") << "and drops the edit";

    // Reopening shows the stored rows again. Unchecking row 0's enabled box and pressing Ok
    // stores, reloads and closes.
    dialog_.show();
    grid->item(0, 3)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(dialog_.findChild<QPushButton*>("BtnOk"), Qt::LeftButton);
    EXPECT_FALSE(dialog_.isVisible());
    EXPECT_FALSE(quotes::LoadAlarms()[0].Enabled);
    EXPECT_EQ(reloads_, 2);
}

TEST_F(AlarmsDialogTest, ASoundChosenIntoAnEmptyListMakesARow) {
    ASSERT_TRUE(quotes::SaveAlarms({}));
    dialog_.show();
    // An empty path from the chooser means the choice was cancelled.
    dialog_.ChooseSoundFile = [] { return std::string(); };
    dialog_.EdtSoundButtonClick();
    EXPECT_EQ(dialog_.Grid()->rowCount(), 0) << "cancelled: nothing";
    dialog_.ChooseSoundFile = [] { return std::string("/tmp/bell.wav"); };
    // With no row to put the sound on, a chosen file makes a new row that carries it.
    dialog_.EdtSoundButtonClick();
    ASSERT_EQ(dialog_.Grid()->rowCount(), 1);
    EXPECT_EQ(dialog_.Rows()[0].Sound, "/tmp/bell.wav");
}

}  // namespace
}  // namespace quotes_test
