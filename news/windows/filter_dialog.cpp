/*
 * Edits a TFrmFilter in a modal form, and converts between the date-time scale and QDateTime. The
 * constructor builds and wires the controls, then LoadModel copies the referenced model into them;
 * ControlsModel reads them back into a fresh TFrmFilter. accept checks that copy with CanClose and
 * writes it over the referenced model only when it passes, so Cancel or a refused OK leaves the
 * caller's model as it was. The From and To dates exist in the model only while their boxes are
 * ticked.
 */
#include "news/windows/filter_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "platform/prompter.h"

namespace {

const QDate kDayZero(1899, 12, 30);
// Milliseconds in a day (24 * 60 * 60 * 1000), which scales the day fraction.
constexpr qint64 kMsPerDay = 86400000;

// Shared setup for both date boxes; the display format has no seconds, so seconds are neither
// shown nor edited.
QDateTimeEdit* DateBox(QWidget* parent, const char* name) {
    auto* box = new QDateTimeEdit(parent);
    box->setObjectName(name);
    box->setCalendarPopup(true);
    box->setDisplayFormat("dd.MM.yyyy HH:mm");
    return box;
}

}  // namespace

QDateTime QDateTimeOf(kiv::TDateTime value) {
    // floor rather than truncation keeps the fraction positive for negative values: -0.25 gives
    // day -1 and 0.75, which is 29 December 1899 18:00.
    const double day = std::floor(value);
    // The fraction is rounded to whole milliseconds: 2.5 gives 43200000 ms added to 1 January 1900
    // 00:00, which is 12:00.
    const auto ms = static_cast<qint64>(std::llround((value - day) * kMsPerDay));
    return QDateTime(kDayZero.addDays(static_cast<qint64>(day)), QTime(0, 0)).addMSecs(ms);
}

kiv::TDateTime DateTimeOf(const QDateTime& value) {
    // Inverse of QDateTimeOf: 1 January 1900 06:00 gives 2 + 21600000 / 86400000 = 2.25.
    return static_cast<double>(kDayZero.daysTo(value.date())) +
           static_cast<double>(value.time().msecsSinceStartOfDay()) / kMsPerDay;
}

