/*
 * Provides two Qt dialogs for updates: a confirmation window that announces a verified newer
 * version with a blinking tray icon, and the settings page for LAN and FTP checks.
 * TFrmUpdateConfirm deletes itself when closed, and its Finish runs once, from closeEvent or the
 * destructor, to tell TUpdateLan the announcement is gone. TFrmUpdateSetup copies its four
 * controls into TUpdateLan, saves them and can run an interactive check, showing that check's
 * progress in its own label.
 */
#include "update/windows/update_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "platform/prompter.h"

namespace {

constexpr int kAnimationMs = 500;

// One frame of the tray animation: the program's icon, or it with a marker for "new".
QIcon Frame(int frame) {
    QPixmap pixmap = QApplication::style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32);
    if (frame % 2 == 1) {
        QPainter painter(&pixmap);
        painter.setBrush(Qt::red);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(18, 0, 14, 14);
    }
    return QIcon(pixmap);
}

}  // namespace

TFrmUpdateConfirm::TFrmUpdateConfirm(TUpdateLan& update, const TUpdateAnnouncement& announcement, QWidget* parent)
    : QDialog(parent), update_(update) {
    setObjectName("FrmUpdateConfirm");
    setWindowTitle("Confirm");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Closing destroys the window; Finish is guarded so that closeEvent and the destructor
    // together call AnnouncementClosed only once.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* message = new QLabel(QString::fromStdString(announcement.Message), this);
    message->setObjectName("LblMessage");
    dont_check_ = new QCheckBox("Don't check for newer version again", this);
    dont_check_->setObjectName("EdtDontCheck");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    buttons->button(QDialogButtonBox::Yes)->setObjectName("BtnYes");
    buttons->button(QDialogButtonBox::No)->setObjectName("BtnNo");
    // The window closes only when the installer started; otherwise it stays so the user can still
    // answer No.
    connect(buttons->button(QDialogButtonBox::Yes), &QPushButton::clicked, this, [this] {
        if (update_.InstallNow()) close();
    });
    connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(dont_check_);
    layout->addWidget(buttons);

    tray_ = new QSystemTrayIcon(Frame(0), this);
    tray_->setToolTip(QString::fromStdString(update_.TrayHint()));
    auto* menu = new QMenu(this);
    // More info is the default action; a double-click on the tray icon does the same.
    QAction* more = menu->addAction("More info", this, &TFrmUpdateConfirm::MoreInfo);
    menu->setDefaultAction(more);
    menu->addAction("Close", this, &QWidget::close);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) MoreInfo();
    });
    animation_.setInterval(kAnimationMs);
    connect(&animation_, &QTimer::timeout, this, [this] { tray_->setIcon(Frame(++frame_)); });
    // Without a system tray the icon stays hidden and does not blink.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_->show();
        animation_.start();
    }
}

// Covers a window destroyed without a close event, such as by its parent.
TFrmUpdateConfirm::~TFrmUpdateConfirm() { Finish(); }

void TFrmUpdateConfirm::Show(TUpdateLan& update, const TUpdateAnnouncement& announcement, QWidget* parent) {
    // The window owns itself through WA_DeleteOnClose or its parent; when it is not shown, only
    // the tray icon announces the version.
    auto* window = new TFrmUpdateConfirm(update, announcement, parent);
    // Without a tray the window is the only announcement there is.
    if (announcement.ShowWindow || !QSystemTrayIcon::isSystemTrayAvailable()) window->show();
}

void TFrmUpdateConfirm::MoreInfo() {
    // showNormal also brings the window back when it was minimized into the tray.
    showNormal();
    raise();
    activateWindow();
}

void TFrmUpdateConfirm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // While the tray icon is visible, minimizing hides the window into the tray instead of the
    // task bar.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_->isVisible()) hide();
}

void TFrmUpdateConfirm::closeEvent(QCloseEvent* event) {
    Finish();
    QDialog::closeEvent(event);
}

