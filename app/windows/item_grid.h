// The item grid panel PnlGrd: the tab strip TabShowMode ("Active", "All", "New") with
// the download timer's picture at its right end, and the read-only grid GrdOptionsS over
// the combined catalogue. A click on a column header sorts the catalogue (not while a
// pass runs, not on a column's edge, where it resizes the column); the sort column's title
// shows the header's arrow, and no title is ever cut. While no data folder
// is active, a hint over the grid says what to do first.
#pragma once

#include <QWidget>

#include "app/windows/item_grid_model.h"

class QLabel;
class QTabBar;
class QTableView;
class TVornWnd;

class TItemGrid : public QWidget {
    Q_OBJECT

public:
    explicit TItemGrid(TVornWnd& wnd, QWidget* parent = nullptr);

    TItemGridModel& Model() { return *model_; }
    QTableView& Grid() { return *grid_; }
    QTabBar& Tabs() { return *tabs_; }

    // The column widths of the first show: 12, 50, 100, 50, 100, and the folder hidden.
    void SetInitialColumnWidths();
    void FillItemGrid();
    void RepaintGrid();
    // Selects the row of the catalogue's current record when the tab shows it.
    void ScrollToActiveItem();
    // Fits the last visible column to the grid's width.
    void PnlGrdResize();
    void SetTimerWasOn(bool on);
    void SetTabsEnabled(bool enabled);
    // The hint over the empty grid while no data folder is active.
    QLabel& NoFolderHint() { return *no_folder_hint_; }

    // A header click at pos (header coordinates); true when it sorted the catalogue.
    bool GrdOptionsSHeaderClick(const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TVornWnd& wnd_;
    TItemGridModel* model_;
    QTabBar* tabs_;
    QLabel* timer_picture_;
    QTableView* grid_;
    QLabel* no_folder_hint_;

    void ShowNoFolderHint();
    // The header's arrow on the catalogue's sort column, pointing its way.
    void ShowSortIndicator();
};
