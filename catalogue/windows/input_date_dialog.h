// TFrmInpDate: the "Input date" dialog the options dialog's date commands open. The
// model asks for the date through the prompter's input box "input-date" with the date
// as text; on the desktop this dialog answers that box.
#pragma once

#include <QDateTimeEdit>
#include <QDialog>
#include <QPushButton>

#include "kiv/datetime.h"

namespace platform {
class TWidgetPrompter;
}

class TFrmInpDate : public QDialog {
    Q_OBJECT

public:
    explicit TFrmInpDate(QWidget* parent = nullptr);

    kiv::TDateTime Date() const;
    void SetDate(kiv::TDateTime value);

    QDateTimeEdit* EdtDate;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;
};

// Lets the prompter show TFrmInpDate for the input box "input-date".
void InstallInputDateDialog(platform::TWidgetPrompter& prompter);
