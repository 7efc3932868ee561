// The listening side: accepts clients and gives each a Connection with its own thread, so
// a slow or faulty client holds up nobody else.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "connection.h"
#include "options.h"
#include "qdx/wire/transport.h"
#include "server_context.h"

namespace qdxd {

class Server {
public:
    Server(const ServerContext& context, const Options& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts listening; false with the reason in error.
    bool Listen(std::string& error);
    // The address and port listened on, "127.0.0.1:40123".
    const std::string& Address() const { return address_; }

    // Accepts clients until Stop; then closes every connection.
    void Run();
    // Makes Run return; safe from any thread.
    void Stop();

private:
    void Reap();

    const ServerContext& context_;
    const Options& options_;
    qdx_listener* listener_ = nullptr;
    std::string address_;
    std::atomic<bool> stopping_{false};
    std::list<std::unique_ptr<Connection>> connections_;  // the accepting thread's alone
    int next_number_ = 1;
};

}  // namespace qdxd
