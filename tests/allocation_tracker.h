#pragma once

#include <cstddef>
#include <cstdint>

// The largest single allocation by operator new while an object of this class lives, so that a
// test can see a reader refuse an oversized count before it sizes a buffer by it, and how many
// allocations were at least countFrom bytes, so that a test can count the pictures made. Linked
// only into the test programs that use it: its file replaces the global operator new and
// delete. One at a time.
class TLargestAllocation {
public:
    explicit TLargestAllocation(std::size_t countFrom = SIZE_MAX);
    ~TLargestAllocation();
    TLargestAllocation(const TLargestAllocation&) = delete;
    TLargestAllocation& operator=(const TLargestAllocation&) = delete;

    // The largest size asked for so far.
    std::size_t Bytes() const;
    // How many allocations so far asked for countFrom bytes or more.
    std::size_t Count() const;
};
