// The archives qdxd's history port has built, kept for the server's life: the market does
// not change while it runs, so a month is compressed once, as a web server serves a file it
// has on disk, and a second fast download costs only the sending. Several connections
// asking for the same month at once wait for one build.
//
// Threads: Get may be called from any thread. Memory: at most kMaxBytes of archives are
// kept; past that, a month is built for its request and not kept.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "history_request.h"

namespace qdxd {

class HistoryArchiveCache {
public:
    static constexpr size_t kMaxBytes = size_t(512) << 20;

    // The archive of the request's month, built by build when it is not kept yet.
    std::shared_ptr<const std::string> Get(const HistoryRequest& request, const std::function<std::string()>& build);

private:
    struct Slot {
        std::once_flag once;
        std::shared_ptr<const std::string> bytes;
    };
    using Key = std::tuple<std::string, int, int, int>;  // item in lower case, minutes, year, month

    std::mutex lock_;
    std::map<Key, std::shared_ptr<Slot>> slots_;
    size_t kept_bytes_ = 0;
};

}  // namespace qdxd
