// The options dialog on a real model: settings shown and saved, the close question's
// answers, the folder editor, the item matrix and the date commands.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>

#include "catalogue/windows/folder_edit.h"
#include "catalogue/windows/input_date_dialog.h"
#include "catalogue/windows/options_dialog.h"
#include "platform/registry.h"
#include "platform/widgets/widget_prompter.h"
#include "tests/catalogue/items_list_fixture.h"
#include "tests/support/dialog_test_support.h"

namespace vorn_test {
namespace {

using platform::TPromptAnswer;

// Two folders of the server's source, the first one chosen; an offer of two
// instruments, the second only hourly.
class OptionsDialogTest : public ItemsListTest {
protected:
    // Two data folders, both from source "Morva", and an offer of ABCD and EFG over the periods
    // "5" and "60". EFG is offered at "60" only, so the matrix has two rows and two columns, with
    // one cell that has no item.
    OptionsDialogTest() {
        first_ = DataFolder("first");
        second_ = DataFolder("second");
        AddSource(first_, "Morva");
        AddSource(second_, "Morva");
        StoreOffer("Morva", {{1, "ABCD", "Abcd Corp."}, {2, "EFG", ""}}, {"5", "60"}, {{2, "60"}});
    }

    // Stores the settings with that folder chosen and opens the dialog on them.
    void Open(const std::string& folder) {
        // The settings are saved before the dialog is built, since the dialog opens on what is
        // stored; Open("") stores no folder.
        form_.EdtPath = folder;
        form_.SaveSettings();
        dialog_ = std::make_unique<TOptionsDialog>(form_);
        dialog_->show();
        // An ASSERT inside a void helper only leaves the helper; the test body still runs after
        // it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    template <typename T>
    T* Find(const char* name) {
        T* widget = dialog_->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Types into the spin box's inner line edit after selecting all, so the value goes in key by
    // key as a user types it.
    void TypeNumber(const char* name, const char* text) {
        auto* edit = Find<QDoubleSpinBox>(name)->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // Clicks at the centre of the cell's rectangle in viewport coordinates, where the view takes
    // mouse events.
    void ClickCell(int row, int col) {
        auto* view = Find<QTableView>("GrdChkItems");
        const QRect cell = view->visualRect(view->model()->index(row, col));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Reads the stored items and returns the Active flag of the first one matching both name and
    // period. A missing item fails the test and gives false.
    bool ItemActive(const std::string& name, const std::string& period) {
        for (const Item& item : ReadItems(dm_.TblOptionsDir))
            if (item.Name == name && item.PeriodStr == period) return item.Active;
        ADD_FAILURE() << "no item " << name << " " << period;
        return false;
    }

    std::string first_, second_;
    std::unique_ptr<TOptionsDialog> dialog_;
};

// Of the nine pages, Servers is hidden, and the dialog opens on index 1, Items. The period opens
// at the stored 30 within the range 2 to 1000000. Apply starts disabled because nothing has
// changed.
TEST_F(OptionsDialogTest, OpensOnTheStoredSettingsWithItsPages) {
    Open(first_);
    EXPECT_EQ(dialog_->windowTitle(), "Options");
    EXPECT_EQ(dialog_->minimumSize(), QSize(360, 320));
    auto* tabs = Find<QTabWidget>("PageControl");
    std::vector<std::string> pages;
    for (int i = 0; i < tabs->count(); ++i)
        pages.push_back(tabs->tabText(i).toStdString() + (tabs->isTabVisible(i) ? "" : " (hidden)"));
    EXPECT_EQ(pages, (std::vector<std::string>{"Sources", "Items", "Connection", "Servers (hidden)", "Auto upgrade",
                                               "News", "Omega", "Ensign && other", "RorUror"}));
    EXPECT_EQ(tabs->currentIndex(), 1);

    auto* period = Find<QDoubleSpinBox>("EdtPeriod");
    EXPECT_EQ(period->value(), 30);
    EXPECT_EQ(period->minimum(), 2);
    EXPECT_EQ(period->maximum(), 1000000);
    EXPECT_TRUE(Find<QCheckBox>("EdtKeepConnection")->isChecked());
    EXPECT_EQ(Find<QComboBox>("EdtOnDisconnect")->currentText(), "Manual reconnect");
    EXPECT_FALSE(Find<QDoubleSpinBox>("EdtNewsDays")->isEnabled());  // news is off
    EXPECT_FALSE(Find<QPushButton>("BtnApply")->isEnabled());

    // One entry for each of the two source folders.
    auto* path = Find<QComboBox>("EdtPath");
    ASSERT_EQ(path->count(), 2);
    // The choice shows the folder alone, never the stored ";source" suffix.
    EXPECT_EQ(path->itemText(0).toStdString(), first_);
    EXPECT_EQ(path->currentIndex(), 0);

    // Rows are the instruments and columns the periods. The vertical header is at least 50 wide so
    // the names fit.
    auto* matrix = Find<QTableView>("GrdChkItems");
    EXPECT_EQ(matrix->model()->rowCount(), 2);
    EXPECT_EQ(matrix->model()->columnCount(), 2);
    EXPECT_EQ(matrix->columnWidth(0), 30);
    EXPECT_EQ(matrix->rowHeight(0), 18);
    EXPECT_GE(matrix->verticalHeader()->width(), 50);
    EXPECT_EQ(matrix->model()->headerData(0, Qt::Vertical).toString(), "ABCD");
}

// A check box writes to the model at once and enables Apply. Apply stores the change, disables
// itself again and leaves the dialog open.
TEST_F(OptionsDialogTest, ApplyIsEnabledByAChangeAndSavesIt) {
    Open(first_);
    auto* apply = Find<QPushButton>("BtnApply");
    QTest::mouseClick(Find<QCheckBox>("EdtScroll"), Qt::LeftButton);
    EXPECT_TRUE(form_.EdtScroll);
    EXPECT_TRUE(apply->isEnabled());

    // A number with a decimal typed key by key.
    TypeNumber("EdtSendOrSaveInterval", "2.5");
    // Reaching 2.5 key by key shows that the partial text "2." is accepted while it is typed.
    EXPECT_EQ(form_.EdtSendOrSaveInterval, 2.5);

    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(Setting("Scroll"), "1");
    EXPECT_EQ(Setting("SendOrSaveInterval"), "2.5");
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(dialog_->isVisible());
}

// Each list of choices shows its captions in the order of the stored numbers; the one
// picked with the keyboard reaches the model and is stored as its number.
TEST_F(OptionsDialogTest, ChoiceListsShowTheirCaptionsAndStoreTheNumberPicked) {
    // EdtShowNewsBody takes keys only while news is on, so news is turned on in the model before
    // the dialog opens.
    form_.EdtEnableNewsClick(true);  // the news controls take keys only while news is on
    Open(first_);
    // Each case gives the combo's name, the stored setting it writes, its captions in the order of
    // the stored numbers, and a getter for the model's value as a number.
    const struct {
        const char* control;
        const char* value;
        std::vector<std::string> captions;
        std::function<int()> model;
    } cases[] = {
        {"EdtSkipLockedSecurities", "SkipSecurities", {"Ask", "Skip", "Ignore"},
         [&] { return static_cast<int>(form_.EdtSkipLockedSecurities); }},
        {"EdtOnDisconnect", "OnDisconnect", {"Reconnect automatically", "Manual reconnect", "Stay disconnected"},
         [&] { return static_cast<int>(form_.EdtOnDisconnect); }},
        {"EdtWindowState", "WindowState", {"Normal", "Bring to front on message", "Bring to front on data received"},
         [&] { return static_cast<int>(form_.EdtWindowState); }},
        {"EdtShowNewsBody", "ShowNewsBody", {"On request", "When message title selected", "When new message arrives"},
         [&] { return static_cast<int>(form_.EdtShowNewsBody); }},
        {"EdtOmRecType", "OmRecType", {"Trade record", "Bid record"},
         [&] { return static_cast<int>(form_.EdtOmRecType); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        auto* combo = Find<QComboBox>(c.control);
        std::vector<std::string> shown;
        for (int i = 0; i < combo->count(); ++i) shown.push_back(combo->itemText(i).toStdString());
        EXPECT_EQ(shown, c.captions);
        EXPECT_EQ(combo->currentIndex(), c.model());
        // End picks the last caption, so the model becomes count-1 and Apply stores
        // captions.size()-1, for example 2 for three captions.
        QTest::keyClick(combo, Qt::Key_End);
        EXPECT_EQ(c.model(), combo->count() - 1);
    }
    QTest::mouseClick(Find<QPushButton>("BtnApply"), Qt::LeftButton);
    for (const auto& c : cases) EXPECT_EQ(Setting(c.value), std::to_string(c.captions.size() - 1)) << c.value;
}

// Changes saved with OK do not raise the save-before-exit question.
TEST_F(OptionsDialogTest, OkSavesAndCloses) {
    Open(first_);
    TypeNumber("EdtPeriod", "45");
    EXPECT_EQ(form_.EdtPeriod, 45);
    QTest::mouseClick(Find<QPushButton>("BtnOk"), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(Setting("Period"), "45");
    EXPECT_TRUE(prompter_.AskedWithId("save-before-exit").empty());
}

// The device's ticker-list host on the RorUror page: typed, stored, and shown again by a
// dialog on settings read afresh.
TEST_F(OptionsDialogTest, TheTickerListHostIsStoredAndReadBack) {
    // The host typed on the RorUror page is stored on OK, then read back by a new TDm and items
    // list and shown by a second dialog built on them, apart from form_.
    Open(first_);
    auto* host = Find<QLineEdit>("EdtDeviceItemsHost");
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->text().isEmpty());
    QTest::keyClicks(host, "127.0.0.1:8080");
    EXPECT_EQ(form_.EdtDeviceItemsHost, "127.0.0.1:8080");
    EXPECT_TRUE(Find<QPushButton>("BtnApply")->isEnabled());
    QTest::mouseClick(Find<QPushButton>("BtnOk"), Qt::LeftButton);
    EXPECT_EQ(Setting("DeviceItemsHost"), "127.0.0.1:8080");

    TDm dm;
    TFrmItemsList reread(dm, nullptr);
    reread.LoadSettings();
    EXPECT_EQ(reread.EdtDeviceItemsHost, "127.0.0.1:8080");
    TOptionsDialog dialog(reread);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* shown = dialog.findChild<QLineEdit*>("EdtDeviceItemsHost");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), "127.0.0.1:8080");
}

// The answer to the save question, whether the dialog closed, the period in the model and the spin
// box afterwards, and the stored "Period" text.
struct CloseCase {
    TPromptAnswer answer;
    bool closed;
    double period_after;
    std::string stored;
};

class CloseQuestionTest : public OptionsDialogTest, public ::testing::WithParamInterface<CloseCase> {};

// The answer is queued before close(); closing with an unsaved change must ask exactly once.
TEST_P(CloseQuestionTest, ClosingWithChangesAsksWhatToDo) {
    const CloseCase c = GetParam();
    Open(first_);
    TypeNumber("EdtPeriod", "45");
    Answer(c.answer);
    dialog_->close();
    EXPECT_EQ(prompter_.AskedWithId("save-before-exit").size(), 1u);
    EXPECT_EQ(dialog_->isVisible(), !c.closed);
    EXPECT_EQ(form_.EdtPeriod, c.period_after);
    EXPECT_EQ(Find<QDoubleSpinBox>("EdtPeriod")->value(), c.period_after);
    EXPECT_EQ(Setting("Period"), c.stored);
}

// Yes stores 45 and closes. No closes and puts 30 back in the model with nothing stored. Cancel
// keeps the dialog open with the unsaved 45.
INSTANTIATE_TEST_SUITE_P(Answers, CloseQuestionTest,
                         ::testing::Values(CloseCase{TPromptAnswer::Yes, true, 45, "45"},
                                           CloseCase{TPromptAnswer::No, true, 30, "30"},
                                           CloseCase{TPromptAnswer::Cancel, false, 45, "30"}));

// Unlike close(), the Cancel button asks nothing: the change is dropped and the stored 30 is also
// the model's value again.
TEST_F(OptionsDialogTest, CancelAsksNothingAndDropsTheChanges) {
    Open(first_);
    TypeNumber("EdtPeriod", "45");
    QTest::mouseClick(Find<QPushButton>("BtnCancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_TRUE(prompter_.Asked().empty());
    EXPECT_EQ(form_.EdtPeriod, 30);
    EXPECT_EQ(Setting("Period"), "30");
}

// With no folder chosen, OK is refused with a message and the dialog stays open.
TEST_F(OptionsDialogTest, ClosingWithoutAFolderIsRefused) {
    Open("");
    QTest::mouseClick(Find<QPushButton>("BtnOk"), Qt::LeftButton);
    const auto boxes = prompter_.AskedWithId("select-path-first");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt.Text, "You must select path to MetaStock data files first.");
    EXPECT_TRUE(dialog_->isVisible());

    // Choosing a folder lets it close.
    auto* path = Find<QComboBox>("EdtPath");
    // No entry is chosen yet, so Key_Down picks the first one, first_.
    ASSERT_EQ(path->currentIndex(), -1);
    path->setFocus();
    QTest::keyClick(path, Qt::Key_Down);
    EXPECT_EQ(form_.EdtPath, first_);
    QTest::mouseClick(Find<QPushButton>("BtnOk"), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(Setting("MSPath"), first_);
}

// The folder is typed without a trailing "/"; the grid stores it with one. Adding it twice is
// refused. Two deletes, each answered Yes, leave one row; a third delete is refused with
// "sources-empty", and the stored rows still hold one entry.
TEST_F(OptionsDialogTest, TheFolderEditorAddsOnceAndNeverDeletesTheLastFolder) {
    Open(first_);
    const std::string third = temp_ / "third";  // typed without the trailing "/"
    auto* directory = Find<TFolderEdit>("EdtSrcDirectory");
    directory->LineEdit()->clear();
    QTest::keyClicks(directory->LineEdit(), QString::fromStdString(third));
    auto* add = Find<QPushButton>("BtnAdd");
    QTest::mouseClick(add, Qt::LeftButton);
    auto* grid = Find<QTableView>("GrdSources");
    ASSERT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->model()->index(2, 1).data().toString().toStdString(), third + "/");
    EXPECT_EQ(Find<QComboBox>("EdtPath")->count(), 3);
    EXPECT_TRUE(Find<QPushButton>("BtnApply")->isEnabled());

    QTest::mouseClick(add, Qt::LeftButton);
    const auto refused = prompter_.AskedWithId("source-add-exists");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Prompt.Text, "Can't add new record - directory already exist");
    EXPECT_EQ(grid->model()->rowCount(), 3);

    auto* remove = Find<QPushButton>("BtnDelete");
    for (int i = 0; i < 2; ++i) {
        Answer(TPromptAnswer::Yes);
        QTest::mouseClick(remove, Qt::LeftButton);
    }
    EXPECT_EQ(grid->model()->rowCount(), 1);
    QTest::mouseClick(remove, Qt::LeftButton);
    const auto last = prompter_.AskedWithId("sources-empty");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].Prompt.Text, "Data source list cannot be empty");
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(SourceRows().size(), 1u);
}

// Clicking column 1 of row 1 fills the editor with that row's folder and source. Clicking column 0
// turns that source off, which the stored row shows with a "-" prefix in place of "+".
TEST_F(OptionsDialogTest, MovingInTheFolderGridFillsTheEditorAndActiveSwitches) {
    Open(first_);
    auto* grid = Find<QTableView>("GrdSources");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 1)).center());
    EXPECT_EQ(Find<TFolderEdit>("EdtSrcDirectory")->Folder(), second_);
    EXPECT_EQ(Find<QComboBox>("EdtSrcSource")->currentText(), "Morva");

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
    EXPECT_EQ(SourceRows()[1], "-" + second_ + ";Morva");
    EXPECT_EQ(grid->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(Find<QPushButton>("BtnApply")->isEnabled());
}

// Cell (0,0) is ABCD at five minutes, "M5". A click switches its item on, colours the cell and
// marks the folder modified; a second click switches it off.
TEST_F(OptionsDialogTest, ClickingAMatrixCellSwitchesItsItem) {
    Open(first_);
    auto* view = Find<QTableView>("GrdChkItems");
    ClickCell(0, 0);
    EXPECT_TRUE(ItemActive("ABCD", "M5"));
    EXPECT_EQ(view->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(view->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(form_.FolderModified);
    EXPECT_TRUE(Find<QPushButton>("BtnApply")->isEnabled());

    ClickCell(0, 0);
    EXPECT_FALSE(ItemActive("ABCD", "M5"));
    EXPECT_EQ(view->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // The source offers EFG hourly only: its five-minute cell cannot be switched.
    EXPECT_EQ(view->model()->index(1, 0).data().toString(), "-");
    const std::vector<Item> before = ReadItems(dm_.TblOptionsDir);
    ClickCell(1, 0);
    EXPECT_EQ(Flags(ReadItems(dm_.TblOptionsDir)), Flags(before));
    EXPECT_EQ(form_.GrdChkItems.Cell(2, 1), "-");
}

// Space gives every selected cell the state opposite to the first one's. Both cells start off, so
// both end on.
TEST_F(OptionsDialogTest, SpaceSwitchesEveryHighlightedCellTheWayOfTheFirst) {
    Open(first_);
    auto* view = Find<QTableView>("GrdChkItems");
    view->setFocus();
    view->selectionModel()->select(QItemSelection(view->model()->index(0, 0), view->model()->index(0, 1)),
                                   QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(ItemActive("ABCD", "M5"));
    EXPECT_TRUE(ItemActive("ABCD", "H1"));
}

struct HintCase {
    int row, col;
    std::string hint;
};

// The hint is the instrument's description with the period in words. EFG has an empty description,
// so its hint falls back to the code "EFG_H1".
TEST_F(OptionsDialogTest, CellHintsNameTheItemAndPeriod) {
    Open(first_);
    auto* model = Find<QTableView>("GrdChkItems")->model();
    for (const HintCase& c : {HintCase{0, 0, "Abcd Corp., 5 minute(s) period."},
                              HintCase{0, 1, "Abcd Corp., 1 hour(s) period."}, HintCase{1, 1, "EFG_H1"}})
        EXPECT_EQ(model->index(c.row, c.col).data(Qt::ToolTipRole).toString().toStdString(), c.hint)
            << c.row << "," << c.col;
}

// Swaps in the widget prompter with the input date dialog installed, so the date request opens a
// real TFrmInpDate. The modal handler is queued before the action is triggered; if the modal is
// not the date dialog it is rejected so the test cannot hang. Every stored item must get the date
// entered.
TEST_F(OptionsDialogTest, SetDateForSelectedItemsAsksThroughTheInputDateDialog) {
    platform::TWidgetPrompter desktop;
    InstallInputDateDialog(desktop);
    platform::TScopedPrompter guard(desktop);
    Open(first_);
    QString caption;
    dialog_test::OnNextModal(
        [&](QWidget* modal) {
            auto* input = qobject_cast<TFrmInpDate*>(modal);
            if (!input) {
                ADD_FAILURE() << "not the input date dialog";
                static_cast<QDialog*>(modal)->reject();
                return;
            }
            caption = input->windowTitle();
            input->EdtDate->setDateTime(QDateTime(QDate(2024, 3, 15), QTime(10, 30)));
            QTest::mouseClick(input->BtnOk, Qt::LeftButton);
        },
        dialog_.get());
    dialog_->ItemsPopup()->findChild<QAction*>("ItmSetDateSelected")->trigger();
    EXPECT_EQ(caption, "Input date");
    const kiv::TDateTime expected = kiv::EncodeDate(2024, 3, 15) + kiv::EncodeTime(10, 30, 0, 0);
    const std::vector<Item> items = ReadItems(dm_.TblOptionsDir);
    ASSERT_FALSE(items.empty());
    for (const Item& item : items) EXPECT_NEAR(item.LoadDate, expected, 1e-7) << item.Name << " " << item.PeriodStr;
    EXPECT_TRUE(Find<QPushButton>("BtnApply")->isEnabled());
}

// Cell (1,0), EFG at five minutes, has no item, so the highlighted-item command can only report
// that.
TEST_F(OptionsDialogTest, HighlightedItemWithoutAnItemSaysSo) {
    Open(first_);
    auto* view = Find<QTableView>("GrdChkItems");
    view->setCurrentIndex(view->model()->index(1, 0));  // EFG every five minutes: no item
    dialog_->ItemsPopup()->findChild<QAction*>("ItmSetDateHighlighted")->trigger();
    const auto boxes = prompter_.AskedWithId("item-not-found");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt.Text, "Can't find item description/ Try to select this item first.");
}

// Separators are listed as "-" and disabled actions get " (off)", so the expected list also says
// that every command is enabled.
TEST_F(OptionsDialogTest, ThePopupOffersTheMaintenanceCommands) {
    Open(first_);
    std::vector<std::string> popup;
    for (QAction* action : dialog_->ItemsPopup()->actions())
        popup.push_back(action->isSeparator() ? "-" : action->text().toStdString() + (action->isEnabled() ? "" : " (off)"));
    EXPECT_EQ(popup, (std::vector<std::string>{"Set date for &selected items", "Set date for &highlighted item", "-",
                                               "Update description", "Compact MetaStock data"}));
}

// The update settings are reached only through the injected load, save and check callbacks. stored
// starts with LAN and FTP off, so both locations and "Check now" start disabled.
TEST_F(OptionsDialogTest, TheAutoUpgradePageEditsTheUpdateSettingsAndChecksWithThem) {
    TAutoUpgradeSettings stored{false, "/srv/share/", false, "ftp://ftp.example.org/pub/"};
    std::vector<TAutoUpgradeSettings> checked_with;
    bool found = false;
    form_.LoadUpdateSettings = [&] { return stored; };
    form_.SaveUpdateSettings = [&](const TAutoUpgradeSettings& settings) { stored = settings; };
    form_.CheckForUpdates = [&] {
        checked_with.push_back(stored);
        form_.LblUpdateStatus = "Checking for LAN update:";
        return found;
    };
    Open(first_);
    dialog_->findChild<QTabWidget*>()->setCurrentWidget(Find<QWidget>("TabAutoUpgrade"));
    auto* lan = Find<QCheckBox>("EdtLanUpdate");
    auto* lan_location = Find<QLineEdit>("EdtLanLocation");
    auto* ftp_location = Find<QLineEdit>("EdtFtpLocation");
    auto* check_now = Find<QPushButton>("BtnCheckNow");
    EXPECT_EQ(lan_location->text(), "/srv/share/");
    EXPECT_EQ(ftp_location->text(), "ftp://ftp.example.org/pub/");
    EXPECT_EQ(lan_location->maxLength(), 255);
    // Each location follows its check box, "&Check now" either of them.
    EXPECT_FALSE(lan_location->isEnabled());
    EXPECT_FALSE(ftp_location->isEnabled());
    EXPECT_FALSE(check_now->isEnabled());
    lan->click();
    EXPECT_TRUE(lan_location->isEnabled());
    EXPECT_FALSE(ftp_location->isEnabled());
    EXPECT_TRUE(check_now->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("BtnApply")->isEnabled());
    lan_location->selectAll();
    QTest::keyClicks(lan_location, "/mnt/updates/");

    // The check runs with what the page shows, saved first; nothing found says so.
    QTest::mouseClick(check_now, Qt::LeftButton);
    ASSERT_EQ(checked_with.size(), 1u);
    EXPECT_TRUE(checked_with[0].UseLan);
    EXPECT_EQ(checked_with[0].LanPath, "/mnt/updates/");
    EXPECT_FALSE(checked_with[0].UseFtp);
    const auto boxes = prompter_.AskedWithId("no-remote-version");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt.Text, "No remote version information found.");
    EXPECT_EQ(Find<QLabel>("LblUpdateStatus")->text(), "Checking for LAN update:");
    EXPECT_TRUE(check_now->isEnabled());
    found = true;
    QTest::mouseClick(check_now, Qt::LeftButton);
    EXPECT_EQ(prompter_.AskedWithId("no-remote-version").size(), 1u);

    // OK keeps the page's settings in the component.
    Find<QCheckBox>("EdtFtpUpdate")->click();
    // Clicking FTP on before OK shows that OK saves every field of the page, not just the ones the
    // check used.
    QTest::mouseClick(Find<QPushButton>("BtnOk"), Qt::LeftButton);
    EXPECT_TRUE(stored.UseLan);
    EXPECT_TRUE(stored.UseFtp);
    EXPECT_EQ(stored.LanPath, "/mnt/updates/");
}

// "Update description" rebuilds the catalogue of the folder shown, with force set. The compact
// callback reads form_.EdtPath when it is called.
TEST_F(OptionsDialogTest, TheMaintenanceCommandsActOnTheFolderShown) {
    std::vector<std::string> calls;
    form_.RebuildCatalogue = [&](const std::string& folder, bool force) {
        calls.push_back("rebuild " + folder + (force ? " force" : ""));
    };
    form_.CompactMetaStockData = [&] { calls.push_back("compact " + form_.EdtPath); };
    Open(first_);
    dialog_->ItemsPopup()->findChild<QAction*>("ItpUpdateDescription")->trigger();
    dialog_->ItemsPopup()->findChild<QAction*>("ItpCompactMetaStockData")->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"rebuild " + form_.EdtPath + " force", "compact " + form_.EdtPath}));
}

// The servers grid keeps its servers and gains, once each, those that answered the query.
TEST_F(OptionsDialogTest, ListServersAddsWhatAnsweredOnce) {
    // Four answers are found: one server twice, one already listed, and one new.
    form_.ListServices = [](std::vector<QDXFoundService>& found) {
        found.push_back({"127.0.0.1", 2000, 0, "QDX"});
        found.push_back({"127.0.0.1", 2000, 0, "QDX"});  // the same server twice
        found.push_back({"10.0.0.7", 8000, 0, "QDX"});  // already listed
        found.push_back({"127.0.0.1", 2001, 0, "QDX"});
        return 4;
    };
    Open(first_);
    // Set after Open, so the grid starts with one listed server and one blank row.
    form_.GrdServers = {{"10.0.0.7", "8000"}, {"", ""}};
    QTest::mouseClick(Find<QPushButton>("BtnListServers"), Qt::LeftButton);
    // The blank row is dropped, the listed server stays first, and each new server is added once,
    // in the order found.
    const TFrmCopt::TServerGrid expected = {{"10.0.0.7", "8000"}, {"127.0.0.1", "2000"}, {"127.0.0.1", "2001"}};
    EXPECT_EQ(form_.GrdServers, expected);
    auto* grid = Find<QTableWidget>("GrdServers");
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(2, 1)->text(), "2001");
    EXPECT_TRUE(Find<QPushButton>("BtnApply")->isEnabled());
}

