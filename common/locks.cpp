#include "common/locks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kClockPeriod = std::chrono::milliseconds(1000);

// A slot's mutex is made the first time the slot is handed out and kept for as long as the
// process lives, also while the slot is free. A thread that validated a handle and then
// waits for the mutex may therefore find the lock destroyed when it gets in, but never
// finds the mutex gone: it sees the changed slot and leaves again.
struct Slot {
    std::mutex* mutex = nullptr;
    bool used = false;
    uint16_t generation = 0;
    pid_t creator = 0;
    uint32_t owner_words[2] = {0, 0};
    char* owner_text = nullptr;
    char* name = nullptr;
    // Written only by the thread that holds the mutex; read by others to tell whether
    // they are the holder.
    std::atomic<pid_t> holder{0};
    std::atomic<int> depth{0};
};

// The seconds clock and its thread. A forked child has no copy of the thread, so it
// leaves the parent's clock behind (still reachable through `previous`) and starts one
// of its own when it next needs the clock.
struct Clock {
    std::mutex mutex;
    std::condition_variable wake;    // ends the thread's wait early (exit)
    std::condition_variable ticked;  // the value changed, or the thread is up
    bool running = false;
    bool stop = false;
    std::thread thread;
    Clock* previous = nullptr;
};

// The global mutex guards everything here except the slot mutexes themselves, and is
// never held while a slot mutex is waited for.
struct Registry {
    std::mutex guard;
    std::unique_ptr<Slot[]> slots{new Slot[QDX_LOCK_SLOTS]};
    int free_slots = QDX_LOCK_SLOTS;
    int last = QDX_LOCK_SLOTS;  // the slot handed out last; none yet
    Clock* clock = nullptr;
    bool shut_down = false;  // the clock was stopped at exit and stays stopped
};

std::atomic<Registry*> g_registry{nullptr};
std::atomic<int64_t> g_seconds{0};
std::atomic<bool> g_clock_lost{false};
thread_local pid_t t_thread_id = 0;

pid_t self_id() {
    if (t_thread_id == 0) t_thread_id = gettid();
    return t_thread_id;
}

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

void run_clock(Clock* clock) {
    pthread_setname_np(pthread_self(), "threads.timer");
    std::unique_lock<std::mutex> hold(clock->mutex);
    clock->running = true;
    clock->ticked.notify_all();
    auto next = std::chrono::steady_clock::now() + kClockPeriod;
    while (!clock->wake.wait_until(hold, next, [clock] { return clock->stop; })) {
        g_seconds.store(now_seconds());
        clock->ticked.notify_all();
        next += kClockPeriod;
        // After a suspend the deadlines lie in the past: start counting afresh instead of
        // catching up with a burst of ticks.
        const auto now = std::chrono::steady_clock::now();
        if (next <= now) next = now + kClockPeriod;
    }
}

// Caller holds the registry's guard.
void start_clock(Registry& r) {
    if (r.shut_down) return;
    auto* clock = new Clock;
    clock->previous = r.clock;
    g_seconds.store(now_seconds());
    r.clock = clock;
    g_clock_lost.store(false);
    try {
        clock->thread = std::thread(run_clock, clock);
    } catch (const std::system_error&) {
        return;  // no thread to spare: the clock keeps showing the time it started with
    }
    // Returning only once the thread is up and waiting means that a fork right after the
    // first lock request never copies a thread in the middle of starting.
    std::unique_lock<std::mutex> hold(clock->mutex);
    clock->ticked.wait(hold, [clock] { return clock->running; });
}

