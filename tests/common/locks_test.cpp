/*
 * Tests the lock registry in common/locks.h. Handles pack a slot and a generation, validation
 * gives a distinct code for each reason a handle is refused, and each operation on a refused
 * handle returns that code and changes nothing. Slots are shared by the whole test program and
 * handed out round robin, so most tests destroy the locks they create. Threads ordered by
 * std::latch check recursion, mutual exclusion, holder-only changes, and destruction while the
 * lock is held or awaited. Two tests run work in a child process: one respawns the program to use
 * up every slot, and one forks to check the clock thread.
 */
#include "common/locks.h"
#include "tests/support/thread_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <latch>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// These split a handle into its parts; HandlesComposeFromSlotAndGeneration checks them against
// handle = slot + 65536 * generation.
uint32_t slot_of(qdx_lock_handle h) { return qdx_lock_slot(h); }
uint32_t generation_of(qdx_lock_handle h) { return qdx_lock_generation(h); }

// A failed create is recorded as a non-fatal failure, and the test goes on with whatever h holds,
// which starts as QDX_NO_LOCK.
qdx_lock_handle make_lock(const char* name = "test") {
    qdx_lock_handle h = QDX_NO_LOCK;
    EXPECT_EQ(qdx_lock_create(&h, name), 0);
    return h;
}

// A refused handle is reported with its number, but the test goes on.
qdx_lock_info info_of(qdx_lock_handle h) {
    qdx_lock_info info;
    EXPECT_TRUE(qdx_lock_get_info(h, &info)) << "handle " << h;
    return info;
}

// Counts exact matches only; two threads both named threads.timer give 2, which the clock tests
// reject.
int count_named(const std::vector<std::string>& names, const std::string& wanted) {
    int n = 0;
    for (const auto& name : names) n += name == wanted;
    return n;
}

struct ChildResult {
    std::string err;  // what the child wrote to its standard error
    int status = 0;   // as waitpid reports it
};

// Reads until end of file or an error. End of file comes only once every copy of the write end is
// closed, so each caller closes its own write end before calling this.
std::string read_all(int fd) {
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
    return text;
}

// Set in a respawned copy's environment; its value names the role to play.
constexpr const char* kRoleVariable = "QDX_LOCKS_TEST_ROLE";

// Started again with kRoleVariable set, this test program plays one part as a fresh,
// single-threaded process and ends before any test runs.
[[noreturn]] void play_role(const char* role) {
    // i runs from 0 through QDX_LOCK_SLOTS inclusive, so this is one more create than there are
    // slots, and none is destroyed. A fresh registry must therefore run out, and reaching the
    // message below means it did not end the process.
    if (std::strcmp(role, "exhaust") == 0) {
        for (int i = 0; i <= QDX_LOCK_SLOTS; ++i) {
            qdx_lock_handle h;
            qdx_lock_create(&h, "exhaust");
        }
        // Exit codes 1 and 2 cannot be mistaken for the low byte of 999 that the test expects.
        std::fputs("registry never ran out\n", stderr);
        std::exit(1);
    }
    std::fputs("unknown role\n", stderr);
    std::exit(2);
}

// Runs during static initialization, before gtest starts, so a respawned copy plays its role and
// exits without running any test; in the parent the variable is unset and this only stores false.
[[maybe_unused]] const bool g_role_played = [] {
    if (const char* role = std::getenv(kRoleVariable)) play_role(role);
    return false;
}();

// Runs this program again in the given role with its standard error on a pipe.
ChildResult spawn_role(const char* role) {
    ChildResult result;
    char exe[4096];
    // readlink does not add a terminating zero, hence the size minus one here and the zero written
    // at exe[length].
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find the test program";
        return result;
    }
    exe[length] = 0;
    // Copies the parent's environment and adds the role variable. env holds pointers into these
    // strings, so they must live until posix_spawn returns.
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) env_texts.emplace_back(*e);
    env_texts.push_back(std::string(kRoleVariable) + "=" + role);
    std::vector<char*> env;
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    char* argv[] = {exe, nullptr};

    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes standard error, both original pipe descriptors
    // are closed, and standard output is sent to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end before reading; otherwise read_all would never see end
    // of file.
    close(fds[1]);
    // posix_spawn reports failure through its return value, not errno.
    if (spawned != 0) {
        close(fds[0]);
        ADD_FAILURE() << "posix_spawn: " << spawned;
        return result;
    }
    result.err = read_all(fds[0]);
    close(fds[0]);
    // The child is reaped only after its standard error closes, which happens when it exits.
    EXPECT_EQ(waitpid(pid, &result.status, 0), pid);
    return result;
}