// The Ensign folder comes from the registry's "Path" value. The size comes from TickFileSize under
// [Form], with spaces around the key and value ignored; the same key under [Other] is not used.
// The offset comes from the Realtime Server 1.0 key.
TEST_F(OptionsDialogTest, ObtainValuesFromEnsignReadsItsRegistryAndIniFile) {
    const std::string ensign = temp_ / "Ensign Program";
    ASSERT_TRUE(platform::ForceDirectories(ensign + "/Inifile"));
    vorn_test::WriteFile(ensign + "/Inifile/Ensign.ini", "[Other]\nTickFileSize=1\n[Form]\nLeft=3\n TickFileSize = 12000 \n");
    // if constexpr picks WriteInteger for integral values and WriteString otherwise, so one helper
    // writes both kinds.
    auto write = [](const char* key, const char* name, auto value) {
        platform::TRegistry registry;
        if constexpr (std::is_integral_v<decltype(value)>)
            return registry.OpenKey(key, true) && registry.WriteInteger(name, value);
        else
            return registry.OpenKey(key, true) && registry.WriteString(name, value);
    };
    ASSERT_TRUE(write("\\Ensign Software\\P", "Path", ensign));
    ASSERT_TRUE(write("\\SOFTWARE\\Equis\\Realtime Server 1.0", "OffsetVendorHours", -5));
    Open(first_);
    QTest::mouseClick(Find<QPushButton>("BtnObtainEnsign"), Qt::LeftButton);
    EXPECT_EQ(Find<TFolderEdit>("EdtEnsignPath")->Folder(), ensign);
    EXPECT_EQ(Find<QDoubleSpinBox>("EdtDRTAdj")->value(), -5);
    EXPECT_EQ(Find<QDoubleSpinBox>("EdtEnsnFileFize")->value(), 12000);
    EXPECT_TRUE(Find<QPushButton>("BtnApply")->isEnabled());

    // Without the ini file the size is 5000; the newer server's offset comes first.
    ASSERT_TRUE(write("\\SOFTWARE\\Equis\\Realtime Server 1.2", "OffsetVendorHours", 2));
    std::remove((ensign + "/Inifile/Ensign.ini").c_str());
    QTest::mouseClick(Find<QPushButton>("BtnObtainEnsign"), Qt::LeftButton);
    EXPECT_EQ(Find<QDoubleSpinBox>("EdtDRTAdj")->value(), 2);
    EXPECT_EQ(Find<QDoubleSpinBox>("EdtEnsnFileFize")->value(), 5000);
}

