// The self-update's windows: the confirmation window that announces a newer version with
// an animated tray icon (TFrmUpdateConfirm), and the component's own settings dialog
// (TFrmUpdateSetup). Both are thin views of TUpdateLan; main thread only.
#pragma once

#include <QDialog>
#include <QTimer>

#include "update/update_lan.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSystemTrayIcon;

// Made for one announcement and freed when it closes; its tray icon stays while the
// window is minimised (it hides itself then). Where the desktop has no tray, the window
// alone announces the version, so it is always shown.
class TFrmUpdateConfirm : public QDialog {
    Q_OBJECT

public:
    TFrmUpdateConfirm(TUpdateLan& update, const TUpdateAnnouncement& announcement, QWidget* parent = nullptr);
    ~TFrmUpdateConfirm() override;

    // The desktop's Announce hook: a new window for the announcement.
    static void Show(TUpdateLan& update, const TUpdateAnnouncement& announcement, QWidget* parent = nullptr);

    QSystemTrayIcon* TrayIcon() const { return tray_; }
    // "More info": the window in normal state.
    void MoreInfo();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Finish();

    TUpdateLan& update_;
    QCheckBox* dont_check_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QTimer animation_;
    int frame_ = 0;
    bool finished_ = false;
};

// "Auto update settings": both sources with their locations and "&Check now".
class TFrmUpdateSetup : public QDialog {
    Q_OBJECT

public:
    explicit TFrmUpdateSetup(TUpdateLan& update, QWidget* parent = nullptr);
    void accept() override;

private:
    void CopyInto(TUpdateLan& update) const;
    void EnableControls();
    void CheckNow();

    TUpdateLan& update_;
    QCheckBox* lan_ = nullptr;
    QCheckBox* ftp_ = nullptr;
    QLineEdit* lan_location_ = nullptr;
    QLineEdit* ftp_location_ = nullptr;
    QPushButton* check_now_ = nullptr;
    QLabel* status_ = nullptr;
};
