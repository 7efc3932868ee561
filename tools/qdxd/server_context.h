// What every connection shares: the tables and data, the accounts, the server's key, the
// settings that shape answers, and the log. Read-only once the server runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "accounts.h"
#include "market.h"
#include "news_feed.h"
#include "qdx/wire/packet_values.h"
#include "qdx/wire/session_key.h"
#include "server_log.h"
#include "tables.h"

namespace qdxd {

inline constexpr QDXVersion kServerVersion{1, 0, 0};

struct ServerContext {
    const TableSet* tables = nullptr;
    const Market* market = nullptr;
    const NewsFeed* news = nullptr;  // the rows of "News" when it is served
    const Accounts* accounts = nullptr;  // null: every login is refused
    const qdx_server_key* key = nullptr;
    std::vector<uint8_t> modulus;  // of key, as the handshake answer carries it
    std::vector<const ServedTable*> announced;  // what QDX_GETTABLES announces, in order
    std::string common_options;    // the text a new connection starts with
    int utc_offset_minutes = 60;
    int quote_rate = 0;        // "UserQuotes" updates a second per connection; 0: none
    uint64_t quote_seed = 1;   // where the quote walk starts
    std::optional<std::vector<std::string>> user_quotes;  // the instruments "UserQuotes" starts with; none: all
    std::optional<int> refuse_logins;  // test hook: the error every login gets
    bool verbose = false;
    ServerLog* log = nullptr;
};

}  // namespace qdxd
