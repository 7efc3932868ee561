// One client's connection: a thread that takes the client's packets from the transport as
// they arrive, hands them to its ClientSession and plays the test hooks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "client_session.h"
#include "options.h"
#include "quote_pacer.h"
#include "qdx/wire/transport.h"
#include "server_context.h"

namespace qdxd {

class Connection : private PacketSink {
public:
    // Takes over the accepted record; number names the connection in the log.
    Connection(const ServerContext& context, const TestHooks& hooks, tagQDXSOCKSTRUCT* record, int number);
    ~Connection();  // stops the thread and frees the record
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Start();
    // Asks the thread to end and close the connection; safe from any thread.
    void Stop();
    // The thread has ended and the connection is closed.
    bool Finished() const { return finished_; }

private:
    enum class Mode {
        kServing,
        kLoggedOut,  // sent QDX_LOGOUT unasked: answers only the client's QDX_LOGOUT
        kSilent,     // answers nothing
    };

    void Run();
    // Runs the hooks due after `received` packets; true when the connection is to close.
    bool ApplyHooks(int received);
    void SendOverlongHeader();
    void LogEnd();
    // The quote updates due by now, while the connection serves.
    void SendDueQuotes();
    static void OnReceive(void* self);

    void Send(uint8_t* packet) override;
    void SendThenSetKey(uint8_t* packet, const uint8_t key[QDX_KEY_SIZE]) override;

    const ServerContext& context_;
    const TestHooks& hooks_;
    tagQDXSOCKSTRUCT* record_;
    std::string label_;
    ClientSession session_;
    Mode mode_ = Mode::kServing;
    int packets_ = 0;  // received from the client, keepalives aside
    QuotePacer quote_pacer_;

    std::mutex lock_;
    std::condition_variable wake_;
    bool pending_ = true;  // packets may have arrived before the thread listened
    bool stop_ = false;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace qdxd
