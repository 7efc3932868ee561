/*
 * Tests a ring-buffer queue of void* items through its C functions, checking both its results and
 * its fields (head, count, size, min_size, grow_step, max_size, items, lock). Items are addresses
 * inside g_pool, so item(n) and number(p) convert between an integer and a distinct non-null
 * pointer. contents() reads the queue back as numbers in logical order. Queue is a unique_ptr
 * whose deleter calls qdx_queue_destroy, which a later test shows leaves items alone, so pool
 * addresses are never freed. Fixed tables cover creation, growth, shrinking, insertion and removal
 * on flat and wrapped rings, then a random run is compared against std::deque and a threaded run
 * against lost items.
 */
#include "common/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Distinct, non-null items: addresses inside one array, so an item maps back to a number.
char g_pool[100000];
// n must stay within 0..99999; the largest number used is 39999, the last item of the second
// producer in the concurrent test.
void* item(int n) { return &g_pool[n]; }
// Null maps to -1, so a missing item compares unequal to every real number and reads as -1 in
// expected tables such as the remove_at cases.
int number(void* p) { return p == nullptr ? -1 : int(static_cast<char*>(p) - g_pool); }

struct QueueDeleter {
    void operator()(qdx_queue* q) const { qdx_queue_destroy(q); }
};
using Queue = std::unique_ptr<qdx_queue, QueueDeleter>;

Queue make_queue(int initial, int step, int max) {
    Queue q(qdx_queue_create(initial, step, max));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // callers still dereference the result.
    EXPECT_NE(q, nullptr);
    return q;
}

Queue filled(int initial, int step, int max, int n, int first = 0) {
    Queue q = make_queue(initial, step, max);
    // first offsets the numbers; with the default 0 the contents equal range(0, n).
    for (int i = 0; i < n; ++i) EXPECT_TRUE(qdx_queue_append(q.get(), item(first + i)));
    return q;
}

std::vector<int> contents(qdx_queue* q) {
    std::vector<int> out;
    // Reads by logical index through qdx_queue_item, so the order is checked as callers see it,
    // whatever head is and however the ring wraps.
    for (int i = 0; i < qdx_queue_count(q); ++i) out.push_back(number(qdx_queue_item(q, i)));
    return out;
}

std::vector<int> range(int first, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(first + i);
    return out;
}

// A queue of 0..8 whose head sits near the end of its array, so the items wrap around.
Queue wrapped_nine() {
    // Trace: 100..107 fill slots 0..7, and eight takes leave head 8 without shrinking below the
    // initial 12. Then items 0..3 land in slots 8..11 and 4..8 in slots 0..4.
    Queue q = make_queue(12, 4, 12);
    for (int i = 0; i < 8; ++i) qdx_queue_append(q.get(), item(100 + i));
    for (int i = 0; i < 8; ++i) qdx_queue_take_first(q.get());
    for (int i = 0; i < 9; ++i) qdx_queue_append(q.get(), item(i));
    // Guards the layout, so tests built on this queue cannot silently run on a flat ring.
    EXPECT_EQ(q->head, 8);
    EXPECT_EQ(q->size, 12);
    return q;
}

TEST(Queue, CreationRulesForTheParameters) {
    constexpr int kMax = QDX_QUEUE_DEFAULT_MAX;
    struct Case {
        int initial, step, max;
        int size, grow_step, max_size;
    };
    // Rows show the rules: a non-positive initial, step or max counts as not given. The step
    // defaults to 32, the initial capacity to the step, and the max to the default. Both capacity
    // and step are cut to the max. Example {0, 50, 20}: the initial becomes 50, then both are cut
    // to 20.
    const Case cases[] = {
        {32, 32, 0, 32, 32, kMax},      // the standard queue
        {0, 0, 0, 32, 32, kMax},        // all defaults: the initial capacity is the step
        {0, 10, 0, 10, 10, kMax},
        {5, 0, 0, 5, 32, kMax},
        {100, 50, 40, 40, 40, 40},      // step and capacity cut to the maximum
        {0, 50, 20, 20, 20, 20},
        {10, 0, 5, 5, 5, 5},            // the default step is cut too
        {7, 3, 1000, 7, 3, 1000},
        {-4, -1, -9, 32, 32, kMax},     // nonsense counts as "not given"
        {1, 1, kMax + 1, 1, 1, kMax},   // no maximum beyond the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "," << c.step << "," << c.max);
        Queue q = make_queue(c.initial, c.step, c.max);
        EXPECT_EQ(q->size, c.size);
        // min_size starts as the initial capacity and is the floor for later shrinking, which the
        // model test asserts every round.
        EXPECT_EQ(q->min_size, c.size);
        EXPECT_EQ(q->grow_step, c.grow_step);
        EXPECT_EQ(q->max_size, c.max_size);
        EXPECT_EQ(q->count, 0);
        EXPECT_EQ(q->head, 0);
    }
    // Expected to match create(32, 32, 0).
    Queue standard(qdx_queue_create_standard());
    EXPECT_EQ(standard->size, 32);
    EXPECT_EQ(standard->grow_step, 32);
    EXPECT_EQ(standard->max_size, kMax);
}

