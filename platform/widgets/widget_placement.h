// A window's size and position kept in the registry between runs: the values "Left",
// "Top", "Width" and "Height" under the key given (for example
// "\Software\Morva\Vorn 3.0\FrmItemsList").
#pragma once

#include <string>

class QWidget;

namespace platform {

// Puts the window where it was stored; nothing happens when nothing usable is stored.
// A stored size below the window's minimum grows to the minimum.
void RestoreWidgetPlacement(QWidget& widget, const std::string& key);
// False when the registry could not be changed.
bool StoreWidgetPlacement(const QWidget& widget, const std::string& key);

}  // namespace platform