TFilterDialog::TFilterDialog(TFrmFilter& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("FrmFilter");
    setWindowTitle("Group description");

    auto* keys = new QGroupBox("Main key:", this);
    EdtMode = new QComboBox(keys);
    EdtMode->setObjectName("EdtMode");
    EdtMode->addItems({kGroupAllExcept, kGroupKeysList});
    LstKeys = new QListWidget(keys);
    LstKeys->setObjectName("LstKeys");
    EdtNewKey = new QComboBox(keys);
    EdtNewKey->setObjectName("EdtNewKey");
    EdtNewKey->setEditable(true);
    BtnAdd = new QPushButton("&Add", keys);
    BtnAdd->setObjectName("BtnAdd");
    BtnReplace = new QPushButton("&Replace", keys);
    BtnReplace->setObjectName("BtnReplace");
    BtnDelete = new QPushButton("&Delete", keys);
    BtnDelete->setObjectName("BtnDelete");
    auto* key_grid = new QGridLayout(keys);
    key_grid->addWidget(EdtMode, 0, 0, 1, 2);
    key_grid->addWidget(LstKeys, 1, 0, 4, 1);
    key_grid->addWidget(EdtNewKey, 1, 1);
    key_grid->addWidget(BtnAdd, 2, 1);
    key_grid->addWidget(BtnReplace, 3, 1);
    key_grid->addWidget(BtnDelete, 4, 1);

    auto* dates = new QGroupBox("Dates between", this);
    ChkFrom = new QCheckBox(dates);
    ChkFrom->setObjectName("ChkFrom");
    EdtFrom = DateBox(dates, "EdtFrom");
    ChkTo = new QCheckBox(dates);
    ChkTo->setObjectName("ChkTo");
    EdtTo = DateBox(dates, "EdtTo");
    auto* date_row = new QHBoxLayout(dates);
    date_row->addWidget(ChkFrom);
    date_row->addWidget(EdtFrom);
    date_row->addWidget(new QLabel("and", dates));
    date_row->addWidget(ChkTo);
    date_row->addWidget(EdtTo);
    // A box switched off is blank: its rule is left out.
    connect(ChkFrom, &QCheckBox::toggled, EdtFrom, &QWidget::setEnabled);
    connect(ChkTo, &QCheckBox::toggled, EdtTo, &QWidget::setEnabled);

    auto* title = new QGroupBox("Title contains", this);
    EdtTitle = new QLineEdit(title);
    EdtTitle->setObjectName("EdtTitle");
    (new QVBoxLayout(title))->addWidget(EdtTitle);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    BtnOk = buttons->button(QDialogButtonBox::Ok);
    BtnOk->setObjectName("BtnOk");
    // OK goes to the overridden accept, which checks the input before closing; Cancel closes
    // without touching the model.
    connect(buttons, &QDialogButtonBox::accepted, this, &TFilterDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(keys);
    layout->addWidget(dates);
    layout->addWidget(title);
    layout->addWidget(buttons);

    // OK stays enabled only while the mode text is non-empty.
    connect(EdtMode, &QComboBox::currentTextChanged, this, [this](const QString& text) { BtnOk->setEnabled(!text.isEmpty()); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] {
        // An empty new-key text adds nothing, and the same key can be added more than once.
        if (!EdtNewKey->currentText().isEmpty()) LstKeys->addItem(EdtNewKey->currentText());
    });
    connect(BtnReplace, &QPushButton::clicked, this, [this] {
        // Replace needs both a text and a selected item.
        if (!EdtNewKey->currentText().isEmpty() && LstKeys->currentItem())
            LstKeys->currentItem()->setText(EdtNewKey->currentText());
    });
    // With no current item this deletes a null pointer, which does nothing.
    connect(BtnDelete, &QPushButton::clicked, this, [this] { delete LstKeys->currentItem(); });
    // Clicking a key copies it to the new-key box, so it can be edited and put back with Replace.
    connect(LstKeys, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { EdtNewKey->setCurrentText(item->text()); });
    // Runs after the connections, so the controls start from the model.
    LoadModel();
}

void TFilterDialog::LoadModel() {
    // The mode box is not editable, so this selects the item with that text; if no item has it,
    // the current item stays.
    EdtMode->setCurrentText(QString::fromStdString(model_.Mode));
    LstKeys->clear();
    for (const std::string& key : model_.Keys) LstKeys->addItem(QString::fromStdString(key));
    ChkFrom->setChecked(model_.From.has_value());
    // Set explicitly because setChecked emits toggled only on a change, and without this an
    // unticked box would leave its date box enabled.
    EdtFrom->setEnabled(model_.From.has_value());
    if (model_.From) EdtFrom->setDateTime(QDateTimeOf(*model_.From));
    ChkTo->setChecked(model_.To.has_value());
    EdtTo->setEnabled(model_.To.has_value());
    if (model_.To) EdtTo->setDateTime(QDateTimeOf(*model_.To));
    EdtTitle->setText(QString::fromStdString(model_.Title));
}

TFrmFilter TFilterDialog::ControlsModel() const {
    // Starts from a default TFrmFilter, so an unticked date stays absent whatever its box shows.
    TFrmFilter read;
    read.Mode = EdtMode->currentText().toStdString();
    for (int i = 0; i < LstKeys->count(); ++i) read.Keys.push_back(LstKeys->item(i)->text().toStdString());
    if (ChkFrom->isChecked()) read.From = DateTimeOf(EdtFrom->dateTime());
    if (ChkTo->isChecked()) read.To = DateTimeOf(EdtTo->dateTime());
    read.Title = EdtTitle->text().toStdString();
    return read;
}

void TFilterDialog::accept() {
    TFrmFilter read = ControlsModel();
    std::string refusal;
    // The check runs on the copy. On refusal the reason is shown, focus goes to the key list and
    // the dialog stays open with the model untouched.
    if (!read.CanClose(&refusal)) {
        platform::Prompter().Information("news-empty-keys", refusal);
        LstKeys->setFocus();
        return;
    }
    // Only an accepted read replaces the caller's model.
    model_ = std::move(read);
    QDialog::accept();
}
