// The QDX transport: one TCP connection with its own thread, a send queue, a receive
// queue and an RC4 stream per direction that enciphers every byte on the wire.
//
// The session queues packets with qdx_send and takes received ones with qdx_recv; the
// connection thread "Recv sock handler [%d]" reads and writes them, sends a keepalive after
// half the time-out without sending and ends the connection after the full time-out
// without receiving. The same record serves a connection accepted by a listener
// (qdx_listen, qdx_accept), so a server runs the same thread and cipher.
//
// Packets are malloc'ed blocks in the form of packet_header.h, each wholly in the byte
// order its Flags bit 0x01 names (header included); the transport reads Length by that
// bit and never rewrites a packet except to encipher it. A packet handed to qdx_send
// belongs to the transport from then on; one taken with qdx_recv belongs to the caller,
// who frees it with free().
//
// Error codes: 0 for success, the QDXERR_* codes of packet_header.h, and above 10000 the
// errors of the socket layer, in the range the error table shows as socket errors:
//   10000 + errno   a socket call failed (a refused connection gives 10000 + ECONNREFUSED)
//   11001..11004    a host name could not be looked up (QDX_LOOKUP_* below)
// A connection that ends without any error from the socket layer (the peer closed it)
// records 253 (QDXERR_UNKNOWNERROR).
//
// The idle rules count milliseconds on a steady clock, so setting the system clock
// neither ends a connection nor holds its end back; last_recv and last_send also keep the
// seconds since 1970. The socket is non-blocking: a packet that has not arrived whole
// within the time-out (at most 300 s), or has not been written whole within the time-out,
// ends the connection with 10000 + ETIMEDOUT, and a peer that stops reading never stops
// this end from reading.
//
// The other calls may come from any thread, but qdx_close must not overlap another call
// on the same record.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "qdx/wire/packet_header.h"
#include "qdx/wire/packet_names.h"  // QDX_SOCKET_ERROR_BASE
#include "common/queue.h"
#include "qdx/wire/rc4_cipher.h"

inline constexpr int QDX_LOOKUP_NOT_FOUND = 11001;   // no such host
inline constexpr int QDX_LOOKUP_TRY_AGAIN = 11002;   // the name service did not answer in time
inline constexpr int QDX_LOOKUP_FAILED = 11003;      // the name service failed for good
inline constexpr int QDX_LOOKUP_NO_ADDRESS = 11004;  // the name has no IPv4 address

// flags bits.
inline constexpr unsigned QDX_SOCK_OUTGOING = 0x02;  // made by qdx_connect
inline constexpr unsigned QDX_SOCK_INCOMING = 0x04;  // made by qdx_accept
inline constexpr unsigned QDX_SOCK_ACTIVE = 0x10;    // the connection thread keeps running
inline constexpr unsigned QDX_SOCK_ENDED = 0x20;     // the thread has ended, or connecting failed

// The longest the connection thread sleeps between service passes.
inline constexpr int QDX_SERVICE_WAIT_MS = 100;
// The socket time-out that a time-out of 0 stands for.
inline constexpr int QDX_SOCKET_TIMEOUT_NONE_MS = 3600000;
// A packet that takes longer than this to arrive (or than the time-out, when shorter)
// ends the connection.
inline constexpr int QDX_PACKET_READ_LIMIT_MS = 300000;

// Seams for tests: the defaults are what the program runs with.
struct qdx_transport_settings {
    // The longest the connection thread sleeps between service passes.
    int service_wait_ms = QDX_SERVICE_WAIT_MS;
    // Milliseconds on a steady clock for the idle rules; null for CLOCK_MONOTONIC.
    int64_t (*clock_ms)(void* ctx) = nullptr;
    void* clock_ctx = nullptr;
    // Called on the connection thread after every service pass.
    void (*after_pass)(void* ctx) = nullptr;
    void* after_pass_ctx = nullptr;
};

