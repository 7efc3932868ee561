// The main window over a real download against the reference server: Start shows the
// login dialog, the pass marks the row of the item in hand and the controls follow the
// controller; Stop during a pass and between passes.
#include <QHeaderView>
#include <QTabBar>

#include "platform/date_text.h"
#include "tests/app/windows/window_fixture.h"

namespace windows_test {
namespace {

// What the window showed while the controller had an item in hand.
struct PassView {
    std::string marked_name;
    std::string current_name;  // the grid's current row
    QColor marked_background;
    bool mark_in_column_0 = false;
    bool start_enabled = true;
    bool stop_enabled = false;
    bool options_enabled = true;
    bool tabs_enabled = true;
    bool gif1_visible = false;
    bool gif1_animating = false;
    bool gif2_visible = true;
};

// The main window, noting what it shows each time the grid is repainted for a new item.
class WatchedWindow : public TVornWindow {
public:
    using TVornWindow::TVornWindow;

    void RepaintGrid() override {
        TVornWindow::RepaintGrid();
        if (Wnd().ActiveItemKey.empty()) return;
        PassView view;
        const int row = MarkedRow(Grid());
        TItemGridModel& model = Grid().Model();
        if (row >= 0) {
            view.marked_name = model.index(row, TItemGridModel::kColName).data().toString().toStdString();
            view.marked_background = model.index(row, TItemGridModel::kColName).data(Qt::BackgroundRole).value<QColor>();
            view.mark_in_column_0 = model.index(row, TItemGridModel::kColMark).data(TItemGridModel::kActiveRowRole).toBool();
        }
        const QModelIndex current = Grid().Grid().currentIndex();
        if (current.isValid())
            view.current_name = model.index(current.row(), TItemGridModel::kColName).data().toString().toStdString();
        view.start_enabled = BtnStart->isEnabled() || ItmStart->isEnabled();
        view.stop_enabled = BtnStop->isEnabled() && ItmStop->isEnabled();
        view.options_enabled = BtnOptions->isEnabled() || ItmOptions->isEnabled();
        view.tabs_enabled = Grid().Tabs().isEnabled();
        view.gif1_visible = Gif1Visible();
        view.gif1_animating = Gif1Animating();
        view.gif2_visible = Gif2Visible();
        views.push_back(view);
        // A copy: the callback may replace itself.
        if (auto call = on_item) call();
    }

    std::vector<PassView> views;
    std::function<void()> on_item;
};

class WindowDownloadTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(minute_ = ServeEurusdAndGold(600, 40));
    }

    bool PassEnded(int passes = 1) { return wnd_->PassesEnded() >= passes; }

    std::vector<CsvBar> minute_;
};

TEST_F(WindowDownloadTest, StartLogsInThroughTheDialogAndThePassMarksEachItemInTurn) {
    SetSetting("Scroll", "1");  // "Scroll to active item"
    auto& window = Open<WatchedWindow>({"/b:100"});
    ASSERT_EQ(ShownNames(window.Grid()), (std::vector<std::string>{"EURUSD", "GOLD"}));
    EXPECT_TRUE(window.BtnStart->isEnabled());
    EXPECT_FALSE(window.BtnStop->isEnabled());
    EXPECT_TRUE(window.Gif2Visible());
    EXPECT_FALSE(window.Gif1Visible());

    Click(window.BtnStart);
    EXPECT_EQ(logins_shown_, 1);
    ASSERT_TRUE(WaitFor([&] { return PassEnded(); }, 60000)) << LogText();

    // Every item was marked while it was downloaded, and the controls said a pass runs.
    ASSERT_FALSE(window.views.empty());
    std::vector<std::string> marked;
    for (const PassView& view : window.views) {
        SCOPED_TRACE(view.marked_name);
        if (marked.empty() || marked.back() != view.marked_name) marked.push_back(view.marked_name);
        EXPECT_EQ(view.marked_background, QColor(Qt::yellow));
        EXPECT_EQ(view.current_name, view.marked_name);
        EXPECT_TRUE(view.mark_in_column_0);
        EXPECT_FALSE(view.start_enabled);
        EXPECT_FALSE(view.options_enabled);
        EXPECT_TRUE(view.stop_enabled);
        EXPECT_FALSE(view.tabs_enabled);
        EXPECT_TRUE(view.gif1_visible);
        EXPECT_TRUE(view.gif1_animating);
        EXPECT_FALSE(view.gif2_visible);
    }
    EXPECT_EQ(marked, (std::vector<std::string>{"EURUSD", "GOLD"}));
    EXPECT_GT(window.views.size(), size_t(2)) << "one repaint per stored block";

    // After the pass: no mark, connected and waiting for the timer.
    EXPECT_TRUE(wnd_->LastPassCompleted()) << LogText();
    EXPECT_EQ(MarkedRow(window.Grid()), -1);
    // The log says where it logged in, what each item stored, and how the pass ended with
    // its totals, newest on top.
    for (const std::string& line : {"Logged in to 127.0.0.1:" + std::to_string(server_.port()) + ".",
                                    std::string("EURUSD M5: 600 bars stored, last bar "),
                                    std::string("GOLD M5: 40 bars stored, last bar "), std::string("Stop download.")})
        EXPECT_TRUE(LogHas(line)) << line << "\n" << LogText();
    EXPECT_NE(TopLine(window).find("Pass completed: 2 of 2 items stored, 640 bars in "), std::string::npos)
        << TopLine(window);
    EXPECT_TRUE(window.BtnStart->isEnabled());
    EXPECT_TRUE(window.BtnStop->isEnabled());
    EXPECT_TRUE(window.Grid().Tabs().isEnabled());
    EXPECT_TRUE(window.Gif1Visible());
    EXPECT_FALSE(window.Gif1Animating());
    EXPECT_FALSE(window.Gif2Visible());
    EXPECT_TRUE(window.Grid().findChild<QWidget*>("Gif3")->isVisibleTo(&window.Grid()));
    EXPECT_EQ(Stored("EURUSD_M5").size(), minute_.size());
    // The rows show the load dates the writer moved, in the user's date format.
    const auto items = ReadCatalogue();
    const auto* eurusd = FindItem(items, "EURUSD", "M5");
    ASSERT_NE(eurusd, nullptr);
    const int row = window.Grid().Model().FindRow("EURUSD", "M5");
    ASSERT_GE(row, 0);
    EXPECT_EQ(window.Grid().Model().index(row, TItemGridModel::kColLoadDate).data().toString().toStdString(),
              platform::DateTimeText(eurusd->LoadDate).toStdString());
    EXPECT_NE(eurusd->LoadDate, vorn_test::At(1970, 1, 1));

    // Stop between passes: logged out, the timer off.
    Click(window.BtnStop);
    EXPECT_NE(TopLine(window).find("Disconnected."), std::string::npos) << TopLine(window);
    EXPECT_FALSE(wnd_->Timer2.isActive());
    EXPECT_TRUE(window.Gif2Visible());
    EXPECT_FALSE(window.Gif1Visible());
    EXPECT_FALSE(window.BtnStop->isEnabled());
    EXPECT_FALSE(window.Grid().findChild<QWidget*>("Gif3")->isVisibleTo(&window.Grid()));
}

