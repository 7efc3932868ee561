// How many quote updates a connection owes its client at a given moment: `rate` a
// second from the moment streaming began, so a connection thread that woke late catches
// up, but never more than a second's worth at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace qdxd {

class QuotePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit QuotePacer(int rate) : rate_(rate) {}

    bool started() const { return started_; }
    void Start(Clock::time_point now) {
        started_ = rate_ > 0;
        start_ = now;
        sent_ = 0;
    }
    // The updates due now; they count as sent.
    int Take(Clock::time_point now) {
        if (!started_) return 0;
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count();
        const int64_t owed = elapsed * rate_ / 1000000 - sent_;
        if (owed <= 0) return 0;
        const int64_t taken = std::min<int64_t>(owed, rate_);
        // A stall forfeits what it could not send instead of flooding the client later.
        sent_ += owed;
        return static_cast<int>(taken);
    }
    // When the next update falls due.
    Clock::time_point NextDue() const {
        return start_ + std::chrono::microseconds((sent_ + 1) * 1000000 / rate_ + 1);
    }

private:
    int rate_ = 0;
    bool started_ = false;
    Clock::time_point start_;
    int64_t sent_ = 0;
};

}  // namespace qdxd
