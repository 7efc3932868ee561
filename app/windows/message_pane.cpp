/*
 * Shows a TMessageLog in a read-only text edit and rebuilds the whole text from the log's lines on
 * every refresh. The log's OnChange hook refreshes directly on the widget's thread; from any other
 * thread it queues at most one refresh through the event loop, with refresh_queued_ as the flag.
 * The popup menu's Copy entry is enabled only while text is selected.
 */
#include "app/windows/message_pane.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QThread>

TMessagePane::TMessagePane(QWidget* parent) : QPlainTextEdit(parent), menu_(new QMenu(this)) {
    setObjectName("EdtMessages");
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Read-only text still takes the focus on a click, so that it can be selected.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);

    menu_->setObjectName("MnuLog");
    QAction* select_all = menu_->addAction("Select All", this, &QPlainTextEdit::selectAll);
    select_all->setObjectName("ItpSelectAll");
    QAction* clear = menu_->addAction("&Clear", this, [this] { log_.Clear(); });
    clear->setObjectName("ItpClear");
    menu_->addSeparator();
    QAction* cut = menu_->addAction("Cut", this, &QPlainTextEdit::cut);
    cut->setObjectName("ItpCut");
    cut->setVisible(false);
    copy_ = menu_->addAction("Copy", this, &QPlainTextEdit::copy);
    copy_->setObjectName("ItpCopy");
    QAction* paste = menu_->addAction("Paste", this, &QPlainTextEdit::paste);
    paste->setObjectName("ItpPaste");
    paste->setVisible(false);
    connect(this, &QPlainTextEdit::copyAvailable, this, [this] { UpdateMenu(); });
    UpdateMenu();

    log_.OnChange = [this] {
        if (QThread::currentThread() == thread()) {
            Refresh();
            return;
        }
        // From another thread: one queued refresh shows every change made until it runs.
        if (!refresh_queued_.exchange(true))
            QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
    };
}

// The hook captures this, so it is cleared first; the log can then no longer call into a widget
// that is being destroyed.
TMessagePane::~TMessagePane() { log_.OnChange = nullptr; }

void TMessagePane::Refresh() {
    // The flag is reset before the lines are read, so a change made during the read queues another
    // refresh instead of being lost.
    refresh_queued_ = false;
    QStringList lines;
    for (const std::string& line : log_.Lines()) lines << QString::fromStdString(line);
    // setPlainText replaces the whole text and drops any selection, and UpdateMenu then disables
    // Copy.
    setPlainText(lines.join('\n'));
    UpdateMenu();
}

void TMessagePane::UpdateMenu() { copy_->setEnabled(textCursor().hasSelection()); }

void TMessagePane::contextMenuEvent(QContextMenuEvent* event) {
    UpdateMenu();
    // The menu state is brought up to date at the moment the menu opens.
    menu_->exec(event->globalPos());
}