TEST(Queue, GuardedByALockNamedQueue) {
    Queue q = make_queue(32, 32, 0);
    qdx_lock_info info;
    ASSERT_TRUE(qdx_lock_get_info(q->lock, &info));
    EXPECT_EQ(info.name, "queue");
    // Operations leave it free again.
    qdx_queue_append(q.get(), item(1));
    qdx_queue_take_first(q.get());
    ASSERT_TRUE(qdx_lock_get_info(q->lock, &info));
    // A holder of 0 after append and take means each operation released the lock it took.
    EXPECT_EQ(info.holder_thread, 0);
}

TEST(Queue, The33rdItemGrowsTheStandardQueueTo64) {
    // 32 items fill the standard queue exactly, so the 33rd append must grow it by grow_step 32.
    Queue q = filled(32, 32, 0, 32);
    EXPECT_EQ(q->size, 32);
    ASSERT_TRUE(qdx_queue_append(q.get(), item(32)));
    EXPECT_EQ(q->size, 64);
    EXPECT_EQ(contents(q.get()), range(0, 33));
}

TEST(Queue, AWrappedRingFillsUpInOrder) {
    Queue q = wrapped_nine();
    // Items 9..11 go to slots 5..7, filling all 12 slots around the wrap.
    for (int i = 9; i < 12; ++i) ASSERT_TRUE(qdx_queue_append(q.get(), item(i)));
    EXPECT_EQ(q->size, 12);
    EXPECT_FALSE(qdx_queue_append(q.get(), item(99)));  // 12 is also the maximum
    EXPECT_EQ(contents(q.get()), range(0, 12));
}

TEST(Queue, GrowingAWrappedRingKeepsTheOrder) {
    // Trace: six appends and six takes leave head 6 with size 8. Eight appends then fill slots 6,
    // 7 and 0..5, so the ninth append must grow a wrapped ring.
    Queue q = make_queue(8, 8, 0);
    for (int i = 0; i < 6; ++i) qdx_queue_append(q.get(), item(100 + i));
    for (int i = 0; i < 6; ++i) qdx_queue_take_first(q.get());
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(qdx_queue_append(q.get(), item(i)));
    ASSERT_EQ(q->head, 6);
    ASSERT_EQ(q->size, 8);
    ASSERT_TRUE(qdx_queue_append(q.get(), item(8)));
    EXPECT_EQ(q->size, 16);
    EXPECT_EQ(q->head, 0);  // copied out oldest first
    EXPECT_EQ(contents(q.get()), range(0, 9));
}

TEST(Queue, GrowthStopsAtTheMaximum) {
    // Initial 2, step 2, max 3: the third append wants 2 + 2 but is cut to 3.
    Queue q = filled(2, 2, 3, 2);
    ASSERT_TRUE(qdx_queue_append(q.get(), item(2)));
    EXPECT_EQ(q->size, 3);  // grows by less than a step to reach the maximum
    EXPECT_FALSE(qdx_queue_append(q.get(), item(3)));
    // Insert is bound by the same maximum as append.
    EXPECT_FALSE(qdx_queue_insert(q.get(), item(3), 0));
    EXPECT_EQ(q->size, 3);
    EXPECT_EQ(contents(q.get()), range(0, 3));
}

