// Answers service discovery: a thread that listens on the discovery group and port and
// answers every query for "ANY" or this server's service name with the port clients
// connect to. A machine without a multicast route cannot join the group: Start then says
// why and the server runs on without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "qdx/wire/service_discovery.h"
#include "server_log.h"

namespace qdxd {

inline constexpr const char* kServiceName = "QDX";

class DiscoveryResponder {
public:
    DiscoveryResponder(ServerLog& log, uint16_t announced_port, QDXDiscoveryEndpoint endpoint = {});
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // False, with the reason in error, when the group cannot be listened on.
    bool Start(std::string& error);
    void Stop();

private:
    void Run();

    ServerLog& log_;
    uint16_t announced_port_;
    QDXDiscoveryEndpoint endpoint_;
    int socket_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace qdxd