// One click on "Update symbol database" runs the injected registration exactly once.
TEST_F(OptionsDialogTest, UpdateSymbolDatabaseRunsTheOmegaRegistration) {
    int updates = 0;
    form_.UpdateOmegaSymbols = [&] { ++updates; };
    Open(first_);
    QTest::mouseClick(Find<QPushButton>("BtnUpdateSymbols"), Qt::LeftButton);
    EXPECT_EQ(updates, 1);
}

// The size kept on OK is used by the next dialog. A stored 100x90 is below the minimum, so the
// next dialog opens at 360x320.
TEST_F(OptionsDialogTest, TheSizeIsKeptAndNeverBelowTheMinimum) {
    Open(first_);
    dialog_->resize(500, 420);
    QTest::mouseClick(Find<QPushButton>("BtnOk"), Qt::LeftButton);
    ASSERT_FALSE(dialog_->isVisible());
    EXPECT_EQ(TOptionsDialog(form_).size(), QSize(500, 420));

    platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(TOptionsDialog::kPlacementKey, false));
    ASSERT_TRUE(registry.WriteInteger("Width", 100));
    ASSERT_TRUE(registry.WriteInteger("Height", 90));
    EXPECT_EQ(TOptionsDialog(form_).size(), QSize(360, 320));
}

}  // namespace
}  // namespace vorn_test