// Runs body in a forked copy of this process with its standard error on a pipe; body
// reports through the exit code.
template <typename Body>
ChildResult run_forked(Body body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    // In the child, body's result reaches the parent only through the exit status. If body
    // returns, _exit(0) ends the child without running exit handlers.
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        body();
        _exit(0);
    }
    close(fds[1]);
    ChildResult result;
    result.err = read_all(fds[0]);
    close(fds[0]);
    EXPECT_EQ(waitpid(pid, &result.status, 0), pid);
    return result;
}

TEST(LockRegistry, CreateGivesAValidHandleWithItsName) {
    qdx_lock_handle h = make_lock("packets");
    EXPECT_NE(h, QDX_NO_LOCK);
    // A new handle has a slot below QDX_LOCK_SLOTS and a nonzero generation.
    EXPECT_LT(slot_of(h), uint32_t(QDX_LOCK_SLOTS));
    EXPECT_GE(generation_of(h), 1u);
    EXPECT_EQ(qdx_lock_validate(h), QDX_LOCK_VALID);
    const qdx_lock_info info = info_of(h);
    EXPECT_EQ(info.name, "packets");
    // A fresh lock has no owner data and no holder; creator_thread is the calling thread's id.
    EXPECT_EQ(info.owner_text, "");
    EXPECT_EQ(info.owner_words[0], 0u);
    EXPECT_EQ(info.owner_words[1], 0u);
    EXPECT_EQ(info.creator_thread, gettid());
    EXPECT_EQ(info.holder_thread, 0);
    EXPECT_EQ(qdx_lock_destroy(h), 0);

    // A null output pointer is refused with -1, while a null name is stored as empty text.
    EXPECT_EQ(qdx_lock_create(nullptr, "x"), -1);
    qdx_lock_handle unnamed = make_lock(nullptr);
    EXPECT_EQ(info_of(unnamed).name, "");
    qdx_lock_destroy(unnamed);
}

TEST(LockRegistry, ValidateTellsWhyAHandleIsRefused) {
    const qdx_lock_handle live = make_lock();
    const qdx_lock_handle gone = make_lock();
    ASSERT_EQ(qdx_lock_destroy(gone), 0);
    const uint32_t slot = slot_of(live), gen = generation_of(live);
    // other_gen differs from gen and skips 0, so gen 65535 gives 1, just as
    // qdx_lock_next_generation wraps.
    const uint32_t other_gen = gen == 65535 ? 1 : gen + 1;

    struct Case {
        const char* what;
        qdx_lock_handle handle;
        int expected;
    };
    // Handles are built as slot + 65536 * generation. The test treats 30000 as the first slot past
    // the end and 65535 as the largest slot the low half can hold; 30001 on its own has generation
    // 0.
    std::vector<Case> cases = {
        {"live lock", live, QDX_LOCK_VALID},
        {"no handle", QDX_NO_LOCK, QDX_LOCK_NO_HANDLE},
        {"first slot past the end", 30000 + 65536u * gen, QDX_LOCK_BAD_SLOT},
        {"largest slot number", 65535 + 65536u * gen, QDX_LOCK_BAD_SLOT},
        {"slot number alone, generation 0", 30001, QDX_LOCK_BAD_SLOT},
        {"destroyed lock", gone, QDX_LOCK_SLOT_FREE},
        {"other generation of a live slot", slot + 65536u * other_gen, QDX_LOCK_STALE},
    };
    // For slot 0, the bare slot number equals the no-lock handle, which is refused as NO_HANDLE
    // rather than STALE, so this case is added only for other slots.
    if (slot != 0) cases.push_back({"generation 0 of a live slot", slot, QDX_LOCK_STALE});
    for (const Case& c : cases) EXPECT_EQ(qdx_lock_validate(c.handle), c.expected) << c.what;

    // Every operation refuses the refused handles and changes nothing.
    for (const Case& c : cases) {
        if (c.expected == QDX_LOCK_VALID) continue;
        EXPECT_EQ(qdx_lock(c.handle), c.expected) << c.what;
        EXPECT_EQ(qdx_unlock(c.handle), c.expected) << c.what;
        // unlock_all returns a count of released holds, so a refused handle gives 0 rather than an
        // error code.
        EXPECT_EQ(qdx_unlock_all(c.handle), 0) << c.what;
        EXPECT_EQ(qdx_lock_set_owner_text(c.handle, "x"), c.expected) << c.what;
        EXPECT_EQ(qdx_lock_set_owner_words(c.handle, 1, 2), c.expected) << c.what;
        EXPECT_EQ(qdx_lock_destroy(c.handle), c.expected) << c.what;
        qdx_lock_info info;
        EXPECT_FALSE(qdx_lock_get_info(c.handle, &info)) << c.what;
    }
    // The live lock stayed unheld through every refused call.
    EXPECT_EQ(info_of(live).holder_thread, 0);
    EXPECT_EQ(qdx_lock_destroy(live), 0);
}

