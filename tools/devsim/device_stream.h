// devsim's server: one thread, one poll loop over the device port, the ticker-list port
// and their connections. Every device connection gets the market's bars from the first
// one: the history at once, then the bars of one more period every interval; faults
// (split writes, malformed lines, a drop after N lines) are played per connection.
// Writes never block: a client that reads slowly keeps its lines queued.
#pragma once

#include <csignal>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "market.h"
#include "options.h"

namespace devsim {

class DeviceServer {
public:
    DeviceServer(const Options& options, Market& market);
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Opens the listening sockets; false with the reason in error.
    bool Listen(std::string& error);
    // "ADDRESS:PORT" of the device port and of the ticker list (empty when not served).
    std::string DeviceAddress() const;
    std::string TickerAddress() const;

    // Serves until `stop` is set (by a signal handler).
    void Run(const volatile std::sig_atomic_t& stop);

private:
    struct Piece {
        std::string bytes;
        long long not_before_ms = 0;  // a split line's later pieces wait their turn
    };
    struct Connection {
        int fd = -1;
        bool http = false;
        std::string request;        // http: the request read so far
        long long next_bar = 0;     // device: the next bar index to send
        long long lines = 0;        // device: lines sent, malformed ones included
        long long good_since_malformed = 0;
        long long malformed = 0;
        bool closing = false;       // close once the queue is written
        std::deque<Piece> queue;
    };
    void Accept(int listener, bool http);
    void Produce(Connection& c, long long available, long long now_ms);
    void Enqueue(Connection& c, const std::string& bytes, long long now_ms);
    bool Flush(Connection& c, long long now_ms);
    bool ReadFrom(Connection& c, long long now_ms);

    const Options& options_;
    Market& market_;
    int device_fd_ = -1;
    int http_fd_ = -1;
    std::string ticker_list_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace devsim
