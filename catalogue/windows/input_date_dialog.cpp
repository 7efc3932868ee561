#include "catalogue/windows/input_date_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "kiv/format_settings.h"
#include "platform/date_text.h"
#include "platform/prompter.h"
#include "platform/widgets/screen_fit.h"
#include "platform/widgets/widget_prompter.h"

TFrmInpDate::TFrmInpDate(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmInpDate");
    setWindowTitle("Input date");
    EdtDate = new QDateTimeEdit(this);
    EdtDate->setObjectName("EdtDate");
    EdtDate->setCalendarPopup(true);
    // The user's own date format, as everywhere else on the desktop.
    EdtDate->setDisplayFormat(platform::DateTimeEditFormat());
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
    // The edit puts back the date it had when it loses the focus on text it cannot read
    // (as it does when OK is clicked): the text as typed is kept to be judged by OK.
    if (auto* line = EdtDate->findChild<QLineEdit*>())
        connect(line, &QLineEdit::textEdited, this, [this](const QString& text) { typed_ = text; });
    connect(EdtDate, &QDateTimeEdit::dateTimeChanged, this, [this] { typed_ = EdtDate->text(); });
    // The text as typed is the date: one that cannot be read is refused, and the dialog
    // stays open on it, never quietly taking the date the edit had before.
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        const QString typed = typed_.isEmpty() ? EdtDate->text() : typed_;
        const std::optional<kiv::TDateTime> date = platform::ParseDateTimeText(typed);
        if (!date) {
            platform::Prompter().Error("invalid-date", "'" + typed.toStdString() + "' is not valid date/time.");
            EdtDate->setFocus();
            return;
        }
        EdtDate->setDateTime(platform::ToQDateTime(*date));
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    platform::KeepOnScreen(*this);
}

kiv::TDateTime TFrmInpDate::Date() const { return platform::FromQDateTime(EdtDate->dateTime()); }

void TFrmInpDate::SetDate(kiv::TDateTime value) {
    EdtDate->setDateTime(platform::ToQDateTime(value));
    typed_ = EdtDate->text();
}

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
