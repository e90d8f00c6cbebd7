#pragma once

#include <memory>
#include <utility>
#include <vector>

// An allocator whose resize leaves new elements of trivial types unset, so a large buffer that a
// parallel pass fills anyway is not first written by one thread in a fill that goes to waste.
template <class T> class TUninitAllocator : public std::allocator<T> {
public:
    template <class U> struct rebind {
        using other = TUninitAllocator<U>;
    };
    TUninitAllocator() = default;
    template <class U> TUninitAllocator(const TUninitAllocator<U>&) noexcept {}

    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T> using TUninitVector = std::vector<T, TUninitAllocator<T>>;
