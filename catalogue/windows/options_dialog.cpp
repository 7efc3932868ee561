/*
 * Builds the option tabs from bound controls. Each bound control adds a show function to shows_
 * and writes its model member when the user changes it. Every call into the model goes through
 * Call, which then runs Sync. Sync runs all show functions, refreshes the matrix and sources table
 * models and the other lists, and finally moves the focus where the model asked. The syncing_ flag
 * keeps signals raised during Sync from writing back or re-entering, and closing_ keeps a close
 * question from nesting. The bound controls hold references to the model's members, so the model
 * must outlive the dialog.
 */
#include "catalogue/windows/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "catalogue/windows/folder_edit.h"
#include "catalogue/items_list.h"
#include "catalogue/windows/options_dialog_models.h"
#include "platform/widgets/screen_fit.h"
#include "platform/widgets/tab_cycle.h"
#include "platform/widgets/widget_placement.h"

TOptionsDialog::TOptionsDialog(TFrmItemsList& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("FrmItemsList");
    setWindowTitle("Options");
    setMinimumSize(360, 320);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("PageControl");
    tabs_->addTab(BuildSourcesTab(), "Sources");
    tabs_->addTab(BuildItemsTab(), "Items");
    tabs_->addTab(BuildConnectionTab(), "Connection");
    tabs_->addTab(BuildServersTab(), "Servers");
    tabs_->addTab(BuildAutoUpgradeTab(), "Auto upgrade");
    tabs_->addTab(BuildNewsTab(), "News");
    tabs_->addTab(BuildOmegaTab(), "Omega");
    tabs_->addTab(BuildEnsignTab(), "Ensign && other");
    tabs_->addTab(BuildRorUrorTab(), "RorUror");
    // The servers grid is carried along but never shown.
    tabs_->setTabVisible(3, false);
    // Opens on the Items tab (index 1); index 3 is the hidden Servers tab.
    tabs_->setCurrentIndex(1);
    platform::CycleVisibleTabsOnly(*tabs_);

    btn_ok_ = new QPushButton("&OK", this);
    btn_ok_->setObjectName("BtnOk");
    btn_ok_->setToolTip("Save settings");
    btn_ok_->setDefault(true);
    btn_cancel_ = new QPushButton("&Cancel", this);
    btn_cancel_->setObjectName("BtnCancel");
    btn_apply_ = new QPushButton("&Apply", this);
    btn_apply_->setObjectName("BtnApply");
    btn_apply_->setToolTip("Save settings");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_ok_);
    buttons->addWidget(btn_cancel_);
    buttons->addWidget(btn_apply_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);

    connect(btn_ok_, &QPushButton::clicked, this, [this] {
        // The dialog closes only when the model's ModalResult is mrOk after the save; otherwise it
        // stays open with the model's state shown.
        Call([this] { model_.BtnSaveClick(true); });
        if (model_.ModalResult == TModalResult::mrOk) done(QDialog::Accepted);
    });
    connect(btn_cancel_, &QPushButton::clicked, this, [this] {
        // The model hears of the cancel before done, and done still asks FormCloseQuery, which may
        // keep the dialog open.
        model_.BtnCloseClick();
        done(QDialog::Rejected);
    });
    connect(btn_apply_, &QPushButton::clicked, this, [this] { Call([this] { model_.BtnSaveClick(false); }); });

    // Placement is restored first, so KeepOnScreen judges the restored geometry.
    platform::RestoreWidgetPlacement(*this, kPlacementKey);
    platform::KeepOnScreen(*this);
    Sync();
}

void TOptionsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored from the task bar is no new opening.
    if (event->spontaneous()) return;
    Call([this] { model_.FormShow(); });
}

void TOptionsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog would call reject directly on Escape; clicking Cancel instead makes the model's
        // BtnCloseClick run first.
        btn_cancel_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (grd_chk_items_ && watched == grd_chk_items_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        ToggleMatrixCells(grd_chk_items_->selectionModel()->selectedIndexes());
        // The key is consumed here, so the view does not also act on Space.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TOptionsDialog::done(int result) {
    // A box of the close question may itself end in a close request.
    if (closing_) return;
    closing_ = true;
    const bool may_close = model_.FormCloseQuery();
    closing_ = false;
    // Sync shows whatever the close question changed, whether or not the dialog closes.
    Sync();
    if (!may_close) {
        // A refused close clears the model's result, so a later check of ModalResult does not see
        // the mrOk that started this close.
        model_.ModalResult = TModalResult::mrNone;
        return;
    }
    // Placement is stored only for a close the model allowed.
    platform::StoreWidgetPlacement(*this, kPlacementKey);
    QDialog::done(result);
}