void ensure_clock(Registry& r) {
    if (!g_clock_lost.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(r.guard);
    if (g_clock_lost.load()) start_clock(r);
}

void stop_clock_at_exit() {
    Registry* r = g_registry.load();
    if (r == nullptr) return;
    Clock* clock = nullptr;
    {
        std::lock_guard<std::mutex> hold(r->guard);
        r->shut_down = true;
        // A forked child that never restarted the clock has no thread to stop.
        if (!g_clock_lost.load()) clock = r->clock;
    }
    if (clock == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(clock->mutex);
        clock->stop = true;
    }
    clock->wake.notify_all();
    clock->ticked.notify_all();
    if (clock->thread.joinable()) clock->thread.join();
}

// The guard is taken across fork so that the child's copy of the registry is consistent.
void before_fork() { g_registry.load()->guard.lock(); }
void after_fork_in_parent() { g_registry.load()->guard.unlock(); }
void after_fork_in_child() {
    g_registry.load()->guard.unlock();
    t_thread_id = 0;
    g_clock_lost.store(true);
}

Registry* make_registry() {
    auto* r = new Registry;
    g_registry.store(r);
    {
        std::lock_guard<std::mutex> hold(r->guard);
        start_clock(*r);
    }
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    std::atexit(stop_clock_at_exit);
    return r;
}

Registry& registry() {
    static Registry* r = make_registry();
    return *r;
}

int slot_index(qdx_lock_handle handle) { return static_cast<int>(qdx_lock_slot(handle)); }

// Caller holds the guard.
int validate(const Registry& r, qdx_lock_handle handle) {
    if (handle == QDX_NO_LOCK) return QDX_LOCK_NO_HANDLE;
    const int index = slot_index(handle);
    if (index >= QDX_LOCK_SLOTS) return QDX_LOCK_BAD_SLOT;
    const Slot& slot = r.slots[index];
    if (!slot.used) return QDX_LOCK_SLOT_FREE;
    if (slot.generation != qdx_lock_generation(handle)) return QDX_LOCK_STALE;
    return QDX_LOCK_VALID;
}

char* copy_text(const char* text) { return strdup(text != nullptr ? text : ""); }

[[noreturn]] void no_free_slot() {
    std::fputs("Free semaphore not found\n", stderr);
    std::fflush(stderr);
    std::exit(999);
}

// Caller holds the guard; returns the index of a free slot or -1.
int find_free_slot(const Registry& r) {
    if (r.free_slots == 0) return -1;
    int index = r.last + 1 >= QDX_LOCK_SLOTS ? 0 : r.last + 1;
    for (int tried = 0; tried < QDX_LOCK_SLOTS; ++tried) {
        if (!r.slots[index].used) return index;
        index = index + 1 == QDX_LOCK_SLOTS ? 0 : index + 1;
    }
    return -1;
}

// Caller holds the guard and the slot's mutex; ends the hold.
void release_hold(Slot& slot) {
    slot.depth.store(0);
    slot.holder.store(0);
    slot.mutex->unlock();
}

}  // namespace

int qdx_lock_create(qdx_lock_handle* handle, const char* name) {
    if (handle == nullptr) return -1;
    *handle = QDX_NO_LOCK;
    Registry& r = registry();
    ensure_clock(r);
    std::unique_lock<std::mutex> hold(r.guard);
    const int index = find_free_slot(r);
    if (index < 0) {
        hold.unlock();
        no_free_slot();
    }
    Slot& slot = r.slots[index];
    if (slot.mutex == nullptr) slot.mutex = new (std::nothrow) std::mutex;
    char* name_copy = copy_text(name);
    char* text_copy = copy_text(nullptr);
    if (slot.mutex == nullptr || name_copy == nullptr || text_copy == nullptr) {
        std::free(name_copy);
        std::free(text_copy);
        return -1;
    }
    slot.used = true;
    slot.generation = qdx_lock_next_generation(slot.generation);
    slot.creator = self_id();
    slot.owner_words[0] = slot.owner_words[1] = 0;
    slot.owner_text = text_copy;
    slot.name = name_copy;
    slot.holder.store(0);
    slot.depth.store(0);
    --r.free_slots;
    r.last = index;
    *handle = qdx_lock_make_handle(static_cast<uint32_t>(index), slot.generation);
    return 0;
}

int qdx_lock_validate(qdx_lock_handle handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    return validate(r, handle);
}

int qdx_lock(qdx_lock_handle handle) {
    Registry& r = registry();
    const pid_t self = self_id();
    Slot* slot = nullptr;
    {
        std::lock_guard<std::mutex> hold(r.guard);
        const int valid = validate(r, handle);
        if (valid != QDX_LOCK_VALID) return valid;
        slot = &r.slots[slot_index(handle)];
        if (slot->holder.load() == self) {
            slot->depth.fetch_add(1);
            return 0;
        }
    }
    slot->mutex->lock();
    std::lock_guard<std::mutex> hold(r.guard);
    const int valid = validate(r, handle);
    if (valid != QDX_LOCK_VALID) {  // destroyed (and perhaps reused) while we waited
        slot->mutex->unlock();
        return valid;
    }
    slot->holder.store(self);
    slot->depth.store(1);
    return 0;
}

