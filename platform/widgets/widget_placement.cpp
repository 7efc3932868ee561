/*
 * Saves a widget's position and client size through TRegistry and, on restore, brings a stored
 * frame back within reach. FitOnScreens keeps the frame where it is while its top grip strip lies
 * on some screen's available area. Otherwise it fits the frame onto the screen nearest the frame's
 * centre, clamping size first and then position.
 */
#include "platform/widgets/widget_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>

#include "platform/registry.h"

namespace platform {
namespace {

// The strip along a window's top edge that stands for its title bar: while this much of it
// lies on a screen, the user can grab the window and move it.
constexpr int kGripHeight = 24;
constexpr int kGripWidth = 64;

bool CanBeGrabbed(const QRect& frame, const QRect& screen) {
    const QRect grip(frame.left(), frame.top(), frame.width(), std::min(frame.height(), kGripHeight));
    const QRect seen = grip.intersected(screen);
    // The grip's whole height must lie on this screen, plus 64 pixels of its width, or all of a
    // narrower frame. A 400-wide frame starting at screen.right - 40 shows only 41 columns, so it
    // fails.
    return seen.height() == grip.height() && seen.width() >= std::min(kGripWidth, frame.width());
}

// How far the frame's centre lies outside the screen (0 inside), squared.
long long DistanceSquared(const QRect& frame, const QRect& screen) {
    const QPoint c = frame.center();
    // Each axis counts only the part outside the screen, and the 64-bit product keeps large
    // offsets from overflowing.
    const long long dx = c.x() < screen.left() ? screen.left() - c.x() : c.x() > screen.right() ? c.x() - screen.right() : 0;
    const long long dy = c.y() < screen.top() ? screen.top() - c.y() : c.y() > screen.bottom() ? c.y() - screen.bottom() : 0;
    return dx * dx + dy * dy;
}

QRect FitInto(const QRect& frame, const QRect& screen) {
    const int width = std::min(frame.width(), screen.width());
    const int height = std::min(frame.height(), screen.height());
    // The size is clamped first, so the upper bound is never below the lower one. A 1000-wide
    // frame at x = -200 on a 1920-wide screen starting at 0 gets x = 0.
    const int left = std::clamp(frame.left(), screen.left(), screen.left() + screen.width() - width);
    const int top = std::clamp(frame.top(), screen.top(), screen.top() + screen.height() - height);
    return {left, top, width, height};
}

}  // namespace

QRect FitOnScreens(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty()) return frame;
    const QRect* nearest = &screens.front();
    long long best = LLONG_MAX;
    for (const QRect& screen : screens) {
        // The first screen in list order that shows the grip wins.
        if (CanBeGrabbed(frame, screen)) {
            // Where it stands, only no larger than its screen.
            if (frame.width() <= screen.width() && frame.height() <= screen.height()) return frame;
            return FitInto(frame, screen);
        }
        const long long distance = DistanceSquared(frame, screen);
        if (distance < best) {
            best = distance;
            nearest = &screen;
        }
    }
    return FitInto(frame, *nearest);
}

void RestoreWidgetPlacement(QWidget& widget, const std::string& key) {
    TRegistry registry;
    if (!registry.OpenKey(key, false)) return;
    const auto left = registry.ReadInteger("Left");
    const auto top = registry.ReadInteger("Top");
    const auto width = registry.ReadInteger("Width");
    const auto height = registry.ReadInteger("Height");
    // A missing value, or a zero or negative size, leaves the widget untouched.
    if (!left || !top || !width || !height || *width <= 0 || *height <= 0) return;
    const QSize minimum = widget.minimumSize();
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
    const QRect placed = FitOnScreens(
        QRect(*left, *top, std::max(*width, minimum.width()), std::max(*height, minimum.height())), screens);
    // On a small screen the fit may go below the minimum. The minimum still wins for the size,
    // while the position stays the fitted one.
    widget.resize(std::max(placed.width(), minimum.width()), std::max(placed.height(), minimum.height()));
    widget.move(placed.topLeft());
}

bool StoreWidgetPlacement(const QWidget& widget, const std::string& key) {
    TRegistry registry;
    // The writes form one batch. A key that cannot be opened cancels it, and EndUpdate's result is
    // returned.
    registry.BeginUpdate();
    if (!registry.OpenKey(key, true)) {
        registry.CancelUpdate();
        return false;
    }
    // The frame's position and the client size: what move() and resize() take back.
    registry.WriteInteger("Left", widget.pos().x());
    registry.WriteInteger("Top", widget.pos().y());
    registry.WriteInteger("Width", widget.width());
    registry.WriteInteger("Height", widget.height());
    return registry.EndUpdate();
}

}  // namespace platform
