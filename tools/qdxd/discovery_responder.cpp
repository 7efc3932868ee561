/*
 * Start opens a UDP socket on the endpoint's port, joins the multicast group and makes a wake
 * pipe, then starts Run, which polls the socket and the pipe's read end together. Each datagram
 * that matches a query for kServiceName is answered to its sender with one answer, built once,
 * that holds the announced port. Stop writes a byte to the pipe so the poll returns, joins the
 * thread and closes all three descriptors. That serves both for shutdown and for undoing a Start
 * that failed partway.
 */
#include "discovery_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qdxd {

DiscoveryResponder::DiscoveryResponder(ServerLog& log, uint16_t announced_port, QDXDiscoveryEndpoint endpoint)
    : log_(log), announced_port_(announced_port), endpoint_(std::move(endpoint)) {}

DiscoveryResponder::~DiscoveryResponder() { Stop(); }

bool DiscoveryResponder::Start(std::string& error) {
    // Each failing step records its name and the errno text, then calls Stop to close whatever was
    // opened so far. No thread exists yet at these points, so Stop only closes descriptors.
    const auto fail = [&](const std::string& step) {
        error = std::string(step) + ": " + std::strerror(errno);
        Stop();
        return false;
    };
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return fail("socket");
    // Several servers on one machine all hear the group.
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(endpoint_.Port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return fail("bind");
    ip_mreq membership{};
    // inet_pton returns 0 for a malformed address without setting errno, so EINVAL is set to give
    // the message a meaningful reason.
    if (::inet_pton(AF_INET, endpoint_.Group.c_str(), &membership.imr_multiaddr) != 1) {
        errno = EINVAL;
        return fail("group");
    }
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return fail("joining the group");
    // The pipe is made last, just before the thread, because its read end is the only way Run
    // leaves a poll that has no time-out.
    if (::pipe2(wake_, O_CLOEXEC) != 0) return fail("pipe");
    thread_ = std::thread([this] { Run(); });
    return true;
}

void DiscoveryResponder::Stop() {
    if (thread_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    // Resetting each descriptor to -1 lets Stop run twice, for example after a failed Start and
    // again from the destructor, without closing a descriptor twice.
    for (int* fd : {&socket_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void DiscoveryResponder::Run() {
    const std::vector<uint8_t> answer = qdx_service_answer(announced_port_, 0, kServiceName);
    uint8_t datagram[QDX_DISCOVERY_MAX_DATAGRAM];
    for (;;) {
        pollfd waiting[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An interrupted poll is retried; any other poll error ends the thread quietly.
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake byte is checked before any datagram is read, so a stop wins over queued
        // queries.
        if (waiting[1].revents != 0) return;
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n =
            ::recvfrom(socket_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        // Empty datagrams, failed reads and queries for another name get no answer and no log
        // line.
        if (n <= 0 || !qdx_service_query_matches({datagram, static_cast<size_t>(n)}, kServiceName)) continue;
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        // The answer goes to the querying address and port, not to the group.
        if (::sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), from_size) < 0)
            log_.Write(std::string("discovery: cannot answer ") + address + ": " + std::strerror(errno));
        else
            log_.Write(std::string("discovery: answered ") + address + ":" + std::to_string(ntohs(from.sin_port)));
    }
}

}  // namespace qdxd
