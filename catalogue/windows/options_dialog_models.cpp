/*
 * Adapts the model's item matrix and its sources table to Qt table views. Both read the model on
 * every call and cache only their row and column counts. Refresh compares those counts with the
 * model and either resets the view model when a count changed or reports every cell as changed.
 * The dialog calls Refresh from its Sync after each change to the model.
 */
#include "catalogue/windows/options_dialog_models.h"

#include <QBrush>
#include <QColor>

#include "catalogue/items_list.h"

namespace {

// The colour of a switched-on cell of the matrix.
const QColor kCheckedColour(0xC8, 0xE6, 0xC9);

}  // namespace

// ---------------------------------------------------------------- item matrix

TCheckGridModel::TCheckGridModel(TFrmItemsList& form, QObject* parent) : QAbstractTableModel(parent), form_(form) {
    // The view shows one row and one column fewer than the grid, and headerData reads the grid's
    // headers at section + 1. For example, a grid with RowCount 5 and ColCount 4 gives a 4 by 3
    // table.
    rows_ = form_.GrdChkItems.RowCount() - 1;
    cols_ = form_.GrdChkItems.ColCount() - 1;
}

int TCheckGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TCheckGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant TCheckGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const TCheckGrid& grid = form_.GrdChkItems;
    const int row = GridRow(index);
    const int col = GridCol(index);
    switch (role) {
        case Qt::DisplayRole:
            // Cells that are not allowed show the kNotAllowed text and no check box; allowed cells
            // show only their check state.
            return grid.Allowed(row, col) ? QVariant() : QVariant(QString(TCheckGrid::kNotAllowed));
        case Qt::CheckStateRole:
            if (!grid.Allowed(row, col)) return {};
            return grid.Checked(row, col) ? Qt::Checked : Qt::Unchecked;
        case Qt::BackgroundRole:
            // Only cells that are both allowed and switched on are coloured.
            return grid.Allowed(row, col) && grid.Checked(row, col) ? QVariant(QBrush(kCheckedColour)) : QVariant();
        case Qt::ToolTipRole:
            // The tooltip comes from the model for every cell, allowed or not.
            return QString::fromStdString(form_.GrdChkItemsHint(row, col));
        case Qt::TextAlignmentRole:
            return int(Qt::AlignCenter);
        default:
            return {};
    }
}

QVariant TCheckGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    const TCheckGrid& grid = form_.GrdChkItems;
    const std::string text = orientation == Qt::Horizontal ? grid.ColHeader(section + 1) : grid.RowHeader(section + 1);
    return QString::fromStdString(text);
}

Qt::ItemFlags TCheckGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Cells the source does not offer can be highlighted but never switched.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void TCheckGridModel::Refresh() {
    const int rows = form_.GrdChkItems.RowCount() - 1;
    const int cols = form_.GrdChkItems.ColCount() - 1;
    // A changed count needs a reset, because dataChanged cannot add or remove rows and a view
    // would read cells that no longer exist.
    if (rows != rows_ || cols != cols_) {
        beginResetModel();
        rows_ = rows;
        cols_ = cols;
        endResetModel();
        return;
    }
    // With equal counts, every cell and header is reported as changed. An empty side emits
    // nothing, as index(-1, …) would be invalid.
    if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
    if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    if (cols_ > 0) emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
}

// ---------------------------------------------------------------- data folders

TSourcesModel::TSourcesModel(TFrmItemsList& form, QObject* parent) : QAbstractTableModel(parent), form_(form) {
    rows_ = form_.Dm.TblSources.RecordCount();
}

int TSourcesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int TSourcesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant TSourcesModel::data(const QModelIndex& index, int role) const {
    kiv::TKivMemoryData& sources = form_.Dm.TblSources;
    // A row past the table's current count returns nothing, which covers a table that shrank
    // before Refresh ran.
    if (!index.isValid() || index.row() >= sources.RecordCount()) return {};
    const int row = index.row();
    switch (index.column()) {
        case ColActive: {
            // The Active column shows only a check state and no text.
            if (role != Qt::CheckStateRole) return {};
            const kiv::TValue flag = sources.RecordFieldValue(row, sources.FieldByName("Active"));
            // Any value that is not a true bool shows as unchecked.
            const bool on = std::holds_alternative<bool>(flag) && std::get<bool>(flag);
            return on ? Qt::Checked : Qt::Unchecked;
        }
        case ColDirectory:
        case ColSource:
            if (role != Qt::DisplayRole) return {};
            return QString::fromStdString(
                sources.RecordFieldAsString(row, sources.FieldByName(index.column() == ColDirectory ? "Directory" : "Source")));
        default:
            return {};
    }
}

QVariant TSourcesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    switch (section) {
        case ColActive: return QStringLiteral("Active");
        case ColDirectory: return QStringLiteral("Directory");
        case ColSource: return QStringLiteral("Source");
        default: return {};
    }
}

void TSourcesModel::Refresh() {
    const int rows = form_.Dm.TblSources.RecordCount();
    // As in the matrix, a new record count resets the model; otherwise all rows are reported as
    // changed.
    if (rows != rows_) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
        return;
    }
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, ColCount - 1));
}
