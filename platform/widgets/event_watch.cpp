/*
 * Lets code handle a widget's events without subclassing it: WatchEvents attaches a named child
 * object that filters the widget's events and passes them to the handler, once per name, and the
 * child is owned by the widget and goes with it.
 */
#include "platform/widgets/event_watch.h"

#include <QEvent>
#include <QWidget>

namespace platform {
namespace {

class TEventWatcher : public QObject {
public:
    TEventWatcher(QWidget& widget, const char* name, std::function<bool(QWidget&, QEvent&)> handle)
        : QObject(&widget), widget_(widget), handle_(std::move(handle)) {
        setObjectName(name);
        widget.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The handler's true stops the event from reaching the widget; events of other objects are
        // never handled.
        return watched == &widget_ && handle_(widget_, *event);
    }

private:
    QWidget& widget_;
    std::function<bool(QWidget&, QEvent&)> handle_;
};

}  // namespace

void WatchEvents(QWidget& widget, const char* name, std::function<bool(QWidget&, QEvent&)> handle) {
    // Any direct child with that object name, watcher or not, prevents a second watcher.
    if (widget.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    new TEventWatcher(widget, name, std::move(handle));
}

}  // namespace platform