// Called on the connection thread when a packet has been appended to the receive queue
// and once when the connection ends.
using qdx_recv_notify_fn = void (*)(void* ctx);

struct tagQDXSOCKSTRUCT {
    std::atomic<int> sock{-1};  // -1 when there is no socket
    std::atomic<int> error{0};  // last error; 0 while healthy
    std::atomic<unsigned> flags{0};
    uint32_t remote_addr = 0;  // IPv4 address of the peer, in network byte order
    // Idle time-out: > 0 keepalive and receive time-out, < 0 receive time-out only
    // (absolute value), 0 none.
    std::atomic<int> timeout_ms{0};
    // Seconds since 1970 of the last packet received, and of the last packet sent or
    // keepalive queued.
    std::atomic<int64_t> last_recv{0};
    std::atomic<int64_t> last_send{0};
    uint8_t key[QDX_KEY_SIZE] = {};  // all zero until re-keyed
    qdx_rc4 recv_cipher;
    qdx_rc4 send_cipher;
    std::string host;  // as given to qdx_connect; the peer's dotted address when accepted
    uint16_t port = 0;
    qdx_queue* recv_queue = nullptr;
    qdx_queue* send_queue = nullptr;
    // Event descriptors (eventfd). recv_event becomes readable when a packet has been
    // appended to recv_queue and when the connection ends; reading it resets it.
    // send_event wakes the connection thread.
    int recv_event = -1;
    int send_event = -1;
    std::atomic<int> packets_received{0};
    std::atomic<int> packets_queued{0};
    std::atomic<int64_t> bytes_received{0};
    std::atomic<int64_t> bytes_sent{0};

    // The idle rules' clock readings (settings.clock_ms) beside last_recv and last_send.
    std::atomic<int64_t> last_recv_ms{0};
    std::atomic<int64_t> last_send_ms{0};
    std::string thread_name;  // "Recv sock handler [n]"; the system keeps 15 characters of it
    qdx_transport_settings settings;

    // The connection thread's own state; other threads keep out of it.
    pthread_t thread{};
    bool thread_started = false;
    uint8_t read_header[QDX_HEADER_SIZE] = {};
    int read_have = 0;                 // bytes of the packet arrived so far
    uint8_t* read_packet = nullptr;    // the block, once the header has told its length
    int64_t read_started_ms = -1;      // when the first byte of the packet arrived; -1 none
    uint8_t* write_packet = nullptr;   // enciphered, partly handed to the socket
    int write_done = 0;
    int write_size = 0;
    int64_t write_started_ms = 0;

    std::atomic<bool> write_pending{false};
    std::mutex cipher_lock;  // key and both cipher states
    std::mutex state_lock;   // socket closing and the waits below
    std::condition_variable state_changed;
    std::mutex notify_lock;
    qdx_recv_notify_fn recv_notify = nullptr;
    void* recv_notify_ctx = nullptr;
    // qdx_send_then_set_key: the packet after whose enciphering both streams take
    // rekey_key (under cipher_lock); null when none.
    const uint8_t* rekey_packet = nullptr;
    uint8_t rekey_key[QDX_KEY_SIZE] = {};
};

// Creates the record and connects to host (a dotted IPv4 address used as it is, else a
// name whose first IPv4 address is taken). Returns null only when memory runs out;
// otherwise the record's error tells the outcome, and on success the connection thread
// runs with the all-zero key.
tagQDXSOCKSTRUCT* qdx_connect(const char* host, uint16_t port, const qdx_transport_settings* settings = nullptr);

// 131 (QDXERR_INVALIDSOCKET) for no record; for a record without socket or not active and
// with no error recorded, records and returns 131; otherwise the record's error.
int qdx_status(tagQDXSOCKSTRUCT* record);

// Sets the socket's send and receive time-outs to |ms| (1 hour for 0) and stores ms as the
// idle time-out. When the system refuses, "Set socket timeout failed: %d" with the socket
// error goes to the transport log and the idle time-out stays. Returns 0 (131 for no
// record).
int qdx_set_timeout(tagQDXSOCKSTRUCT* record, int ms);

