#include "platform/widgets/tab_cycle.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTabWidget>

namespace platform {
namespace {

// The step of a Ctrl+Tab key press (1 forward, -1 back), 0 for any other key.
int CycleStep(const QKeyEvent& key) {
    if (!(key.modifiers() & Qt::ControlModifier)) return 0;
    if (key.key() == Qt::Key_Backtab) return -1;
    if (key.key() == Qt::Key_Tab) return key.modifiers() & Qt::ShiftModifier ? -1 : 1;
    return 0;
}

constexpr const char* kWatcherName = "TabCycleWatcher";

class TTabCycleWatcher : public QObject {
public:
    explicit TTabCycleWatcher(QTabWidget& tabs) : QObject(&tabs) {
        setObjectName(kWatcherName);
        tabs.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || watched != parent()) return false;
        auto& tabs = *static_cast<QTabWidget*>(watched);
        const int step = CycleStep(*static_cast<QKeyEvent*>(event));
        if (step == 0) return false;
        tabs.setCurrentIndex(NextVisibleTab(tabs, step));
        event->accept();
        return true;
    }
};

}  // namespace

int NextVisibleTab(const QTabWidget& tabs, int step) {
    const int count = tabs.count();
    const int current = tabs.currentIndex();
    int page = current;
    for (int pass = 1; pass < count; ++pass) {
        page = ((page + step) % count + count) % count;
        if (tabs.isTabVisible(page) && tabs.isTabEnabled(page)) return page;
    }
    return current;
}

void CycleVisibleTabsOnly(QTabWidget& tabs) {
    if (tabs.findChild<QObject*>(kWatcherName, Qt::FindDirectChildrenOnly)) return;
    new TTabCycleWatcher(tabs);
}

}  // namespace platform
