// A widget's events seen by a function of the caller's: the helpers that keep windows on
// their screen and tab pages within reach hang their handling on the widget this way,
// once per name. The watcher is the widget's child and goes with it; main thread only.
#pragma once

#include <functional>

class QEvent;
class QWidget;

namespace platform {

// Calls `handle` with every event of the widget before the widget sees it; true from
// `handle` stops the event there. A second watch under the same name is not installed.
void WatchEvents(QWidget& widget, const char* name, std::function<bool(QWidget&, QEvent&)> handle);

}  // namespace platform
