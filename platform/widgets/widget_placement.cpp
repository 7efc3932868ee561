#include "platform/widgets/widget_placement.h"

#include <QWidget>

#include <algorithm>

#include "platform/registry.h"

namespace platform {

void RestoreWidgetPlacement(QWidget& widget, const std::string& key) {
    TRegistry registry;
    if (!registry.OpenKey(key, false)) return;
    const auto left = registry.ReadInteger("Left");
    const auto top = registry.ReadInteger("Top");
    const auto width = registry.ReadInteger("Width");
    const auto height = registry.ReadInteger("Height");
    if (!left || !top || !width || !height || *width <= 0 || *height <= 0) return;
    const QSize minimum = widget.minimumSize();
    widget.resize(std::max(*width, minimum.width()), std::max(*height, minimum.height()));
    widget.move(*left, *top);
}

bool StoreWidgetPlacement(const QWidget& widget, const std::string& key) {
    TRegistry registry;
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
