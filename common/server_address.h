// The server text the user types and the settings keep: "host:port", optionally a blank
// and a remark ("quotes.example:2189 /L:4 main"). One reading of it for the login
// windows, the command line, the session and the host-name lookup, so they all accept
// and refuse the same texts.
//
// A plain function over text: no I/O, no state, safe on any thread. A text that is not
// a server is not an error here: the result says what was found and the caller decides
// which message to show.
#pragma once

#include <string>
#include <string_view>

struct TServerAddress {
    std::string Address;  // the trimmed text up to the first blank: host, ":" and port
    std::string Host;     // Address before its first ":" (all of it when there is none)
    std::string Remark;   // what follows the first blank, trimmed
    int Port = 0;         // the port when Valid, else 0
    bool HasPort = false; // Address has a ":"
    // A ":" followed by a whole decimal number from 1 to 65535: a port a connection can use.
    bool Valid = false;
};

TServerAddress ParseServerAddress(std::string_view text);
