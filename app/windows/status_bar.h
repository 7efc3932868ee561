// The main window's status bar, in three rows: the connection and, between passes, when
// the next pass starts; the item in hand and the pass's counts (or how the last pass
// ended); a progress bar with the time left, once a pass has begun. It shows the TVornStatus it is handed:
// the main window makes one from a timer a few times a second, so the download never
// waits for the bar. Owned by the main window; GUI thread.
#pragma once

#include <QStatusBar>

#include "app/vorn_status.h"

class QLabel;
class QProgressBar;

class TVornStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit TVornStatusBar(QWidget* parent = nullptr);

    void ShowStatus(const TVornStatus& status);

    QLabel& Connection() { return *connection_; }
    QLabel& NextPass() { return *next_pass_; }
    QLabel& Item() { return *item_; }
    QLabel& Counts() { return *counts_; }
    QProgressBar& Progress() { return *progress_; }

private:
    QLabel* connection_;
    QLabel* next_pass_;
    QLabel* item_;
    QLabel* counts_;
    QProgressBar* progress_;
};
