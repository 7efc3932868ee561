// A ring queue of pointers guarded by its own named lock ("queue"), so one queue may be
// shared between threads: the transport's send and receive queues and the session's
// packet queues are of this kind.
//
// Item i, counted from the oldest (0), lives at items[(head + i) % size]. The capacity
// grows by grow_step when the queue is full (never beyond max_size) and shrinks by half,
// never below min_size, when taking the oldest item leaves it mostly empty.
//
// Items are never null: null is the answer "none". Items that the queue frees (clear,
// destroy with items) must be blocks allocated with malloc.
#pragma once

#include "common/locks.h"

inline constexpr int QDX_QUEUE_DEFAULT_MAX = 134217727;  // 0x7FFFFFF
inline constexpr int QDX_QUEUE_DEFAULT_STEP = 32;

struct qdx_queue {
    void** items;
    int size;       // capacity
    int max_size;   // the capacity never grows beyond this
    int grow_step;  // capacity added when full
    int min_size;   // the capacity never shrinks below this; the initial capacity
    int count;
    int head;       // index of the oldest item
    qdx_lock_handle lock;
};

// A maximum of 0 (or less, or more than the default) means QDX_QUEUE_DEFAULT_MAX, a step
// of 0 (or less) means QDX_QUEUE_DEFAULT_STEP, the step is cut to the maximum, an initial
// capacity of 0 (or less) means the step, and the initial capacity is cut to the maximum.
// Returns null when memory runs out.
qdx_queue* qdx_queue_create(int initial_size, int grow_step, int max_size);
// The queue the transport and session use: (32, 32, default maximum).
qdx_queue* qdx_queue_create_standard();

// Stores p after the newest item; false (nothing stored) when p is null or the queue is
// full and cannot grow.
bool qdx_queue_append(qdx_queue* queue, void* p);
// Stores p before the item at index, or after the newest item when index >= count;
// false when p is null, index is negative or the queue cannot grow.
bool qdx_queue_insert(qdx_queue* queue, void* p, int index);
// Removes and returns the oldest item; null when the queue is empty.
void* qdx_queue_take_first(qdx_queue* queue);
// The item at index counted from the oldest, left in place; null when there is none.
void* qdx_queue_item(qdx_queue* queue, int index);
// The position of the first item equal to p, or -1.
int qdx_queue_find(qdx_queue* queue, void* p);
// Puts q in place of the first item equal to p and returns its position, or -1 when p is
// not in the queue or q is null. When p = q nothing changes and the position is returned.
int qdx_queue_replace(qdx_queue* queue, void* p, void* q);
// Removes and returns the item at index; null when there is none.
void* qdx_queue_remove_at(qdx_queue* queue, int index);
// Removes the first item equal to p and returns it; null when p is not in the queue.
void* qdx_queue_remove(qdx_queue* queue, void* p);
// The number of items; 0 for a null queue.
int qdx_queue_count(qdx_queue* queue);
// Frees every item with free() and empties the queue.
void qdx_queue_clear(qdx_queue* queue);
// Frees the queue and then destroys its lock; the items are the caller's.
void qdx_queue_destroy(qdx_queue* queue);
// Frees every item with free(), then the queue, then destroys its lock.
void qdx_queue_destroy_with_items(qdx_queue* queue);
