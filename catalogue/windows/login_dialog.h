// The "Login" dialog: a thin view of TFrmILogin. The caller fills the model (usually
// from the registry), runs exec() (the dialog shows the model as it is when it opens)
// and stores the model afterwards; exec() returns
// Accepted after OK. OK asks the model (BtnOkClick), which keeps the dialog open on a
// server text whose port cannot be read.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class TFrmILogin;

class TLoginDialog : public QDialog {
    Q_OBJECT

public:
    explicit TLoginDialog(TFrmILogin& model, QWidget* parent = nullptr);

    // Shows the model's fields, list and enabled state.
    void Sync();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillServerList();

    TFrmILogin& model_;
    QComboBox* edt_acc_type_;
    QLineEdit* edt_name_;
    QLineEdit* edt_password_;
    QComboBox* edt_server_;
    QPushButton* btn_ok_;
    QPushButton* btn_cancel_;
};