TEST(Queue, TakingShrinksAMostlyEmptyQueueButNotBelowItsStart) {
    struct Case {
        int initial, step, fill, takes;
        int size;
    };
    // Rows imply this rule: after a take, when count + grow_step falls below half the size, the
    // size halves, but never below the initial capacity. Example {4, 4, 40, 35}: 25 takes leave
    // 15, and 15 + 4 < 20 halves 40 to 20. Take 35 leaves 5, and 5 + 4 < 10 halves it to 10.
    const Case cases[] = {
        {32, 32, 96, 80, 96},  // 16 left: 16 + 32 is not below 48
        {32, 32, 96, 81, 48},  // 15 left: 15 + 32 < 48
        {32, 32, 96, 96, 48},  // 48 never halves again with a step of 32
        {32, 4, 40, 24, 40},   // 16 + 4 is not below 20
        {32, 4, 40, 25, 32},   // halving would give 20; the initial 32 is the floor
        {32, 4, 40, 40, 32},
        {4, 4, 40, 25, 20},    // 15 + 4 < 20: halved to 20
        {4, 4, 40, 34, 20},    // 6 + 4 is not below 10
        {4, 4, 40, 35, 10},    // 5 + 4 < 10: halved again
        {4, 4, 40, 40, 5},     // 0 + 4 < 5: and again, still above the initial 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "," << c.step << "," << c.fill << ","
                                        << c.takes);
        Queue q = filled(c.initial, c.step, 0, c.fill);
        // Items must still come out oldest first across each shrink; ASSERT stops the case at the
        // first mismatch.
        for (int i = 0; i < c.takes; ++i) ASSERT_EQ(number(qdx_queue_take_first(q.get())), i);
        EXPECT_EQ(q->size, c.size);
        EXPECT_EQ(contents(q.get()), range(c.takes, c.fill - c.takes));
    }
}

TEST(Queue, TakingFromAnEmptyQueueChangesNothing) {
    Queue q = filled(8, 8, 0, 3);
    for (int i = 0; i < 3; ++i) qdx_queue_take_first(q.get());
    // Copies the struct so the fields can be compared after the take; equal items pointers show
    // nothing was reallocated.
    const qdx_queue before = *q;
    EXPECT_EQ(qdx_queue_take_first(q.get()), nullptr);
    EXPECT_EQ(q->count, 0);
    EXPECT_EQ(q->size, before.size);
    EXPECT_EQ(q->head, before.head);
    EXPECT_EQ(q->items, before.items);
    EXPECT_EQ(qdx_queue_item(q.get(), 0), nullptr);
    EXPECT_EQ(qdx_queue_remove_at(q.get(), 0), nullptr);
}

TEST(Queue, NullItemsAreRefused) {
    Queue q = filled(4, 4, 0, 2);
    EXPECT_FALSE(qdx_queue_append(q.get(), nullptr));
    EXPECT_FALSE(qdx_queue_insert(q.get(), nullptr, 0));
    // A null replacement gives -1, the same result as no match.
    EXPECT_EQ(qdx_queue_replace(q.get(), item(0), nullptr), -1);
    EXPECT_EQ(contents(q.get()), range(0, 2));
}

TEST(Queue, InsertPlacesBeforeTheIndex) {
    struct Case {
        int index;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, {50, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {1, {0, 50, 1, 2, 3, 4, 5, 6, 7, 8}},
        {4, {0, 1, 2, 3, 50, 4, 5, 6, 7, 8}},
        {5, {0, 1, 2, 3, 4, 50, 5, 6, 7, 8}},
        {8, {0, 1, 2, 3, 4, 5, 6, 7, 50, 8}},
        {9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 50}},
        {1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 50}},
    };
    for (bool wrap : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "index " << c.index << (wrap ? " wrapped" : ""));
            // Both layouts hold the same numbers 0..8; the size stays 12 because ten items fit.
            Queue q = wrap ? wrapped_nine() : filled(12, 4, 12, 9);
            ASSERT_TRUE(qdx_queue_insert(q.get(), item(50), c.index));
            EXPECT_EQ(contents(q.get()), c.expected);
            EXPECT_EQ(q->size, 12);
        }
    }
    Queue q = filled(4, 4, 0, 2);
    // A negative index is refused, while an index past the end appends, as the 1000 row shows.
    EXPECT_FALSE(qdx_queue_insert(q.get(), item(50), -1));
    EXPECT_EQ(contents(q.get()), range(0, 2));
}

