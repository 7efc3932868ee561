/*
 * Detects a running MetaStock by the presence of its window class and sends it the refresh message
 * naming the notification file; the block argument is not used.
 */
#include "app/metastock_presence_link.h"

#include "metastock/ms_notify.h"
#include "platform/presence.h"

bool TMetaStockPresenceLink::IsRunning() { return platform::WindowExists(metastock::kMetaStockWindowClass); }

void TMetaStockPresenceLink::Refresh(const std::string& notification_file, std::span<const uint8_t>) {
    platform::SendMessage(metastock::kMetaStockWindowClass,
                          std::string(metastock::kNotificationMessage) + " " + notification_file);
}