TEST(LockRegistry, SlotsAreHandedOutRoundRobin) {
    const qdx_lock_handle a = make_lock();
    ASSERT_EQ(qdx_lock_destroy(a), 0);
    const qdx_lock_handle b = make_lock();
    const qdx_lock_handle c = make_lock();
    // The freed slot of a is not taken again at once.
    EXPECT_EQ(slot_of(b), (slot_of(a) + 1) % QDX_LOCK_SLOTS);
    EXPECT_EQ(slot_of(c), (slot_of(b) + 1) % QDX_LOCK_SLOTS);
    qdx_lock_destroy(b);
    qdx_lock_destroy(c);
}

TEST(LockRegistry, ReusedSlotGetsTheNextGenerationAndTheOldHandleIsStale) {
    const qdx_lock_handle old = make_lock("old");
    ASSERT_EQ(qdx_lock_destroy(old), 0);
    EXPECT_EQ(qdx_lock_validate(old), QDX_LOCK_SLOT_FREE);

    // The search comes back to the slot only after offering every other free slot.
    std::vector<qdx_lock_handle> made;
    qdx_lock_handle reused = QDX_NO_LOCK;
    // Keeps every other new lock alive, so the search cannot hand their slots out again before it
    // comes back to old's slot.
    for (int i = 0; i < QDX_LOCK_SLOTS && reused == QDX_NO_LOCK; ++i) {
        const qdx_lock_handle h = make_lock("filler");
        if (slot_of(h) == slot_of(old))
            reused = h;
        else
            made.push_back(h);
    }
    ASSERT_NE(reused, QDX_NO_LOCK);
    // More than 100 other slots were handed out first.
    EXPECT_GT(made.size(), 100u);
    // Reuse raises the generation by one, for example from 1 to 2, so old no longer matches the
    // slot.
    EXPECT_EQ(generation_of(reused), generation_of(old) + 1);
    EXPECT_EQ(qdx_lock_validate(old), QDX_LOCK_STALE);
    EXPECT_EQ(qdx_lock_validate(reused), QDX_LOCK_VALID);

    // The stale handle reaches nothing of the new lock.
    EXPECT_EQ(qdx_lock(old), QDX_LOCK_STALE);
    // The stale qdx_lock did not take the new lock, and the stale destroy below leaves its name in
    // place.
    EXPECT_EQ(info_of(reused).holder_thread, 0);
    EXPECT_EQ(qdx_lock_destroy(old), QDX_LOCK_STALE);
    EXPECT_EQ(info_of(reused).name, "filler");

    for (qdx_lock_handle h : made) qdx_lock_destroy(h);
    qdx_lock_destroy(reused);
}

