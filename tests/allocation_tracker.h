#pragma once

#include <cstddef>

// The largest single allocation by operator new while an object of this class lives, so that a
// test can see a reader refuse an oversized count before it sizes a buffer by it. Linked only
// into the test programs that use it: its file replaces the global operator new and delete.
// One at a time.
class TLargestAllocation {
public:
    TLargestAllocation();
    ~TLargestAllocation();
    TLargestAllocation(const TLargestAllocation&) = delete;
    TLargestAllocation& operator=(const TLargestAllocation&) = delete;

    // The largest size asked for so far.
    std::size_t Bytes() const;
};
