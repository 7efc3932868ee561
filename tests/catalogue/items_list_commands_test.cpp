// The options dialog's commands: OK and Apply, closing with and without changes, the
// folder choice, the item matrix and the date commands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/timetext.h"
#include "tests/catalogue/items_list_fixture.h"

namespace vorn_test {
namespace {

using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// Two folders of the server with a small offer; the dialog shown on the first.
class CommandsTest : public ItemsListTest {
protected:
    // second_ is added as a source before it exists. The first folder has no file, so FormShow
    // loads the offer: ABCD at M5 and H1, and EFG at H1 only, from its list of "60". That gives 3
    // records and 2 instrument rows plus the header row.
    CommandsTest() {
        first_ = DataFolder("first");
        second_ = temp_ / "second/";  // not created yet
        AddSource(first_, "Morva");
        AddSource(second_, "Morva");
        StoreOffer("Morva", {{1, "ABCD", "Abcd Corp."}, {2, "EFG", ""}}, {"5", "60"}, {{2, "60"}});
        form_.EdtPath = first_;
        form_.SaveSettings();
        form_.FormShow();
    }

    // Returns false both for an inactive record and for one that is not in the file.
    bool ActiveInFile(const std::string& folder, const std::string& name, const std::string& period) {
        for (const Item& item : ReadCatalogueFile(folder))
            if (item.Name == name && item.PeriodStr == period) return item.Active;
        return false;
    }

