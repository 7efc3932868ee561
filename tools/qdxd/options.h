// qdxd's command line: where it listens, whom it lets in, what it serves and the faults
// it can play for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qdxd {

// Faults a test can ask for. Every count is of the packets a connection has received from
// its client (keepalives aside); the hook acts once that many have been answered, and a
// count of 0 acts as soon as the client connects.
struct TestHooks {
    std::optional<int> silent_after;    // answer nothing more, send no keepalive
    std::optional<int> drop_after;      // close the connection
    std::optional<int> overlong_after;  // send a header whose length the client must refuse
    std::optional<int> logout_after;    // send QDX_LOGOUT unasked with logout_error
    int logout_error = 0;
    std::optional<int> refuse_logins;  // answer every login with this error code
    // The handshake answer carries a modulus of this many bytes that no key stands behind.
    std::optional<int> modulus_bytes;
    // The tables QDX_GETTABLES announces, in this order; empty: every table.
    std::vector<std::string> tables;
};

struct Options {
    std::string listen = "127.0.0.1";
    int port = 0;  // 0: the system picks a free one
    std::string accounts_path;
    bool generate = true;  // a generated market, else CSV files from data_dir
    uint64_t seed = 1;
    std::string data_dir;
    int history_days = 90;
    std::string end_date = "2024-06-28";  // "today" for the current date
    std::string log_path;                 // empty: standard error
    int timeout_ms = 60000;
    int key_bits = 1024;
    int utc_offset_minutes = 60;
    int max_clients = 100;
    int quote_rate = 0;  // "UserQuotes" updates a second per connection
    std::optional<std::vector<std::string>> user_quotes;  // its starting instruments; none: all
    std::vector<std::string> messages;
    int news_initial = 0;   // "News" items out at start
    int news_every_ms = 0;  // one more each this many milliseconds
    std::optional<int> history_port;        // serve monthly archives there (0: a free port)
    std::vector<std::string> history_gaps;  // "YYYY-MM": months the history port leaves out
    bool verbose = false;
    bool discovery = true;  // answer service discovery queries
    bool help = false;
    TestHooks hooks;
};

// Reads the arguments after the program name. False with the reason in error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The text --help prints.
const char* HelpText();

}  // namespace qdxd