TEST(LockRegistry, RecursiveHoldsAreCountedAndUnlockAllReleasesThem) {
    for (int depth : {1, 2, 3, 7}) {
        SCOPED_TRACE(depth);
        const qdx_lock_handle h = make_lock();
        for (int i = 0; i < depth; ++i) ASSERT_EQ(qdx_lock(h), 0);
        qdx_lock_info info = info_of(h);
        EXPECT_EQ(info.depth, depth);
        EXPECT_EQ(info.holder_thread, gettid());

        // unlock_all returns how many levels it released, for example 7 at depth 7; a second call
        // finds none and returns 0.
        EXPECT_EQ(qdx_unlock_all(h), depth);
        info = info_of(h);
        EXPECT_EQ(info.depth, 0);
        EXPECT_EQ(info.holder_thread, 0);
        EXPECT_EQ(qdx_unlock_all(h), 0);
        EXPECT_EQ(qdx_unlock(h), QDX_LOCK_NOT_HELD);

        // Really released: another thread gets in.
        int other = -1;
        // Locking from another thread shows that the mutex itself was released, not only the
        // count.
        std::thread([&] {
            other = qdx_lock(h);
            qdx_unlock(h);
        }).join();
        EXPECT_EQ(other, 0);
        qdx_lock_destroy(h);
    }
}

TEST(LockRegistry, UnlockLeavesOneLevelAtATime) {
    const qdx_lock_handle h = make_lock();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(qdx_lock(h), 0);
    // Each unlock drops the depth by one while this thread stays the holder; the holder becomes 0
    // only at the last unlock.
    for (int left : {2, 1}) {
        ASSERT_EQ(qdx_unlock(h), 0);
        EXPECT_EQ(info_of(h).depth, left);
        EXPECT_EQ(info_of(h).holder_thread, gettid());
    }
    ASSERT_EQ(qdx_unlock(h), 0);
    EXPECT_EQ(info_of(h).holder_thread, 0);
    qdx_lock_destroy(h);
}

TEST(LockRegistry, HoldersExcludeEachOther) {
    const qdx_lock_handle h = make_lock();
    constexpr int kThreads = 4, kRounds = 2000;
    int counter = 0;  // guarded by h only
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                qdx_lock(h);
                qdx_lock(h);  // re-entering must not let anybody else in
                // Reading, yielding, then writing widens the window for a lost update. Any overlap
                // between holders would leave counter below 4 * 2000 = 8000.
                const int seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                qdx_unlock(h);
                qdx_unlock(h);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    qdx_lock_destroy(h);
}

TEST(LockRegistry, OnlyTheHolderChangesOwnerDataOrUnlocks) {
    const qdx_lock_handle h = make_lock();
    // Nobody holds it.
    EXPECT_EQ(qdx_lock_set_owner_text(h, "main"), QDX_LOCK_NOT_HELD);
    EXPECT_EQ(qdx_lock_set_owner_words(h, 1, 2), QDX_LOCK_NOT_HELD);

    // held means the holder has the lock, checked means main has finished its refusal checks, and
    // written means the holder has set owner data.
    std::latch held(1), checked(1), written(1);
    std::thread holder([&] {
        qdx_lock(h);
        held.count_down();
        checked.wait();
        EXPECT_EQ(qdx_lock_set_owner_text(h, "reader"), 0);
        EXPECT_EQ(qdx_lock_set_owner_words(h, 7, 0xFFFFFFFFu), 0);
        written.count_down();
        qdx_unlock(h);
    });
    held.wait();
    // While another thread holds h, main is refused with NOT_HELD, and unlock_all releases
    // nothing.
    EXPECT_EQ(qdx_lock_set_owner_text(h, "main"), QDX_LOCK_NOT_HELD);
    EXPECT_EQ(qdx_lock_set_owner_words(h, 1, 2), QDX_LOCK_NOT_HELD);
    EXPECT_EQ(qdx_unlock(h), QDX_LOCK_NOT_HELD);
    EXPECT_EQ(qdx_unlock_all(h), 0);
    qdx_lock_info info = info_of(h);
    EXPECT_EQ(info.owner_text, "");
    EXPECT_EQ(info.owner_words[0], 0u);
    EXPECT_NE(info.holder_thread, gettid());
    EXPECT_NE(info.holder_thread, 0);
    EXPECT_EQ(info.depth, 1);
    checked.count_down();
    written.wait();
    holder.join();

    info = info_of(h);
    // Owner data outlives the unlock, and owner_words keeps full 32-bit values such as 0xFFFFFFFF.
    EXPECT_EQ(info.owner_text, "reader");
    EXPECT_EQ(info.owner_words[0], 7u);
    EXPECT_EQ(info.owner_words[1], 0xFFFFFFFFu);
    EXPECT_EQ(info.holder_thread, 0);

    // The holder may also clear the text.
    qdx_lock(h);
    EXPECT_EQ(qdx_lock_set_owner_text(h, nullptr), 0);
    qdx_unlock(h);
    EXPECT_EQ(info_of(h).owner_text, "");
    qdx_lock_destroy(h);
}

