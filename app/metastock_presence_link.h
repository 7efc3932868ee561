// The store's link to a running MetaStock on this platform. MetaStock's main window is a
// program holding the presence of "MetaStockMainWnd" (platform/presence.h); a refresh
// is the message "MetaStock_External_Security_Data_Refresh <notification file>" sent to
// it. Nothing happens while nobody holds that name.
//
// The presence layer carries one-way messages, so Refresh returns once the message is
// delivered, not once the holder has read the file the store removes afterwards: the
// message itself tells the holder which folder's security changed.
//
// Main thread (the presence layer is QtCore); installed by TVornWnd for its lifetime.
#pragma once

#include "metastock/ms_metastock_link.h"

class TMetaStockPresenceLink final : public metastock::MsMetaStockLink {
public:
    bool IsRunning() override;
    void Refresh(const std::string& notification_file, std::span<const uint8_t> block) override;
};
