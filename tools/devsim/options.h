// devsim's command line: where it listens, what market it makes, how fast it streams, and
// the faults it plays for tests (lines split across writes, malformed lines, dropped
// connections, a bad ticker-list answer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

struct Symbol {
    std::string ticker;
    int digits = 2;  // decimals of its prices, and its tick size in the ticker list
};

struct Options {
    std::string listen = "127.0.0.1";
    int port = 2003;
    int http_port = -1;  // -1: no ticker list; 0: a free port
    std::vector<Symbol> symbols = {{"ABC", 2}, {"XYZ", 4}, {"QRS", 0}};
    uint64_t seed = 1;
    int period_minutes = 1;
    int history = 0;         // bars per symbol sent at once to a new connection
    int interval_ms = 60000;  // time between one bar period and the next
    int minutes = 0;          // bars per symbol in all; 0: no end
    std::string start;        // local time of the first bar, YYYYMMDDhhmm; empty: now − history
    int split = 0;            // write each line in pieces of this many bytes
    int split_pause_ms = 20;  // pause between the pieces
    int malformed_every = 0;  // a malformed line after every N good ones
    int drop_after = 0;       // close a connection after N lines
    int ticker_status = 200;
    bool help = false;
};

// The arguments after the program name. False with the reason in error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

const char* HelpText();

}  // namespace devsim
