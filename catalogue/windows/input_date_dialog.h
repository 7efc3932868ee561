// TFrmInpDate: the "Input date" dialog the options dialog's date commands open. The
// model asks for the date through the prompter's input box "input-date" with the date
// as text; on the desktop this dialog answers that box. It shows and reads dates in the
// user's format (platform/date_text.h) and refuses text that is no date with a message.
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

private:
    QString typed_;  // the edit's text as the user last left it
};

// Lets the prompter show TFrmInpDate for the input box "input-date".
void InstallInputDateDialog(platform::TWidgetPrompter& prompter);
