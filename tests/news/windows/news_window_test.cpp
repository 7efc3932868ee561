// The news window on a news.dbf written by the file's own codec, driven through real
// widgets: the groups from the registry filter the title list, group commands keep the
// registry current, a double click opens the message window that suits the body, and the
// group dialog refuses an empty key list.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <cstdlib>

#include "common/timetext.h"
#include "kiv/format_settings.h"
#include "news/dbf/news_table.h"
#include "news/windows/filter_dialog.h"
#include "news/windows/message_windows.h"
#include "news/windows/news_browser.h"
#include "news/windows/news_window.h"
#include "platform/prompter.h"
#include "tests/support/temp_folder.h"

namespace {

using newsdbf::NewsRecord;
using platform::TPromptAnswer;
using platform::TScriptedPrompter;

// Six items over two days, the store's own test data.
constexpr double kFirstDay = 46357;  // 1 December 2026
// The only plain body among the items, item 2's, which several tests compare with what the window
// shows.
constexpr char kGasBody[] =
    "Gas report\n\nStocks fell by 3 % in the week to Friday, the largest fall since March.\n"
    "Storage sites stand at 81 % of their capacity.";
// An item as written to the file: ID, day number, key, title and body; an item whose body has not
// come yet is written with an empty body.
struct Item {
    int64_t id;
    double date;
    const char* key;
    const char* head;
    const char* body;
};
// Items 1 to 3 fall on day 46357 and items 4 to 6 on day 46358, at the fractions given; item 3's
// body is HTML, and items 1, 4, 5 and 6 have none.
const Item kItems[] = {
    {1, kFirstDay + 0.40, "OIL", "Oil rises before the cup final", ""},
    {2, kFirstDay + 0.50, "GAS", "Gas stocks fall", kGasBody},
    {3, kFirstDay + 0.60, "SPORT", "Cup final tonight", "<html><body><p>Final</p></body></html>"},
    {4, kFirstDay + 1.40, "sport", "League table", ""},
    {5, kFirstDay + 1.50, "FX", "Euro steady", ""},
    {6, kFirstDay + 1.60, "OIL", "Oil falls", ""},
};

class NewsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Groups go to a registry file in the temporary folder, as in the groups tests.
        setenv("VORN_REGISTRY", (folder_ / "registry.reg").c_str(), 1);
        // The file is written through the table codec directly, before any store exists, so the
        // store later opens a file it did not make.
        newsdbf::NewsTable table;
        ASSERT_TRUE(table.Open(folder_ / "news.dbf").ok());
        for (const Item& item : kItems) {
            NewsRecord record;
            record.id = item.id;
            record.date = DateTimeText(item.date);
            record.mainkey = item.key;
            record.head = item.head;
            // The record carries the body's length as well as the body itself; for an empty body
            // the length is 0.
            record.body_len = static_cast<int64_t>(std::char_traits<char>::length(item.body));
            ASSERT_TRUE(table.Append(record, item.body).ok());
        }
        // Returns options_ at each call.
        store_.Options = [this] { return options_; };
    }
    void TearDown() override { unsetenv("VORN_REGISTRY"); }

    // The store opened on the file and the window over it, shown, with the groups loaded.
    TFrmNews& Open(const std::vector<TNewsGroup>& groups = {}) {
        // The groups are saved first, so LoadGroups below reads them; an empty list clears any
        // groups saved earlier.
        EXPECT_TRUE(SaveNewsGroups(groups));
        store_.OpenStore(folder_.Path() + "/");
        // The store is opened before the window is made over it.
        window_ = std::make_unique<TFrmNews>(store_);
        window_->LoadGroups();
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }
    // A click on the node, as the user selects a group.
    void Click(QTreeWidgetItem* node) {
        ASSERT_NE(node, nullptr);
        QTreeWidget* tree = window_->TreeGroups;
        // A real mouse click at the middle of the node's row, so the selection reaches the tree as
        // a user's would.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    }
    // The IDs the title list shows, top to bottom.
    std::vector<int64_t> ShownIds() const {
        std::vector<int64_t> ids;
        const QAbstractItemModel* model = window_->GrdTitles->model();
        // Each model row is mapped to the view cursor's row of the same number, so the list and
        // the cursor must agree in order and in count.
        for (int row = 0; row < model->rowCount(); ++row) ids.push_back(store_.TblNewsDbfView.RowAt(row).id);
        return ids;
    }

    vorn_test::TempFolder folder_;
    TNewsOptions options_{true, 0, 2, 16, false};
    TNewsStore store_;
    std::unique_ptr<TFrmNews> window_;
};

