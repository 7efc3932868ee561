/*
 * Copies the catalogue table in wnd.Dm into rows of strings, filtered by the current tab, and
 * serves them to a QTableView. Fill resets the model with a fresh copy. Repaint rereads the table
 * and keeps the model structure when the same names, periods and folders appear in the same order,
 * so only cell values change. The row of the item being downloaded is found through
 * wnd.ActiveItemKey and coloured, and tooltips take full names from the items list's matrix.
 */
#include "app/windows/item_grid_model.h"

#include <QColor>

#include <algorithm>

#include "app/vornwnd.h"
#include "common/timetext.h"
#include "kiv/format_settings.h"
#include "platform/date_text.h"

TItemGridModel::TItemGridModel(TVornWnd& wnd, QObject* parent) : QAbstractTableModel(parent), wnd_(wnd) {}

// This walks the whole table from First to Eof and moves its cursor, so the position is saved
// beforehand and restored afterwards.
std::vector<TItemGridModel::TRow> TItemGridModel::ReadRows() const {
    std::vector<TRow> rows;
    kiv::TKivMemoryData& items = wnd_.Dm.TblOptions;
    if (!items.Active()) return rows;
    const kiv::TBookmark position = items.GetBookmark();
    for (items.First(); !items.Eof(); items.Next()) {
        const bool active = items.FieldByName("Active").AsBoolean();
        const bool expired = items.FieldByName("IsExpired").AsBoolean();
        const bool is_new = items.FieldByName("IsNew").AsBoolean();
        // The All tab shows every record. Active needs active and not expired; New needs new and
        // not expired. An expired item therefore appears only on All.
        const bool shown = tab_ == kTabAll || (tab_ == kTabActive && active && !expired) ||
                           (tab_ == kTabNew && is_new && !expired);
        if (!shown) continue;
        TRow row;
        // Expired takes precedence over active: an item that is both gets "-1".
        row.Cells[kColActive] = expired ? "-1" : active ? "1" : "0";
        row.Cells[kColName] = items.FieldByName("Name").AsString();
        row.Cells[kColPeriod] = items.FieldByName("PeriodStr").AsString();
        // An item never loaded still holds the epoch: its date stays empty.
        const kiv::TDateTime load_date = items.FieldByName("LoadDate").AsDateTime();
        row.Cells[kColLoadDate] = load_date > Epoch ? platform::DateTimeText(load_date).toStdString() : std::string();
        row.Cells[kColDirectory] = items.FieldByName("Directory").AsString();
        // The source comes from the folder text, so rows with the same folder always share a
        // source.
        row.Source = wnd_.FrmItemsList.SourceOfFolder(row.Cells[kColDirectory]);
        rows.push_back(std::move(row));
    }
    // The controller walks the same table: its position must not move.
    if (items.BookmarkValid(position)) items.GotoBookmark(position);
    return rows;
}

// Only name, period and folder are compared. Rows whose state or load date differ still count as
// the same items.
bool TItemGridModel::SameItems(const std::vector<TRow>& a, const std::vector<TRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t r = 0; r < a.size(); ++r)
        for (int c : {kColName, kColPeriod, kColDirectory})
            if (a[r].Cells[c] != b[r].Cells[c]) return false;
    return true;
}

void TItemGridModel::Fill() {
    beginResetModel();
    rows_ = ReadRows();
    endResetModel();
}

void TItemGridModel::Repaint() {
    // The writer moves the load dates while a pass runs: the rows show them at once,
    // and the selection stays where it is as long as the same items are shown.
    std::vector<TRow> rows = ReadRows();
    // With the same items, the new copy replaces the old one without a reset, which keeps the
    // selection and scroll position. Otherwise Fill resets the model.
    if (SameItems(rows, rows_))
        rows_ = std::move(rows);
    else
        Fill();
    // The change covers every cell, including the blank row of an empty list, so the highlight and
    // pictures repaint. The header signal refreshes the sort mark.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

int TItemGridModel::FindRow(const std::string& name, const std::string& period_text) const {
    for (size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].Cells[kColName] == name && rows_[r].Cells[kColPeriod] == period_text) return int(r);
    return -1;
}

std::string TItemGridModel::SortFieldOfColumn(int column) {
    switch (column) {
        case kColActive: return "Active";
        case kColName: return "Name";
        case kColPeriod: return "Period";
        case kColLoadDate: return "LoadDate";
        default: return {};
    }
}

int TItemGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // An empty list still reports one row, so the grid shows a blank line; data returns nothing
    // for that row.
    return std::max(1, int(rows_.size()));
}

int TItemGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

bool TItemGridModel::IsActiveRow(const TRow& row) const {
    const std::string& key = wnd_.ActiveItemKey;
    // The key joins name, period and folder with ";". An empty key never matches, even a row whose
    // cells are all empty.
    return !key.empty() &&
           key == row.Cells[kColName] + ";" + row.Cells[kColPeriod] + ";" + row.Cells[kColDirectory];
}

std::string TItemGridModel::FullName(const std::string& name) const {
    // The options dialog's matrix rows give the position in its full-name list.
    const TFrmItemsList& options = wnd_.FrmItemsList;
    // Row 0 of the matrix is skipped, and matrix row r maps to FullNames[r-1], so row 3 maps to
    // index 2. The first matching header ends the search; a missing or empty full name falls back
    // to the short name.
    for (int r = 1; r < options.GrdChkItems.RowCount(); ++r) {
        if (kiv::Trim(options.GrdChkItems.RowHeader(r)) != name) continue;
        const size_t at = size_t(r - 1);
        if (at < options.FullNames.size() && !options.FullNames[at].empty()) return options.FullNames[at];
        break;
    }
    return name;
}

QVariant TItemGridModel::data(const QModelIndex& index, int role) const {
    // Rows at or past the copied rows, such as the blank row, answer nothing for any role.
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const TRow& row = rows_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            // The state and the mark are pictures; the folder column is hidden.
            if (column == kColMark || column == kColActive) return {};
            return QString::fromStdString(row.Cells[column]);
        case kCellTextRole:
            return QString::fromStdString(row.Cells[column]);
        case kActiveRowRole:
            return IsActiveRow(row);
        case kSourceRole:
            return QString::fromStdString(row.Source);
        case Qt::BackgroundRole:
            // The mark column keeps its normal background. From the state column on, the active
            // row gets a yellow background and black text.
            if (column > kColMark && IsActiveRow(row)) return QColor(Qt::yellow);
            return {};
        case Qt::ForegroundRole:
            if (column > kColMark && IsActiveRow(row)) return QColor(Qt::black);
            return {};
        case Qt::ToolTipRole:
            return QString::fromStdString(FullName(row.Cells[kColName]));
        default:
            return {};
    }
}

QVariant TItemGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    static const char* const kHeaders[kColumnCount] = {"", "Active", "Name", "Period", "Last load date", ""};
    // Section 0 and the folder column have empty titles.
    if (role == Qt::DisplayRole && section >= 0 && section < kColumnCount) return QString(kHeaders[section]);
    if (role == kSortMarkRole) {
        if (SortFieldOfColumn(section).empty() || SortFieldOfColumn(section) != wnd_.Dm.SortField) return {};
        // The mark is chosen by the sign of SortDirection, and zero counts as ascending.
        return QString(QChar(wnd_.Dm.SortDirection >= 0 ? 0x21E9 : 0x21E7));
    }
    return {};
}

Qt::ItemFlags TItemGridModel::flags(const QModelIndex& index) const {
    // Read-only: rows can be selected, nothing edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