TEST(Queue, InsertIntoAFullQueueGrowsIt) {
    Queue q = filled(4, 4, 0, 4);
    // The full 4-slot queue grows by step 4 before placing 50 at index 2.
    ASSERT_TRUE(qdx_queue_insert(q.get(), item(50), 2));
    EXPECT_EQ(q->size, 8);
    EXPECT_EQ(contents(q.get()), (std::vector<int>{0, 1, 50, 2, 3}));
}

TEST(Queue, RemoveAtClosesTheGapFromTheShorterSide) {
    struct Case {
        int index;
        int removed;
        int head_moves;  // 1 when the items before the gap moved up
    };
    // With 9 items, indices 0..3 have fewer items before them than after, so the older side shifts
    // one slot toward the gap and head advances. Index 4, with four items on each side, and later
    // indices shift the newer side back instead. Missing indices return null and leave head alone.
    const Case cases[] = {
        {0, 0, 1}, {1, 1, 1}, {3, 3, 1},      // nearer the oldest
        {4, 4, 0}, {5, 5, 0}, {8, 8, 0},      // the middle and the newest side
        {9, -1, 0}, {-1, -1, 0}, {500, -1, 0} // no such item
    };
    for (bool wrap : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "index " << c.index << (wrap ? " wrapped" : ""));
            Queue q = wrap ? wrapped_nine() : filled(12, 4, 12, 9);
            const int head = q->head;
            EXPECT_EQ(number(qdx_queue_remove_at(q.get(), c.index)), c.removed);
            // The modulo keeps the expected head inside the ring should it advance past the last
            // slot.
            EXPECT_EQ(q->head, (head + c.head_moves) % q->size);
            std::vector<int> expected = range(0, 9);
            if (c.removed >= 0) expected.erase(expected.begin() + c.removed);
            EXPECT_EQ(contents(q.get()), expected);
        }
    }
}

TEST(Queue, FindReplaceAndRemoveActOnTheFirstMatch) {
    // 0 1 2 1 3: item 1 appears twice.
    auto make = [] {
        Queue q = make_queue(8, 8, 0);
        for (int n : {0, 1, 2, 1, 3}) qdx_queue_append(q.get(), item(n));
        return q;
    };
    {
        Queue q = make();
        EXPECT_EQ(qdx_queue_find(q.get(), item(0)), 0);
        EXPECT_EQ(qdx_queue_find(q.get(), item(1)), 1);
        EXPECT_EQ(qdx_queue_find(q.get(), item(3)), 4);
        EXPECT_EQ(qdx_queue_find(q.get(), item(9)), -1);
        EXPECT_EQ(qdx_queue_find(q.get(), nullptr), -1);
    }
    {
        Queue q = make();
        // Only the first match changes; the duplicate at index 3 stays 1.
        EXPECT_EQ(qdx_queue_replace(q.get(), item(1), item(7)), 1);
        EXPECT_EQ(contents(q.get()), (std::vector<int>{0, 7, 2, 1, 3}));
        EXPECT_EQ(qdx_queue_replace(q.get(), item(9), item(8)), -1);
        // Replacing an item with itself still reports its index and leaves the contents as they
        // were.
        EXPECT_EQ(qdx_queue_replace(q.get(), item(2), item(2)), 2);
        EXPECT_EQ(contents(q.get()), (std::vector<int>{0, 7, 2, 1, 3}));
    }
    {
        Queue q = make();
        EXPECT_EQ(number(qdx_queue_remove(q.get(), item(1))), 1);
        EXPECT_EQ(contents(q.get()), (std::vector<int>{0, 2, 1, 3}));
        EXPECT_EQ(qdx_queue_remove(q.get(), item(9)), nullptr);
        EXPECT_EQ(qdx_queue_remove(q.get(), nullptr), nullptr);
        EXPECT_EQ(contents(q.get()), (std::vector<int>{0, 2, 1, 3}));
    }
}

