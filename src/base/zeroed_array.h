#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

// An array of a trivial type whose fresh storage reads as zero bytes without a pass that writes
// them: large blocks are mapped straight from the kernel, whose pages are zero until first
// written, so elements a pass never writes are never touched at all; small ones come from
// calloc. Large blocks are aligned to 2 MiB and offered for huge pages, as TUninitAllocator's.
template <class T> class TZeroedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TZeroedArray() = default;
    ~TZeroedArray() { Release(); }
    TZeroedArray(const TZeroedArray& other) { *this = other; }
    TZeroedArray(TZeroedArray&& other) noexcept { Take(other); }
    TZeroedArray& operator=(const TZeroedArray& other)
    {
        if (this != &other) {
            Allocate(other.size_);
            if (size_ > 0)
                std::memcpy(data_, other.data_, size_ * sizeof(T));
        }
        return *this;
    }
    TZeroedArray& operator=(TZeroedArray&& other) noexcept
    {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    // Makes the array n elements long. When n fits the storage held, it is kept with whatever
    // was written to it and false is returned (the caller clears what it needs); otherwise the
    // old storage is freed first (nothing is copied) and fresh storage, all zero bytes, taken:
    // true. Throws std::bad_alloc when no storage can be had.
    bool Allocate(std::size_t n)
    {
        if (n <= capacity_) {
            size_ = n;
            return false;
        }
        Release();
        if (n > std::size_t(-1) / sizeof(T) - kHugePage)
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMapFrom) {
            data_ = static_cast<T*>(std::calloc(n, sizeof(T)));
            if (!data_)
                throw std::bad_alloc();
            mappedBytes_ = 0;
        } else {
            // Mapped a huge page larger and trimmed to a 2 MiB boundary at both ends.
            const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
            void* p = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            const auto start = reinterpret_cast<std::uintptr_t>(p);
            const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
            if (aligned > start)
                munmap(p, aligned - start);
            if (const std::size_t tail = kHugePage - (aligned - start); tail > 0)
                munmap(reinterpret_cast<void*>(aligned + rounded), tail);
            madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE); // a hint only
            data_ = reinterpret_cast<T*>(aligned);
            mappedBytes_ = rounded;
        }
        size_ = capacity_ = n;
        return true;
    }

    // Gives the storage back: the array is empty and holds none.
    void Release() noexcept
    {
        if (data_) {
            if (mappedBytes_ > 0)
                munmap(data_, mappedBytes_);
            else
                std::free(data_);
        }
        data_ = nullptr;
        size_ = capacity_ = mappedBytes_ = 0;
    }

private:
    void Take(TZeroedArray& other) noexcept
    {
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    }

    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static constexpr std::size_t kMapFrom = std::size_t(4) << 20;

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mappedBytes_ = 0; // 0 for calloc's storage
};
