/*
 * Implements the locked ring queue. Every operation between create and destroy holds the queue's
 * lock through a QueueHold for its whole run, then works through unlocked helpers that address
 * items by position from the oldest via at(). make_room grows the array before any store, and only
 * take_first shrinks it. resize repacks the ring so that the oldest item sits at index 0.
 */
#include "common/queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Holds the queue's lock for the whole of one operation.
class QueueHold {
public:
    // The lock is entered in the constructor and left in the destructor, so every return path of
    // an operation releases it.
    explicit QueueHold(const qdx_queue* queue) : lock_(queue->lock) { qdx_lock(lock_); }
    ~QueueHold() { qdx_unlock(lock_); }
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;

private:
    qdx_lock_handle lock_;
};

// Returns a reference so callers can read and store through it. The index may equal count, the
// free slot after the newest, when count < size.
void*& at(qdx_queue* queue, int index) {
    return queue->items[(queue->head + index) % queue->size];
}

// Moves the items into an array of new_size slots, oldest first at index 0; new_size is at
// least count.
bool resize(qdx_queue* queue, int new_size) {
    const size_t bytes = static_cast<size_t>(new_size) * sizeof(void*);
    // With head 0 the ring is already in order, so realloc keeps the items where they are;
    // otherwise they are copied out oldest first.
    if (queue->head == 0) {
        auto* items = static_cast<void**>(std::realloc(queue->items, bytes));
        if (items == nullptr) return false;
        queue->items = items;
    } else {
        auto* items = static_cast<void**>(std::malloc(bytes));
        if (items == nullptr) return false;
        for (int i = 0; i < queue->count; ++i) items[i] = at(queue, i);
        std::free(queue->items);
        queue->items = items;
        queue->head = 0;
    }
    queue->size = new_size;
    return true;
}

// Makes room for one more item.
bool make_room(qdx_queue* queue) {
    if (queue->count < queue->size) return true;
    // Example: size 32, step 32 and max 50 give 50. At 50, grown equals size, so the queue reports
    // itself full.
    const int grown = std::min(queue->size + queue->grow_step, queue->max_size);
    return grown > queue->size && resize(queue, grown);
}

void* remove_at(qdx_queue* queue, int index) {
    if (index < 0 || index >= queue->count) return nullptr;
    void* p = at(queue, index);
    // Example with count 10: index 3 moves the three items before it, while index 7 moves the two
    // items after it.
    if (index < queue->count - 1 - index) {
        // Fewer items before it: move those one step back and let the head follow.
        for (int i = index; i > 0; --i) at(queue, i) = at(queue, i - 1);
        at(queue, 0) = nullptr;
        queue->head = (queue->head + 1) % queue->size;
    } else {
        for (int i = index; i < queue->count - 1; ++i) at(queue, i) = at(queue, i + 1);
        at(queue, queue->count - 1) = nullptr;
    }
    --queue->count;
    return p;
}

int find(qdx_queue* queue, void* p) {
    for (int i = 0; i < queue->count; ++i)
        if (at(queue, i) == p) return i;
    return -1;
}

void free_items(qdx_queue* queue) {
    for (int i = 0; i < queue->count; ++i) std::free(at(queue, i));
    // Resetting head as well lets a later resize take the realloc path.
    queue->count = 0;
    queue->head = 0;
}

}  // namespace

qdx_queue* qdx_queue_create(int initial_size, int grow_step, int max_size) {
    // Example: (0, 0, 0) yields max 134217727, step 32 and initial 32. (100, 64, 50) yields step
    // 50 and initial 50.
    if (max_size <= 0 || max_size > QDX_QUEUE_DEFAULT_MAX) max_size = QDX_QUEUE_DEFAULT_MAX;
    if (grow_step <= 0) grow_step = QDX_QUEUE_DEFAULT_STEP;
    grow_step = std::min(grow_step, max_size);
    if (initial_size <= 0) initial_size = grow_step;
    initial_size = std::min(initial_size, max_size);

    auto* queue = static_cast<qdx_queue*>(std::malloc(sizeof(qdx_queue)));
    if (queue == nullptr) return nullptr;
    const size_t bytes = static_cast<size_t>(initial_size) * sizeof(void*);
    queue->items = static_cast<void**>(std::malloc(bytes));
    // free(nullptr) does nothing, so one path covers either failure.
    if (queue->items == nullptr || qdx_lock_create(&queue->lock, "queue") != 0) {
        std::free(queue->items);
        std::free(queue);
        return nullptr;
    }
    queue->size = initial_size;
    queue->max_size = max_size;
    queue->grow_step = grow_step;
    queue->min_size = initial_size;
    queue->count = 0;
    queue->head = 0;
    return queue;
}

