// Where the store meets a running MetaStock. Nothing on this system plays MetaStock's
// part yet: until a program installs a link (the desktop's presence layer, or a test),
// the store takes it that no MetaStock runs, and a notification does nothing at all.
#pragma once

#include <span>
#include <string>

namespace metastock {

class MsMetaStockLink {
public:
    virtual ~MsMetaStockLink() = default;
    // Whether a MetaStock main window (kMetaStockWindowClass) is present.
    virtual bool IsRunning() = 0;
    // Hands MetaStock the notification file, which holds block, and returns once
    // MetaStock has handled it (kNotificationMessage, sent and waited for).
    virtual void Refresh(const std::string& notification_file, std::span<const uint8_t> block) = 0;
};

// Process-wide; null means no MetaStock. Returns the link that was in place.
MsMetaStockLink* ms_set_metastock_link(MsMetaStockLink* link);

}  // namespace metastock
