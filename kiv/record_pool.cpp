// Slabs of equally sized record slots with a free list of released ones.
#include <algorithm>
#include <new>

#include "kiv/kivmemds_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KIV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KIV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define KIV_POISON(p, n) ((void)(p), (void)(n))
#define KIV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kiv::detail {
namespace {

constexpr size_t kFirstSlab = 256;
constexpr size_t kLargestSlab = 65536;
constexpr size_t kSlotAlign = alignof(TKivMemoryRecord);
constexpr std::align_val_t kAlign{alignof(std::max_align_t)};

}  // namespace

// Frees every slab; the stride passed in only recomputes stride_ and does not matter here.
RecordPool::~RecordPool() { Reset(stride_); }

// Releasing all slabs at once invalidates every slot handed out so far. With 8-byte alignment, 20
// record bytes give a stride of 24; on 64-bit, 4 bytes are raised to the 8-byte link size.
void RecordPool::Reset(size_t record_bytes) {
    for (std::byte* slab : slabs_) ::operator delete(slab, kAlign);
    slabs_.clear();
    next_ = end_ = nullptr;
    free_ = nullptr;
    allocated_ = 0;
    // Room for the free-list link, and every slot aligned for the record header.
    stride_ = (std::max(record_bytes, sizeof(void*)) + kSlotAlign - 1) & ~(kSlotAlign - 1);
}

void RecordPool::AddSlab(size_t count) {
    auto* slab = static_cast<std::byte*>(::operator new(count * stride_, kAlign));
    slabs_.push_back(slab);
    KIV_POISON(slab, count * stride_);
    next_ = slab;
    end_ = slab + count * stride_;
}

void RecordPool::SetSlabHint(size_t count) { hint_ = count; }

// Released slots are reused last-in first-out. The first slab holds max(256, hint) slots; later
// slabs hold the current allocation count clamped to 256..65536, so capacity roughly doubles each
// time.
void* RecordPool::Allocate() {
    if (free_) {
        void* slot = free_;
        KIV_UNPOISON(slot, stride_);
        free_ = *static_cast<void**>(slot);
        return slot;
    }
    if (next_ == end_)
        AddSlab(allocated_ == 0 ? std::max(kFirstSlab, hint_) : std::clamp(allocated_, kFirstSlab, kLargestSlab));
    void* slot = next_;
    KIV_UNPOISON(slot, stride_);
    next_ += stride_;
    ++allocated_;
    return slot;
}

// The link is written into the slot's first bytes before the rest is poisoned; memory goes back to
// the system only on Reset.
void RecordPool::Release(void* slot) {
    *static_cast<void**>(slot) = free_;
    free_ = slot;
    KIV_POISON(static_cast<std::byte*>(slot) + sizeof(void*), stride_ - sizeof(void*));
}

}  // namespace kiv::detail
