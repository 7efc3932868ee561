/*
 * Keys archives by lower-cased item, minutes, year and month. The map lock covers only the lookup
 * and slot creation; the build runs outside it under the slot's once_flag, so callers of one key
 * share a single build while other keys proceed. Once kept_bytes_ reaches kMaxBytes, a new key
 * gets a build that is not kept.
 */
#include "history_archive_cache.h"

#include <algorithm>
#include <cctype>

namespace qdxd {

std::shared_ptr<const std::string> HistoryArchiveCache::Get(const HistoryRequest& request,
                                                            const std::function<std::string()>& build) {
    std::string item = request.item;
    // Lower-casing makes "ABC" and "abc" share one slot.
    std::transform(item.begin(), item.end(), item.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const Key key{std::move(item), request.minutes, request.year, request.month};
        const auto found = slots_.find(key);
        if (found != slots_.end()) {
            slot = found->second;
        } else if (kept_bytes_ < kMaxBytes) {
            slot = std::make_shared<Slot>();
            slots_.emplace(key, slot);
        }
    }
    // No slot means the budget is spent, so the build is returned without being kept.
    if (!slot) return std::make_shared<const std::string>(build());
    std::call_once(slot->once, [&] {
        slot->bytes = std::make_shared<const std::string>(build());
        std::lock_guard<std::mutex> hold(lock_);
        kept_bytes_ += slot->bytes->size();
    });
    return slot->bytes;
}

}  // namespace qdxd
