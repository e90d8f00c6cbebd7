#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

// An allocator whose resize leaves new elements of trivial types unset, so a large buffer that a
// parallel pass fills anyway is not first written by one thread in a fill that goes to waste.
// Large blocks are aligned to 2 MiB and offered to the kernel for huge pages: a fresh depth map
// then costs a few hundred page faults instead of a hundred thousand.
template <class T> class TUninitAllocator {
public:
    using value_type = T;
    template <class U> struct rebind {
        using other = TUninitAllocator<U>;
    };
    TUninitAllocator() = default;
    template <class U> TUninitAllocator(const TUninitAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugeFrom)
            return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p)
            throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE); // a hint: without huge pages the block works the same
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kHugeFrom)
            ::operator delete(p);
        else
            std::free(p);
    }

    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U> bool operator==(const TUninitAllocator<U>&) const noexcept { return true; }

private:
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static constexpr std::size_t kHugeFrom = std::size_t(32) << 20;
};

template <class T> using TUninitVector = std::vector<T, TUninitAllocator<T>>;

// Offers the whole 2 MiB pages inside a block that nothing has touched yet to the kernel for huge
// pages, so that filling it faults a page per 2 MiB instead of per 4 KiB. Only a hint.
inline void AdviseHugePages(const void* data, std::size_t bytes)
{
    constexpr std::uintptr_t kPage = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// v resized to n elements, its storage offered for huge pages before the elements are made.
template <class Vector> void ResizeWithHugePages(Vector& v, std::size_t n)
{
    if (v.empty() && n * sizeof(typename Vector::value_type) >= (std::size_t(32) << 20)) {
        v.reserve(n);
        AdviseHugePages(v.data(), n * sizeof(typename Vector::value_type));
    }
    v.resize(n);
}
