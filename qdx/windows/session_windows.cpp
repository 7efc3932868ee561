/*
 * Provides the Qt windows for a session's login and profiles models, and the detail viewers.
 * TQDXSessionWindows registers itself as the session's Views; when a model reports a change, it
 * creates the matching window on first use and calls its Show, which copies the model's state into
 * the widgets. Data also flows the other way: the login window writes each edit into the model,
 * and the buttons call the model's click handlers, which may report back through Show while they
 * run. Each window fetches its model through the session on every use instead of keeping it.
 */
#include "qdx/windows/session_windows.h"

#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "platform/widgets/screen_fit.h"
#include "qdx/session/qdxsck.h"

namespace {

// The longest user name and password the fields accept; the server text may be longer.
constexpr int kMaxName = 80;
constexpr int kMaxServer = 255;

}  // namespace

// ---------------------------------------------------------------- login window

TQDXLoginWindow::TQDXLoginWindow(TQDXSck& session, QWidget* parent) : QDialog(parent), session_(&session) {
    setObjectName("QDXLoginForm");
    acc_type_ = new QComboBox(this);
    acc_type_->setObjectName("AccType");
    user_name_ = new QLineEdit(this);
    user_name_->setObjectName("UserName");
    user_name_->setMaxLength(kMaxName);
    password_ = new QLineEdit(this);
    password_->setObjectName("Password");
    password_->setMaxLength(kMaxName);
    password_->setEchoMode(QLineEdit::Password);
    server_ = new QComboBox(this);
    server_->setObjectName("Server");
    server_->setEditable(true);
    // Typed server names never become list entries; only the model's ServerList fills the list.
    server_->setInsertPolicy(QComboBox::NoInsert);
    server_->lineEdit()->setMaxLength(kMaxServer);
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("BtnOk");
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("BtnCancel");

    auto* fields = new QFormLayout;
    fields->addRow("Acc. type:", acc_type_);
    // The label is kept so that it can be hidden together with the combo box when there are no
    // account types.
    acc_type_label_ = fields->labelForField(acc_type_);
    fields->addRow("User name:", user_name_);
    fields->addRow("Password:", password_);
    fields->addRow("Server:", server_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // What the user types goes to the model at once, so a report of the model while
    // the window is open shows it back unchanged.
    connect(user_name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (TQDXLoginForm* form = Form()) form->UserName = text.toStdString();
    });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (TQDXLoginForm* form = Form()) form->Password = text.toStdString();
    });
    // editTextChanged also fires when the code changes the text, so Show blocks this combo's
    // signals while it refills it.
    connect(server_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (TQDXLoginForm* form = Form()) form->Server = text.toStdString();
    });
    // activated fires only on a user's choice, not on setCurrentIndex in Show.
    connect(acc_type_, &QComboBox::activated, this, [this](int index) {
        if (TQDXLoginForm* form = Form()) form->AccTypeIndex = index;
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        TQDXLoginForm* form = Form();
        if (!form) return;
        // Copies every field before the click, so the model holds what the widgets show even where
        // no edit signal fired.
        Store(*form);
        form->OkClick();
    });
    // Cancel shares the close box's path through reject.
    connect(cancel_, &QPushButton::clicked, this, &TQDXLoginWindow::reject);
    platform::KeepOnScreen(*this);
}

TQDXLoginForm* TQDXLoginWindow::Form() const { return session_ ? session_->LoginForm() : nullptr; }

void TQDXLoginWindow::Store(TQDXLoginForm& form) const {
    form.UserName = user_name_->text().toStdString();
    form.Password = password_->text().toStdString();
    form.Server = server_->currentText().toStdString();
    // With no account types the combo is hidden and empty, so the model's index is left alone.
    if (!form.AccTypes.empty()) form.AccTypeIndex = acc_type_->currentIndex();
}

