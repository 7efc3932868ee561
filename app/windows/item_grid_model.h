// The item grid's rows: the combined catalogue as the current tab filters it, copied
// when the grid is filled, with the columns "", "Active", "Name", "Period",
// "Last load date" and the (hidden) folder. An empty list shows one blank row.
#pragma once

#include <QAbstractTableModel>

#include <string>
#include <vector>

class TVornWnd;

// Tab indexes of the tab strip.
enum TItemTab { kTabActive = 0, kTabAll = 1, kTabNew = 2 };

class TItemGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { kColMark = 0, kColActive, kColName, kColPeriod, kColLoadDate, kColDirectory, kColumnCount };
    // The text a cell holds ("-1", "1", "0" for the state column), whatever is drawn.
    static constexpr int kCellTextRole = Qt::UserRole + 1;
    // Data rows: whether this is the row of the item being downloaded.
    static constexpr int kActiveRowRole = Qt::UserRole + 2;
    // Data rows: the folder's source ("Morva", "rorUror" or empty).
    static constexpr int kSourceRole = Qt::UserRole + 3;
    // Header: the sort mark of the sort column: U+21E9 ascending, U+21E7 descending.
    static constexpr int kSortMarkRole = Qt::UserRole + 4;

    explicit TItemGridModel(TVornWnd& wnd, QObject* parent = nullptr);

    int Tab() const { return tab_; }
    void SetTab(int tab) { tab_ = tab; }
    // Rebuilds the rows from the catalogue; its current record stays where it was.
    void Fill();
    // The highlight, the sort marks or the items' load dates changed.
    void Repaint();
    // The number of rows with an item (the blank row of an empty list not counted).
    int ItemRows() const { return int(rows_.size()); }
    // The first row showing that name and period text; -1 when none does.
    int FindRow(const std::string& name, const std::string& period_text) const;
    // The sort field a header column stands for ("Active", "Name", "Period",
    // "LoadDate"); empty for the others.
    static std::string SortFieldOfColumn(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct TRow {
        std::string Cells[kColumnCount];
        std::string Source;
    };
    std::vector<TRow> ReadRows() const;
    static bool SameItems(const std::vector<TRow>& a, const std::vector<TRow>& b);
    bool IsActiveRow(const TRow& row) const;
    std::string FullName(const std::string& name) const;

    TVornWnd& wnd_;
    int tab_ = kTabActive;
    std::vector<TRow> rows_;
};
