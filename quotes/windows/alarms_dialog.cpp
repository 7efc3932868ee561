/*
 * Edits the alarm list in a table with one row per alarm; AddRow builds the rows and Rows reads
 * them back. Each showing reloads the grid from the registry through FormShow, so edits not stored
 * by OK or Apply are gone when the dialog opens again. Store saves Rows() and then asks the owner
 * to reload its alarms.
 */
#include "quotes/windows/alarms_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "quotes/quote_units.h"
#include "quotes/windows/named_button.h"

namespace {

// kColumns is the column count the grid is created with.
enum Column { kItem, kQuote, kValue, kEnabled, kSound, kColumns };

QComboBox* PickList(const std::vector<std::string>& entries, const std::string& value, bool editable) {
    auto* box = new QComboBox;
    box->setEditable(editable);
    for (const std::string& entry : entries) box->addItem(QString::fromStdString(entry));
    // An editable box keeps a value not in its list as its edit text. The fixed Quote box then
    // stays on its first entry, so an unknown quote shows as LAST.
    const int at = box->findText(QString::fromStdString(value));
    if (at >= 0)
        box->setCurrentIndex(at);
    else if (editable)
        box->setEditText(QString::fromStdString(value));
    return box;
}

// Shows up to 12 significant digits, so 1.2345 appears as "1.2345" and reads back unchanged.
QString LevelText(double value) { return QString::number(value, 'g', 12); }

}  // namespace

TFrmAlarms::TFrmAlarms(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmAlarms");
    setWindowTitle("Alarms");
    grid_ = new QTableWidget(0, kColumns, this);
    grid_->setObjectName("GrdAlarms");
    grid_->setHorizontalHeaderLabels({"Item", "Quote", "Value", "Enabled", "Sound"});
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->hide();

    // The default asks through a file dialog. A cancelled dialog returns an empty string, which
    // EdtSoundButtonClick ignores.
    ChooseSoundFile = [this] {
        return QFileDialog::getOpenFileName(this, "Select sound file", QString(), "All files (*);;Sound (*.wav)")
            .toStdString();
    };

    auto button = [this](const char* text, const char* name) { return NamedButton(text, name, this); };
    QPushButton* add = button("A&dd", "BtnAdd");
    QPushButton* remove = button("&Delete", "BtnDelete");
    QPushButton* sound = button("So&und...", "EdtSoundButton");
    QPushButton* ok = button("&OK", "BtnOk");
    QPushButton* apply = button("&Apply", "BtnApply");
    QPushButton* cancel = button("&Cancel", "BtnCancel");
    ok->setDefault(true);
    connect(add, &QPushButton::clicked, this, [this] { AddRow(); });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (grid_->currentRow() >= 0) grid_->removeRow(grid_->currentRow());
    });
    connect(sound, &QPushButton::clicked, this, &TFrmAlarms::EdtSoundButtonClick);
    connect(ok, &QPushButton::clicked, this, &TFrmAlarms::BtnOkClick);
    connect(apply, &QPushButton::clicked, this, &TFrmAlarms::BtnApplyClick);
    connect(cancel, &QPushButton::clicked, this, &TFrmAlarms::BtnCancelClick);

    auto* edits = new QHBoxLayout;
    for (QPushButton* b : {add, remove, sound}) edits->addWidget(b);
    edits->addStretch();
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    for (QPushButton* b : {ok, apply, cancel}) closing->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(edits);
    layout->addLayout(closing);
    resize(560, 300);
}

void TFrmAlarms::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFrmAlarms::FormShow() {
    // The names are fetched before the rows are built because AddRow gives each Item box this
    // list.
    item_names_ = ItemNames ? ItemNames() : std::vector<std::string>();
    grid_->setRowCount(0);
    for (const quotes::TAlarm& alarm : quotes::LoadAlarms()) AddRow(alarm);
}

void TFrmAlarms::AddRow(const quotes::TAlarm& alarm) {
    const int row = grid_->rowCount();
    grid_->insertRow(row);
    grid_->setCellWidget(row, kItem, PickList(item_names_, alarm.Item, true));
    grid_->setCellWidget(row, kQuote, PickList({"LAST", "BID", "ASK"}, alarm.Quote, false));
    grid_->setItem(row, kValue, new QTableWidgetItem(LevelText(alarm.Value)));
    auto* enabled = new QTableWidgetItem;
    // Checkable but without ItemIsEditable, so the cell is toggled rather than typed into.
    enabled->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    enabled->setCheckState(alarm.Enabled ? Qt::Checked : Qt::Unchecked);
    grid_->setItem(row, kEnabled, enabled);
    grid_->setItem(row, kSound, new QTableWidgetItem(QString::fromStdString(alarm.Sound)));
    // Making the new row's Value cell current lets the Sound button and Delete act on that row.
    grid_->setCurrentCell(row, kValue);
}

std::vector<quotes::TAlarm> TFrmAlarms::Rows() const {
    std::vector<quotes::TAlarm> rows;
    for (int row = 0; row < grid_->rowCount(); ++row) {
        quotes::TAlarm alarm;
        // The casts rely on AddRow having placed a combo box in both columns. Only the item text
        // is trimmed.
        alarm.Item = static_cast<QComboBox*>(grid_->cellWidget(row, kItem))->currentText().trimmed().toStdString();
        alarm.Quote = static_cast<QComboBox*>(grid_->cellWidget(row, kQuote))->currentText().toStdString();
        const QString level = grid_->item(row, kValue) ? grid_->item(row, kValue)->text() : QString();
        // The level is read with '.' as separator. A leading "+" or "-" is dropped as a mark, so
        // "-5" stores 5, and text that is no number stores 0.
        alarm.Value = quotes::CellPrice(level.toStdString(), '.');
        alarm.Enabled = grid_->item(row, kEnabled) && grid_->item(row, kEnabled)->checkState() == Qt::Checked;
        alarm.Sound = grid_->item(row, kSound) ? grid_->item(row, kSound)->text().toStdString() : std::string();
        rows.push_back(alarm);
    }
    return rows;
}

void TFrmAlarms::Store() {
    quotes::SaveAlarms(Rows());
    if (ReloadAlarms) ReloadAlarms();
}

void TFrmAlarms::BtnOkClick() {
    Store();
    accept();
}

void TFrmAlarms::BtnApplyClick() { Store(); }

void TFrmAlarms::BtnCancelClick() {
    // Reloading the stored list throws the edits away before closing.
    FormShow();
    reject();
}

void TFrmAlarms::EdtSoundButtonClick() {
    const std::string path = ChooseSoundFile ? ChooseSoundFile() : std::string();
    if (path.empty()) return;
    if (grid_->rowCount() == 0) AddRow();
    // Without a current row the path goes into the first row.
    const int row = grid_->currentRow() >= 0 ? grid_->currentRow() : 0;
    grid_->setItem(row, kSound, new QTableWidgetItem(QString::fromStdString(path)));
}