    std::string first_, second_;
};

TEST_F(CommandsTest, ShowingLoadsEverythingAndArmsTheCloseQuestion) {
    EXPECT_TRUE(form_.AskOnClose);
    EXPECT_FALSE(form_.Modified);
    EXPECT_EQ(form_.CurrentFolder, first_);
    EXPECT_EQ(form_.GrdChkItems.RowCount(), 3);
    EXPECT_EQ(form_.GrdServers.size(), 1u);  // the server grid always has a row
    EXPECT_EQ(dm_.TblOptionsDir.RecordCount(), 3);
}

TEST_F(CommandsTest, OkSavesSettingsFolderAndServersAndCloses) {
    std::vector<std::string> calls;
    // The hooks record the order of the main-window calls. The list is cleared just before OK, so
    // only the calls OK makes are compared.
    form_.FillItemGrid = [&] { calls.push_back("grid"); };
    form_.UpdateControls = [&] { calls.push_back("controls"); };
    form_.ApplyReconnectMode = [&] { calls.push_back("reconnect"); };
    // Checks ABCD M5, the item the file must show as active after saving.
    form_.GrdChkItemsCellChange(1, 1, true);
    form_.EdtPeriod = 15;
    form_.EdtPeriodChange();
    form_.GrdServers = {{"127.0.0.1", "2000"}};
    calls.clear();

    // true means OK. The flow saves the settings, the folder file and the server list (written
    // joined by ';'), then rebuilds the combined catalogue. The recorded calls show reload
    // applying the reconnect mode, the grid and controls being refreshed, then the mode being
    // applied again. Nothing is left unsaved, so closing asks nothing.
    form_.BtnSaveClick(true);
    EXPECT_EQ(form_.ModalResult, TModalResult::mrOk);
    EXPECT_FALSE(form_.Modified);
    EXPECT_FALSE(form_.FolderModified);
    EXPECT_EQ(Setting("Period"), "15");
    EXPECT_TRUE(ActiveInFile(first_, "ABCD", "M5"));
    EXPECT_EQ(settings::RegReadString(settings::HKEY_CURRENT_USER, "\\SOFTWARE\\Morva\\Vorn", "Servers"),
              "127.0.0.1;2000");
    // The combined catalogue was rebuilt from what was saved.
    EXPECT_EQ(dm_.TblOptions.RecordCount(), 3);
    // Reload applies the reconnect mode, then the main window is refreshed.
    EXPECT_EQ(calls, (std::vector<std::string>{"reconnect", "grid", "controls", "reconnect"}));
    EXPECT_TRUE(form_.FormCloseQuery());
    EXPECT_TRUE(AskedIds().empty());
}

TEST_F(CommandsTest, ApplyKeepsTheDialogOpen) {
    form_.EdtPeriodChange();
    // false means Apply. The dialog stays open and the Apply button is disabled again.
    form_.BtnSaveClick(false);
    EXPECT_EQ(form_.ModalResult, TModalResult::mrNone);
    EXPECT_FALSE(form_.ApplyEnabled);
}

TEST_F(CommandsTest, ClosingAsksAboutUnsavedChanges) {
    struct Case {
        const char* name;
        bool modified;
        bool cancel_button;        // closed with Cancel: nothing is asked
        std::optional<TPromptAnswer> answer;
        bool closes;
        std::string stored_period;  // after closing
        double period;              // the control afterwards
    };
    // Yes stores 45. No reloads the saved 30 into the control. Cancel, or closing the box, keeps
    // the dialog open with the unsaved 45. The Cancel button closes without asking and reloads 30.
    // With no change nothing is asked and the control keeps 45, since nothing is reloaded.
    const Case cases[] = {
        {"yes saves", true, false, TPromptAnswer::Yes, true, "45", 45},
        {"no reloads", true, false, TPromptAnswer::No, true, "30", 30},
        {"cancel stays", true, false, TPromptAnswer::Cancel, false, "30", 45},
        {"box closed stays", true, false, TPromptAnswer::None, false, "30", 45},
        {"cancel button drops", true, true, std::nullopt, true, "30", 30},
        {"nothing changed", false, false, std::nullopt, true, "30", 45},
    };
    // Each case stores 30 and shows the dialog again, so the close question is armed again and the
    // changes start from a clean state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form_.EdtPeriod = 30;
        form_.SaveSettings();
        form_.FormShow();
        prompter_.Clear();
        form_.EdtPeriod = 45;
        if (c.modified) form_.EdtPeriodChange();
        if (c.cancel_button) form_.BtnCloseClick();
        if (c.answer) Answer(*c.answer);

        EXPECT_EQ(form_.FormCloseQuery(), c.closes);
        EXPECT_EQ(prompter_.AskedWithId("save-before-exit").size(), c.answer ? 1u : 0u);
        EXPECT_EQ(Setting("Period"), c.stored_period);
        EXPECT_EQ(form_.EdtPeriod, c.period);
        // Checks that every scripted answer was used, so no answer can leak into the next case.
        EXPECT_EQ(prompter_.Unanswered(), 0u);
    }
}

TEST_F(CommandsTest, ClosingWithoutFolderIsRefusedOnlyWhenSomethingIsKept) {
    struct Case {
        TPromptAnswer answer;  // to "save before exit"
        bool closes;
    };
    // Saving needs a folder; leaving without saving (a first start looking around) does not.
    for (const Case& c : {Case{TPromptAnswer::Yes, false}, Case{TPromptAnswer::No, true}}) {
        // With an empty path, Yes is refused by an information box and the dialog stays open. No
        // closes without the box.
        SCOPED_TRACE(platform::PromptAnswerName(c.answer));
        prompter_.Clear();
        form_.EdtPath.clear();
        form_.EdtPeriodChange();
        form_.AskOnClose = true;
        Answer(c.answer);
        EXPECT_EQ(form_.FormCloseQuery(), c.closes);
        const auto refused = prompter_.AskedWithId("select-path-first");
        ASSERT_EQ(refused.size(), c.closes ? 0u : 1u);
        if (c.closes) continue;
        EXPECT_EQ(refused[0].Prompt.Text, "You must select path to MetaStock data files first.");
        EXPECT_EQ(refused[0].Prompt.Kind, platform::TPromptKind::Information);
    }
}

TEST_F(CommandsTest, SwitchingFolderAfterAMatrixChangeAsks) {
    struct Case {
        TPromptAnswer answer;
        std::string path;          // EdtPath afterwards
        bool first_file_active;    // the change reached the first folder's file
        bool first_in_table;       // the first folder's items are still in hand
    };
    // Cancel keeps the first folder and the checked cell in hand. Yes writes the check into the
    // first folder's file and then loads the second. No drops the check and loads the second. In
    // the second folder, ABCD M5 is a new inactive record.
    const Case cases[] = {
        {TPromptAnswer::Cancel, "first", false, true},
        {TPromptAnswer::Yes, "second", true, false},
        {TPromptAnswer::No, "second", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::PromptAnswerName(c.answer));
        // A clean start on the first folder: ABCD M5 inactive in the file and in hand.
        WriteCatalogueFile(first_, {});
        form_.EdtPath = first_;
        // Loading and saving the emptied file writes the full offer back as inactive records. This
        // gives each case the same starting file.
        form_.LoadFolder(first_);
        form_.SaveFolder(first_);
        ASSERT_FALSE(ActiveInFile(first_, "ABCD", "M5"));
        form_.Modified = false;
        prompter_.Clear();

        form_.GrdChkItemsCellChange(1, 1, true);
        Answer(c.answer);
        // Switching the folder asks the question only because the cell change above left the
        // folder modified.
        form_.EdtPathChange(second_);

        const auto asked = prompter_.AskedWithId("items-list-changed");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Prompt.Text, "Items list changed. Do you want to save changes?");
        EXPECT_EQ(form_.EdtPath, c.path == "first" ? first_ : second_);
        EXPECT_EQ(form_.CurrentFolder, form_.EdtPath);
        EXPECT_EQ(ActiveInFile(first_, "ABCD", "M5"), c.first_file_active);
        ASSERT_TRUE(form_.FindItem("ABCD", "M5"));
        EXPECT_EQ(dm_.TblOptionsDir.FieldByName("Active").AsBoolean(), c.first_in_table);
        // In every case Modified stays set, since the path choice itself counts as a change.
        EXPECT_TRUE(form_.Modified);
        if (c.answer != TPromptAnswer::Cancel) {
            struct stat info {};
            // Loading the chosen folder creates it on disk and leaves FolderModified clear.
            EXPECT_EQ(::stat(second_.c_str(), &info), 0);  // the chosen folder was created
            EXPECT_FALSE(form_.FolderModified);
        }
    }
}

