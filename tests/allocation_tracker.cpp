/*
 * Replaces the global operator new and delete so that, while a TLargestAllocation lives, requests
 * from any thread update the largest size and the count of those of at least countFrom bytes. The
 * totals are process-wide and reset by each constructor, so lifetimes must not overlap.
 */
#include "allocation_tracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// What the replaced operator new reads: it cannot be handed any state.
std::atomic<bool> gTracking{false};
std::atomic<std::size_t> gLargest{0};
std::atomic<std::size_t> gCountFrom{SIZE_MAX};
std::atomic<std::size_t> gCount{0};
} // namespace

TLargestAllocation::TLargestAllocation(std::size_t countFrom)
{
    gLargest = 0;
    gCountFrom = countFrom;
    gCount = 0;
    gTracking = true;
}

TLargestAllocation::~TLargestAllocation() { gTracking = false; }

std::size_t TLargestAllocation::Bytes() const { return gLargest.load(); }

std::size_t TLargestAllocation::Count() const { return gCount.load(); }

void* operator new(std::size_t size)
{
    // Recorded before malloc runs, so a request that then fails is included.
    if (gTracking.load(std::memory_order_relaxed)) {
        std::size_t largest = gLargest.load(std::memory_order_relaxed);
        // A failed exchange reloads largest: if 300 is asked over 100 and another thread stores
        // 500 first, the loop ends and 500 stays.
        while (size > largest && !gLargest.compare_exchange_weak(largest, size)) {}
        if (size >= gCountFrom.load(std::memory_order_relaxed))
            gCount.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which would be mistaken here for running out of memory.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }

// Out of line so the compiler does not pair a visible free() with operator new and warn.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