TEST(Queue, AnAbsentQueueIsEmptyAndRefusesEverything) {
    EXPECT_EQ(qdx_queue_count(nullptr), 0);
    EXPECT_FALSE(qdx_queue_append(nullptr, item(1)));
    EXPECT_FALSE(qdx_queue_insert(nullptr, item(1), 0));
    EXPECT_EQ(qdx_queue_take_first(nullptr), nullptr);
    EXPECT_EQ(qdx_queue_item(nullptr, 0), nullptr);
    EXPECT_EQ(qdx_queue_find(nullptr, item(1)), -1);
    EXPECT_EQ(qdx_queue_replace(nullptr, item(1), item(2)), -1);
    EXPECT_EQ(qdx_queue_remove_at(nullptr, 0), nullptr);
    EXPECT_EQ(qdx_queue_remove(nullptr, item(1)), nullptr);
    qdx_queue_clear(nullptr);
    qdx_queue_destroy(nullptr);
    qdx_queue_destroy_with_items(nullptr);
}

// Keeps a std::deque beside the queue through a long random mix of operations, so the
// ring wraps, grows and shrinks many times with its head anywhere.
class QueueAgainstModel : public testing::TestWithParam<std::tuple<int, int, unsigned>> {};

TEST_P(QueueAgainstModel, AgreesAfterEveryOperation) {
    const auto [initial, step, seed] = GetParam();
    Queue q = make_queue(initial, step, 0);
    std::deque<int> model;
    std::mt19937 random(seed);
    int next = 0, resizes = 0, wraps = 0;
    for (int round = 0; round < 4000; ++round) {
        // op ranges: append below 45 in growing phases or below 20 in draining ones, then take up
        // to 79, insert up to 87, remove_at up to 95, and find for 96..99.
        const int op = int(random() % 100);
        const int size_before = q->size;
        // Phases of growth and of draining so the capacity moves both ways.
        const bool growing = (round / 500) % 2 == 0;
        if (op < (growing ? 45 : 20)) {
            // Each round adds at most one item, so next stays below 4000 and item() stays inside
            // g_pool.
            ASSERT_TRUE(qdx_queue_append(q.get(), item(next)));
            model.push_back(next++);
        } else if (op < 80) {
            void* p = qdx_queue_take_first(q.get());
            if (model.empty()) {
                ASSERT_EQ(p, nullptr);
            } else {
                ASSERT_EQ(number(p), model.front());
                model.pop_front();
            }
        } else if (op < 88) {
            // The index may equal the size, which inserts at the end.
            const int index = model.empty() ? 0 : int(random() % (model.size() + 1));
            ASSERT_TRUE(qdx_queue_insert(q.get(), item(next), index));
            model.insert(model.begin() + index, next++);
        } else if (op < 96) {
            if (!model.empty()) {
                const int index = int(random() % model.size());
                ASSERT_EQ(number(qdx_queue_remove_at(q.get(), index)), model[size_t(index)]);
                model.erase(model.begin() + index);
            }
        } else if (!model.empty()) {
            const int index = int(random() % model.size());
            // Every model value is unique because next only increases, so the first match is at
            // this exact index.
            ASSERT_EQ(qdx_queue_find(q.get(), item(model[size_t(index)])), index);
        }
        // resizes counts rounds that changed the capacity. wraps counts rounds whose live items
        // run past the array end, e.g. head 10, count 5, size 12. The final EXPECTs check the run
        // really did both.
        resizes += q->size != size_before;
        wraps += q->head + q->count > q->size;
        ASSERT_EQ(q->count, int(model.size()));
        ASSERT_GE(q->size, q->count);
        ASSERT_GE(q->size, q->min_size);
        ASSERT_GE(q->head, 0);
        ASSERT_LT(q->head, q->size);
        // Item i lives at items[(head + i) % size].
        for (size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(number(q->items[(size_t(q->head) + i) % size_t(q->size)]), model[i])
                << "round " << round << " item " << i;
        if (!model.empty()) {
            const size_t index = random() % model.size();
            ASSERT_EQ(number(qdx_queue_item(q.get(), int(index))), model[index]);
        }
    }
    EXPECT_GT(resizes, 4);
    EXPECT_GT(wraps, 100);
}

// Tuples are (initial, step, seed); tiny steps such as 1 and 2 force frequent resizes.
INSTANTIATE_TEST_SUITE_P(Seeds, QueueAgainstModel,
                         testing::Values(std::make_tuple(32, 32, 1u), std::make_tuple(4, 2, 2u),
                                         std::make_tuple(4, 2, 3u), std::make_tuple(8, 1, 4u),
                                         std::make_tuple(1, 3, 5u)));

TEST(Queue, ClearAndDestroyWithItemsFreeTheItems) {
    // Leaked blocks would be reported by the leak checker of the sanitizer build.
    Queue q = make_queue(4, 4, 0);
    // qdx_queue_clear is expected to free these malloc blocks, since the items are not freed here.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(qdx_queue_append(q.get(), std::malloc(16)));
    qdx_queue_clear(q.get());
    EXPECT_EQ(qdx_queue_count(q.get()), 0);
    EXPECT_EQ(qdx_queue_take_first(q.get()), nullptr);
    // Still usable afterwards.
    ASSERT_TRUE(qdx_queue_append(q.get(), item(5)));
    EXPECT_EQ(contents(q.get()), std::vector<int>{5});

    qdx_queue* owned = qdx_queue_create(4, 4, 0);
    ASSERT_NE(owned, nullptr);
    for (int i = 0; i < 10; ++i) {
        char* block = static_cast<char*>(std::malloc(8));
        // "packet" with its terminator takes 7 of the 8 bytes.
        std::strcpy(block, "packet");
        ASSERT_TRUE(qdx_queue_append(owned, block));
    }
    // The handle is copied first because owned is gone after destruction. A free slot then shows
    // the lock was destroyed as well.
    const qdx_lock_handle lock = owned->lock;
    qdx_queue_destroy_with_items(owned);
    EXPECT_EQ(qdx_lock_validate(lock), QDX_LOCK_SLOT_FREE);
}

TEST(Queue, DestroyLeavesTheItemsToTheCallerAndDestroysTheLock) {
    qdx_queue* q = qdx_queue_create_standard();
    ASSERT_NE(q, nullptr);
    char* block = static_cast<char*>(std::malloc(8));
    std::strcpy(block, "mine");
    ASSERT_TRUE(qdx_queue_append(q, block));
    // Copied before destroy for the same check; block stays readable afterwards because the caller
    // still owns it.
    const qdx_lock_handle lock = q->lock;
    qdx_queue_destroy(q);
    EXPECT_EQ(qdx_lock_validate(lock), QDX_LOCK_SLOT_FREE);
    EXPECT_STREQ(block, "mine");  // not freed by the queue
    std::free(block);
}

TEST(Queue, ConcurrentProducersAndConsumersLoseNothing) {
    // Item numbers are p * kEach + i, so n / kEach recovers the producer.
    constexpr int kProducers = 2, kConsumers = 2, kEach = 20000;
    Queue q = make_queue(32, 32, 0);
    std::vector<std::vector<int>> received(kConsumers);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                while (!qdx_queue_append(q.get(), item(p * kEach + i))) std::this_thread::yield();
        });
    }
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            // taken is shared by both consumers, so each stops once the total is reached, even if
            // the other took the last items. A null take only means the queue is momentarily
            // empty.
            while (taken.load() < kProducers * kEach) {
                void* p = qdx_queue_take_first(q.get());
                if (p == nullptr) {
                    std::this_thread::yield();
                    continue;
                }
                received[size_t(c)].push_back(number(p));
                ++taken;
            }
        });
    }
    for (auto& t : threads) t.join();

    std::vector<int> seen(kProducers * kEach, 0);
    for (const auto& got : received) {
        // Order is checked per consumer: one consumer takes a producer's items at increasing
        // times, so with a FIFO queue their numbers must rise.
        std::vector<int> last(kProducers, -1);
        for (int n : got) {
            ++seen[size_t(n)];
            // One producer's items leave in the order they went in.
            const int producer = n / kEach;
            EXPECT_GT(n, last[size_t(producer)]);
            last[size_t(producer)] = n;
        }
    }
    // Exactly once per number: nothing was lost or handed to two consumers.
    for (int n = 0; n < kProducers * kEach; ++n) ASSERT_EQ(seen[size_t(n)], 1) << "item " << n;
    EXPECT_EQ(qdx_queue_count(q.get()), 0);
}

}  // namespace
