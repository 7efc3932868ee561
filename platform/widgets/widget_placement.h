// A window's size and position kept in the registry between runs: the values "Left",
// "Top", "Width" and "Height" under the key given (for example
// "\Software\Morva\Vorn 3.0\FrmItemsList"). A stored place that would leave the window
// out of reach (screens changed since) is moved onto the nearest screen.
#pragma once

#include <QList>
#include <QRect>

#include <string>

class QWidget;

namespace platform {

// Puts the window where it was stored; nothing happens when nothing usable is stored.
// A stored size below the window's minimum grows to the minimum; one larger than the
// screen it lands on shrinks to that screen.
void RestoreWidgetPlacement(QWidget& widget, const std::string& key);

// Where a window with this frame goes among these screens (their available areas): where
// it is while its top strip can be grabbed on one of them, else onto the nearest screen;
// never larger than the screen it ends on. No screens: the frame as it is.
QRect FitOnScreens(const QRect& frame, const QList<QRect>& screens);
// False when the registry could not be changed.
bool StoreWidgetPlacement(const QWidget& widget, const std::string& key);

}  // namespace platform