TEST_F(WindowDownloadTest, StopDuringAPassEndsItAtOnceAndAHeaderClickDoesNotSortMeanwhile) {
    auto& window = Open<WatchedWindow>({"/b:50"});
    bool header_sorted = true;
    std::string sort_field_during_pass;
    window.on_item = [&] {
        window.on_item = nullptr;
        // In the middle of the first item, with a request outstanding.
        QHeaderView* header = window.Grid().Grid().horizontalHeader();
        const int x = header->sectionViewportPosition(TItemGridModel::kColPeriod) + 10;
        header_sorted = window.Grid().GrdOptionsSHeaderClick(QPoint(x, header->height() / 2));
        sort_field_during_pass = wnd_->Dm.SortField;
        QMetaObject::invokeMethod(&window, [&window] { QTest::mouseClick(window.BtnStop, Qt::LeftButton); },
                                  Qt::QueuedConnection);
    };
    Click(window.BtnStart);
    ASSERT_TRUE(WaitFor([&] { return PassEnded(); }, 60000)) << LogText();

    EXPECT_FALSE(header_sorted);
    EXPECT_EQ(sort_field_during_pass, "Name");
    EXPECT_FALSE(wnd_->LastPassCompleted());
    EXPECT_EQ(LogCount("Stop download."), 1) << LogText();
    EXPECT_TRUE(LogHas("Pass stopped by the user: 0 of 1 items stored, ")) << LogText();
    EXPECT_TRUE(LogHas("failed: the pass was stopped by the user.")) << LogText();
    EXPECT_EQ(MarkedRow(window.Grid()), -1);
    EXPECT_TRUE(window.BtnStart->isEnabled());
    EXPECT_FALSE(window.Gif1Animating());
    // The pass ended inside the first item: GOLD was never asked for.
    for (const PassView& view : window.views) EXPECT_EQ(view.marked_name, "EURUSD");
    // An answer on its way when Stop was pressed finds the store closed and is dropped.
    ASSERT_TRUE(WaitFor([&] { return wnd_->BarsReceived > 0; }));
    EXPECT_LT(Stored("EURUSD_M5").size(), minute_.size());
}

TEST_F(WindowDownloadTest, ScrollingToTheActiveItemLeavesTheSelectionWhenTheTabDoesNotShowIt) {
    SetSetting("Scroll", "1");
    auto& window = Open<WatchedWindow>({"/b:100"});
    window.Grid().Tabs().setCurrentIndex(kTabNew);  // neither item is new
    ASSERT_EQ(window.Grid().Model().ItemRows(), 0);
    Click(window.BtnStart);
    ASSERT_TRUE(WaitFor([&] { return PassEnded(); }, 60000)) << LogText();
    ASSERT_FALSE(window.views.empty());
    for (const PassView& view : window.views) {
        EXPECT_EQ(view.marked_name, "");
        EXPECT_EQ(view.current_name, "");
    }
    EXPECT_TRUE(wnd_->LastPassCompleted());
}

}  // namespace
}  // namespace windows_test
