#include "platform/widgets/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "platform/widgets/event_watch.h"

namespace platform {
namespace {

// The scroll area that takes a window's content once it did not fit.
constexpr const char* kScrollAreaName = "ScreenFitArea";

// Until the window manager has framed the window, room for a usual title bar and border.
const QMargins kUnknownFrame(4, 30, 4, 4);

QMargins FrameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    if (!window.isVisible() || outer == inner) return kUnknownFrame;
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Moves the window's layout, with the widgets it holds, into a scroll area that becomes
// the window's only content. False when there is no layout to move.
bool MoveContentIntoScrollArea(QWidget& window) {
    QLayout* content_layout = window.layout();
    if (!content_layout) return false;
    auto* content = new QWidget;
    content->setObjectName("ScreenFitContent");
    // Taking a layout from its widget also takes the widgets it lays out.
    content->setLayout(content_layout);
    auto* area = new QScrollArea(&window);
    area->setObjectName(kScrollAreaName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    return true;
}

QScrollArea* ScrollAreaOf(const QWidget& window) {
    return window.findChild<QScrollArea*>(kScrollAreaName, Qt::FindDirectChildrenOnly);
}

}  // namespace

QSize SizeWithinScreen(const QSize& wanted, const QMargins& frame, const QRect& available) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

void KeepOnScreen(QWidget& window) {
    // Fitted each time it is about to show.
    WatchEvents(window, "ScreenFitWatcher", [](QWidget& shown, QEvent& event) {
        if (event.type() == QEvent::Show) FitWindowOnScreen(shown);
        return false;
    });
}

bool FitWindowOnScreen(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect available = screen->availableGeometry();
    const QMargins frame = FrameOf(window);
    const QSize room = SizeWithinScreen(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), frame, available);
    QScrollArea* area = ScrollAreaOf(window);
    if (!area) {
        // What the content asks for, at least what the window insists on.
        const QSize wanted = window.sizeHint().expandedTo(window.minimumSizeHint()).expandedTo(window.minimumSize());
        const QSize fitted = wanted.boundedTo(room);
        if (fitted != wanted && MoveContentIntoScrollArea(window)) {
            area = ScrollAreaOf(window);
            window.setMinimumSize(window.minimumSize().boundedTo(fitted));
            window.layout()->activate();
            window.resize(fitted);
        }
    }
    if (window.width() > room.width() || window.height() > room.height()) {
        window.setMinimumSize(window.minimumSize().boundedTo(room));
        window.resize(window.size().boundedTo(room));
    }
    // A window placed on purpose (a restored position) is moved wholly inside the area;
    // others are placed by their toolkit, which keeps them on the screen.
    if (window.testAttribute(Qt::WA_Moved)) {
        const QSize outer = window.size().grownBy(frame);
        const QPoint at(std::clamp(window.x(), available.left(), available.left() + available.width() - outer.width()),
                        std::clamp(window.y(), available.top(), available.top() + available.height() - outer.height()));
        if (at != window.pos()) window.move(at);
    }
    return area != nullptr;
}

}  // namespace platform
