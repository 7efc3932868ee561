/*
 * Shows a TFrmILogin model in a fixed-size, always-on-top dialog and passes each user edit
 * straight to the model's change handlers. The model is the only store: Sync copies its fields,
 * server list and enabled state into the controls. Sync runs when the dialog is built, each time
 * it is shown, after OK and when the dialog closes. Leaving the server field calls EdtServerExit
 * and refills the list. A close other than acceptance calls BtnCancelClick, and every close then
 * calls the model's Close.
 */
#include "catalogue/windows/login_dialog.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "catalogue/login_settings.h"
#include "platform/widgets/screen_fit.h"

TLoginDialog::TLoginDialog(TFrmILogin& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("FrmILogin");
    setWindowTitle("Login");
    // Always on top, and no close box: the dialog ends with OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);

    edt_acc_type_ = new QComboBox(this);
    edt_acc_type_->setObjectName("EdtAccType");
    // The list is filled once here in AccountTypes' order, so the model's EdtAccType is an index
    // into that order, both when shown and when chosen.
    for (const std::string& type : TFrmILogin::AccountTypes()) edt_acc_type_->addItem(QString::fromStdString(type));
    edt_name_ = new QLineEdit(this);
    edt_name_->setObjectName("EdtName");
    edt_name_->setMaxLength(static_cast<int>(TFrmILogin::kMaxName));
    edt_password_ = new QLineEdit(this);
    edt_password_->setObjectName("EdtPassword");
    edt_password_->setMaxLength(static_cast<int>(TFrmILogin::kMaxPassword));
    edt_password_->setEchoMode(QLineEdit::Password);
    edt_server_ = new QComboBox(this);
    edt_server_->setObjectName("EdtServer");
    edt_server_->setEditable(true);
    // Typed text is never added to the list, so the list holds only the model's ServerList.
    edt_server_->setInsertPolicy(QComboBox::NoInsert);
    edt_server_->lineEdit()->setMaxLength(static_cast<int>(TFrmILogin::kMaxServer));
    // The editable list takes the focus for its line edit: leaving it is seen there.
    edt_server_->installEventFilter(this);
    btn_ok_ = new QPushButton("OK", this);
    btn_ok_->setObjectName("BtnOk");
    btn_ok_->setDefault(true);
    btn_cancel_ = new QPushButton("Cancel", this);
    btn_cancel_->setObjectName("BtnCancel");

    auto* fields = new QFormLayout;
    fields->addRow("Acc. type:", edt_acc_type_);
    fields->addRow("User name:", edt_name_);
    fields->addRow("Password:", edt_password_);
    fields->addRow("Server:", edt_server_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn_ok_);
    buttons->addWidget(btn_cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // activated and textEdited come from the user only, so Sync's writes to these controls never
    // feed back into the model.
    connect(edt_acc_type_, &QComboBox::activated, this, [this](int index) { model_.EdtAccTypeChange(index); });
    connect(edt_name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.EdtNameChange(text.toStdString()); });
    connect(edt_password_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.EdtPasswordChange(text.toStdString()); });
    // editTextChanged also fires for text set by code, which is why FillServerList blocks this
    // list's signals while it rebuilds the list.
    connect(edt_server_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { model_.EdtServerChange(text.toStdString()); });
    connect(btn_ok_, &QPushButton::clicked, this, [this] {
        const bool accepted = model_.BtnOkClick();
        // Sync runs even when OK is refused, so whatever BtnOkClick changed is shown while the
        // dialog stays open.
        Sync();
        if (accepted) accept();
    });
    connect(btn_cancel_, &QPushButton::clicked, this, &QDialog::reject);

    Sync();
    // The smallest size the fonts allow near 242 by 143, and no resizing.
    setFixedSize(sizeHint().expandedTo(QSize(242, 143)));
    platform::KeepOnScreen(*this);
}

void TLoginDialog::FillServerList() {
    // The list shows sorted; the model keeps its most-recent-first order.
    QStringList servers;
    for (const std::string& server : model_.ServerList) servers << QString::fromStdString(server);
    // QStringList::sort is case-sensitive by default: "beta" and "Alpha" show as "Alpha", "beta".
    servers.sort();
    const QSignalBlocker blocker(edt_server_);
    edt_server_->clear();
    edt_server_->addItems(servers);
    // The model's server text is set after the items, so the edit shows it whatever the rebuilt
    // list selected.
    edt_server_->setEditText(QString::fromStdString(model_.EdtServer));
}

void TLoginDialog::Sync() {
    {
        const QSignalBlocker blocker(edt_acc_type_);
        edt_acc_type_->setCurrentIndex(model_.EdtAccType);
    }
    // Text is written only when it differs, so a Sync keeps the user's cursor and selection.
    if (edt_name_->text().toStdString() != model_.EdtName) edt_name_->setText(QString::fromStdString(model_.EdtName));
    if (edt_password_->text().toStdString() != model_.EdtPassword)
        edt_password_->setText(QString::fromStdString(model_.EdtPassword));
    FillServerList();
    // Cancel is left out, so the dialog can always be left even while the model disables the rest.
    for (QWidget* control : std::initializer_list<QWidget*>{edt_acc_type_, edt_name_, edt_password_, edt_server_, btn_ok_})
        control->setEnabled(model_.ControlsEnabled);
}

void TLoginDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The model is filled anew before every opening.
    Sync();
    // Centres the frame on the primary screen's available area, which leaves out task bars.
    // Without a primary screen the position stays as it was.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    edt_password_->setFocus();
}

bool TLoginDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt_server_ && event->type() == QEvent::FocusOut) {
        // Refilling after EdtServerExit shows the list and text as the model leaves them.
        model_.EdtServerExit();
        FillServerList();
    }
    return QDialog::eventFilter(watched, event);
}

void TLoginDialog::done(int result) {
    // Cancel and Escape both reach here through reject, with a result other than Accepted.
    if (result != QDialog::Accepted) model_.BtnCancelClick();
    // However the dialog closes, its controls are usable again and the password has the
    // focus for the next time.
    model_.Close();
    Sync();
    edt_password_->setFocus();
    QDialog::done(result);
}
