// The desktop's windows for a session's window models (TQDXSessionViews): the login
// window, the profiles window and the record details. Each window shows its model
// whenever the model says it changed, and hands the user's clicks to the model's
// handlers; the models are fetched from the session each time, never kept.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <string>

#include "qdx/session/qdxsck_forms.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;
class TQDXSck;

// The session's "Login" window.
class TQDXLoginWindow : public QDialog {
    Q_OBJECT

public:
    explicit TQDXLoginWindow(TQDXSck& session, QWidget* parent = nullptr);
    void Show(TQDXLoginForm& form);
    void reject() override;

private:
    void Store(TQDXLoginForm& form) const;
    TQDXLoginForm* Form() const;

    QPointer<TQDXSck> session_;
    QComboBox* acc_type_;
    QWidget* acc_type_label_;
    QLineEdit* user_name_;
    QLineEdit* password_;
    QComboBox* server_;
    QPushButton* ok_;
    QPushButton* cancel_;
    int raised_ = 0;
    bool showing_ = false;
};

// The profiles window: the names headed by "<not listed>" and the six buttons.
class TQDXProfilesWindow : public QDialog {
    Q_OBJECT

public:
    explicit TQDXProfilesWindow(TQDXSck& session, QWidget* parent = nullptr);
    void Show(TQDXProfilesForm& form);
    void reject() override;

private:
    TQDXProfilesForm* Form() const;
    QPushButton* Button(const char* name, const char* caption, void (TQDXProfilesForm::*click)());

    QPointer<TQDXSck> session_;
    QListWidget* names_;
    bool showing_ = false;
};

// A record's details: the text itself (TFrmDetail) or a local HTML file (TFrmDetailHtm),
// which goes with the window. Escape closes it, and it frees itself when closed.
class TFrmDetail : public QWidget {
    Q_OBJECT

public:
    TFrmDetail(const std::string& title, const std::string& body, bool is_url, QWidget* parent = nullptr);
    ~TFrmDetail() override;
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
    std::string html_file_;
};

class TQDXSessionWindows : public QObject, public TQDXSessionViews {
    Q_OBJECT

public:
    // Becomes the session's Views until destroyed.
    explicit TQDXSessionWindows(TQDXSck& session, QWidget* parent = nullptr);
    ~TQDXSessionWindows() override;

    void LoginFormChanged(TQDXLoginForm& form) override;
    void ProfilesFormChanged(TQDXProfilesForm& form) override;
    void ShowDetails(const std::string& title, const std::string& body, bool is_url) override;

    TQDXLoginWindow* LoginWindow() const { return login_; }
    TQDXProfilesWindow* ProfilesWindow() const { return profiles_; }
    // The details window opened last, while it is open.
    TFrmDetail* LastDetails() const { return details_; }

private:
    QPointer<TQDXSck> session_;
    QPointer<QWidget> parent_;
    QPointer<TQDXLoginWindow> login_;
    QPointer<TQDXProfilesWindow> profiles_;
    QPointer<TFrmDetail> details_;
};
