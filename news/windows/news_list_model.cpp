/*
 * Presents the store's view cursor as a flat, read-only table for the title list. Row counts and
 * cell texts are read from the cursor on each call, so after the cursor changes, Reset must be
 * called for views to ask again.
 */
#include "news/windows/news_list_model.h"

#include <array>

namespace {

struct ColumnText {
    const char* caption;
    int width;
};
// Indexed by the Column enum, so its order must match kDate, kTitle, kMainKey, kSize.
constexpr std::array<ColumnText, TNewsListModel::kColumnCount> kColumns = {
    {{"Date", 100}, {"Title", 250}, {"Main key", 100}, {"Size", 50}}};

}  // namespace

// at() throws std::out_of_range for a column outside 0 to 3.
int TNewsListModel::ColumnWidth(int column) { return kColumns.at(static_cast<size_t>(column)).width; }

TNewsListModel::TNewsListModel(TNewsCursor& view, QObject* parent) : QAbstractTableModel(parent), view_(view) {}

int TNewsListModel::rowCount(const QModelIndex& parent) const {
    // No rows while the cursor is inactive; a valid parent asks for a child level, which a flat
    // table lacks.
    return parent.isValid() || !view_.Active() ? 0 : view_.RecordCount();
}

int TNewsListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TNewsListModel::data(const QModelIndex& index, int role) const {
    // The row bound keeps a stale index from reading past the cursor.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    const newsdbf::NewsRecord& row = view_.RowAt(index.row());
    switch (index.column()) {
        case kDate: return QString::fromStdString(row.date);
        case kTitle: return QString::fromStdString(row.head);
        case kMainKey: return QString::fromStdString(row.mainkey);
        case kSize: return QString::number(row.body_len);
        default: return {};
    }
}

QVariant TNewsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    return QString(kColumns[static_cast<size_t>(section)].caption);
}

void TNewsListModel::Reset() {
    // Nothing changes between the calls: the cursor has already changed, and this makes views drop
    // and re-read everything.
    beginResetModel();
    endResetModel();
}