void TQDXLoginWindow::reject() {
    // The close box and Escape are Cancel; the model hides the window.
    TQDXLoginForm* form = Form();
    // Without a model, or with the model already hidden, the dialog closes as a plain dialog.
    if (!form || !form->Visible()) {
        QDialog::reject();
        return;
    }
    Store(*form);
    form->CancelClick();
}

void TQDXLoginWindow::Show(TQDXLoginForm& form) {
    // The model reports again while OK or Cancel is being handled; the fields hold
    // what the user typed, and only the state follows.
    if (showing_) return;
    showing_ = true;
    setWindowTitle(QString::fromStdString(form.Caption));
    {
        // The blockers keep clear and addItem from writing half-filled values back into the model
        // through editTextChanged.
        const QSignalBlocker a(acc_type_), s(server_);
        acc_type_->clear();
        for (const std::string& type : form.AccTypes) acc_type_->addItem(QString::fromStdString(type));
        acc_type_->setCurrentIndex(form.AccTypeIndex);
        acc_type_->setVisible(!form.AccTypes.empty());
        acc_type_label_->setVisible(!form.AccTypes.empty());
        server_->clear();
        for (const std::string& server : form.ServerList) server_->addItem(QString::fromStdString(server));
        server_->setEditText(QString::fromStdString(form.Server));
    }
    // setText doesn't emit textEdited, so these lines need no blocking.
    user_name_->setText(QString::fromStdString(form.UserName));
    password_->setText(QString::fromStdString(form.Password));
    // One switch from the model enables or disables all four fields together.
    for (QWidget* field : std::initializer_list<QWidget*>{acc_type_, user_name_, password_, server_})
        field->setEnabled(form.FieldsEnabled());
    ok_->setEnabled(form.OkEnabled());
    if (form.Visible() && !isVisible()) {
        show();
        // Each time the window appears, the focus starts on the password.
        password_->setFocus();
    } else if (!form.Visible() && isVisible()) {
        hide();
    }
    // RaisedCount lets the model ask for a raise without a change of visibility: each new count
    // raises the window once.
    if (form.RaisedCount() != raised_) {
        raised_ = form.RaisedCount();
        raise();
        activateWindow();
    }
    showing_ = false;
}

// ---------------------------------------------------------------- profiles window

TQDXProfilesWindow::TQDXProfilesWindow(TQDXSck& session, QWidget* parent) : QDialog(parent), session_(&session) {
    setObjectName("QDXProfilesForm");
    names_ = new QListWidget(this);
    names_->setObjectName("Names");
    // showing_ keeps the rows that Show fills from overwriting the model's selection.
    connect(names_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (TQDXProfilesForm* form = Form(); form && !showing_) form->Selected = row;
    });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button("BtnSet", "Se&t", &TQDXProfilesForm::SetClick));
    buttons->addWidget(Button("BtnSave", "&Save", &TQDXProfilesForm::SaveClick));
    buttons->addWidget(Button("BtnDelete", "&Delete", &TQDXProfilesForm::DeleteClick));
    buttons->addWidget(Button("BtnRename", "&Rename", &TQDXProfilesForm::RenameClick));
    buttons->addWidget(Button("BtnOptions", "&Options", &TQDXProfilesForm::OptionsClick));
    buttons->addWidget(Button("BtnClose", "&Close", &TQDXProfilesForm::CloseClick));
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(names_, 1);
    layout->addLayout(buttons);
    platform::KeepOnScreen(*this);
}

TQDXProfilesForm* TQDXProfilesWindow::Form() const { return session_ ? session_->ProfilesForm() : nullptr; }

// Each button forwards to one handler of the model through a member pointer. The model is looked
// up when the button is clicked.
QPushButton* TQDXProfilesWindow::Button(const char* name, const char* caption, void (TQDXProfilesForm::*click)()) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, click] {
        if (TQDXProfilesForm* form = Form()) (form->*click)();
    });
    return button;
}

