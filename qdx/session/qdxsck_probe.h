// TQDXSckProbe: a look inside a session for tests and benchmarks: counters, queues, the
// last packet sent, the server's version and time. The program itself never uses it; it
// reaches the session only through TQDXSck's public interface.
//
// The probe holds a reference to the session and must not outlive it; the same thread
// rules apply as to the session (the thread that owns it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/datetime.h"
#include "qdx/session/qdxsck.h"

class TQDXSckProbe {
public:
    explicit TQDXSckProbe(TQDXSck& session) : s_(session) {}

    int SeqCounter() const { return s_.seq_counter_; }
    int ForcedSeq() const { return s_.forced_seq_; }
    // The next request goes out with this sequence number.
    void SetForcedSeq(int seq) { s_.forced_seq_ = seq; }
    bool ErrorFlag() const { return s_.error_flag_; }
    kiv::TDateTime LastErrorTime() const { return s_.last_error_time_; }
    const std::string& ServerVersion() const { return s_.server_version_; }
    kiv::TDateTime TimeOffset() const { return s_.time_offset_; }
    kiv::TDateTime TimeRefreshed() const { return s_.time_refreshed_; }
    bool TimerEnabled() const { return s_.timer_enabled_; }
    // The packet a table could not take yet, kept for a later run of the dispatcher.
    const uint8_t* PendingPacket() const { return s_.pending_packet_; }
    int DeferredCount() const { return qdx_queue_count(s_.deferred_queue_); }
    // The last packet sent (its own length; never a login request).
    const std::vector<uint8_t>& LastSent() const { return s_.last_sent_; }
    int64_t BytesIn() const { return s_.bytes_in_; }
    int64_t BytesOut() const { return s_.bytes_out_; }

private:
    TQDXSck& s_;
};