qdx_queue* qdx_queue_create_standard() {
    return qdx_queue_create(QDX_QUEUE_DEFAULT_STEP, QDX_QUEUE_DEFAULT_STEP, 0);
}

bool qdx_queue_append(qdx_queue* queue, void* p) {
    if (queue == nullptr || p == nullptr) return false;
    QueueHold hold(queue);
    if (!make_room(queue)) return false;
    at(queue, queue->count) = p;
    ++queue->count;
    return true;
}

bool qdx_queue_insert(qdx_queue* queue, void* p, int index) {
    if (queue == nullptr || p == nullptr || index < 0) return false;
    QueueHold hold(queue);
    if (!make_room(queue)) return false;
    index = std::min(index, queue->count);
    // The slot before head is free because make_room left room. Example with count 10: index 2
    // moves two items to the front, while index 8 moves the two items after it.
    if (index < queue->count - index) {
        // Fewer items before the gap: move those one step to the front.
        queue->head = (queue->head + queue->size - 1) % queue->size;
        for (int i = 0; i < index; ++i) at(queue, i) = at(queue, i + 1);
    } else {
        for (int i = queue->count; i > index; --i) at(queue, i) = at(queue, i - 1);
    }
    at(queue, index) = p;
    ++queue->count;
    return true;
}

void* qdx_queue_take_first(qdx_queue* queue) {
    if (queue == nullptr) return nullptr;
    QueueHold hold(queue);
    if (queue->count == 0) return nullptr;
    void* p = queue->items[queue->head];
    queue->items[queue->head] = nullptr;
    queue->head = (queue->head + 1) % queue->size;
    --queue->count;
    // Example: size 128, step 32. Taking down to 31 items gives 63 < 64, so the array halves to
    // 64, or to min_size if that is larger. count stays below the new size, as resize requires.
    if (queue->count + queue->grow_step < queue->size / 2) {
        const int shrunk = std::max(queue->size / 2, queue->min_size);
        // A failed shrink leaves the larger array in place, which is still correct.
        if (shrunk < queue->size) resize(queue, shrunk);
    }
    return p;
}

void* qdx_queue_item(qdx_queue* queue, int index) {
    if (queue == nullptr) return nullptr;
    QueueHold hold(queue);
    if (index < 0 || index >= queue->count) return nullptr;
    return at(queue, index);
}

int qdx_queue_find(qdx_queue* queue, void* p) {
    if (queue == nullptr) return -1;
    QueueHold hold(queue);
    return find(queue, p);
}

int qdx_queue_replace(qdx_queue* queue, void* p, void* q) {
    if (queue == nullptr || q == nullptr) return -1;
    QueueHold hold(queue);
    const int index = find(queue, p);
    if (index >= 0 && p != q) at(queue, index) = q;
    return index;
}

void* qdx_queue_remove_at(qdx_queue* queue, int index) {
    if (queue == nullptr) return nullptr;
    QueueHold hold(queue);
    return remove_at(queue, index);
}

void* qdx_queue_remove(qdx_queue* queue, void* p) {
    if (queue == nullptr || p == nullptr) return nullptr;
    QueueHold hold(queue);
    // When p is absent, find gives -1 and remove_at turns that into null.
    return remove_at(queue, find(queue, p));
}

int qdx_queue_count(qdx_queue* queue) {
    if (queue == nullptr) return 0;
    QueueHold hold(queue);
    return queue->count;
}

void qdx_queue_clear(qdx_queue* queue) {
    if (queue == nullptr) return;
    QueueHold hold(queue);
    free_items(queue);
}

void qdx_queue_destroy(qdx_queue* queue) {
    if (queue == nullptr) return;
    // The handle is read before the block is freed. No hold is taken, so no other thread may still
    // be using the queue.
    const qdx_lock_handle lock = queue->lock;
    std::free(queue->items);
    std::free(queue);
    qdx_lock_destroy(lock);
}

void qdx_queue_destroy_with_items(qdx_queue* queue) {
    if (queue == nullptr) return;
    // Clear takes and releases the lock itself, so the items are freed before destroy frees the
    // queue.
    qdx_queue_clear(queue);
    qdx_queue_destroy(queue);
}
