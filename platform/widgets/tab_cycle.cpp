/*
 * Replaces a tab widget's Ctrl+Tab handling with a walk over its visible, enabled pages. A watcher
 * on the tab widget turns Ctrl+Tab, Ctrl+Shift+Tab or Ctrl+Backtab into a step of 1 or -1, and
 * NextVisibleTab picks the page. The key press is then consumed, so the widget's own cycling never
 * runs.
 */
#include "platform/widgets/tab_cycle.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTabWidget>

#include "platform/widgets/event_watch.h"

namespace platform {
namespace {

// The step of a Ctrl+Tab key press (1 forward, -1 back), 0 for any other key.
int CycleStep(const QKeyEvent& key) {
    if (!(key.modifiers() & Qt::ControlModifier)) return 0;
    // Qt reports Shift+Tab as Key_Backtab, so both spellings mean back.
    if (key.key() == Qt::Key_Backtab) return -1;
    if (key.key() == Qt::Key_Tab) return key.modifiers() & Qt::ShiftModifier ? -1 : 1;
    return 0;
}

}  // namespace

int NextVisibleTab(const QTabWidget& tabs, int step) {
    const int count = tabs.count();
    const int current = tabs.currentIndex();
    int page = current;
    for (int pass = 1; pass < count; ++pass) {
        // Wraps both ways: with 4 pages, step -1 from page 0 gives ((-1 % 4) + 4) % 4 = 3. The
        // count - 1 passes try every other page once.
        page = ((page + step) % count + count) % count;
        if (tabs.isTabVisible(page) && tabs.isTabEnabled(page)) return page;
    }
    return current;
}

void CycleVisibleTabsOnly(QTabWidget& tabs) {
    WatchEvents(tabs, "TabCycleWatcher", [](QWidget& widget, QEvent& event) {
        if (event.type() != QEvent::KeyPress) return false;
        const int step = CycleStep(static_cast<QKeyEvent&>(event));
        if (step == 0) return false;
        auto& tab_widget = static_cast<QTabWidget&>(widget);
        tab_widget.setCurrentIndex(NextVisibleTab(tab_widget, step));
        event.accept();
        return true;
    });
}

}  // namespace platform
