// TFilterDialog: the group dialog ("Group description") over a TFrmFilter: the key mode
// ("All except" or "Keys list:"), the key list with its new-key box and "&Add",
// "&Replace", "&Delete", the two dates (a box switched off is blank) and the title text.
// OK with "Keys list:" and no keys says "Empty keys list is not allowed." through the
// prompter and stays open. The model is read when the dialog opens and written on OK.
// Main thread only.
#pragma once

#include <QDialog>

#include "news/news_groups.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFilterDialog : public QDialog {
    Q_OBJECT

public:
    TFilterDialog(TFrmFilter& model, QWidget* parent = nullptr);

    void accept() override;

    QComboBox* EdtMode = nullptr;
    QListWidget* LstKeys = nullptr;
    QComboBox* EdtNewKey = nullptr;
    QPushButton* BtnAdd = nullptr;
    QPushButton* BtnReplace = nullptr;
    QPushButton* BtnDelete = nullptr;
    QCheckBox* ChkFrom = nullptr;
    QDateTimeEdit* EdtFrom = nullptr;
    QCheckBox* ChkTo = nullptr;
    QDateTimeEdit* EdtTo = nullptr;
    QLineEdit* EdtTitle = nullptr;
    QPushButton* BtnOk = nullptr;

private:
    void LoadModel();
    // What the controls hold now.
    TFrmFilter ControlsModel() const;

    TFrmFilter& model_;
};

// Between the date-time scale (days since 30 December 1899) and QDateTime, local time.
QDateTime QDateTimeOf(kiv::TDateTime value);
kiv::TDateTime DateTimeOf(const QDateTime& value);