TEST_F(CommandsTest, SwitchingWithoutChangesAsksNothing) {
    // With no pending matrix change there is no question. Choosing a different folder still marks
    // the dialog Modified; choosing the same folder again does not.
    form_.EdtPathChange(second_);
    EXPECT_TRUE(AskedIds().empty());
    EXPECT_EQ(form_.CurrentFolder, second_);
    EXPECT_TRUE(form_.Modified);
    // Choosing the folder in hand again changes nothing.
    form_.Modified = false;
    form_.EdtPathChange(second_);
    EXPECT_FALSE(form_.Modified);
}

TEST_F(CommandsTest, CheckingACellSwitchesTheItem) {
    int metastock_asked = 0;
    // Only "MetaStockMainWnd" is reported as an open window. That is the class the close warning
    // is tied to here.
    form_.WindowExists = [&](const std::string& window_class) {
        ++metastock_asked;
        return window_class == "MetaStockMainWnd";
    };
    // Checking cell (1,2) activates ABCD H1, shows its symbol, sets both modified flags, enables
    // Apply and warns once.
    form_.GrdChkItemsCellChange(1, 2, true);
    EXPECT_EQ(form_.GrdChkItems.Cell(1, 2), "ABCD_H1");
    ASSERT_TRUE(form_.FindItem("ABCD", "H1"));
    EXPECT_TRUE(dm_.TblOptionsDir.FieldByName("Active").AsBoolean());
    EXPECT_TRUE(form_.FolderModified);
    EXPECT_TRUE(form_.Modified);
    EXPECT_TRUE(form_.ApplyEnabled);
    const auto warned = prompter_.AskedWithId("close-metastock");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].Prompt.Text,
              "It's strongly recommended to close MetaStock Professional, MetaStock File Server and Equis Data "
              "Server before adding new security.");

    // Unchecking and the further cells of one change do not warn.
    form_.GrdChkItemsCellChange(1, 2, false);
    // The fourth argument false marks a further cell of the same change. Like unchecking, it does
    // not warn again.
    form_.GrdChkItemsCellChange(1, 1, true, false);
    EXPECT_EQ(prompter_.AskedWithId("close-metastock").size(), 1u);
    EXPECT_EQ(form_.GrdChkItems.Cell(1, 2), "");
    ASSERT_TRUE(form_.FindItem("ABCD", "H1"));
    EXPECT_FALSE(dm_.TblOptionsDir.FieldByName("Active").AsBoolean());

    // A combination the source does not offer, and the headers, stay as they are.
    form_.FolderModified = false;
    // Row 2, column 1 is EFG M5, which EFG's list does not allow. It and the header row 0 ignore
    // the click and leave FolderModified clear.
    form_.GrdChkItemsCellChange(2, 1, true);
    form_.GrdChkItemsCellChange(0, 1, true);
    EXPECT_EQ(form_.GrdChkItems.Cell(2, 1), "-");
    EXPECT_EQ(form_.GrdChkItems.ColHeader(1), "M5");
    EXPECT_FALSE(form_.FolderModified);
}