void TOptionsDialog::Call(const std::function<void()>& call) {
    call();
    Sync();
}

void TOptionsDialog::Sync() {
    // A Sync started from a signal raised inside Sync returns at once, and the outer Sync finishes
    // the work.
    if (syncing_) return;
    syncing_ = true;
    for (const auto& show : shows_) show();
    btn_apply_->setEnabled(model_.ApplyEnabled);
    for (QWidget* control : news_controls_) control->setEnabled(model_.NewsControlsEnabled);
    FillPathChoice();
    matrix_->Refresh();
    // The sources model is refreshed before ShowSourcesRow, so the row index that ShowSourcesRow
    // builds exists in the view's model.
    sources_->Refresh();
    ShowSourcesRow();
    edt_src_directory_->SetFolder(model_.EdtSrcDirectory);
    {
        const QSignalBlocker blocker(edt_src_source_);
        edt_src_source_->setCurrentIndex(edt_src_source_->findText(QString::fromStdString(model_.EdtSrcSource)));
    }
    // Rows are rebuilt on every Sync, and each row of GrdServers must hold at least two texts, one
    // per column.
    grd_servers_->setRowCount(static_cast<int>(model_.GrdServers.size()));
    for (size_t r = 0; r < model_.GrdServers.size(); ++r)
        for (int c = 0; c < 2; ++c)
            grd_servers_->setItem(static_cast<int>(r), c,
                                  new QTableWidgetItem(QString::fromStdString(model_.GrdServers[r][c])));
    syncing_ = false;
    // Focus moves only after syncing_ is cleared, once every control shows the model.
    ApplyFocusRequest();
}

void TOptionsDialog::FillPathChoice() {
    kiv::TKivMemoryData& sources = model_.Dm.TblSources;
    // The choice shows the folders alone: their sources are the Sources grid's business.
    QStringList folders;
    // An inactive table gives an empty list.
    if (sources.Active()) {
        const kiv::TField& directory = sources.FieldByName("Directory");
        for (int i = 0; i < sources.RecordCount(); ++i)
            folders << QString::fromStdString(sources.RecordFieldAsString(i, directory));
    }
    const QSignalBlocker blocker(edt_path_);
    QStringList shown;
    for (int i = 0; i < edt_path_->count(); ++i) shown << edt_path_->itemText(i);
    // The items are rebuilt only when the folder texts differ, so an unchanged list is not cleared
    // and refilled on every Sync.
    if (shown != folders) {
        edt_path_->clear();
        for (const QString& folder : folders) edt_path_->addItem(folder, folder);
    }
    // A model path that is not among the folders makes findData return -1, which shows no choice.
    edt_path_->setCurrentIndex(edt_path_->findData(QString::fromStdString(model_.EdtPath)));
}

void TOptionsDialog::ShowSourcesRow() {
    kiv::TKivMemoryData& sources = model_.Dm.TblSources;
    // An empty table has no current row to show.
    if (sources.IsEmpty()) return;
    const QModelIndex current = sources_->index(sources.RecordPos(), TSourcesModel::ColDirectory);
    // The current cell is set only when its row differs, so a Sync leaves the user's column in
    // that row alone.
    if (grd_sources_->currentIndex().row() != current.row()) grd_sources_->setCurrentIndex(current);
}

void TOptionsDialog::ApplyFocusRequest() {
    if (model_.FocusRequest.empty()) return;
    if (QWidget* control = findChild<QWidget*>(QString::fromStdString(model_.FocusRequest))) {
        // The tab that holds the control comes to the front first.
        for (int i = 0; i < tabs_->count(); ++i)
            if (tabs_->widget(i)->isAncestorOf(control)) tabs_->setCurrentIndex(i);
        control->setFocus();
    }
    // The request is cleared even when no control has that name, so it acts at most once.
    model_.FocusRequest.clear();
}