void TQDXProfilesWindow::reject() {
    // Closing the window is its Close button: the login may be waiting for it.
    TQDXProfilesForm* form = Form();
    if (form && form->Visible())
        form->CloseClick();
    else
        QDialog::reject();
}

void TQDXProfilesWindow::Show(TQDXProfilesForm& form) {
    // The list is rebuilt from the model on every report, and the model's Selected row is set
    // again.
    showing_ = true;
    setWindowTitle(QString::fromStdString(form.Caption));
    names_->clear();
    for (const std::string& name : form.Names) names_->addItem(QString::fromStdString(name));
    names_->setCurrentRow(form.Selected);
    showing_ = false;
    if (form.Visible() && !isVisible())
        show();
    else if (!form.Visible() && isVisible())
        hide();
}

// ---------------------------------------------------------------- details

TFrmDetail::TFrmDetail(const std::string& title, const std::string& body, bool is_url, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    // Escape closes the window, and with WA_DeleteOnClose the viewer is deleted when it closes.
    setObjectName(is_url ? "FrmDetailHtm" : "FrmDetail");
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(title));
    setMinimumSize(200, 200);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("Browser");
    browser_->setOpenExternalLinks(true);
    // The viewer's own Copy and Select all, and a word wrap switch (on at the start).
    browser_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(browser_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        std::unique_ptr<QMenu> menu(browser_->createStandardContextMenu(at));
        menu->addSeparator();
        QAction* wrap = menu->addAction("Word wrap");
        wrap->setCheckable(true);
        wrap->setChecked(browser_->lineWrapMode() != QTextEdit::NoWrap);
        connect(wrap, &QAction::toggled, browser_, [this](bool on) {
            browser_->setLineWrapMode(on ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        });
        menu->exec(browser_->viewport()->mapToGlobal(at));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    platform::KeepOnScreen(*this);
    if (is_url) {
        const QUrl url(QString::fromStdString(body));
        // A local page's path is kept so that the destructor can remove the file.
        if (url.isLocalFile()) html_file_ = url.toLocalFile().toStdString();
        browser_->setSource(url);
    } else {
        // Plain details are laid out in columns by the server: a fixed-pitch font keeps them.
        browser_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        browser_->setPlainText(QString::fromStdString(body));
        // Places the cursor at the start of the text.
        browser_->moveCursor(QTextCursor::Start);
    }
}

TFrmDetail::~TFrmDetail() {
    // The session wrote the page for this window alone.
    if (!html_file_.empty()) QFile::remove(QString::fromStdString(html_file_));
}

// ---------------------------------------------------------------- the session's views

TQDXSessionWindows::TQDXSessionWindows(TQDXSck& session, QWidget* parent)
    : QObject(parent), session_(&session), parent_(parent) {
    // Registers as the session's Views; the destructor undoes this only while still registered.
    session.Views = this;
}

TQDXSessionWindows::~TQDXSessionWindows() {
    if (session_ && session_->Views == this) session_->Views = nullptr;
    // The windows have parent_ as their parent, not this object, so they are deleted here by hand.
    // A window that has already been deleted gives null here.
    delete login_.data();
    delete profiles_.data();
    delete details_.data();
}

void TQDXSessionWindows::LoginFormChanged(TQDXLoginForm& form) {
    if (!session_) return;
    // Created on the first report and reused for later ones.
    if (!login_) login_ = new TQDXLoginWindow(*session_, parent_);
    login_->Show(form);
}

void TQDXSessionWindows::ProfilesFormChanged(TQDXProfilesForm& form) {
    if (!session_) return;
    if (!profiles_) profiles_ = new TQDXProfilesWindow(*session_, parent_);
    profiles_->Show(form);
}

void TQDXSessionWindows::ShowDetails(const std::string& title, const std::string& body, bool is_url) {
    // Each call makes a new window, and details_ follows only the newest. So only that one is
    // deleted with this object, if it is still open.
    details_ = new TFrmDetail(title, body, is_url, parent_);
    details_->show();
    details_->activateWindow();
}
