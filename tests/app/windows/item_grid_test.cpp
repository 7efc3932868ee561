// The item grid over the combined catalogue: the tabs' filters, the cells and pictures,
// sorting by a header click, the full-name hint and the column fit.
#include <QHeaderView>
#include <QStyle>
#include <QTabBar>

#include "tests/app/windows/window_fixture.h"
#include "tests/support/scoped_locale.h"

namespace windows_test {
namespace {

using vorn_test::At;

class ItemGridTest : public WindowTest {
protected:
    // Every grid test runs with an active data folder, without which the grid would show the
    // no-folder hint.
    void SetUp() override {
        WindowTest::SetUp();
        UseFolder();
    }
    static vorn_test::Item Make(const std::string& name, const std::string& period_text, int64_t seconds, bool active,
                                bool is_new, bool expired) {
        // NewItem sets the name, period and active flag; the New and Expired flags are then set
        // here because the tabs filter on them.
        vorn_test::Item item = NewItem(name, period_text, seconds, active);
        item.IsNew = is_new;
        item.IsExpired = expired;
        return item;
    }
    void WriteMixedCatalogue() {
        // Five items covering each flag mix: active, active and new, inactive and new, active but
        // expired, and inactive.
        WriteCatalogue({Make("EURUSD", "M5", 300, true, false, false), Make("GOLD", "D1", 86400, true, true, false),
                        Make("AAPL", "H1", 3600, false, true, false), Make("OLDCO", "M1", 60, true, false, true),
                        Make("ZINC", "M15", 900, false, false, false)});
    }
    // Clicks the middle of a header cell, or dx pixels from its left edge.
    static void ClickHeader(TItemGrid& grid, int column, int dx = -1) {
        QHeaderView* header = grid.Grid().horizontalHeader();
        const int left = header->sectionViewportPosition(column);
        // A negative dx clicks the section's middle; for a section at left 50 and 100 wide that is
        // x 100, while dx 3 gives x 53.
        const int x = dx < 0 ? left + header->sectionSize(column) / 2 : left + dx;
        // The y of the click is half the header's height, inside the header row.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
};

TEST_F(ItemGridTest, EachTabShowsItsItems) {
    WriteMixedCatalogue();
    TVornWindow& window = Open();
    struct Case {
        int tab;
        std::vector<std::string> names;
    };
    // OLDCO is active but expired, so the Active tab leaves it out; the New tab takes new items
    // whether active or not, and each list is in name order, the sort the grid opens with.
    const Case cases[] = {
        {kTabActive, {"EURUSD", "GOLD"}},
        {kTabAll, {"AAPL", "EURUSD", "GOLD", "OLDCO", "ZINC"}},
        {kTabNew, {"AAPL", "GOLD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        // Changing the tab filters the rows again at once.
        window.Grid().Tabs().setCurrentIndex(c.tab);
        EXPECT_EQ(ShownNames(window.Grid()), c.names);
    }
}

TEST_F(ItemGridTest, CellsHoldTheStateNamePeriodAndLoadDate) {
    vorn_test::Item loaded = Make("EURUSD", "M5", 300, true, false, false);
    loaded.LoadDate = At(2024, 3, 11, 14, 35);
    WriteCatalogue({loaded, Make("OLDCO", "M1", 60, true, false, true), Make("ZINC", "M15", 900, false, false, false)});
    // Load dates in the user's own format.
    vorn_test::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    TVornWindow& window = Open();
    window.Grid().Tabs().setCurrentIndex(kTabAll);
    TItemGridModel& model = window.Grid().Model();
    auto cell = [&](int row, int column) {
        return model.index(row, column).data(TItemGridModel::kCellTextRole).toString().toStdString();
    };
    struct Case {
        int row;
        std::string active, name, period;
    };
    // The state cell reads "1" for active, "-1" for expired and "0" for inactive; rows follow name
    // order.
    const Case cases[] = {{0, "1", "EURUSD", "M5"}, {1, "-1", "OLDCO", "M1"}, {2, "0", "ZINC", "M15"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cell(c.row, TItemGridModel::kColActive), c.active);
        EXPECT_EQ(cell(c.row, TItemGridModel::kColName), c.name);
        EXPECT_EQ(cell(c.row, TItemGridModel::kColPeriod), c.period);
        EXPECT_EQ(cell(c.row, TItemGridModel::kColDirectory), folder_);
        // Every row's source role holds "Morva".
        EXPECT_EQ(model.index(c.row, 0).data(TItemGridModel::kSourceRole).toString(), "Morva");
    }
    // The German locale gives day.month.year and a 24-hour time, so 11 March 2024 14:35 reads
    // "11.03.2024 14:35".
    EXPECT_EQ(cell(0, TItemGridModel::kColLoadDate), "11.03.2024 14:35");
    // Items never loaded still hold the epoch: their date is empty, not 1970-01-01.
    for (int row : {1, 2}) EXPECT_EQ(cell(row, TItemGridModel::kColLoadDate), "") << row;
    // The folder column is there but hidden; no row is marked without a pass.
    EXPECT_TRUE(window.Grid().Grid().isColumnHidden(TItemGridModel::kColDirectory));
    // A marked row of -1 means no row is marked.
    EXPECT_EQ(MarkedRow(window.Grid()), -1);
    EXPECT_FALSE(model.index(0, TItemGridModel::kColName).data(Qt::BackgroundRole).isValid());
}

TEST_F(ItemGridTest, AnEmptyListShowsOneBlankRow) {
    WriteCatalogue({Make("AAPL", "H1", 3600, false, false, false)});
    TVornWindow& window = Open();
    TItemGridModel& model = window.Grid().Model();
    EXPECT_EQ(model.ItemRows(), 0);  // the "Active" tab matches nothing
    // With no matching items the model still reports one row, all blank, while ItemRows counts
    // only real items.
    EXPECT_EQ(model.rowCount(), 1);
    for (int c = 0; c < TItemGridModel::kColumnCount; ++c)
        EXPECT_EQ(model.index(0, c).data(TItemGridModel::kCellTextRole).toString(), "");
}

TEST_F(ItemGridTest, HeaderClicksSortTheCatalogueAndShowTheMark) {
    WriteCatalogue({Make("GOLD", "M1", 60, true, false, false), Make("AAPL", "D1", 86400, true, false, false),
                    Make("EURUSD", "H1", 3600, true, false, false)});
    TVornWindow& window = Open();
    TItemGrid& grid = window.Grid();
    TItemGridModel& model = grid.Model();
    auto mark = [&](int column) {
        return model.headerData(column, Qt::Horizontal, TItemGridModel::kSortMarkRole).toString();
    };
    // The ascending and descending marks are single characters, compared exactly as they are.
    const QString ascending(QChar(0x21E9)), descending(QChar(0x21E7));
    // Before any click the grid is sorted by name, ascending, with the mark and the header's arrow
    // on the name column.
    EXPECT_EQ(ShownNames(grid), (std::vector<std::string>{"AAPL", "EURUSD", "GOLD"}));
    EXPECT_EQ(mark(TItemGridModel::kColName), ascending);
    EXPECT_TRUE(grid.Grid().horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(grid.Grid().horizontalHeader()->sortIndicatorSection(), int(TItemGridModel::kColName));

    struct Case {
        int column;
        std::string field;
        int direction;
        std::vector<std::string> names;
    };
    // The cases run in order, each click starting from the state the last one left: clicking Name
    // while it is ascending turns it descending; a click on another column starts ascending, so
    // Period sorts GOLD (60 s), EURUSD (3600 s), AAPL (86400 s); clicking it again reverses that;
    // going back to Name starts ascending again.
    const Case cases[] = {
        {TItemGridModel::kColName, "Name", -1, {"GOLD", "EURUSD", "AAPL"}},
        {TItemGridModel::kColPeriod, "Period", 1, {"GOLD", "EURUSD", "AAPL"}},  // by seconds
        {TItemGridModel::kColPeriod, "Period", -1, {"AAPL", "EURUSD", "GOLD"}},
        {TItemGridModel::kColName, "Name", 1, {"AAPL", "EURUSD", "GOLD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + " " + std::to_string(c.direction));
        ClickHeader(grid, c.column);
        EXPECT_EQ(wnd_->Dm.SortField, c.field);
        EXPECT_EQ(wnd_->Dm.SortDirection, c.direction);
        EXPECT_EQ(ShownNames(grid), c.names);
        EXPECT_EQ(mark(c.column), c.direction > 0 ? ascending : descending);
        // The header's own arrow sits on the sort column and points the sort's way.
        QHeaderView* header = grid.Grid().horizontalHeader();
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), c.column);
        EXPECT_EQ(header->sortIndicatorOrder(), c.direction > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        // Only the sort column carries a mark; every other header is empty.
        for (int other = 0; other < TItemGridModel::kColumnCount; ++other) {
            if (other != c.column) {
                EXPECT_TRUE(mark(other).isEmpty());
            }
        }
    }
}

TEST_F(ItemGridTest, ClicksOnAColumnEdgeOrOnTheMarkColumnDoNotSort) {
    WriteCatalogue({Make("GOLD", "M1", 60, true, false, false), Make("AAPL", "D1", 86400, true, false, false)});
    TVornWindow& window = Open();
    TItemGrid& grid = window.Grid();
    const int width = grid.Grid().horizontalHeader()->sectionSize(TItemGridModel::kColPeriod);
    // The first three and the last three pixels of a section are an edge, where a click leaves the
    // sort at Name ascending.
    for (int dx : {0, 1, 2, width - 3, width - 1}) {
        SCOPED_TRACE(dx);
        ClickHeader(grid, TItemGridModel::kColPeriod, dx);
        EXPECT_EQ(wnd_->Dm.SortField, "Name");
        EXPECT_EQ(wnd_->Dm.SortDirection, 1);
    }
    // A click on the mark column does not sort either, so the rows keep their name order.
    ClickHeader(grid, TItemGridModel::kColMark);
    EXPECT_EQ(wnd_->Dm.SortField, "Name");
    EXPECT_EQ(ShownNames(grid), (std::vector<std::string>{"AAPL", "GOLD"}));
    // Just inside the edge margin it sorts.
    ClickHeader(grid, TItemGridModel::kColPeriod, 3);
    EXPECT_EQ(wnd_->Dm.SortField, "Period");
}

TEST_F(ItemGridTest, TheHintIsTheFullNameTheOptionsKeepOrTheNameItself) {
    WriteCatalogue({Make("EURUSD", "M5", 300, true, false, false), Make("GOLD", "D1", 86400, true, false, false),
                    Make("ZINC", "H1", 3600, true, false, false)});
    TVornWindow& window = Open();
    TFrmItemsList& options = wnd_->FrmItemsList;
    // Row 0 of the options matrix is left out of the names: rows 1 to 3 hold them, and FullNames
    // follows those rows in order, so ZINC pairs with "Zinc", EURUSD with "Euro against Dollar"
    // and GOLD with an empty name.
    options.GrdChkItems.SetSize(4, 2);
    options.GrdChkItems.SetCell(1, 0, "ZINC");
    options.GrdChkItems.SetCell(2, 0, "EURUSD");
    options.GrdChkItems.SetCell(3, 0, "GOLD");
    options.FullNames = {"Zinc", "Euro against Dollar", ""};
    TItemGridModel& model = window.Grid().Model();
    auto hint = [&](int row, int column) { return model.index(row, column).data(Qt::ToolTipRole).toString(); };
    // The grid rows are in name order (EURUSD, GOLD, ZINC), and a row's hint is the same in every
    // column of it.
    EXPECT_EQ(hint(0, TItemGridModel::kColName), "Euro against Dollar");
    EXPECT_EQ(hint(0, TItemGridModel::kColLoadDate), "Euro against Dollar");
    EXPECT_EQ(hint(1, TItemGridModel::kColName), "GOLD");  // an empty full name
    EXPECT_EQ(hint(2, TItemGridModel::kColPeriod), "Zinc");
    // Only cells have hints; the header has none.
    EXPECT_FALSE(model.headerData(TItemGridModel::kColName, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

TEST_F(ItemGridTest, TheLastVisibleColumnFillsTheGridsWidth) {
    WriteCatalogue({Make("EURUSD", "M5", 300, true, false, false)});
    TVornWindow& window = Open();
    QTableView& view = window.Grid().Grid();
    auto used = [&] {
        int sum = 0;
        // Sums the widths of columns 0 through the load date column, the ones a user sees.
        for (int c = 0; c <= TItemGridModel::kColLoadDate; ++c) sum += view.columnWidth(c);
        return sum;
    };
    // The first widths, or what a title needs where that is more.
    QHeaderView* header = view.horizontalHeader();
    // The mark column has a fixed width of 12.
    EXPECT_EQ(view.columnWidth(0), 12);
    // Each column starts at its minimum (50, 100, 50) unless its header title needs more.
    EXPECT_EQ(view.columnWidth(1), std::max(50, header->sectionSizeHint(1)));
    EXPECT_EQ(view.columnWidth(2), std::max(100, header->sectionSizeHint(2)));
    EXPECT_EQ(view.columnWidth(3), std::max(50, header->sectionSizeHint(3)));
    // The last visible column takes whatever is left, so the widths add up to the viewport's width
    // exactly.
    EXPECT_EQ(used(), view.viewport()->width());
    for (int width : {640, 420}) {
        SCOPED_TRACE(width);
        window.resize(width, 400);
        // The fit follows a resize only after events are processed, so the test waits for the sum
        // to match again.
        ASSERT_TRUE(WaitFor([&] { return used() == view.viewport()->width(); }));
    }
}

TEST_F(ItemGridTest, ColumnTitlesAreNeverCut) {
    WriteCatalogue({Make("EURUSD", "M5", 300, true, false, false)});
    TVornWindow& window = Open();
    QTableView& view = window.Grid().Grid();
    QHeaderView* header = view.horizontalHeader();
    // The header margin is on both sides of a title, so it counts twice.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
    // As opened, and in a window too narrow for the columns, where the last one still
    // keeps its title whole.
    for (bool narrow : {false, true}) {
        SCOPED_TRACE(narrow);
        if (narrow) {
            window.resize(200, 400);
            // The viewport shrinks only once the resize has been processed, hence the wait.
            ASSERT_TRUE(WaitFor([&] { return view.viewport()->width() < 200; }));
        }
        for (int c = 0; c < TItemGridModel::kColumnCount; ++c) {
            // Hidden columns, such as the folder column, are not checked.
            if (view.isColumnHidden(c)) continue;
            const QString title = view.model()->headerData(c, Qt::Horizontal).toString();
            // A section must be at least as wide as its title's text plus both margins, even when
            // that makes the columns wider than the window.
            EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title) + margins)
                << title.toStdString();
        }
    }
}

}  // namespace
}  // namespace windows_test