struct GroupCase {
    const char* name;
    const char* filter;
    std::vector<int64_t> shown;
};

class GroupFilterTest : public NewsWindowTest, public ::testing::WithParamInterface<GroupCase> {};

// The title list starts unfiltered, a click on the group's node filters it to the group's rows,
// and a click on the root clears the filter and shows all six items again.
TEST_P(GroupFilterTest, SelectingAGroupShowsItsItemsAndAllShowsEveryItemAgain) {
    const GroupCase& c = GetParam();
    TFrmNews& window = Open({{"Group", c.filter}});
    EXPECT_EQ(ShownIds(), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));

    Click(window.GroupNode("Group"));
    EXPECT_EQ(store_.NewsFilter(), c.filter);
    EXPECT_EQ(ShownIds(), c.shown);
    // On a group node Delete is enabled and Add is not; on the root, checked below, Add is enabled
    // and Properties is not.
    EXPECT_TRUE(window.ItmDelete->isEnabled());
    EXPECT_FALSE(window.ItmAdd->isEnabled());
    // When no row is shown there is no current item to check.
    if (!c.shown.empty()) {
        // The view moves to its last row, and the list's selection follows.
        EXPECT_EQ(store_.TblNewsDbfView.Current()->id, c.shown.back());
        EXPECT_EQ(window.GrdTitles->currentIndex().row(), static_cast<int>(c.shown.size()) - 1);
    }

    Click(window.RootNode());
    EXPECT_EQ(store_.NewsFilter(), "");
    EXPECT_FALSE(store_.TblNewsDbfView.Filtered());
    EXPECT_EQ(ShownIds(), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
    // After the click on the root, the view is on the last row, item 6.
    EXPECT_EQ(store_.TblNewsDbfView.Current()->id, 6);
    EXPECT_TRUE(window.ItmAdd->isEnabled());
    EXPECT_FALSE(window.ItmProperties->isEnabled());
}

// keys_list shows items 1, 2 and 6, the OIL items and the GAS one. all_except hides item 3 (SPORT)
// and item 4 (sport) alike. first_day keeps 46357.40 to 46357.60 and drops every item of day
// 46358. ~cup meets "cup" in item 1's title and "Cup" in item 3's. A key that no item has shows
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupFilterTest,
    ::testing::Values(GroupCase{"keys_list", "-*;+OIL;+GAS", {1, 2, 6}},
                      GroupCase{"all_except_any_case", "+*;-SPORT", {1, 2, 5, 6}},
                      GroupCase{"first_day", "+*;>46357;<46358", {1, 2, 3}},
                      GroupCase{"title", "+*;~cup", {1, 3}},
                      GroupCase{"nothing", "-*;+METALS", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NewsWindowTest, BannerAndBodyFollowTheSelectedTitle) {
    TFrmNews& window = Open();
    window.SelectRow(0);  // no body yet
    // With no body, the banner offering the download is shown in place of the body.
    EXPECT_FALSE(window.PnlClick->isHidden());
    EXPECT_TRUE(window.EdtBody->isHidden());
    EXPECT_EQ(window.PnlClick->text().toStdString(), kNewsBannerDownload);
    // Item 2 has a body, so the banner hides and the body is shown as written.
    window.SelectRow(1);
    EXPECT_TRUE(window.PnlClick->isHidden());
    EXPECT_FALSE(window.EdtBody->isHidden());
    EXPECT_EQ(window.EdtBody->toPlainText(), kGasBody);
    EXPECT_EQ(store_.TblNewsDbfView.Current()->id, 2);
}

TEST_F(NewsWindowTest, DoubleClickOpensThePlainOrTheHtmlWindow) {
    TFrmNews& window = Open();
    // Item 2's plain body opens the plain window, titled with the item's title, and nothing stays
    // pending.
    window.GrdTitlesDblClick(1);
    auto* plain = qobject_cast<TFrmNewsDetail*>(window.LastMessageWindow());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->windowTitle(), "Gas stocks fall");
    EXPECT_EQ(plain->Viewer().toPlainText(), kGasBody);
    EXPECT_FALSE(window.DetailPending());

    // Item 3's body opens with <html>, so the HTML window opens and renders it to the text
    // "Final".
    window.GrdTitlesDblClick(2);
    auto* html = qobject_cast<TFrmNewsDetailHtm*>(window.LastMessageWindow());
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->Viewer().toPlainText(), "Final");

    // A title without a body waits for it: offline and visible, the store asks to connect.
    TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);
    // The answer is queued before the double click because the question is asked during it; No
    // leaves the detail pending.
    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    window.GrdTitlesDblClick(0);
    EXPECT_TRUE(window.DetailPending());
    // Exactly one question is asked with that ID.
    ASSERT_EQ(prompter.AskedWithId("news-offline").size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Text, std::string(kNewsOfflineQuestion));
}

