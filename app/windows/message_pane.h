// The message pane EdtMessages: the application log on screen, newest line on top, as
// many lines as the log keeps (100). Read-only; its popup menu MnuLog offers
// "Select All", "&Clear" and "Copy" ("Cut" and "Paste" exist but stay hidden).
#pragma once

#include <QPlainTextEdit>

#include <atomic>

#include "common/messagelog.h"

class QAction;
class QMenu;

class TMessagePane : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMessagePane(QWidget* parent = nullptr);
    ~TMessagePane() override;

    // What the application log writes into.
    TMessageLog& Log() { return log_; }
    QMenu& MnuLog() { return *menu_; }
    // Shows the log's lines again.
    void Refresh();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void UpdateMenu();

    TMessageLog log_;
    QMenu* menu_;
    QAction* copy_;
    std::atomic<bool> refresh_queued_{false};
};
