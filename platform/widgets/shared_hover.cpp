#include "platform/widgets/shared_hover.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "platform/widgets/event_watch.h"

namespace platform {

void ShareHover(QWidget& widget, QWidget& partner) {
    QPointer<QWidget> other(&partner);
    WatchEvents(widget, "SharedHover", [other](QWidget&, QEvent& event) {
        if (other.isNull() || (event.type() != QEvent::Enter && event.type() != QEvent::Leave)) return false;
        const bool entered = event.type() == QEvent::Enter;
        // Styles draw the highlight from this flag; the event lets the widget itself
        // react as it does to the real mouse.
        other->setAttribute(Qt::WA_UnderMouse, entered);
        if (entered) {
            const QPointF centre = QRectF(other->rect()).center();
            QEnterEvent enter(centre, other->mapTo(other->window(), centre), other->mapToGlobal(centre));
            QCoreApplication::sendEvent(other.data(), &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(other.data(), &leave);
        }
        other->update();
        return false;
    });
}

}  // namespace platform