void TFrmUpdateConfirm::Finish() {
    // Guards against a second call from the destructor after closeEvent.
    if (finished_) return;
    finished_ = true;
    animation_.stop();
    tray_->hide();
    // The checkbox decides whether both checks are switched off in the registry.
    update_.AnnouncementClosed(dont_check_->isChecked());
}

// The controls start from the update object's current members, not from the registry.
TFrmUpdateSetup::TFrmUpdateSetup(TUpdateLan& update, QWidget* parent) : QDialog(parent), update_(update) {
    setObjectName("FrmUpdateSetup");
    setWindowTitle("Auto update settings");
    lan_ = new QCheckBox("Enable LAN update", this);
    lan_->setObjectName("EdtLanUpdate");
    lan_->setChecked(update.UseLan);
    lan_location_ = new QLineEdit(QString::fromStdString(update.LanPath), this);
    lan_location_->setObjectName("EdtLanLocation");
    // Paths are limited to 255 characters.
    lan_location_->setMaxLength(255);
    ftp_ = new QCheckBox("Enable FTP update", this);
    ftp_->setObjectName("EdtFtpUpdate");
    ftp_->setChecked(update.UseFtp);
    ftp_location_ = new QLineEdit(QString::fromStdString(update.FtpPath), this);
    ftp_location_->setObjectName("EdtFtpLocation");
    ftp_location_->setMaxLength(255);
    check_now_ = new QPushButton("&Check now", this);
    check_now_->setObjectName("BtnCheckNow");
    status_ = new QLabel(this);
    status_->setObjectName("LblStatus");
    connect(lan_, &QCheckBox::toggled, this, &TFrmUpdateSetup::EnableControls);
    connect(ftp_, &QCheckBox::toggled, this, &TFrmUpdateSetup::EnableControls);
    connect(check_now_, &QPushButton::clicked, this, &TFrmUpdateSetup::CheckNow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(lan_);
    form->addRow("Location:", lan_location_);
    form->addRow(ftp_);
    form->addRow("Location:", ftp_location_);
    auto* check = new QHBoxLayout;
    check->addWidget(check_now_);
    check->addWidget(status_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(check);
    layout->addWidget(buttons);
    EnableControls();
}

// Only the four page settings are copied; the rest stay as they were loaded.
void TFrmUpdateSetup::CopyInto(TUpdateLan& update) const {
    update.UseLan = lan_->isChecked();
    update.UseFtp = ftp_->isChecked();
    update.LanPath = lan_location_->text().toStdString();
    update.FtpPath = ftp_location_->text().toStdString();
}

void TFrmUpdateSetup::EnableControls() {
    lan_location_->setEnabled(lan_->isChecked());
    ftp_location_->setEnabled(ftp_->isChecked());
    // Check now needs at least one kind of update switched on.
    check_now_->setEnabled(lan_->isChecked() || ftp_->isChecked());
}

void TFrmUpdateSetup::CheckNow() {
    // Stays disabled while the blocking check runs; EnableControls enables it again afterwards.
    check_now_->setEnabled(false);
    // The check works from what is on the page, saved first because Execute reloads settings from
    // the registry.
    CopyInto(update_);
    update_.SaveSettings();
    // The status hook is swapped for this dialog's label during the check, and the previous hook
    // is put back afterwards.
    auto previous = std::move(update_.StatusLabel);
    update_.StatusLabel = [this](const std::string& text) { status_->setText(QString::fromStdString(text)); };
    const bool found = update_.Execute(true);
    update_.StatusLabel = std::move(previous);
    // A false result from Execute leads to this box.
    if (!found) platform::Prompter().Information("update-setup-nothing-found", "No version information found.");
    EnableControls();
}

void TFrmUpdateSetup::accept() {
    // OK saves the page the same way Check now does before closing.
    CopyInto(update_);
    update_.SaveSettings();
    QDialog::accept();
}
