// The news window's title list: the view cursor of the news store as a table of four
// columns (Date, Title, Main key, Size), read-only. The cursor is the truth; Reset tells
// the views after it changed (rows, filter, current row). Main thread only.
#pragma once

#include <QAbstractTableModel>

#include "news/news_cursor.h"

class TNewsListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kDate, kTitle, kMainKey, kSize, kColumnCount };
    // The columns' widths in the list, in column order.
    static int ColumnWidth(int column);

    explicit TNewsListModel(TNewsCursor& view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Reset();

private:
    TNewsCursor& view_;
};