void TOptionsDialog::ToggleMatrixCells(const QModelIndexList& cells) {
    // Every cell goes the way of the first one, which alone may bring the MetaStock warning.
    bool first = true;
    bool checked = false;
    for (const QModelIndex& cell : cells) {
        const int row = TCheckGridModel::GridRow(cell);
        const int col = TCheckGridModel::GridCol(cell);
        // Cells the source does not offer are skipped and do not count as the first.
        if (!model_.GrdChkItems.Allowed(row, col)) continue;
        // Example: with three highlighted allowed cells, the first off and the other two on, all
        // three end switched on.
        if (first) checked = !model_.GrdChkItems.Checked(row, col);
        model_.GrdChkItemsCellChange(row, col, checked, first);
        first = false;
    }
    Sync();
}

// ---------------------------------------------------------------- bound controls

QCheckBox* TOptionsDialog::Check(const char* name, const char* caption, bool& member,
                                 std::function<void(bool)> handler) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(name);
    // The show function holds the member by reference, so each Sync reads the model's current
    // value.
    shows_.push_back([box, &member] {
        const QSignalBlocker blocker(box);
        box->setChecked(member);
    });
    connect(box, &QCheckBox::toggled, this, [this, &member, handler](bool checked) {
        // Toggles raised while Sync is running are ignored, so showing the model never writes it
        // back.
        if (syncing_) return;
        Call([&] {
            if (handler) {
                handler(checked);
            } else {
                member = checked;
                model_.EdtPeriodChange();
            }
        });
    });
    return box;
}

QDoubleSpinBox* TOptionsDialog::Number(const char* name, double& member, double low, double high, int decimals,
                                       double step) {
    auto* spin = new QDoubleSpinBox(this);
    spin->setObjectName(name);
    spin->setDecimals(decimals);
    // The spin box clamps values outside low..high, both when they are shown and when they are
    // typed.
    spin->setRange(low, high);
    spin->setSingleStep(step);
    shows_.push_back([spin, &member] {
        // Setting the value rewrites the text: never while the user's number stands.
        if (spin->value() == member) return;
        const QSignalBlocker blocker(spin);
        spin->setValue(member);
    });
    // Keyboard tracking is on by default, so valueChanged fires while the user types and each
    // accepted keystroke writes the member.
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, &member](double value) {
        if (syncing_) return;
        Call([&] {
            member = value;
            model_.EdtPeriodChange();
        });
    });
    return spin;
}

QComboBox* TOptionsDialog::Choice(const char* name, const std::vector<const char*>& items, std::function<int()> shown,
                                  std::function<void(int)> chosen) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(name);
    for (const char* item : items) combo->addItem(item);
    shows_.push_back([combo, shown] {
        const QSignalBlocker blocker(combo);
        const int index = shown();
        // Numbers out of range show as no choice: a member of 3 in a three-item list shows blank.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    });
    // activated fires only on the user's choice, never for setCurrentIndex in Sync.
    connect(combo, &QComboBox::activated, this, [this, chosen](int index) {
        if (syncing_) return;
        Call([&] {
            chosen(index);
            model_.EdtPeriodChange();
        });
    });
    return combo;
}

QLineEdit* TOptionsDialog::Text(const char* name, std::string& member) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    shows_.push_back([edit, &member] {
        const QString text = QString::fromStdString(member);
        if (edit->text() == text) return;
        const QSignalBlocker blocker(edit);
        edit->setText(text);
    });
    // textEdited fires only for the user's typing, so no syncing_ test is needed here.
    connect(edit, &QLineEdit::textEdited, this, [this, &member](const QString& text) {
        Call([&] {
            member = text.toStdString();
            model_.EdtPeriodChange();
        });
    });
    return edit;
}

TFolderEdit* TOptionsDialog::Folder(const char* name, std::string& member) {
    auto* edit = new TFolderEdit(this);
    edit->setObjectName(name);
    // SetFolder leaves equal text alone and does not emit edited.
    shows_.push_back([edit, &member] { edit->SetFolder(member); });
    connect(edit, &TFolderEdit::edited, this, [this, &member](const QString& text) {
        Call([&] {
            member = text.toStdString();
            model_.EdtPeriodChange();
        });
    });
    return edit;
}

