// The process-wide registry of named recursive locks, and the seconds clock that the
// registry keeps running on its own thread "threads.timer".
//
// A lock is known by a handle, slot index + 65536 × generation. A handle stays good until
// its lock is destroyed; a slot that is handed out again gets the next generation, so a
// stale handle is refused instead of locking somebody else's lock. Operations on a refused
// handle do nothing. Slots are handed out round-robin, so a freed slot comes back only
// after every other slot has been offered.
//
// Running out of slots is fatal: "Free semaphore not found" goes to standard error and
// the process ends with exit code 999 (the parent of the process sees 999 & 0xFF = 231).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

using qdx_lock_handle = uint32_t;

// The handle that names no lock.
inline constexpr qdx_lock_handle QDX_NO_LOCK = 0;
inline constexpr int QDX_LOCK_SLOTS = 30000;

// A handle is slot + 65536 × generation.
inline constexpr uint32_t qdx_lock_slot(qdx_lock_handle handle) { return handle % 65536; }
inline constexpr uint16_t qdx_lock_generation(qdx_lock_handle handle) {
    return static_cast<uint16_t>(handle / 65536);
}
inline constexpr qdx_lock_handle qdx_lock_make_handle(uint32_t slot, uint16_t generation) {
    return slot + 65536u * generation;
}
// The generation a slot gets when it is handed out again. It wraps from 65535 to 1, not
// to 0: generation 0 would give slot 0 the handle 0, which names no lock.
inline constexpr uint16_t qdx_lock_next_generation(uint16_t generation) {
    return generation == 65535 ? 1 : static_cast<uint16_t>(generation + 1);
}

// Results of qdx_lock_validate.
inline constexpr int QDX_LOCK_VALID = 1;
inline constexpr int QDX_LOCK_NO_HANDLE = -1;
inline constexpr int QDX_LOCK_BAD_SLOT = -2;
inline constexpr int QDX_LOCK_SLOT_FREE = -3;
inline constexpr int QDX_LOCK_STALE = -4;
// Returned by the operations reserved to the holder when the caller does not hold the lock.
inline constexpr int QDX_LOCK_NOT_HELD = -5;

// What the registry knows about one lock; for diagnostics.
struct qdx_lock_info {
    std::string name;
    std::string owner_text;
    uint32_t owner_words[2] = {0, 0};
    pid_t creator_thread = 0;  // kernel thread id
    pid_t holder_thread = 0;   // 0 while nobody holds the lock
    int depth = 0;             // how often the holder has entered it
};

// Creates a lock called name (null counts as "") and stores its handle in *handle.
// Returns 0, or -1 when handle is null. Ends the process when no slot is free.
int qdx_lock_create(qdx_lock_handle* handle, const char* name);

// QDX_LOCK_VALID, or why the handle is refused (the negative constants above).
int qdx_lock_validate(qdx_lock_handle handle);

// Enters the lock, waiting while another thread holds it; a thread may enter a lock it
// already holds. Returns 0 when the lock is held, or the refusal of qdx_lock_validate, in
// which case nothing is held. A lock destroyed while the caller waited is refused too.
int qdx_lock(qdx_lock_handle handle);

// Leaves the lock once. Returns 0, the refusal of qdx_lock_validate, or QDX_LOCK_NOT_HELD
// when the calling thread does not hold the lock (then nothing changes).
int qdx_unlock(qdx_lock_handle handle);

// Leaves the lock as often as the calling thread has entered it; returns that count
// (0 when the thread does not hold it or the handle is refused).
int qdx_unlock_all(qdx_lock_handle handle);

// Only the thread that holds the lock may change its owner data. Return 0, the refusal of
// qdx_lock_validate, or QDX_LOCK_NOT_HELD.
int qdx_lock_set_owner_text(qdx_lock_handle handle, const char* text);
int qdx_lock_set_owner_words(qdx_lock_handle handle, uint32_t first, uint32_t second);

// Fills *info for a valid handle; returns false (and leaves *info alone) otherwise.
bool qdx_lock_get_info(qdx_lock_handle handle, qdx_lock_info* info);

// Destroys the lock. Waits until no other thread holds it; holds of the calling thread end
// with it. Returns 0, or the refusal of qdx_lock_validate.
int qdx_lock_destroy(qdx_lock_handle handle);

// The current time in seconds since 1970-01-01 UTC, refreshed once a second by the
// registry's clock thread (so it may lag the real time by up to a second).
int64_t qdx_clock_seconds();

// Waits until the clock shows a value other than seen, at most timeout_ms milliseconds;
// returns the clock's value.
int64_t qdx_clock_wait_change(int64_t seen, int timeout_ms);