TEST_F(NewsWindowTest, GroupCommandsKeepTheRegistryCurrent) {
    TFrmNews& window = Open({{"Sport", "+*;-SPORT"}});
    // Stands in for the group dialog: it fills a keys list with OIL and GAS, drops both dates and
    // reports OK.
    window.RunFilterDialog = [](TFrmFilter& dialog) {
        dialog.Mode = kGroupKeysList;
        dialog.Keys = {"OIL", "GAS"};
        dialog.From.reset();
        dialog.To.reset();
        return true;
    };
    window.TreeGroups->setCurrentItem(window.RootNode());
    // With the root current, Add makes a group; it is saved ahead of the existing Sport group,
    // with no date rules because both dates were dropped.
    window.ItmAddClick();
    EXPECT_EQ(LoadNewsGroups(), (std::vector<TNewsGroup>{{"Keys list: OIL,GAS", "-*;+OIL;+GAS"}, {"Sport", "+*;-SPORT"}}));

    TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);
    window.TreeGroups->setCurrentItem(window.GroupNode("Sport"));
    // Answering No to the confirmation leaves both groups in the registry.
    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::No));
    window.ItmDeleteClick();
    EXPECT_EQ(LoadNewsGroups().size(), 2u);
    // Answering Yes removes the selected group, and the question names it in quotes.
    prompter.Push(TScriptedPrompter::Answer(TPromptAnswer::Yes));
    window.ItmDeleteClick();
    EXPECT_EQ(prompter.Asked().back().Prompt.Text, "Are you sure you want to delete \"Sport\" group?");
    EXPECT_EQ(LoadNewsGroups(), (std::vector<TNewsGroup>{{"Keys list: OIL,GAS", "-*;+OIL;+GAS"}}));
}

// The documentation's picture of the window, saved when VORN_SCREENSHOT_DIR names a folder.
TEST_F(NewsWindowTest, WindowWithAGroupSelectedAsPictured) {
    TFrmNews& window = Open({{"Keys list: OIL,GAS", "-*;+OIL;+GAS"}, {"All except SPORT", "+*;-SPORT"}});
    window.resize(820, 440);
    // The group shows items 1, 2 and 6, so row 1 is item 2 and its body fills the body panel.
    Click(window.GroupNode("Keys list: OIL,GAS"));
    window.SelectRow(1);
    ASSERT_EQ(store_.TblNewsDbfView.Current()->id, 2);
    EXPECT_EQ(window.EdtBody->toPlainText(), kGasBody);
    const QPixmap picture = window.grab();
    // The grab covers the whole window at the size set above.
    EXPECT_EQ(picture.size(), window.size());
    // The picture is saved only when the variable is set, so a normal run writes nothing.
    if (const char* folder = std::getenv("VORN_SCREENSHOT_DIR")) {
        EXPECT_TRUE(picture.save(QString(folder) + "/news.png"));
    }
}

TEST_F(NewsWindowTest, GroupDialogRefusesAnEmptyKeysList) {
    TFrmFilter model;
    model.Reset(2026);
    TFilterDialog dialog(model);
    dialog.show();
    TScriptedPrompter prompter;
    platform::TScopedPrompter scoped(prompter);
    // The mode is switched through the combo box, and OK is pressed with no key added.
    dialog.EdtMode->setCurrentText(kGroupKeysList);
    QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
    // The refusal is asked once under its ID, the dialog stays open, and the model still holds
    // all-except mode.
    ASSERT_EQ(prompter.AskedWithId("news-empty-keys").size(), 1u);
    EXPECT_EQ(prompter.Asked()[0].Prompt.Text, kGroupEmptyKeysList);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(model.Mode, kGroupAllExcept);

    dialog.EdtNewKey->setCurrentText("OIL");
    // The key typed into the combo box is added by the Add button.
    QTest::mouseClick(dialog.BtnAdd, Qt::LeftButton);
    // Unchecking ChkTo drops the upper date bound.
    dialog.ChkTo->setChecked(false);
    QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The accepted model gives a keys list with OIL and only a lower bound, the day number
    // EncodeDate gives for the year's first day, written by FloatToStr.
    EXPECT_EQ(BuildFilter(model), "-*;+OIL;>" + kiv::FloatToStr(kiv::EncodeDate(2026, 1, 1)));
}

}  // namespace
