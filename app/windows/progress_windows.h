// Two small windows the long-running steps show: FrmProgressBar (a bold caption and a
// bar from 0 to 100) and FrmTerminate (a borderless panel that stays on top while a
// background download is asked to end).
#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;
class QProgressBar;

class TFrmProgressBar : public QDialog {
    Q_OBJECT

public:
    explicit TFrmProgressBar(QWidget* parent = nullptr);
    QLabel* LblCaption;
    QProgressBar* Bar1;
};

class TFrmTerminate : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kText = "Terminating download process. Please, wait...";
    explicit TFrmTerminate(QWidget* parent = nullptr);
};
