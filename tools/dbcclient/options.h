// dbcclient's command line: what to say to the server and how to print its answers.
#pragma once

#include <string>
#include <vector>

namespace dbcclient {

struct Options {
    std::string host = "127.0.0.1";
    int port = 2189;
    std::string name = "dbcclient";
    int hello_size = 300;
    bool status = false;   // ask for the status once subscribed
    bool command = false;  // send "QORCOMMAND_OP"
    bool json = false;
    long count = 0;        // stop after this many packets; 0: until the server closes
    int seconds = 0;       // stop after this long; 0: no limit
    std::vector<std::string> instruments;
    bool help = false;
};

extern const char kUsage[];

// The options, or false with the problem in error.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

}  // namespace dbcclient
