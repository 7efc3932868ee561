// Service discovery: QDX servers on the local network answer a multicast query
// (QDX_SERVICE, plain, by UDP) with their port, and qdx_list_services collects what comes
// back within a wait. The answering side's helpers are here too, so qdxd answers with the
// same code that reads the answers.
//
// Datagrams are outside input: a short or malformed one, one of another opcode or one
// that is a query (byte 12 not 0) is ignored; fields are read in the byte order the
// packet's Flags say. Queries are serialised by the named lock "mcast_lock"; a query
// blocks its caller for the wait. Plain C++ and POSIX.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr const char* QDX_DISCOVERY_GROUP = "239.250.1.40";
inline constexpr uint16_t QDX_DISCOVERY_PORT = 8342;
inline constexpr int QDX_DISCOVERY_TTL = 2;
inline constexpr size_t QDX_DISCOVERY_MAX_DATAGRAM = 512;

struct QDXFoundService {
    std::string Address;  // the sender's IPv4 address, dotted
    uint16_t Port = 0;
    int16_t ServerValue = 0;
    std::string Name;
};

// Where queries go; tests may use another group or port.
struct QDXDiscoveryEndpoint {
    std::string Group = QDX_DISCOVERY_GROUP;
    uint16_t Port = QDX_DISCOVERY_PORT;
};

// Sends a query for the service ("ANY" asks every server) and appends every answer that
// arrives within wait_ms to result. The count of answers, or -1 when no UDP socket could
// be made, bound or joined to the group, or the query not sent.
int qdx_list_services(const char* service_name, std::vector<QDXFoundService>& result, int wait_ms,
                      const QDXDiscoveryEndpoint& endpoint = {});

// An answer's fields from a datagram; false for anything that is not a QDX_SERVICE answer.
bool qdx_read_service_answer(std::span<const uint8_t> datagram, QDXFoundService& found);

// For a server: whether the datagram is a query that asks for this service (by its name
// or "ANY"), and the answer to send back to its sender.
bool qdx_service_query_matches(std::span<const uint8_t> datagram, const std::string& service_name);
std::vector<uint8_t> qdx_service_answer(uint16_t port, int16_t server_value, const std::string& service_name);