// Queues the packet for sending. 0 once the transport has taken it; otherwise the packet
// stays the caller's: 131 for no record, 19 (QDXERR_SESSIONLOST) when the record has no
// socket, 254 (QDXERR_INVALIDFORMAT) for no packet or a Length outside 12..524288,
// 132 (QDXERR_QUEUEISFULL) when the queue refuses it.
int qdx_send(tagQDXSOCKSTRUCT* record, uint8_t* packet);

// The oldest received packet, or null; never waits.
uint8_t* qdx_recv(tagQDXSOCKSTRUCT* record);

// The oldest received packet, waiting at most timeout_ms (without limit when negative) for
// one; null when none came in time or the connection ended with none left.
uint8_t* qdx_recv_wait(tagQDXSOCKSTRUCT* record, int timeout_ms);

// Waits while the connection is active and a packet is still queued or being written;
// then returns the record's error.
int qdx_flush(tagQDXSOCKSTRUCT* record);

// Stores the key (16 zero bytes for none) and keys both cipher states from it, so both
// streams start again from position 0. Returns 0 (131 for no record).
int qdx_set_key(tagQDXSOCKSTRUCT* record, const uint8_t* key);

// Queues the packet like qdx_send and keys both streams with key (16 zero bytes for none)
// right after the connection thread has enciphered that packet: the packet still goes out
// under the old stream, and every later byte in either direction meets the new one. A
// server answers the session key exchange this way, so the peer's first packet under the
// new key can never be read with the old stream, however late this side's thread runs.
// Same results as qdx_send; when the packet is refused the key is not changed.
int qdx_send_then_set_key(tagQDXSOCKSTRUCT* record, uint8_t* packet, const uint8_t* key);

// fn(ctx) is called on the connection thread when a packet has been queued for the
// session, and once when the connection ends; null fn for none. The callback must not
// call qdx_set_recv_notify or qdx_close; once this returns, the previous callback is
// neither running nor called again.
void qdx_set_recv_notify(tagQDXSOCKSTRUCT* record, qdx_recv_notify_fn fn, void* ctx);

// Waits at most timeout_ms (without limit when negative) for the connection thread to end;
// true when it has (or never ran).
bool qdx_wait_ended(tagQDXSOCKSTRUCT* record, int timeout_ms);

// Ends the connection and frees the record with every packet still queued. A graceful
// close first lets the send queue drain while the connection lasts, for at most the
// time-out plus 100 ms (without limit for a time-out of 0). Returns 0. Never call it on
// the connection thread.
int qdx_close(tagQDXSOCKSTRUCT* record, bool graceful);

// The listening side.
struct qdx_listener {
    int sock = -1;
    int error = 0;
    uint16_t port = 0;  // the port listened on; the one the system chose when 0 was asked
    int wake_event = -1;
    std::atomic<bool> stopped{false};
};

// Listens on host (dotted address or name; null or "" for every local address) and port
// (0 for any free port). Returns null only when memory runs out; otherwise the listener's
// error tells the outcome.
qdx_listener* qdx_listen(const char* host, uint16_t port);

// Waits at most timeout_ms (without limit when negative) for a peer and returns in
// *connection a record whose connection thread already runs, with the all-zero key and
// flags QDX_SOCK_INCOMING | QDX_SOCK_ACTIVE. Returns 0, 12 (QDXERR_TIMEOUT) when nobody
// came in time, 131 for a listener that failed or was stopped, or the socket error.
int qdx_accept(qdx_listener* listener, int timeout_ms, tagQDXSOCKSTRUCT** connection,
               const qdx_transport_settings* settings = nullptr);

// Wakes a waiting qdx_accept and makes it and every later one return 131. Safe from any
// thread while the listener exists.
void qdx_listener_stop(qdx_listener* listener);

// Closes the socket and frees the listener; connections it accepted live on.
void qdx_listener_close(qdx_listener* listener);
