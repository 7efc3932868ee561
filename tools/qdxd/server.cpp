/*
 * Listen opens the listener and records the address it bound. Run then accepts clients on the
 * calling thread and gives each one a Connection that runs on its own thread. Stop sets a flag and
 * stops the listener so that a blocked accept returns. Run then stops and joins every connection.
 * Finished connections are pruned before each admission, so max_clients counts only live ones.
 */
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "error_text.h"
#include "qdx/wire/packet_names.h"

namespace qdxd {

namespace {

// After a failed accept (out of descriptors, say) the next try waits this long, so the
// loop does not spin while the cause lasts.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

// Reads the bound address back with getsockname, so a port of 0 reveals the port the system chose.
// Returns empty when the query fails.
std::string ListenedAddress(int sock) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

Server::Server(const ServerContext& context, const Options& options) : context_(context), options_(options) {}

Server::~Server() {
    // The connections are destroyed before the listener is closed.
    connections_.clear();
    if (listener_ != nullptr) qdx_listener_close(listener_);
}

bool Server::Listen(std::string& error) {
    listener_ = qdx_listen(options_.listen.c_str(), static_cast<uint16_t>(options_.port));
    if (listener_ == nullptr || listener_->error != 0) {
        // A null listener is reported as a memory error.
        const int code = listener_ == nullptr ? int{QDXERR_LOWMEMORY} : listener_->error;
        error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port) + ": " + ErrorText(code);
        return false;
    }
    address_ = ListenedAddress(listener_->sock);
    return true;
}

void Server::Stop() {
    stopping_ = true;
    if (listener_ != nullptr) qdx_listener_stop(listener_);
}

void Server::Reap() {
    connections_.remove_if([](const std::unique_ptr<Connection>& c) { return c->Finished(); });
}

void Server::Run() {
    while (!stopping_) {
        tagQDXSOCKSTRUCT* record = nullptr;
        const int result = qdx_accept(listener_, -1, &record);
        // A client accepted during the race with Stop is closed rather than served.
        if (stopping_ || result == QDXERR_INVALIDSOCKET) {
            if (record != nullptr) qdx_close(record, false);
            break;
        }
        if (result != 0 || record == nullptr) {
            context_.log->Write("accepting a client failed: " + ErrorText(result));
            std::this_thread::sleep_for(kAcceptRetryDelay);
            continue;
        }
        // Pruning first makes the limit count only connections that are still running.
        Reap();
        // Refused clients also take a number, so every accepted socket has a distinct number in
        // the log.
        const int number = next_number_++;
        if (connections_.size() >= static_cast<size_t>(options_.max_clients)) {
            context_.log->Write("client " + std::to_string(number) + ": refused, " +
                                std::to_string(options_.max_clients) + " clients are connected");
            qdx_close(record, false);
            continue;
        }
        qdx_set_timeout(record, options_.timeout_ms);
        connections_.push_back(std::make_unique<Connection>(context_, options_.hooks, record, number));
        connections_.back()->Start();
    }
    // Stopping every connection before any is destroyed lets their threads wind down together,
    // rather than one join at a time.
    for (auto& connection : connections_) connection->Stop();
    connections_.clear();  // joins every thread
}

}  // namespace qdxd
