/*
 * Checks the contract of a growable array whose new storage reads as zeros. Allocate returns true
 * when it starts over with fresh zeros and false when the request fits the capacity, which leaves
 * the contents alone. Copies, moves and release are checked on the same data.
 */
#include "base/zeroed_array.h"

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

bool AllZero(const TZeroedArray<std::uint32_t>& a)
{
    return std::all_of(a.begin(), a.end(), [](std::uint32_t v) { return v == 0; });
}

// Element counts on both sides of the size from which blocks are mapped from the kernel.
class ZeroedArraySizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ZeroedArraySizes, StartsZeroKeepsWhatFitsAndStartsOverWhenItGrows)
{
    const std::size_t n = GetParam();
    TZeroedArray<std::uint32_t> a;
    EXPECT_TRUE(a.Allocate(n));
    ASSERT_EQ(a.size(), n);
    EXPECT_TRUE(AllZero(a));
    // The pattern is never zero and stays below 2^32 at these sizes, so a kept element cannot be
    // mistaken for a cleared one.
    for (std::size_t i = 0; i < n; ++i)
        a[i] = std::uint32_t(i * 7 + 1);

    // What fits keeps the storage and what was written there.
    EXPECT_FALSE(a.Allocate(n / 2));
    EXPECT_EQ(a.size(), n / 2);
    EXPECT_EQ(a.capacity(), n);
    // n must be at least 2 here: for n = 2 this reads a[0], which holds 1.
    EXPECT_EQ(a[n / 2 - 1], std::uint32_t((n / 2 - 1) * 7 + 1));
    EXPECT_FALSE(a.Allocate(n));
    EXPECT_EQ(a[n - 1], std::uint32_t((n - 1) * 7 + 1));

    TZeroedArray<std::uint32_t> copy = a;
    ASSERT_EQ(copy.size(), n);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), copy.begin()));

    // Growing starts over with zeros, nothing copied.
    EXPECT_TRUE(a.Allocate(2 * n));
    EXPECT_EQ(a.size(), 2 * n);
    EXPECT_TRUE(AllZero(a));

    TZeroedArray<std::uint32_t> moved = std::move(copy);
    EXPECT_EQ(moved.size(), n);
    // The source of the copy has since been reallocated, so this value also shows that the copy
    // owns its storage.
    EXPECT_EQ(moved[n - 1], std::uint32_t((n - 1) * 7 + 1));
    EXPECT_TRUE(copy.empty());
    moved.Release();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.capacity(), 0u);
    EXPECT_EQ(moved.data(), nullptr);
}

// With four-byte elements these are 8 bytes, 4000 bytes and 12 MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, ZeroedArraySizes,
                         ::testing::Values(std::size_t(2), std::size_t(1000), std::size_t(3) << 20));

TEST(ZeroedArray, MapsLargeBlocksOnHugePageBoundaries)
{
    TZeroedArray<double> a;
    a.Allocate(std::size_t(5) << 20); // 40 MiB
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % (std::uintptr_t(2) << 20), 0u);
    a[a.size() - 1] = 1.5; // the whole block is writable
    EXPECT_EQ(a[a.size() - 1], 1.5);
    EXPECT_EQ(a[0], 0.0);
}

TEST(ZeroedArray, EmptyArraysHoldNothing)
{
    TZeroedArray<std::uint32_t> a;
    // Zero elements fit a capacity of zero, so nothing starts over.
    EXPECT_FALSE(a.Allocate(0));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), a.end());
    TZeroedArray<std::uint32_t> b = a;
    EXPECT_TRUE(b.empty());
}

} // namespace