int qdx_unlock(qdx_lock_handle handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    const int valid = validate(r, handle);
    if (valid != QDX_LOCK_VALID) return valid;
    Slot& slot = r.slots[slot_index(handle)];
    if (slot.holder.load() != self_id()) return QDX_LOCK_NOT_HELD;
    if (slot.depth.fetch_sub(1) == 1) release_hold(slot);
    return 0;
}

int qdx_unlock_all(qdx_lock_handle handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    if (validate(r, handle) != QDX_LOCK_VALID) return 0;
    Slot& slot = r.slots[slot_index(handle)];
    if (slot.holder.load() != self_id()) return 0;
    const int count = slot.depth.load();
    release_hold(slot);
    return count;
}

int qdx_lock_set_owner_text(qdx_lock_handle handle, const char* text) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    const int valid = validate(r, handle);
    if (valid != QDX_LOCK_VALID) return valid;
    Slot& slot = r.slots[slot_index(handle)];
    if (slot.holder.load() != self_id()) return QDX_LOCK_NOT_HELD;
    char* copy = copy_text(text);
    if (copy == nullptr) return -1;
    std::free(slot.owner_text);
    slot.owner_text = copy;
    return 0;
}

int qdx_lock_set_owner_words(qdx_lock_handle handle, uint32_t first, uint32_t second) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    const int valid = validate(r, handle);
    if (valid != QDX_LOCK_VALID) return valid;
    Slot& slot = r.slots[slot_index(handle)];
    if (slot.holder.load() != self_id()) return QDX_LOCK_NOT_HELD;
    slot.owner_words[0] = first;
    slot.owner_words[1] = second;
    return 0;
}

bool qdx_lock_get_info(qdx_lock_handle handle, qdx_lock_info* info) {
    if (info == nullptr) return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.guard);
    if (validate(r, handle) != QDX_LOCK_VALID) return false;
    const Slot& slot = r.slots[slot_index(handle)];
    info->name = slot.name;
    info->owner_text = slot.owner_text;
    info->owner_words[0] = slot.owner_words[0];
    info->owner_words[1] = slot.owner_words[1];
    info->creator_thread = slot.creator;
    info->holder_thread = slot.holder.load();
    info->depth = slot.depth.load();
    return true;
}

int qdx_lock_destroy(qdx_lock_handle handle) {
    Registry& r = registry();
    Slot* slot = nullptr;
    bool held_already = false;
    {
        std::lock_guard<std::mutex> hold(r.guard);
        const int valid = validate(r, handle);
        if (valid != QDX_LOCK_VALID) return valid;
        slot = &r.slots[slot_index(handle)];
        held_already = slot->holder.load() == self_id();
    }
    // Whoever holds the lock finishes first; freeing a mutex somebody holds would leave
    // that thread unlocking nothing.
    if (!held_already) slot->mutex->lock();
    std::lock_guard<std::mutex> hold(r.guard);
    const int valid = validate(r, handle);
    if (valid != QDX_LOCK_VALID) {  // another thread destroyed it first
        slot->mutex->unlock();
        return valid;
    }
    std::free(slot->name);
    std::free(slot->owner_text);
    slot->name = nullptr;
    slot->owner_text = nullptr;
    slot->used = false;
    ++r.free_slots;
    release_hold(*slot);
    return 0;
}

int64_t qdx_clock_seconds() {
    ensure_clock(registry());
    return g_seconds.load();
}

int64_t qdx_clock_wait_change(int64_t seen, int timeout_ms) {
    Registry& r = registry();
    ensure_clock(r);
    Clock* clock = nullptr;
    {
        std::lock_guard<std::mutex> hold(r.guard);
        clock = r.clock;
    }
    std::unique_lock<std::mutex> hold(clock->mutex);
    clock->ticked.wait_for(hold, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                           [clock, seen] { return clock->stop || g_seconds.load() != seen; });
    return g_seconds.load();
}
