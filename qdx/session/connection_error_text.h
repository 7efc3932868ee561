// The words a user reads when the connection to a server fails. The transport reports
// operating-system socket failures as 10000 + errno and name lookups as 11001..11004;
// the session turns those into what happened ("Connection refused", "Host not found",
// "Connection timed out") with the server's address, and leaves every other code to
// the protocol's own messages (qdx_error_message). Plain functions, any thread.
#pragma once

#include <string>

// True for the codes of the socket layer and the name lookup.
bool qdx_is_connection_error(int code);

// "Connection refused: host:port" for a connection error; the protocol's message for any
// other code. `server` is "host:port", or empty when no server is known yet.
std::string qdx_connection_error_text(int code, const std::string& server);

// The log line's text: the same words, and the code in brackets for support
// ("Connection refused: 127.0.0.1:2189 (code 10111)"); other codes as the protocol
// words them.
std::string qdx_connection_error_log_text(int code, const std::string& server);
