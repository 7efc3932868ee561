#include "catalogue/windows/input_date_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kiv/format_settings.h"
#include "platform/widgets/widget_prompter.h"

namespace {

QDateTime ToQt(kiv::TDateTime value) {
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    kiv::DecodeDate(value, year, month, day);
    kiv::DecodeTime(value, hour, min, sec, msec);
    return QDateTime(QDate(year, month, day), QTime(hour, min, sec, msec));
}

kiv::TDateTime FromQt(const QDateTime& value) {
    const QDate date = value.date();
    const QTime time = value.time();
    const kiv::TDateTime day = kiv::EncodeDate(date.year(), date.month(), date.day());
    const kiv::TDateTime clock = kiv::EncodeTime(time.hour(), time.minute(), time.second(), time.msec());
    // Days before 1899-12-30 keep the time of day as the absolute fraction.
    return day < 0 ? day - clock : day + clock;
}

}  // namespace

TFrmInpDate::TFrmInpDate(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmInpDate");
    setWindowTitle("Input date");
    EdtDate = new QDateTimeEdit(this);
    EdtDate->setObjectName("EdtDate");
    EdtDate->setCalendarPopup(true);
    EdtDate->setDisplayFormat("dd.MM.yyyy HH:mm:ss");
    BtnOk = new QPushButton("OK", this);
    BtnOk->setObjectName("BtnOk");
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton("Cancel", this);
    BtnCancel->setObjectName("BtnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(EdtDate);
    layout->addLayout(buttons);
    // OK takes the focus first, so a date still being typed is committed before closing.
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        BtnOk->setFocus();
        EdtDate->interpretText();
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

kiv::TDateTime TFrmInpDate::Date() const { return FromQt(EdtDate->dateTime()); }

void TFrmInpDate::SetDate(kiv::TDateTime value) { EdtDate->setDateTime(ToQt(value)); }

void InstallInputDateDialog(platform::TWidgetPrompter& prompter) {
    prompter.SetInputDialog("input-date", [](const platform::TInputPrompt& prompt,
                                             QWidget* parent) -> std::optional<std::string> {
        TFrmInpDate dialog(parent);
        if (!prompt.Caption.empty()) dialog.setWindowTitle(QString::fromStdString(prompt.Caption));
        kiv::TDateTime initial = 0;
        if (!kiv::TryStrToDateTime(prompt.Text, initial) && !kiv::TryStrToDate(prompt.Text, initial))
            initial = kiv::Date();
        dialog.SetDate(initial);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return kiv::DateTimeToStr(dialog.Date());
    });
}
