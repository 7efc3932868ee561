// Windows that fit their screen. A dialog whose content asks for more room than the
// available area of its screen (a small screen, large fonts, a long page) shows that
// content in a scroll area and is no larger than the area, so every control stays within
// reach; a window that fits is left exactly as its layout made it.
//
// Main thread only. The helper owns nothing the window does not: the scroll area it may
// add and its watcher are the window's children.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// Fits the window every time it is shown (FitWindowOnScreen); call once, after the
// window's layout is built.
void KeepOnScreen(QWidget& window);

// Fits the window onto the screen it is on now: its content moves into a scroll area
// when it does not fit, its size is bounded by the available area, and a window that was
// placed explicitly is moved inside that area. True when the content scrolls.
bool FitWindowOnScreen(QWidget& window);

// The client size a window that wants `wanted` gets on an available area `available`
// with `frame` around its client area: the wanted size, no larger than what the area
// leaves inside the frame.
QSize SizeWithinScreen(const QSize& wanted, const QMargins& frame, const QRect& available);

}  // namespace platform
