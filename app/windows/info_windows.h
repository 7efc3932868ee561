// The three small information windows: TFrmStat ("Statistics", the five running counters,
// refreshed once a second while it is open), TFrmAbout (version, legal notice and
// warning, OK) and TFrmSplash (version and legal notice over the program's picture while
// the program starts). Thin views: the counters and texts come from app/stat_counters.h
// and app/program_version.h.
#pragma once

#include <QDialog>
#include <QSplashScreen>
#include <QTimer>

class QLabel;
class TVornWnd;

class TFrmStat : public QDialog {
    Q_OBJECT

public:
    explicit TFrmStat(TVornWnd& wnd, QWidget* parent = nullptr);
    // Enables the timer, then shows the window with fresh counters.
    void Open();
    void TmrStatTimer();
    QTimer TmrStat;

protected:
    void done(int result) override;

private:
    TVornWnd& wnd_;
    QLabel* records_ = nullptr;
    QLabel* realtime_ = nullptr;
    QLabel* bytes_in_ = nullptr;
    QLabel* bytes_out_ = nullptr;
    QLabel* device_ = nullptr;
};

class TFrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TFrmAbout(TVornWnd& wnd, const QString& main_caption, QWidget* parent = nullptr);
    // The texts, as every activation shows them.
    void FormActivate();

private:
    TVornWnd& wnd_;
    QString main_caption_;
    QLabel* lbl0_ = nullptr;
    QLabel* lbl1_ = nullptr;
};

class TFrmSplash : public QSplashScreen {
    Q_OBJECT

public:
    explicit TFrmSplash(TVornWnd& wnd);
    QString Text() const { return text_; }

private:
    QString text_;
};
