// Table models that show the options dialog's model in Qt views: the item matrix
// (TFrmItemsList::GrdChkItems) and the folder grid (TDm::TblSources). They only read;
// the dialog turns the user's clicks into calls of TFrmItemsList's handlers and then
// asks the models to show the result (Refresh).
#pragma once

#include <QAbstractTableModel>

class TFrmItemsList;

// Instruments down, periods across; the matrix's header row and column become the
// view's headers. A cell shows a check mark when it holds text and "-" when the source
// does not offer that combination; checked cells are coloured.
class TCheckGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TCheckGridModel(TFrmItemsList& form, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The matrix cell behind a view index (the view has no header row or column).
    static int GridRow(const QModelIndex& index) { return index.row() + 1; }
    static int GridCol(const QModelIndex& index) { return index.column() + 1; }

    // Shows the matrix as the form now holds it; keeps the view's selection when only
    // the cells changed.
    void Refresh();

private:
    TFrmItemsList& form_;
    int rows_ = 0;
    int cols_ = 0;
};

// The data folders: an "Active" check column and the read-only "Directory" and "Source".
class TSourcesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { ColActive, ColDirectory, ColSource, ColCount };

    explicit TSourcesModel(TFrmItemsList& form, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Refresh();

private:
    TFrmItemsList& form_;
    int rows_ = 0;
};