TEST(LockRegistry, DestroyEndsTheCallersOwnHolds) {
    const qdx_lock_handle h = make_lock();
    qdx_lock(h);
    qdx_lock(h);
    // The holder may destroy the lock even while holding it twice.
    EXPECT_EQ(qdx_lock_destroy(h), 0);
    EXPECT_EQ(qdx_lock_validate(h), QDX_LOCK_SLOT_FREE);
    EXPECT_EQ(qdx_unlock(h), QDX_LOCK_SLOT_FREE);
    // The slot's mutex was left free: a lock made there later is usable at once.
    std::vector<qdx_lock_handle> made;
    qdx_lock_handle again = QDX_NO_LOCK;
    // Other new locks stay alive in made, so round robin comes back to h's slot after passing
    // them.
    while (again == QDX_NO_LOCK) {
        const qdx_lock_handle n = make_lock();
        if (slot_of(n) == slot_of(h))
            again = n;
        else
            made.push_back(n);
    }
    int other = -1;
    // This thread would block here if destroy had left the slot's mutex held by the main thread.
    std::thread([&] {
        other = qdx_lock(again);
        qdx_unlock(again);
    }).join();
    EXPECT_EQ(other, 0);
    for (qdx_lock_handle m : made) qdx_lock_destroy(m);
    qdx_lock_destroy(again);
}

TEST(LockRegistry, DestroyWaitsForAnotherHolder) {
    const qdx_lock_handle h = make_lock();
    std::latch held(1), destroyer_started(1);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        qdx_lock(h);
        held.count_down();
        destroyer_started.wait();
        released = true;
        qdx_unlock(h);
    });
    held.wait();
    // released is set just before the holder unlocks, so it reads true only if destroy waited for
    // that unlock.
    bool released_before_destroy_returned = false;
    std::thread destroyer([&] {
        destroyer_started.count_down();
        EXPECT_EQ(qdx_lock_destroy(h), 0);
        released_before_destroy_returned = released.load();
    });
    destroyer.join();
    holder.join();
    EXPECT_TRUE(released_before_destroy_returned);
    EXPECT_EQ(qdx_lock_validate(h), QDX_LOCK_SLOT_FREE);
}

TEST(LockRegistry, AWaiterOfADestroyedLockGetsNothing) {
    const qdx_lock_handle h = make_lock();
    ASSERT_EQ(qdx_lock(h), 0);
    std::latch starting(1);
    int result = 0;
    std::thread waiter([&] {
        starting.count_down();
        result = qdx_lock(h);  // waits, or finds the lock gone
    });
    starting.wait();
    // Destroyed by its holder while the waiter may be blocked in qdx_lock; the waiter then gets
    // SLOT_FREE, not the lock.
    EXPECT_EQ(qdx_lock_destroy(h), 0);
    waiter.join();
    EXPECT_EQ(result, QDX_LOCK_SLOT_FREE);
}

TEST(LockRegistry, RunningOutOfSlotsEndsTheProcessWithCode999) {
    // A fresh process is used because running out ends the process, and this one already holds
    // locks made by other tests.
    const ChildResult child = spawn_role("exhaust");
    EXPECT_EQ(child.err, "Free semaphore not found\n");
    ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
    // The exit status keeps only the low 8 bits, so 999 arrives as 999 & 0xFF = 231.
    EXPECT_EQ(WEXITSTATUS(child.status), 999 & 0xFF);
}