namespace vorn_test {
namespace {

// With an unsaved matrix change, switching folders asks "items-list-changed". Cancel keeps first_
// and the change. No switches to second_ without saving, and CurrentFolder follows.
TEST_F(OptionsDialogTest, CancellingTheSwitchToAnotherFolderKeepsTheChoice) {
    Open(first_);
    ClickCell(0, 0);
    auto* path = Find<QComboBox>("EdtPath");
    path->setFocus();
    Answer(TPromptAnswer::Cancel);
    QTest::keyClick(path, Qt::Key_Down);
    EXPECT_EQ(prompter_.AskedWithId("items-list-changed").size(), 1u);
    EXPECT_EQ(form_.EdtPath, first_);
    EXPECT_EQ(path->currentData().toString().toStdString(), first_);
    EXPECT_TRUE(ItemActive("ABCD", "M5"));  // the unsaved change is still there

    Answer(TPromptAnswer::No);
    QTest::keyClick(path, Qt::Key_Down);
    EXPECT_EQ(form_.EdtPath, second_);
    EXPECT_EQ(path->currentData().toString().toStdString(), second_);
    EXPECT_EQ(form_.CurrentFolder, second_);
}

}  // namespace
}  // namespace vorn_test

namespace vorn_test {
namespace {

// A first start: no folder is stored yet.
class FirstStartOptionsTest : public OptionsDialogTest {
protected:
    // Deletes the first record until the table is empty, so no source folder is stored before the
    // dialog opens.
    FirstStartOptionsTest() {
        kiv::TKivMemoryData& sources = dm_.TblSources;
        while (!sources.IsEmpty()) {
            sources.First();
            sources.Delete();
        }
    }
};

// On a first start, Cancel closes without asking for a folder, unlike OK in
// ClosingWithoutAFolderIsRefused.
TEST_F(FirstStartOptionsTest, CancelClosesWithoutAskingForAFolder) {
    Open("");
    QTest::mouseClick(Find<QPushButton>("BtnCancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_TRUE(prompter_.AskedWithId("select-path-first").empty()) << prompter_.Asked().size();
}

// The source combo offers "Morva" with nothing picked. Adding a folder stores it active as
// "+folder;Morva" and raises no "source-empty" question; the path combo shows the folder alone.
TEST_F(FirstStartOptionsTest, TheFirstFolderIsTheServersUnlessChangedAndShowsWithoutItsSource) {
    Open("");
    EXPECT_EQ(Find<QComboBox>("EdtSrcSource")->currentText(), "Morva");
    const std::string folder = DataFolder("fresh");
    auto* directory = Find<TFolderEdit>("EdtSrcDirectory");
    directory->LineEdit()->clear();
    QTest::keyClicks(directory->LineEdit(), QString::fromStdString(folder));
    QTest::mouseClick(Find<QPushButton>("BtnAdd"), Qt::LeftButton);
    EXPECT_TRUE(prompter_.AskedWithId("source-empty").empty());
    EXPECT_EQ(SourceRows(), std::vector<std::string>{"+" + folder + ";Morva"});
    auto* path = Find<QComboBox>("EdtPath");
    ASSERT_EQ(path->count(), 1);
    EXPECT_EQ(path->itemText(0).toStdString(), folder);
}

}  // namespace
}  // namespace vorn_test

namespace vorn_test {
namespace {

// The application's font for the life of a test, the old one back afterwards.
class ScopedAppFont {
public:
    // Keeps a copy of the application's font, so the destructor can put back the same font, and
    // sets a copy of it with the given pixel size.
    explicit ScopedAppFont(int pixels) : old_(QApplication::font()) {
        QFont large = old_;
        large.setPixelSize(pixels);
        QApplication::setFont(large);
    }
    ~ScopedAppFont() { QApplication::setFont(old_); }

private:
    QFont old_;
};

// Fonts so large that the pages are taller than the screen: the dialog stays on the
// screen's available area and its pages and buttons scroll inside it.
TEST_F(OptionsDialogTest, WithFontsTooLargeForTheScreenTheDialogScrollsInsideIt) {
    // 64-pixel text makes the pages taller than the available screen area.
    ScopedAppFont large(64);
    Open(first_);
    const QRect screen = dialog_->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dialog_->frameGeometry()))
        << dialog_->frameGeometry().width() << "x" << dialog_->frameGeometry().height() << " on " << screen.width()
        << "x" << screen.height();
    // The tallest page gets all the room its controls need: none is squeezed or cut.
    auto* tabs = Find<QTabWidget>("PageControl");
    // Index 2 is the Connection page, the tallest one; its height must reach its minimum size
    // hint.
    tabs->setCurrentIndex(2);
    QWidget* connection = tabs->currentWidget();
    EXPECT_GE(connection->height(), connection->minimumSizeHint().height());
    // The scroll area must hold both the tabs and the OK button, so the buttons scroll with the
    // pages and can still be reached.
    auto* area = dialog_->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(area->isAncestorOf(Find<QPushButton>("BtnOk")));
    EXPECT_TRUE(area->isAncestorOf(tabs));
}

// At the default font there is no scroll area, and the dialog still fits the available screen
// area.
TEST_F(OptionsDialogTest, AtTheUsualFontTheDialogNeedsNoScrolling) {
    Open(first_);
    EXPECT_EQ(dialog_->findChild<QScrollArea*>(), nullptr);
    EXPECT_TRUE(dialog_->screen()->availableGeometry().contains(dialog_->frameGeometry()));
}

// The room a header title needs: its text and the style's margins on both sides.
int TitleWidth(const QHeaderView& header, const QString& text) {
    // The text's advance plus the header margin on each side.
    return header.fontMetrics().horizontalAdvance(text) + 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin);
}

// Instrument names and period titles longer than the matrix's usual widths are shown whole.
TEST_F(OptionsDialogTest, MatrixTitlesAreNeverCut) {
    // A long instrument name and the added periods "1440" and "10080" test titles wider than the
    // usual 30-pixel columns.
    StoreOffer("Morva", {{1, "ABCD", "Abcd Corp."}, {2, "A_VERY_LONG_INSTRUMENT_NAME", ""}},
               {"5", "60", "1440", "10080"}, {{2, "60"}});
    Open(first_);
    auto* matrix = Find<QTableView>("GrdChkItems");
    QAbstractItemModel* model = matrix->model();
    ASSERT_EQ(model->rowCount(), 2);
    ASSERT_GE(model->columnCount(), 4);
    QHeaderView* rows = matrix->verticalHeader();
    EXPECT_GE(rows->width(), 50);
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString name = model->headerData(r, Qt::Vertical).toString();
        EXPECT_GE(rows->width(), TitleWidth(*rows, name)) << name.toStdString();
        EXPECT_GE(rows->sectionSize(r), rows->fontMetrics().height()) << name.toStdString();
    }
    QHeaderView* columns = matrix->horizontalHeader();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString title = model->headerData(c, Qt::Horizontal).toString();
        // Each column is at least 30 pixels, or its title width when that is larger.
        EXPECT_GE(columns->sectionSize(c), std::max(30, TitleWidth(*columns, title))) << title.toStdString();
    }
    auto* servers = Find<QTableView>("GrdServers");
    for (int c = 0; c < servers->model()->columnCount(); ++c) {
        const QString title = servers->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_GE(servers->horizontalHeader()->sectionSize(c), TitleWidth(*servers->horizontalHeader(), title))
            << title.toStdString();
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab walk the visible pages, around and around, and never show
// the hidden "Servers" page nor one that was disabled.
TEST_F(OptionsDialogTest, CtrlTabNeverReachesAHiddenOrDisabledPage) {
    Open(first_);
    auto* tabs = Find<QTabWidget>("PageControl");
    // With Servers (3) hidden and News (5) disabled, nine pages leave seven to visit: 0, 1, 2, 4,
    // 6, 7 and 8.
    tabs->setTabEnabled(5, false);  // "News"
    std::vector<int> expected_forward;
    for (int i = 0; i < tabs->count(); ++i)
        if (i != 3 && i != 5) expected_forward.push_back(i);
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    const Case cases[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabs->setCurrentIndex(1);
        std::vector<int> visited;
        // 2*7 = 14 presses go twice round the visible pages, which shows that the walk wraps at
        // both ends.
        for (size_t n = 0; n < 2 * expected_forward.size(); ++n) {
            // Pressed on the page shown, from where it reaches the tab widget.
            QTest::keyClick(tabs->currentWidget(), c.key, c.modifiers);
            visited.push_back(tabs->currentIndex());
        }
        // Twice round the visible pages, in order, starting after "Items".
        const size_t start = std::find(expected_forward.begin(), expected_forward.end(), 1) - expected_forward.begin();
        std::vector<int> expected;
        for (size_t n = 1; n <= visited.size(); ++n) {
            // C++ keeps the sign of %, so the next line adds the size and takes % again. Backwards
            // from start 1: n=1 gives 0, which is page 0; n=2 gives -1, and (-1+7)%7 = 6 gives
            // page 8.
            const long at = (long(start) + c.step * long(n)) % long(expected_forward.size());
            expected.push_back(expected_forward[size_t((at + long(expected_forward.size())) % long(expected_forward.size()))]);
        }
        EXPECT_EQ(visited, expected);
    }
}

}  // namespace
}  // namespace vorn_test
