/*
 * Builds, sends and reads the multicast service-discovery packets. qdx_list_services holds the
 * process-wide "mcast_lock" for its whole run and opens a UDP socket on a free port. It joins the
 * group only long enough to send one query, then collects datagrams until wait_ms has passed. Each
 * datagram goes through qdx_read_service_answer. That function and qdx_service_query_matches tell
 * answers from queries by byte kHaveAt, then check the header with PacketOf before the packet
 * parsers see it. Packets from the builders are malloc'ed blocks, and Owned copies them into
 * vectors.
 */
#include "qdx/wire/service_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "common/locks.h"
#include "qdx/wire/packet_builders.h"
#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_parse.h"

namespace {

// The byte that tells an answer (0) from a query (1). It is the first byte after the 12-byte
// header, so a datagram must be longer than this for either reader to look at it.
constexpr size_t kHaveAt = 12;

// "mcast_lock", made on first use.
qdx_lock_handle MulticastLock() {
    // A function-local static is initialised once even when first calls race, so every query in
    // the process shares this one handle.
    static const qdx_lock_handle handle = [] {
        qdx_lock_handle h = QDX_NO_LOCK;
        qdx_lock_create(&h, "mcast_lock");
        return h;
    }();
    return handle;
}

// Holds the UDP descriptor: fd_ is negative when socket() failed, and the destructor closes it on
// each return path of qdx_list_services. Copying is deleted so the descriptor is closed exactly
// once.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Takes over a malloc'ed packet: copies its Length bytes and frees the block. A null packet gives
// an empty vector, which callers treat as a failed build.
std::vector<uint8_t> Owned(uint8_t* packet) {
    if (packet == nullptr) return {};
    std::vector<uint8_t> bytes(packet, packet + qdx_packet_length(packet));
    std::free(packet);
    return bytes;
}

// The packet the datagram starts with, when it is one of the opcode; empty otherwise.
std::span<const uint8_t> PacketOf(std::span<const uint8_t> datagram, uint8_t opcode) {
    // The size is checked first so that qdx_check_packet and qdx_read_header never read past a
    // short datagram.
    if (datagram.size() < static_cast<size_t>(QDX_HEADER_SIZE) || !qdx_check_packet(datagram).ok()) return {};
    const QDXPacketHeader header = qdx_read_header(datagram.data());
    // Length must lie between the header size and the datagram's size. Bytes past Length are cut
    // off: a 40-byte datagram whose Length is 30 yields its first 30 bytes.
    if (header.Opcode != opcode || header.Length < QDX_HEADER_SIZE || static_cast<size_t>(header.Length) > datagram.size())
        return {};
    return datagram.first(static_cast<size_t>(header.Length));
}

}  // namespace

bool qdx_read_service_answer(std::span<const uint8_t> datagram, QDXFoundService& found) {
    // Queries (byte 12 equal to 1) sent to the group would otherwise be read as answers.
    if (datagram.size() <= kHaveAt || datagram[kHaveAt] != 0) return false;
    const std::span<const uint8_t> packet = PacketOf(datagram, QDX_SERVICE);
    QDXServiceReply reply;
    if (packet.empty() || !qdx_read_pkt_service_reply(packet, reply).ok()) return false;
    found.Port = reply.ServicePort;
    found.ServerValue = reply.ServerValue;
    found.Name = reply.ServiceName;
    return true;
}

bool qdx_service_query_matches(std::span<const uint8_t> datagram, const std::string& service_name) {
    if (datagram.size() <= kHaveAt || datagram[kHaveAt] != 1) return false;
    const std::span<const uint8_t> packet = PacketOf(datagram, QDX_SERVICE);
    QDXServiceRequest request;
    if (packet.empty() || !qdx_read_pkt_service(packet, request).ok()) return false;
    // A query for "ANY" matches whatever name this server has.
    return request.ServiceName == "ANY" || request.ServiceName == service_name;
}

std::vector<uint8_t> qdx_service_answer(uint16_t port, int16_t server_value, const std::string& service_name) {
    // The signature the blob carries is not checked by any query; it is left zero.
    const std::vector<uint8_t> signature(16, 0);
    return Owned(qdx_pkt_service_reply(0, port, server_value, service_name.c_str(), signature));
}

int qdx_list_services(const char* service_name, std::vector<QDXFoundService>& result, int wait_ms,
                      const QDXDiscoveryEndpoint& endpoint) {
    // The lock stays held through the whole wait, so a second caller blocks until the first has
    // collected its answers.
    const qdx_lock_handle lock = MulticastLock();
    qdx_lock(lock);
    // Releases the lock on every return, including the early -1 ones.
    struct Unlock {
        qdx_lock_handle h;
        ~Unlock() { qdx_unlock(h); }
    } unlock{lock};

    Socket socket;
    if (socket.fd() < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // sin_port is left 0, so the system picks a free port, and answers come back to that port.
    if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return -1;
    ip_mreq membership{};
    if (::inet_pton(AF_INET, endpoint.Group.c_str(), &membership.imr_multiaddr) != 1) return -1;
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(socket.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) return -1;
    // The TTL's result is not checked, so on refusal the system's default applies.
    const int ttl = QDX_DISCOVERY_TTL;
    ::setsockopt(socket.fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);

    const std::vector<uint8_t> query = Owned(qdx_pkt_service(0, service_name ? service_name : "ANY"));
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(endpoint.Port);
    group.sin_addr = membership.imr_multiaddr;
    const bool sent = !query.empty() && ::sendto(socket.fd(), query.data(), query.size(), 0,
                                                 reinterpret_cast<const sockaddr*>(&group), sizeof group) ==
                                            static_cast<ssize_t>(query.size());
    ::setsockopt(socket.fd(), IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership, sizeof membership);
    if (!sent) return -1;

    int count = 0;
    // A wait_ms of 0 or less ends the loop at once, so the query goes out and 0 is returned.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    uint8_t datagram[QDX_DISCOVERY_MAX_DATAGRAM];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{socket.fd(), POLLIN, 0};
        // A poll time-out or interruption goes back to the deadline check, which ends the loop
        // once time is up.
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n =
            ::recvfrom(socket.fd(), datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n <= 0) continue;
        QDXFoundService found;
        // Datagrams that are not valid answers are dropped without being counted.
        if (!qdx_read_service_answer({datagram, static_cast<size_t>(n)}, found)) continue;
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        found.Address = address;
        result.push_back(found);
        ++count;
    }
    return count;
}
