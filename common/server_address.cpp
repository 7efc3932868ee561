/*
 * Splits the server text at its first blank into address and remark. It then splits the address at
 * its first colon into host and port text, and accepts the port only within range.
 */
#include "common/server_address.h"

#include <cstdint>

#include "kiv/format_settings.h"

namespace {

constexpr int32_t kLowestPort = 1;
constexpr int32_t kHighestPort = 65535;

}  // namespace

TServerAddress ParseServerAddress(std::string_view text) {
    TServerAddress server;
    const std::string trimmed = kiv::Trim(text);
    const size_t blank = trimmed.find(' ');
    server.Address = trimmed.substr(0, blank);
    if (blank != std::string::npos) server.Remark = kiv::Trim(std::string_view(trimmed).substr(blank + 1));
    const size_t colon = server.Address.find(':');
    server.Host = server.Address.substr(0, colon);
    server.HasPort = colon != std::string::npos;
    if (!server.HasPort) return server;
    // Port 0 is no server's: the connection would be refused anyway.
    int32_t port = 0;
    // Example: "quotes.example:2189 /L:4 main" gives host quotes.example, port 2189 and Valid.
    // "host:0" keeps HasPort but leaves Valid false and Port 0.
    if (kiv::TryStrToInt(server.Address.substr(colon + 1), port) && port >= kLowestPort && port <= kHighestPort) {
        server.Port = port;
        server.Valid = true;
    }
    return server;
}
