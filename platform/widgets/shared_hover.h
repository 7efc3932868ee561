// Two widgets that highlight as one: when the mouse enters or leaves the first, the second
// is told the same, as if the mouse were over it too. A drop-down arrow beside its button
// uses it so that button and arrow light up together. The helper hangs on the first
// widget (platform/widgets/event_watch.h) and goes with it; main thread only.
#pragma once

class QWidget;

namespace platform {

// From now on `partner` is under the mouse whenever `widget` is. Both must outlive the
// watch, which they do as children of one window.
void ShareHover(QWidget& widget, QWidget& partner);

}  // namespace platform