TEST_F(CommandsTest, HintNamesTheItemAndItsPeriod) {
    struct Case {
        int row, col;
        std::string hint;
    };
    // Row 2 is EFG, which has an empty full name, so the hint falls back to its symbol. Header
    // cells and cells outside the grid give "".
    const Case cases[] = {
        {1, 1, "Abcd Corp., 5 minute(s) period."},
        {1, 2, "Abcd Corp., 1 hour(s) period."},
        {2, 2, "EFG_H1"},  // no full name
        {0, 1, ""},
        {1, 0, ""},
        {5, 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(form_.GrdChkItemsHint(c.row, c.col), c.hint) << c.row << "," << c.col;
}

TEST_F(CommandsTest, DateForAllItemsOfTheFolder) {
    ScopedUserForm user({'.', ':', ',', "dd.mm.yyyy", "hh:nn:ss"});
    std::vector<kiv::TDateTime> raised;
    form_.RaiseLatestLoadDate = [&](kiv::TDateTime date) { raised.push_back(date); };
    // The scripted reply is the date the box will return, in the fixed dd.mm.yyyy format.
    prompter_.Push(TScriptedPrompter::Text("15.03.2024 10:30"));
    // Today is taken before and after the call, so the check of the prefilled text still holds if
    // midnight passes during the call.
    const std::string today_before = kiv::DateTimeToStr(kiv::Date());
    form_.SetDateForSelectedItems();
    const std::string today_after = kiv::DateTimeToStr(kiv::Date());

    // The box opens with today's date (either day, should midnight pass meanwhile).
    const auto asked = prompter_.AskedWithId("input-date");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].InputText == today_before || asked[0].InputText == today_after) << asked[0].InputText;
    for (const Item& item : ReadItems(dm_.TblOptionsDir)) EXPECT_EQ(item.LoadDate, At(2024, 3, 15, 10, 30));
    // RaiseLatestLoadDate is called once for each of the folder's 3 records.
    EXPECT_EQ(raised.size(), 3u);
    EXPECT_TRUE(form_.Modified);
    EXPECT_TRUE(form_.FolderModified);
}

TEST_F(CommandsTest, DateThatIsNoDateOrACancelChangesNothing) {
    ScopedUserForm user({'.', ':', ',', "dd.mm.yyyy", "hh:nn:ss"});
    struct Case {
        TScriptedPrompter::TReply reply;
        size_t errors;
    };
    // "31.02.2024" is not a real day and "soon" is not a date. Each raises one invalid-date box.
    // Cancel raises none.
    const Case cases[] = {{TScriptedPrompter::Text("31.02.2024"), 1}, {TScriptedPrompter::Text("soon"), 1},
                          {TScriptedPrompter::Cancel(), 0}};
    for (const Case& c : cases) {
        prompter_.Clear();
        prompter_.Push(c.reply);
        form_.SetDateForSelectedItems();
        prompter_.Push(c.reply);
        form_.SetDateForHighlightedItem(1, 1);
        // Both commands run in each case, so each bad reply is counted twice.
        EXPECT_EQ(prompter_.AskedWithId("invalid-date").size(), 2 * c.errors);
        for (const Item& item : ReadItems(dm_.TblOptionsDir)) EXPECT_EQ(item.LoadDate, Epoch);
        EXPECT_FALSE(form_.Modified);
        EXPECT_FALSE(form_.FolderModified);
    }
}

