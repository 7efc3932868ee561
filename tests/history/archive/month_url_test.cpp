/*
 * Checks that MonthUrl builds the address of one month of history and that ParseEndpoint reads the
 * host and port from the same kind of setting. A setting may come with or without a scheme, a
 * trailing slash or a base path. The item name is lowercased and percent-encoded, and interval,
 * year and month follow as plain numbers. For settings ParseEndpoint should reject, only Valid is
 * checked.
 */
#include "history/archive/month_url.h"

#include <gtest/gtest.h>

namespace history {
namespace {

TEST(MonthUrl, AddressForms) {
    const struct {
        const char* setting;
        const char* name;
        int64_t minutes;
        TMonth month;
        const char* url;
    } cases[] = {
        {"history.example", "ABCD", 5, {2005, 3}, "http://history.example/qhistory/?item=abcd&interval=5&year=2005&month=3"},
        {"http://history.example/", "ABCD", 5, {2005, 3},
         "http://history.example/qhistory/?item=abcd&interval=5&year=2005&month=3"},
        {"127.0.0.1:8080/data", "EURUSD", 60, {2024, 11},
         "http://127.0.0.1:8080/data/qhistory/?item=eurusd&interval=60&year=2024&month=11"},
        // A name can never end its value or start another one.
        {"h", "A&B=C D/#?%", 1440, {2001, 1},
         "http://h/qhistory/?item=a%26b%3Dc%20d%2F%23%3F%25&interval=1440&year=2001&month=1"},
        {"h", "\xC3\x89X-1.a_~", 1, {2001, 1}, "http://h/qhistory/?item=%C3%89x-1.a_~&interval=1&year=2001&month=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(MonthUrl(c.setting, c.name, c.minutes, c.month), c.url) << c.setting;
}

TEST(ParseEndpoint, HostAndPort) {
    const struct {
        const char* setting;
        const char* host;
        int port;
        bool valid;
    } cases[] = {
        {"history.example", "history.example", 80, true},
        {" 127.0.0.1:40123 ", "127.0.0.1", 40123, true},
        {"http://127.0.0.1:40123/base/", "127.0.0.1", 40123, true},
        {"HTTP://host/", "host", 80, true},
        {"host:0", "host", 80, false},
        {"host:65536", "host", 80, false},
        {"host:12x", "host", 80, false},
        {"host:", "host", 80, false},
        {"", "", 80, false},
        {"http://", "", 80, false},
    };
    // The port is 80 when the setting names none. A port must be all digits from 1 to 65535,
    // surrounding spaces are trimmed, the scheme matches in any case, and an empty host is
    // invalid.
    for (const auto& c : cases) {
        const THistoryEndpoint endpoint = ParseEndpoint(c.setting);
        EXPECT_EQ(endpoint.Valid, c.valid) << c.setting;
        if (!c.valid) continue;
        EXPECT_EQ(endpoint.Host, c.host) << c.setting;
        EXPECT_EQ(endpoint.Port, c.port) << c.setting;
    }
}

}  // namespace
}  // namespace history