TEST(LockRegistry, HandlesComposeFromSlotAndGeneration) {
    struct Case {
        uint32_t slot;
        uint16_t generation;
        qdx_lock_handle handle;
    };
    // Worked values: 29999 + 65536 = 95535, 7 + 2 * 65536 = 131079, and 29999 + 65535 * 65536 =
    // 0xFFFF752F.
    const Case cases[] = {
        {0, 1, 65536}, {1, 1, 65537}, {29999, 1, 95535}, {7, 2, 131079},
        {29999, 65535, 0xFFFF752Fu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qdx_lock_make_handle(c.slot, c.generation), c.handle);
        EXPECT_EQ(qdx_lock_slot(c.handle), c.slot);
        EXPECT_EQ(qdx_lock_generation(c.handle), c.generation);
    }
}

TEST(LockRegistry, GenerationWrapsPastZeroSoNoHandleIsZero) {
    // Generation 0 is skipped, so 65535 wraps to 1.
    const std::pair<uint16_t, uint16_t> steps[] = {{0, 1}, {1, 2}, {65534, 65535}, {65535, 1}};
    for (const auto& [from, to] : steps) EXPECT_EQ(qdx_lock_next_generation(from), to) << from;
    // Slot 0 handed out 65536 times never gets the handle that names no lock.
    uint16_t generation = 0;
    // Two full laps of the 16-bit generation, and slot 0 never gets handle 0.
    for (int i = 0; i < 65536 * 2; ++i) {
        generation = qdx_lock_next_generation(generation);
        ASSERT_NE(qdx_lock_make_handle(0, generation), QDX_NO_LOCK) << i;
    }
}

TEST(LockClock, RunsOnOneThreadNamedThreadsTimer) {
    const int64_t before = std::time(nullptr);
    const int64_t clock = qdx_clock_seconds();
    const int64_t after = std::time(nullptr);
    // Refreshed once a second, so it may lag by one.
    EXPECT_GE(clock, before - 1);
    EXPECT_LE(clock, after);
    // There is exactly one timer thread, however often the clock is read.
    EXPECT_EQ(count_named(vorn_test::ThreadNames(), "threads.timer"), 1);
}

TEST(LockClock, AdvancesWithTheRealTime) {
    const int64_t seen = qdx_clock_seconds();
    // Waits, with the limit 3000, for the clock to move past seen. The new value must be later
    // than seen and within one second of the real time.
    const int64_t next = qdx_clock_wait_change(seen, 3000);
    EXPECT_GT(next, seen);
    EXPECT_LE(next, static_cast<int64_t>(std::time(nullptr)));
    EXPECT_GE(next, static_cast<int64_t>(std::time(nullptr)) - 1);
}

TEST(LockClock, AForkedChildRunsItsOwnClockAndExitsCleanly) {
    qdx_clock_seconds();  // the parent's clock runs
    // The forked child has only the thread that forked, so it needs its own timer thread. Exit
    // codes 1, 2 and 3 name the check that failed; 7 means all passed and differs from the 0 given
    // by _exit when body returns.
    const ChildResult child = run_forked([] {
        // std::exit runs the exit handlers, which stop the child's own clock; a handler
        // waiting for the parent's clock thread, which the child has no copy of, would
        // never return.
        if (std::llabs(qdx_clock_seconds() - std::time(nullptr)) > 1) std::exit(1);
        if (count_named(vorn_test::ThreadNames(), "threads.timer") != 1) std::exit(2);
        qdx_lock_handle h;
        if (qdx_lock_create(&h, "child") != 0 || qdx_lock(h) != 0 || qdx_unlock(h) != 0)
            std::exit(3);
        std::exit(7);
    });
    // The child's standard error only carries sanitizer notes, shown when it fails.
    ASSERT_TRUE(WIFEXITED(child.status)) << child.status << "\n" << child.err;
    EXPECT_EQ(WEXITSTATUS(child.status), 7) << child.err;
}

}  // namespace