TEST_F(CommandsTest, DateForTheHighlightedItem) {
    ScopedUserForm user({'.', ':', ',', "dd.mm.yyyy", "hh:nn:ss"});
    prompter_.Push(TScriptedPrompter::Text("02.01.2023"));
    form_.SetDateForHighlightedItem(1, 2);
    ASSERT_EQ(prompter_.AskedWithId("input-date").size(), 1u);
    // The box opens with the item's current LoadDate, shown here as "01.01.1970".
    EXPECT_EQ(prompter_.AskedWithId("input-date")[0].InputText, "01.01.1970");
    ASSERT_TRUE(form_.FindItem("ABCD", "H1"));
    EXPECT_EQ(dm_.TblOptionsDir.FieldByName("LoadDate").AsDateTime(), At(2023, 1, 2));
    ASSERT_TRUE(form_.FindItem("ABCD", "M5"));
    // Only the highlighted item, ABCD H1, gets the new date. ABCD M5 keeps its old one.
    EXPECT_EQ(dm_.TblOptionsDir.FieldByName("LoadDate").AsDateTime(), Epoch);
    EXPECT_TRUE(form_.FolderModified);

    // A cancelled second date leaves the first change pending.
    prompter_.Push(TScriptedPrompter::Cancel());
    // Cancelling the second date leaves the first change pending.
    form_.SetDateForHighlightedItem(1, 1);
    EXPECT_TRUE(form_.Modified);
    EXPECT_TRUE(form_.FolderModified);

    // Without an item under the cell there is nothing to date.
    for (const auto& [row, col] : {std::pair{2, 1}, std::pair{0, 0}}) {
        prompter_.Clear();
        // (2,1) is a "-" cell with no record, and (0,0) is the corner. Both give the
        // item-not-found box and no date prompt.
        form_.SetDateForHighlightedItem(row, col);
        ASSERT_EQ(AskedIds(), std::vector<std::string>{"item-not-found"});
        EXPECT_EQ(prompter_.Asked()[0].Prompt.Text, "Can't find item description/ Try to select this item first.");
    }
}

TEST_F(CommandsTest, EnableNewsWarnsWhileLoggedIn) {
    struct Case {
        bool checked;
        bool logged_in;
        bool warned;
    };
    // The warning appears only when the box is checked while logged in. Every click sets Modified
    // and follows the checked state.
    for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        prompter_.Clear();
        form_.Modified = false;
        form_.IsLoggedIn = [&] { return c.logged_in; };
        form_.EdtEnableNewsClick(c.checked);
        EXPECT_EQ(form_.NewsControlsEnabled, c.checked);
        EXPECT_EQ(form_.EdtEnableNews, c.checked);
        EXPECT_TRUE(form_.Modified);
        const auto warned = prompter_.AskedWithId("news-close-connection");
        ASSERT_EQ(warned.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(warned[0].Prompt.Text, "You must close you connection to enable news service.");
        }
    }
}

TEST_F(CommandsTest, SendDataToClientsMovesTheMainWindowButton) {
    std::vector<bool> button;
    form_.SetMsButton = [&](bool down) { button.push_back(down); };
    // The click's checked state is passed straight to the main window's button, in click order.
    form_.EdtMsClick(true);
    form_.EdtMsClick(false);
    EXPECT_EQ(button, (std::vector<bool>{true, false}));
    EXPECT_TRUE(form_.Modified);
}

}  // namespace
}  // namespace vorn_test
