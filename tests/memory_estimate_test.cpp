#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bake/memory_estimate.h"
#include "test_support.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
constexpr std::array<int, 3> kWidths = {512, 1024, 2048};

// count parts of one triangle each, a right triangle of legs side in texture coordinates.
TOBJStates ManyParts(int count, double side)
{
    std::vector<std::vector<TObjFace>> parts;
    for (int i = 0; i < count; ++i)
        parts.push_back({Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {side, 0}, {0, side})});
    return ObjectOf(parts);
}

} // namespace

TEST(BakeMemoryBytes, ManyPartsCountWhatTheirFacesCover)
{
    // 5,000 materials of small faces: a bake that packs each part as it is done holds little,
    // where counting every texture unpacked gave 7.4 GiB at 512.
    const TBakeMemoryRequest small = MakeBakeMemoryRequest(ManyParts(5000, 0.02), 512, 1024, false, 15);
    ASSERT_EQ(small.PartAreas.size(), 5000u);
    EXPECT_NEAR(small.PartAreas[0].Area, 0.0002, 1e-12);
    const std::uint64_t smallNeed = BakeMemoryBytes(small);
    EXPECT_LT(smallNeed, 1024 * kMiB);
    // Still at least the depth map of 2047 x 2047 cells and the 60 parts painted at once.
    EXPECT_GT(smallNeed, 2047ull * 2047 * 12 + 60ull * 512 * 512 * 4);

    // The same parts each over half the texture keep about 3 colour bytes a painted texel.
    const std::uint64_t largeNeed = BakeMemoryBytes(MakeBakeMemoryRequest(ManyParts(5000, 1), 512, 1024, false, 15));
    EXPECT_GT(largeNeed, 5000ull * 3 * 512 * 512 / 2);
    // Without areas every part counts as covering its whole texture.
    TBakeMemoryRequest whole = small;
    whole.PartAreas.clear();
    EXPECT_GT(BakeMemoryBytes(whole), largeNeed);
    // More threads paint more parts at once.
    TBakeMemoryRequest oneThread = small;
    oneThread.Threads = 1;
    EXPECT_LT(BakeMemoryBytes(oneThread), smallNeed);
}

TEST(BakeMemoryBytes, FewPartsAreCountedUnpacked)
{
    // Three parts on 16 threads are painted together: every texture, mask and weight unpacked.
    const std::uint64_t need = BakeMemoryBytes(MakeBakeMemoryRequest(ManyParts(3, 0.01), 2048, 512, false, 16));
    EXPECT_GT(need, 3ull * 2048 * 2048 * (4 + 3));
    // A texture four times the texels needs about four times the memory.
    const std::uint64_t quarter = BakeMemoryBytes(MakeBakeMemoryRequest(ManyParts(3, 0.01), 1024, 512, false, 16));
    EXPECT_GT(need, 3 * quarter);
}

TEST(BakeMemoryProblem, SaysWhichSmallerTextureFits)
{
    const TOBJStates object = ManyParts(300, 1);
    auto need = [&](int width) { return BakeMemoryBytes(MakeBakeMemoryRequest(object, width, 1024, false, 4)); };
    const std::uint64_t n512 = need(512), n1024 = need(1024), n2048 = need(2048);
    ASSERT_LT(n512, n1024);
    ASSERT_LT(n1024, n2048);
    struct Case {
        const char* name;
        int width;
        std::uint64_t available;
        std::string expected; // empty: it fits
    };
    const Case cases[] = {
        {"fits", 2048, n2048, ""},
        {"1024 fits", 2048, n1024,
         "300 parts need " + MemorySizeText(n2048) +
             " for their textures and depth map at 2048 x 2048, more than the " + MemorySizeText(n1024) +
             " of memory available; at 1024 x 1024 they need " + MemorySizeText(n1024)},
        {"only 512 fits", 2048, n512 + 1,
         "300 parts need " + MemorySizeText(n2048) +
             " for their textures and depth map at 2048 x 2048, more than the " + MemorySizeText(n512 + 1) +
             " of memory available; at 512 x 512 they need " + MemorySizeText(n512)},
        {"nothing fits", 1024, n512 - 1,
         "300 parts need " + MemorySizeText(n1024) +
             " for their textures and depth map at 1024 x 1024, more than the " + MemorySizeText(n512 - 1) +
             " of memory available"},
        {"the smallest size has nothing smaller", 512, n512 - 1,
         "300 parts need " + MemorySizeText(n512) + " for their textures and depth map at 512 x 512, more than the " +
             MemorySizeText(n512 - 1) + " of memory available"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BakeMemoryProblem(MakeBakeMemoryRequest(object, c.width, 1024, false, 4), c.available, kWidths),
                  c.expected)
            << c.name;
    // Unknown memory never refuses.
    EXPECT_EQ(BakeMemoryProblem(MakeBakeMemoryRequest(object, 2048, 1024, false, 4), std::nullopt, kWidths), "");
}
