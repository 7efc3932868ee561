// The "News" table qdxd publishes (--news, --news-every): headlines about the market's
// instruments and a few topics, made from their number alone so every run and every
// connection sees the same items. Some items start out published; more follow at a
// fixed pace after the server started, and each connection that has asked for the
// table's items gets them pushed as they appear. Bodies are plain text or HTML, every
// fifth one larger than 40 kb, every seventh headline longer than the client's 250
// characters. A record holds ID, TimeStamp, HeadLine, MainKey and BodySize, the fields
// of "News" (tables.h); its record id is its ID. Read-only once made; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "market.h"
#include "qdx/wire/packet_values.h"

namespace qdxd {

struct NewsFeedSettings {
    int initial = 0;         // items published at start
    int every_ms = 0;        // one more item each this many milliseconds; 0: none
    int32_t start_time = 0;  // server time at start, seconds since 1970
};

class NewsFeed {
public:
    NewsFeed(const Market& market, const NewsFeedSettings& settings);

    bool Served() const { return settings_.initial > 0 || settings_.every_ms > 0; }
    std::chrono::milliseconds Pace() const { return std::chrono::milliseconds(settings_.every_ms); }
    // How many items are out this long after the server started.
    int32_t PublishedAfter(std::chrono::milliseconds elapsed) const;
    int32_t PublishedNow() const { return PublishedAfter(Elapsed()); }

    // Items by id, 1 to PublishedNow().
    QDXRecord Record(int32_t id) const;
    std::vector<QDXRecord> Records(int32_t count) const;
    std::string Body(int32_t id) const;

private:
    std::chrono::milliseconds Elapsed() const;
    std::string MainKey(int32_t id) const;
    std::string HeadLine(int32_t id) const;

    NewsFeedSettings settings_;
    std::vector<std::string> instruments_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace qdxd
