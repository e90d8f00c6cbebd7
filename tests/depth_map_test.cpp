#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <functional>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "bake/depth_map.h"
#include "bake/directions.h"
#include "bake/raster.h"
#include "base/thread_pool.h"
#include "object/normals.h"
#include "test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const TAngles kNoTurn = {0.0, 0.0};

// Counts the advances and checks that each one is followed by letting messages run.
class CountingProgress final : public ProgressReporter {
public:
    void SetMaximum(int maximum) override { Maximum = maximum; }
    void SetPosition(int position) override
    {
        Position_ = position;
        Pending = true;
    }
    int Position() const override { return Position_; }
    void ProcessMessages() override
    {
        ++Messages;
        Pending = false;
    }
    int Maximum = 0, Position_ = 0, Messages = 0;
    bool Pending = false;
};

// A face whose texture triangle (0,0), (2,0), (0,2) covers every texel of a texture, with exact
// dyadic weights at widths that are powers of two; its three corners all at p.
TObjFace TexelFiller(const TDbl3D& p) { return Face(p, p, p, {0, 0}, {2, 0}, {0, 2}); }

bool AllBytes(const TSelfShadow& mask, std::uint8_t value)
{
    for (std::uint8_t b : mask.Bytes)
        if (b != value)
            return false;
    return true;
}

} // namespace

TEST(ProjectPoint, TurnsAboutZThenXThenScales)
{
    // No turn: just scale * c + offset - 1.
    EXPECT_EQ(ProjectPoint(10, 5, {1, 2, 3}, kNoTurn), (TDbl3D{14, 24, 34}));
    // A quarter turn about Z takes x to y; then a quarter turn about X takes y to z.
    const TDbl3D p = ProjectPoint(1, 1, {1, 0, 0}, {std::numbers::pi / 2, std::numbers::pi / 2});
    EXPECT_NEAR(p[0], 0, 1e-15);
    EXPECT_NEAR(p[1], 0, 1e-15);
    EXPECT_NEAR(p[2], 1, 1e-15);
}

TEST(DirectionAngles, TurnEveryBakeVectorToMinusZ)
{
    for (int d = 0; d < 6; ++d) {
        const TDbl3D p = ProjectPoint(1, 1, BakeVector(DirectionTable[std::size_t(d)]), DirectionAngles(d));
        EXPECT_NEAR(p[0], 0, 1e-15) << "direction " << d;
        EXPECT_NEAR(p[1], 0, 1e-15) << "direction " << d;
        EXPECT_NEAR(p[2], -1, 1e-15) << "direction " << d;
    }
    // Values outside 0..5 get the angles of direction 5.
    EXPECT_EQ(DirectionAngles(9).Alpha, 0.0);
    EXPECT_EQ(DirectionAngles(-1).Beta, 0.0);

    // Direction 4 turns (1, 0, 0) to (0, 0, -1) and (0, 1, 0) to (-1, 0, 0).
    const TDbl3D x = ProjectPoint(1, 1, {1, 0, 0}, DirectionAngles(4));
    const TDbl3D y = ProjectPoint(1, 1, {0, 1, 0}, DirectionAngles(4));
    const TDbl3D expected[2] = {{0, 0, -1}, {-1, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(x[std::size_t(k)], expected[0][std::size_t(k)], 1e-15);
        EXPECT_NEAR(y[std::size_t(k)], expected[1][std::size_t(k)], 1e-15);
    }
}

TEST(LightAngles, TurnTheLightToMinusZ)
{
    const TDbl3D lights[] = {{0, 0, -1},    {0, 0, 1},           {1, 0, 0},         {0, -1, 0},
                             {0.6, 0, 0.8}, {-0.48, 0.6, -0.64}, {0.36, -0.48, 0.8}};
    for (const TDbl3D& l : lights) {
        const TDbl3D p = ProjectPoint(1, 1, NormalizeVector(l), LightAngles(NormalizeVector(l)));
        EXPECT_NEAR(p[0], 0, 1e-15) << l[0] << " " << l[1] << " " << l[2];
        EXPECT_NEAR(p[1], 0, 1e-15) << l[0] << " " << l[1] << " " << l[2];
        EXPECT_NEAR(p[2], -1, 1e-15) << l[0] << " " << l[1] << " " << l[2];
    }
}

TEST(BuildDepthNormals, OneDotProductPerFaceInObjectOrder)
{
    TObjFace a{}, b{}, c{};
    a.FaceNormal = {0, 0, 1};
    b.FaceNormal = {0, 1, 0};
    c.FaceNormal = {0.6, 0, -0.8};
    const TOBJStates object = ObjectOf({{a, b}, {}, {c}});
    EXPECT_EQ(BuildDepthNormals(object, {0, 0.5, 1}), (TDepthNormals{1, 0.5, -0.8}));
    // A zero light makes every entry 0, so every face takes part.
    EXPECT_EQ(BuildDepthNormals(object, {0, 0, 0}), (TDepthNormals{0, 0, 0}));
}

// Map coordinates at scale 1, offset 5 and no turn are the object coordinates plus 4, in a map
// of 9 cells a side.
TEST(BuildDepthMap, KeepsTheNearestFaceAndTheEarlierOfATie)
{
    const TObjFace low = Face({-4, -4, 0}, {4, -4, 0}, {-4, 4, 0});  // covers x + y <= 8, depth 4
    const TObjFace high = Face({-4, -4, 2}, {4, -4, 2}, {-4, 4, 2}); // the same, depth 6
    const TObjFace sameAsHigh = high;
    // The first part holds low then high, the second a copy of high, which loses the tie.
    const TOBJStates object = ObjectOf({{low, high}, {sameAsHigh}});
    const TDepthMap map = BuildDepthMap(object, {0, 0, 0}, 1, 5, nullptr, kNoTurn);
    ASSERT_EQ(map.Size, 9);
    ASSERT_EQ(map.Depth.size(), 81u);
    ASSERT_EQ(map.Won.size(), 81u);
    EXPECT_EQ(map.DepthAt(0, 0), 6.0);
    EXPECT_EQ(map.FaceAt(0, 0), 1);
    EXPECT_EQ(map.FaceAt(8, 0), 1);
    EXPECT_EQ(map.FaceAt(4, 4), 1);
    // Beyond the diagonal nothing is covered.
    EXPECT_EQ(map.DepthAt(8, 8), EmptyDepth);
    EXPECT_EQ(map.FaceAt(8, 8), -1);
    EXPECT_EQ(map.FaceAt(5, 4), -1);
}

TEST(BuildDepthMap, SkipsFacesTurnedAwayAndKeepsFacesEdgeOn)
{
    const TObjFace f = Face({-4, -4, 0}, {4, -4, 0}, {-4, 4, 0});
    struct Case {
        double normal;
        std::int32_t face;
    };
    const Case cases[] = {{0.0, 0}, {-0.0, 0}, {0.5, 0}, {-1e-300, -1}, {-1.0, -1}, {kNaN, -1}};
    for (const Case& c : cases) {
        const TOBJStates object = ObjectOf({{f}});
        const TDepthMap map = BuildDepthMap(object, {c.normal}, 1, 5, nullptr, kNoTurn);
        EXPECT_EQ(map.FaceAt(1, 1), c.face) << "depth normal " << c.normal;
    }
}

TEST(BuildDepthMap, InterpolatesTheDepthFromCornerA)
{
    // Corner depths 1, 3 and 7 (map units, after + 4): z = s (B - A) + t (C - A) + A.
    const TObjFace f = Face({-4, -4, -3}, {4, -4, -1}, {-4, 4, 3});
    const TOBJStates object = ObjectOf({{f}});
    const TDepthMap map = BuildDepthMap(object, {1}, 1, 5, nullptr, kNoTurn);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x + y <= 8; ++x) {
            const double s = x / 8.0, t = y / 8.0;
            EXPECT_EQ(map.DepthAt(x, y), s * (3.0 - 1.0) + t * (7.0 - 1.0) + 1.0) << x << "," << y;
        }
}

TEST(BuildDepthMap, ClipsToTheMapAndSurvivesWildCorners)
{
    const TOBJStates object = ObjectOf({{
        Face({-100, -100, 0}, {100, -100, 0}, {-100, 100, 0}),   // covers the whole map
        Face({kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0}),                // NaN: covers nothing
        Face({-1e30, -1e30, 1}, {1e30, -1e30, 1}, {0, 1e30, 1}), // huge, one unit nearer
    }});
    const TDepthMap map = BuildDepthMap(object, {0, 0, 0}, 1, 5, nullptr, kNoTurn);
    int third = 0;
    for (std::size_t i = 0; i < map.CellCount(); ++i)
        third += map.FaceAt(i) == 2;
    EXPECT_EQ(third, 81);
    // Corners far beyond double range products cover nothing rather than crash.
    const TOBJStates overflowing = ObjectOf({{Face({-1e300, -1e300, 1}, {1e300, -1e300, 1}, {0, 1e300, 1})}});
    EXPECT_EQ(BuildDepthMap(overflowing, {0}, 1, 5, nullptr, kNoTurn).Won.size(), 81u);
}

TEST(BuildDepthMap, EmptyForOffsetsBelowOne)
{
    const TOBJStates object = ObjectOf({{Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}});
    for (int offset : {0, -3}) {
        const TDepthMap map = BuildDepthMap(object, {1}, 1, offset, nullptr, kNoTurn);
        EXPECT_EQ(map.Size, 0);
        EXPECT_TRUE(map.Depth.empty());
    }
    EXPECT_THROW(BuildDepthMap(object, {}, 1, 5, nullptr, kNoTurn), std::invalid_argument);
}

TEST(BuildDepthMap, AKeptMapStartsEmptyWhateverItHeld)
{
    // A face over the whole map, then a smaller map and a larger one built into the same
    // storage from a face that covers only the lower-left half: the rest reads empty.
    const TOBJStates whole = ObjectOf({{Face({-100, -100, 3}, {300, -100, 3}, {-100, 300, 3})}});
    const TOBJStates half = ObjectOf({{Face({-40, -40, 0}, {40, -40, 0}, {-40, 40, 0})}});
    TThreadPool pool(3);
    for (int offset : {5, 60}) {
        TDepthMap map;
        BuildDepthMap(map, whole, {1}, 1, 60, nullptr, kNoTurn, TParallel(pool));
        ASSERT_EQ(map.FaceAt(118, 118), 0);
        BuildDepthMap(map, half, {1}, 10, offset, nullptr, kNoTurn, TParallel(pool));
        const int n = 2 * offset - 1;
        ASSERT_EQ(map.Size, n);
        std::size_t covered = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool inside = x + y <= n - 1;
                covered += inside;
                EXPECT_EQ(map.FaceAt(x, y), inside ? 0 : -1) << x << "," << y << " of " << n;
                if (!inside) {
                    EXPECT_EQ(map.DepthAt(x, y), EmptyDepth) << x << "," << y << " of " << n;
                }
            }
        EXPECT_GT(covered, std::size_t(n));
        // Reset empties it too, also where a face won.
        map.Reset(n);
        EXPECT_EQ(map.FaceAt(0, 0), -1);
        EXPECT_EQ(map.DepthAt(0, 0), EmptyDepth);
    }
}

TEST(BuildDepthMap, AdvancesTenTimesPerPartCountingSkippedFaces)
{
    struct Case {
        std::size_t faces;
        int advances;
    };
    // step = n div 10 + 1; an advance before faces step, 2 step, ... below n.
    const Case cases[] = {{0, 0}, {1, 0}, {9, 8}, {10, 4}, {25, 8}, {100, 9}, {2048, 9}};
    for (const Case& c : cases) {
        const TOBJStates object = ObjectOf({std::vector<TObjFace>(c.faces, Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}))});
        // Every other face is turned away: skipped faces count all the same.
        TDepthNormals normals(c.faces);
        for (std::size_t i = 0; i < normals.size(); ++i)
            normals[i] = i % 2 ? -1.0 : 1.0;
        CountingProgress progress;
        BuildDepthMap(object, normals, 1, 5, &progress, kNoTurn);
        EXPECT_EQ(progress.Position(), c.advances) << c.faces << " faces";
        EXPECT_EQ(progress.Messages, c.advances) << c.faces << " faces";
        EXPECT_FALSE(progress.Pending);
    }
    // Two parts: each counts on its own.
    const TOBJStates twoParts = ObjectOf({std::vector<TObjFace>(25, Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0})),
                                          std::vector<TObjFace>(10, Face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}))});
    CountingProgress progress;
    BuildDepthMap(twoParts, TDepthNormals(35, 1.0), 1, 5, &progress, kNoTurn);
    EXPECT_EQ(progress.Position(), 8 + 4);
}

namespace {

// The map as its rule states it, one face after another over every cell it covers: the oracle
// for the map that passes over repeated faces and tiles already nearer.
TDepthMap DepthMapFaceByFace(const TOBJStates& object, const TDepthNormals& normals, int scale, int offset,
                             const TAngles& angles)
{
    const int n = 2 * offset - 1;
    std::vector<double> depth(std::size_t(n) * std::size_t(n), EmptyDepth);
    std::vector<std::int32_t> faceOf(depth.size(), -1);
    std::int32_t g = 0;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces) {
            if (normals[std::size_t(g)] >= 0.0) {
                const TDbl3D a = ProjectPoint(scale, offset, face.Pos[0], angles);
                const TDbl3D b = ProjectPoint(scale, offset, face.Pos[1], angles);
                const TDbl3D c = ProjectPoint(scale, offset, face.Pos[2], angles);
                const double xs[3] = {a[0], b[0], c[0]}, ys[3] = {a[1], b[1], c[1]};
                for (const TCoveredCell& cell : CoverTriangle(n, xs, ys)) {
                    const double z = cell.S * (b[2] - a[2]) + cell.T * (c[2] - a[2]) + a[2];
                    const std::size_t i = std::size_t(cell.Y) * std::size_t(n) + std::size_t(cell.X);
                    if (depth[i] < z) {
                        depth[i] = z;
                        faceOf[i] = g;
                    }
                }
            }
            ++g;
        }
    TDepthMap map;
    map.Reset(n);
    for (std::size_t i = 0; i < depth.size(); ++i)
        if (faceOf[i] >= 0)
            map.SetCell(i, depth[i], faceOf[i]);
    return map;
}

struct StackCase {
    const char* name;
    std::function<std::vector<TObjFace>()> faces;
    TAngles angles;
};

void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

class DepthMapStacks : public ::testing::TestWithParam<StackCase> {};

// A triangle over most of the map (scale 10, offset 65: map units 10 c + 64 of 129), its
// corners moved by k steps of jitter and its depth by k steps of dz, z sloping by slope.
TObjFace StackFace(int k, double jitter, double dz, double slope)
{
    const double j = k * jitter, z = k * dz;
    return Face({-6 + j, -6, z}, {6, -6 + j, z + slope}, {-6, 6 - j, z - slope});
}

std::vector<TObjFace> Stack(int count, double jitter, double dz, double slope)
{
    std::vector<TObjFace> faces;
    for (int k = 0; k < count; ++k)
        faces.push_back(StackFace(k, jitter, dz, slope));
    return faces;
}

const TAngles kTurned = {0.3, -1.1};

const StackCase kStackCases[] = {
    {"one face repeated, flat", [] { return Stack(200, 0, 0, 0); }, kNoTurn},
    {"one face repeated, sloping", [] { return Stack(200, 0, 0, 0.7); }, kNoTurn},
    {"one face repeated, turned", [] { return Stack(200, 0, 0, 0.7); }, kTurned},
    {"other corners, one flat depth", [] { return Stack(200, 0.01, 0, 0); }, kNoTurn},
    {"other corners, one sloping plane", [] { return Stack(200, 0.01, 0, 0.5); }, kNoTurn},
    {"nearest first", [] { return Stack(200, 0.005, -0.01, 0.3); }, kNoTurn},
    {"farthest first", [] { return Stack(200, 0.005, 0.01, 0.3); }, kNoTurn},
    {"nearest first, turned", [] { return Stack(200, 0.005, -0.01, 0.3); }, kTurned},
    {"repeats interleaved",
     [] {
         std::vector<TObjFace> faces;
         for (int k = 0; k < 300; ++k)
             faces.push_back(StackFace(k % 3, 0.5, 0.2 * (k % 3 == 1), 0.4));
         return faces;
     },
     kNoTurn},
    {"a near face, then smaller ones behind and beside it",
     [] {
         std::vector<TObjFace> faces = {StackFace(0, 0, 1, 0)};
         for (int k = 0; k < 150; ++k) {
             const double x = -6 + 0.08 * k, z = (k % 2 ? 0.5 : 1.5) - 0.001 * k;
             faces.push_back(Face({x, -6, z}, {x + 4, -5, z + 0.2}, {x + 1, 5, z}));
         }
         return faces;
     },
     kNoTurn},
    {"wild corners among stacked faces",
     [] {
         std::vector<TObjFace> faces = Stack(50, 0, 0, 0.2);
         faces.insert(faces.begin() + 10, Face({kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0}));
         faces.insert(faces.begin() + 20, Face({-1e30, -1e30, 1}, {1e30, -1e30, 1}, {0, 1e30, 1}));
         faces.insert(faces.begin() + 30, Face({-6, -6, 1e300}, {6, -6, -1e300}, {-6, 6, 0}));
         faces.insert(faces.begin() + 40, Face({-6, -6, 2}, {6, -6, 2}, {-6, 6, kNaN}));
         return faces;
     },
     kNoTurn},
};

} // namespace

// Each stack gives the map of its faces covered one after another, bit for bit, on one thread
// and on several; some faces turned away are left out alike.
TEST_P(DepthMapStacks, SameMapAsFaceByFace)
{
    const StackCase& c = GetParam();
    const std::vector<TObjFace> faces = c.faces();
    // Two parts, so that repeats reach across them.
    const std::size_t half = faces.size() / 2;
    const TOBJStates object = ObjectOf({std::vector<TObjFace>(faces.begin(), faces.begin() + std::ptrdiff_t(half)),
                                        std::vector<TObjFace>(faces.begin() + std::ptrdiff_t(half), faces.end())});
    TDepthNormals normals(faces.size(), 1.0);
    for (std::size_t g = 7; g < normals.size(); g += 13)
        normals[g] = -1.0;
    const TDepthMap expected = DepthMapFaceByFace(object, normals, 10, 65, c.angles);
    std::size_t written = 0;
    for (std::size_t i = 0; i < expected.CellCount(); ++i)
        written += expected.FaceAt(i) >= 0;
    ASSERT_GT(written, expected.CellCount() / 8) << c.name << ": the faces should cover much of the map";
    for (int threads : {1, 4}) {
        TThreadPool pool(threads);
        TDepthMap map;
        // A map kept from another bake, so stale figures would show.
        const TOBJStates other = OnePart({StackFace(0, 0, 9, 0)});
        BuildDepthMap(map, other, {1.0}, 10, 65, nullptr, kNoTurn);
        BuildDepthMap(map, object, normals, 10, 65, nullptr, c.angles, TParallel(pool));
        ASSERT_EQ(map.Size, expected.Size);
        std::size_t depthDiffers = 0, faceDiffers = 0;
        for (std::size_t i = 0; i < expected.CellCount(); ++i) {
            const double got = map.DepthAt(i), want = expected.DepthAt(i);
            depthDiffers += std::memcmp(&got, &want, sizeof(double)) != 0;
            faceDiffers += map.FaceAt(i) != expected.FaceAt(i);
        }
        EXPECT_EQ(depthDiffers, 0u) << c.name << " on " << threads << " threads";
        EXPECT_EQ(faceDiffers, 0u) << c.name << " on " << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Overdraw, DepthMapStacks, ::testing::ValuesIn(kStackCases));

TEST(ShadowMasks, AllocateFillAndFree)
{
    TSelfShadows masks = AllocShadowMasks(3, 4);
    ASSERT_EQ(masks.size(), 3u);
    for (const TSelfShadow& mask : masks) {
        EXPECT_EQ(mask.Width, 4);
        EXPECT_EQ(mask.Bytes.size(), 16u);
        EXPECT_TRUE(AllBytes(mask, 0));
    }
    // (x, y) is column x, row y, stored row by row.
    masks[1].At(3, 0) = 7;
    masks[1].At(0, 1) = 9;
    EXPECT_EQ(masks[1].Bytes[3], 7);
    EXPECT_EQ(masks[1].Bytes[4], 9);
    FillShadowMasks(masks, 255);
    for (const TSelfShadow& mask : masks)
        EXPECT_TRUE(AllBytes(mask, 255));
    EXPECT_TRUE(AllocShadowMasks(0, 4).empty());
    EXPECT_TRUE(AllocShadowMasks(-2, 4).empty());
}

TEST(SmoothShadowMask, MeanOfTheNineOrNothing)
{
    // n lit texels among the nine around (2, 2) of a 5 x 5 mask.
    const std::uint8_t expected[10] = {0, 0, 57, 85, 113, 142, 170, 198, 227, 255};
    for (int n = 0; n <= 9; ++n) {
        TSelfShadow mask{5, std::vector<std::uint8_t>(25, 0)};
        for (int k = 0; k < n; ++k)
            mask.At(1 + k % 3, 1 + k / 3) = 255;
        SmoothShadowMask(mask);
        EXPECT_EQ(int(mask.At(2, 2)), int(expected[n])) << n << " lit";
    }
    // Sums of 255 or less give 0; above, the rounded mean.
    struct Case {
        std::vector<std::uint8_t> nine;
        int expectedCentre;
    };
    const Case cases[] = {
        {{255}, 0}, {{128, 127}, 0}, {{128, 128}, 28}, {{200, 200, 200}, 67}, {{40, 40, 40, 40, 40, 40, 40}, 31},
    };
    for (const Case& c : cases) {
        TSelfShadow mask{5, std::vector<std::uint8_t>(25, 0)};
        for (std::size_t k = 0; k < c.nine.size(); ++k)
            mask.At(1 + int(k % 3), 1 + int(k / 3)) = c.nine[k];
        SmoothShadowMask(mask);
        EXPECT_EQ(int(mask.At(2, 2)), c.expectedCentre) << "first byte " << int(c.nine[0]);
    }
}

TEST(SmoothShadowMask, ReadsTheOldMaskAndWraps)
{
    // Columns 6 and 7 lit in an 8 x 8 mask: column 0 sees three lit of nine through the wrap
    // (85), columns 6 and 7 six (170), column 1 none. Rows smooth alike, so a pass that read its
    // own output row by row would show it in the rows below the first.
    TSelfShadow mask{8, std::vector<std::uint8_t>(64, 0)};
    for (int y = 0; y < 8; ++y)
        mask.At(6, y) = mask.At(7, y) = 255;
    SmoothShadowMask(mask);
    const int expected[8] = {85, 0, 0, 0, 0, 85, 170, 170};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(int(mask.At(x, y)), expected[x]) << x << "," << y;
    // A single lit texel disappears.
    TSelfShadow single{8, std::vector<std::uint8_t>(64, 0)};
    single.At(0, 0) = 255;
    SmoothShadowMask(single);
    EXPECT_TRUE(AllBytes(single, 0));
    // A mask smaller than the neighbourhood counts its texels more than once.
    TSelfShadow tiny{1, {255}};
    SmoothShadowMask(tiny);
    EXPECT_EQ(tiny.At(0, 0), 255);
}

// A one-cell map (offset 1, so map coordinates are the object coordinates): every lookup lands
// in that cell. One part of one face filling the 8 x 8 texture flat at depth 0.
TEST(TestSelfShadow, LightRuleOfTheCell)
{
    struct Case {
        const char* name;
        double depthNormal;
        std::int32_t cellFace;
        double cellDepth;
        bool lit;
    };
    const Case cases[] = {
        {"own face wins, far in front", 1, 0, 1e6, true},
        {"empty cell", 1, -1, EmptyDepth, true},
        {"empty depth, other face", 1, 7, EmptyDepth, true},
        {"0.05 behind", 1, 7, 0.05, true},
        {"level with the cell", 1, 7, 0.0, true},
        {"exactly 0.1 behind", 1, 7, 0.1, false},
        {"0.2 behind", 1, 7, 0.2, false},
        {"in front", 1, 7, -3, true},
        {"edge-on face", 0, 7, -3, true},
        {"turned away, even on an empty cell", -0.5, -1, EmptyDepth, false},
        {"NaN depth normal", kNaN, -1, EmptyDepth, false},
    };
    const TOBJStates object = ObjectOf({{TexelFiller({0, 0, 0})}});
    for (const Case& c : cases) {
        TDepthMap map;
        map.Reset(1);
        map.SetCell(0, c.cellDepth, c.cellFace);
        TSelfShadows masks = AllocShadowMasks(1, 8);
        TestSelfShadow(object, {c.depthNormal}, map, 1, 1, kNoTurn, masks);
        EXPECT_TRUE(AllBytes(masks[0], c.lit ? 255 : 0)) << c.name;
    }
}

TEST(TestSelfShadow, RoundsHalvesToEvenAndClampsToTheBorder)
{
    // Offset 3: a 5-cell map, map x = object x + 2. Every cell shadows (another face, far in
    // front) except the empty cell the lookup should reach.
    struct Case {
        double mapX;
        int cell;
    };
    const Case cases[] = {{0.5, 0}, {1.5, 2},   {2.5, 2}, {3.4999, 3}, {-0.5, 0},
                          {-7, 0},  {1e300, 4}, {4.6, 4}, {kNaN, 0}};
    for (const Case& c : cases) {
        TDepthMap map;
        map.Reset(5);
        for (std::size_t i = 0; i < 25; ++i)
            map.SetCell(i, 1e9, 99);
        map.SetCell(map.Index(c.cell, 0), EmptyDepth, -1);
        const TOBJStates object = ObjectOf({{TexelFiller({c.mapX - 2, -2, 0})}});
        TSelfShadows masks = AllocShadowMasks(1, 8);
        TestSelfShadow(object, {1}, map, 1, 3, kNoTurn, masks);
        EXPECT_TRUE(AllBytes(masks[0], 255)) << "map x " << c.mapX << " should read cell " << c.cell;
    }
}

TEST(TestSelfShadow, ALaterFaceCanLightWhatAnEarlierLeftAndEachPartIsSmoothed)
{
    TDepthMap map;
    map.Reset(1);
    map.SetCell(0, 100, 0);
    // In the first part face 0 wins the cell and lights; face 1 is behind and lights nothing,
    // but it comes second and must not clear what face 0 lit. In the second part face 2 is
    // behind: all dark.
    const TOBJStates object = ObjectOf({{TexelFiller({0, 0, 0}), TexelFiller({0, 0, 0})}, {TexelFiller({0, 0, 0})}});
    TSelfShadows masks = AllocShadowMasks(2, 8);
    TestSelfShadow(object, {1, 1, 1}, map, 1, 1, kNoTurn, masks);
    EXPECT_TRUE(AllBytes(masks[0], 255));
    EXPECT_TRUE(AllBytes(masks[1], 0));

    // A face covering a single texel: lit, then smoothed away.
    const TOBJStates small =
        ObjectOf({{Face({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0.25, 0.25}, {0.3, 0.25}, {0.25, 0.3})}});
    TSelfShadows one = AllocShadowMasks(1, 8);
    TestSelfShadow(small, {1}, map, 1, 1, kNoTurn, one);
    EXPECT_TRUE(AllBytes(one[0], 0));

    // Wrong shapes are refused.
    TSelfShadows wrong = AllocShadowMasks(1, 8);
    EXPECT_THROW(TestSelfShadow(object, {1, 1, 1}, map, 1, 1, kNoTurn, wrong), std::invalid_argument);
    EXPECT_THROW(TestSelfShadow(object, {1}, map, 1, 1, kNoTurn, masks), std::invalid_argument);
}

TEST(TestSelfShadow, FacesOverlappingOnOtherTextureTrianglesLightWhatAnyOfThemLights)
{
    // A 9-cell map (offset 5, map x = object x + 4) whose left columns hold a face far in front
    // and the rest nothing. Sixty faces on overlapping but different texture triangles, each
    // placed further right on the map: a texel is lit when any face covering it reaches an
    // empty cell, however tiles of lit texels are passed over; then the mask is smoothed.
    TDepthMap map;
    map.Reset(9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 4; ++x)
            map.SetCell(map.Index(x, y), 1e6, 999);
    constexpr int kFaces = 60, kWidth = 64;
    std::vector<TObjFace> faces;
    for (int k = 0; k < kFaces; ++k) {
        const double a = -4 + 0.08 * k;
        faces.push_back(Face({a, -4, 0}, {a + 4, -4, 0}, {a, 4, 0}, {0.02 + 0.004 * k, 0.03}, {0.96, 0.02 + 0.005 * k},
                             {0.03, 0.97 - 0.004 * k}));
    }
    TDepthNormals normals(kFaces, 1.0);
    normals[kFaces - 1] = -1.0; // turned away: lights nothing
    TSelfShadow expected{kWidth, std::vector<std::uint8_t>(kWidth * kWidth, 0)};
    for (int k = 0; k + 1 < kFaces; ++k) {
        const TObjFace& f = faces[std::size_t(k)];
        CoverFaceTexels(kWidth, f, [&](int x, int y, double s, double t) {
            const double qx = (1 - s - t) * f.Pos[0][0] + s * f.Pos[1][0] + t * f.Pos[2][0] + 4;
            const double qy = (1 - s - t) * f.Pos[0][1] + s * f.Pos[1][1] + t * f.Pos[2][1] + 4;
            const int cx = int(std::nearbyint(std::clamp(qx, 0.0, 8.0)));
            const int cy = int(std::nearbyint(std::clamp(qy, 0.0, 8.0)));
            if (map.DepthAt(cx, cy) == EmptyDepth)
                expected.At(x, y) = 255;
        });
    }
    std::size_t lit = 0;
    for (std::uint8_t b : expected.Bytes)
        lit += b == 255;
    ASSERT_GT(lit, std::size_t(kWidth * kWidth / 4));
    ASSERT_LT(lit, std::size_t(kWidth * kWidth * 3 / 4));
    SmoothShadowMask(expected);
    for (int threads : {1, 3}) {
        TThreadPool pool(threads);
        TSelfShadows masks = AllocShadowMasks(1, kWidth);
        TestSelfShadow(OnePart(faces), normals, map, 1, 5, kNoTurn, masks, TParallel(pool));
        std::size_t differ = 0;
        for (std::size_t i = 0; i < expected.Bytes.size(); ++i)
            differ += masks[0].Bytes[i] != expected.Bytes[i];
        EXPECT_EQ(differ, 0u) << threads << " threads";
    }
}

TEST(TestSelfShadow, AnEmptyMapLightsEveryCoveredTexel)
{
    const TOBJStates object = ObjectOf({{TexelFiller({0, 0, 0})}});
    TSelfShadows masks = AllocShadowMasks(1, 8);
    TestSelfShadow(object, {1}, TDepthMap{}, 1, 0, kNoTurn, masks);
    EXPECT_TRUE(AllBytes(masks[0], 255));
}

// The whole chain along the light: two squares one behind the other, each its own part and
// each filling its texture, lit from the front (light along -Z, the squares' normals +Z . L >= 0
// means they face it as FaceNormal points into the object).
TEST(TestSelfShadow, AFaceInFrontShadowsTheOneBehind)
{
    auto square = [](double z, double half) {
        // Texture triangles (0,0), (1,0), (0,1) and (1,1), (0,1), (1,0) cover the texture.
        TObjFace a = Face({-half, -half, z}, {half, -half, z}, {-half, half, z}, {0, 0}, {1, 0}, {0, 1});
        TObjFace b = Face({half, half, z}, {-half, half, z}, {half, -half, z}, {1, 1}, {0, 1}, {1, 0});
        a.FaceNormal = b.FaceNormal = {0, 0, -1};
        return std::vector<TObjFace>{a, b};
    };
    struct Case {
        const char* name;
        double backHalf; // the back square's half size
        bool backCentreLit;
    };
    const Case cases[] = {
        {"behind and smaller: fully hidden", 0.5, false},
        {"behind and larger: its rim sees the light", 1.0, false},
    };
    for (const Case& c : cases) {
        const TOBJStates object = ObjectOf({square(0.5, 0.75), square(-0.5, c.backHalf)});
        const TDbl3D light = {0, 0, -1};
        const TDepthNormals normals = BuildDepthNormals(object, light);
        const TAngles angles = LightAngles(light);
        const int r = 64;
        const TDepthMap map = BuildDepthMap(object, normals, r, r, nullptr, angles);
        TSelfShadows masks = AllocShadowMasks(2, 32);
        TestSelfShadow(object, normals, map, r, r, angles, masks);
        EXPECT_EQ(masks[0].At(16, 16), 255) << c.name;
        EXPECT_EQ(masks[1].At(16, 16), c.backCentreLit ? 255 : 0) << c.name;
        if (c.backHalf > 0.75) {
            // The back square's border ring beyond the front square's shadow is lit.
            EXPECT_EQ(masks[1].At(2, 16), 255) << c.name;
            EXPECT_EQ(masks[1].At(16, 30), 255) << c.name;
        }
    }
}

TEST(ProjectPoint, ThroughACameraScalesByDistanceOverDepthLeft)
{
    // D = 4: (1, 2, 2) is 2 from the camera, so x and y double and the depth is 4 * 2 / 2.
    const TProjection lens = MakeProjection(10, 5, kNoTurn, 4.0);
    EXPECT_EQ(ProjectPoint(lens, {1, 2, 2}), (TDbl3D{24, 44, 44}));
    // The plane through the centre keeps its place; behind it points shrink towards the axis.
    EXPECT_EQ(ProjectPoint(lens, {0.5, -1, 0}), (TDbl3D{9, -6, 4}));
    EXPECT_EQ(ProjectPoint(lens, {2, 2, -4}), (TDbl3D{14, 14, -16}));
    // Turned as without a lens: the depth is taken after the turn.
    const TAngles quarter = {0.0, std::numbers::pi / 2}; // about X: y goes to z
    const TDbl3D turned = ProjectPoint(MakeProjection(1, 1, quarter, 3.0), {0, 1, 0});
    EXPECT_NEAR(turned[0], 0, 1e-15);
    EXPECT_NEAR(turned[1], 0, 1e-15);
    EXPECT_NEAR(turned[2], 1.5, 1e-15);
    // ParallelDepth undoes the lens on the depth, and leaves a map without one alone.
    for (double z : {-3.0, -0.25, 0.0, 0.5, 1.9})
        EXPECT_NEAR(ParallelDepth(lens, ProjectPoint(lens, {0.3, 0.1, z})[2]), 10 * z + 4, 1e-12) << z;
    EXPECT_EQ(ParallelDepth(MakeProjection(10, 5, kNoTurn), 17.25), 17.25);
}

TEST(BuildCameraDepthNormals, DrawsTheFacesTheCameraSeesTheFrontOf)
{
    // A face in the plane x = 0.5 whose inward normal points to -x: edge-on to parallel rays
    // along -z, turned towards a camera on +z beyond x = 0.5 and away from one short of it.
    TObjFace side = Face({0.5, 0, 0}, {0.5, 1, 0}, {0.5, 0, 1});
    side.FaceNormal = {-1, 0, 0};
    TObjFace front = Face({0, 0, 0.5}, {1, 0, 0.5}, {0, 1, 0.5});
    front.FaceNormal = {0, 0, -1};
    const TOBJStates object = ObjectOf({{side}, {front}});
    EXPECT_EQ(BuildCameraDepthNormals(object, {0, 0, 3}), (TDepthNormals{-0.5, 2.5}));
    EXPECT_EQ(BuildCameraDepthNormals(object, {1, 0, 3}), (TDepthNormals{0.5, 2.5}));
    EXPECT_EQ(BuildDepthNormals(object, {0, 0, -1}), (TDepthNormals{0, 1}));
}

// Through a lens each cell holds the depth where the ray from the camera through the cell's
// point on the centre plane meets the face: the interpolated depth is exact, not only at the
// corners.
TEST(BuildDepthMap, ThroughACameraEveryCellHoldsTheDepthItsRayMeets)
{
    const TObjFace slanted = Face({-0.8, -0.7, -0.6}, {0.9, -0.5, 0.4}, {-0.3, 0.8, 0.9});
    const double distance = 2.5;
    const int r = 64;
    const TOBJStates object = ObjectOf({{slanted}});
    const TDepthMap map = BuildDepthMap(object, {1}, r, r, nullptr, kNoTurn);
    const TProjection projection = MakeProjection(r, r, kNoTurn, distance);
    TDepthMap lens;
    BuildDepthMap(lens, object, {1}, projection, r, nullptr);
    ASSERT_EQ(lens.Size, 2 * r - 1);
    // The face's plane n . p = k.
    const TDbl3D& a = slanted.Pos[0];
    const TDbl3D u = {slanted.Pos[1][0] - a[0], slanted.Pos[1][1] - a[1], slanted.Pos[1][2] - a[2]};
    const TDbl3D v = {slanted.Pos[2][0] - a[0], slanted.Pos[2][1] - a[1], slanted.Pos[2][2] - a[2]};
    const TDbl3D n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double k = n[0] * a[0] + n[1] * a[1] + n[2] * a[2];
    int covered = 0, differ = 0;
    for (int y = 0; y < lens.Size; ++y)
        for (int x = 0; x < lens.Size; ++x) {
            if (lens.FaceAt(x, y) != 0)
                continue;
            ++covered;
            // The ray (X (D - z) / D, Y (D - z) / D, z) through the cell's point (X, Y).
            const double cx = (x - r + 1) / double(r), cy = (y - r + 1) / double(r);
            const double m = n[0] * cx + n[1] * cy;
            const double z = (k - m) / (n[2] - m / distance);
            const double along = 1 - z / distance;
            ASSERT_NEAR(n[0] * cx * along + n[1] * cy * along + n[2] * z, k, 1e-9); // on the plane
            // Within what snapping the corners to 2^-24 of a cell moves the face.
            ASSERT_NEAR(ParallelDepth(projection, lens.DepthAt(x, y)), r * z + r - 1, 1e-6) << x << "," << y;
            differ += map.FaceAt(x, y) != 0;
        }
    // The lens spreads the near corners out and draws the far ones in: some cells only it covers.
    EXPECT_GT(covered, 2000);
    EXPECT_GT(differ, 50);
}

TEST(TestSelfShadow, ThroughACameraTheFrontFaceHidesMoreOfTheOneBehind)
{
    auto square = [](double z, double half) {
        TObjFace a = Face({-half, -half, z}, {half, -half, z}, {-half, half, z}, {0, 0}, {1, 0}, {0, 1});
        TObjFace b = Face({half, half, z}, {-half, half, z}, {half, -half, z}, {1, 1}, {0, 1}, {1, 0});
        a.FaceNormal = b.FaceNormal = {0, 0, -1};
        return std::vector<TObjFace>{a, b};
    };
    struct Case {
        const char* name;
        double distance;
        double backHalf;
        bool rimLit; // the back square's border beyond the front square's half size of 0.5
    };
    // From 2 the front square's shadow on the back plane is 2.5 / 1.5 times as wide: half 0.83.
    const Case cases[] = {
        {"far away: the rim sees past the front", 0, 0.7, true},
        {"near: the front hides the rim", 2, 0.7, false},
        {"near, a back square wider than the shadow", 2, 1.2, true},
    };
    for (const Case& c : cases) {
        const TOBJStates object = ObjectOf({square(0.5, 0.5), square(-0.5, c.backHalf)});
        const TDepthNormals normals = c.distance > 0 ? BuildCameraDepthNormals(object, {0, 0, c.distance})
                                                     : BuildDepthNormals(object, {0, 0, -1});
        const TAngles angles = LightAngles({0, 0, -1});
        const int r = 128;
        const TProjection projection = CameraProjection(object, r, r, angles, c.distance);
        TDepthMap map;
        BuildDepthMap(map, object, normals, projection, r, nullptr);
        TSelfShadows masks = AllocShadowMasks(2, 32);
        TestSelfShadow(object, normals, map, projection, masks);
        EXPECT_EQ(masks[0].At(1, 16), 255) << c.name;
        EXPECT_EQ(masks[1].At(16, 16), 0) << c.name;
        for (const auto& [x, y] : {std::pair{1, 16}, {16, 30}, {30, 2}})
            EXPECT_EQ(masks[1].At(x, y), c.rimLit ? 255 : 0) << c.name << " at " << x << "," << y;
    }
}

TEST(CameraProjection, ShrinksTheScaleUntilTheNearPartsFitTheMap)
{
    const TOBJStates sphere = DefaultSphere();
    const TAngles angles = DirectionAngles(1);
    const int r = 100;
    struct Case {
        double distance;
        bool shrinks;
    };
    // Far away the sphere reaches the map's edge cells and half a cell beyond them (the map
    // clips it there); through a lens its corners reach farther out, 1.34 at D = 1.5.
    for (const Case c : {Case{0, false}, Case{1.5, true}, Case{6, true}, Case{1000, true}}) {
        const TProjection projection = CameraProjection(sphere, r, r, angles, c.distance);
        const TProjection plain = MakeProjection(r, r, angles, c.distance);
        EXPECT_EQ(projection.Scale < plain.Scale, c.shrinks) << c.distance;
        EXPECT_EQ(projection.Distance, c.distance);
        double low = 1e9, high = -1e9;
        for (const TObjFace& face : sphere.Parts[0].Faces)
            for (const TDbl3D& corner : face.Pos) {
                const TDbl3D q = ProjectPoint(projection, corner);
                low = std::min({low, q[0], q[1]});
                high = std::max({high, q[0], q[1]});
            }
        if (!c.shrinks)
            continue;
        EXPECT_GE(low, -1e-6) << c.distance;
        EXPECT_LE(high, 2 * r - 2 + 1e-6) << c.distance;
        // Not shrunk further than it must: some corner reaches an edge cell's centre.
        EXPECT_NEAR(std::min(low, 2 * r - 2 - high), 0, 1e-6) << c.distance;
    }
}

namespace {

struct FloatBelowCase {
    double value;
    float below;
};

class FloatBelowTable : public ::testing::TestWithParam<FloatBelowCase> {};

} // namespace

TEST_P(FloatBelowTable, GivesTheLargestFloatNotAbove)
{
    const FloatBelowCase& c = GetParam();
    const float got = FloatBelow(c.value);
    EXPECT_EQ(std::memcmp(&got, &c.below, sizeof got), 0) << c.value << " gave " << got;
}

INSTANTIATE_TEST_SUITE_P(Values, FloatBelowTable,
                         ::testing::Values(FloatBelowCase{1.0, 1.0f}, FloatBelowCase{-65535.0, -65535.0f},
                                           FloatBelowCase{0.1, 0x1.999998p-4f},    // float(0.1) lies above 0.1
                                           FloatBelowCase{-0.1, -0x1.99999ap-4f},  // float(-0.1) lies below -0.1
                                           FloatBelowCase{4095.0 + 1e-9, 4095.0f}, // rounds down to the float itself
                                           FloatBelowCase{4095.0 - 1e-9, 0x1.ffdffep+11f}, // rounds up, one step back
                                           FloatBelowCase{1e-50, 0.0f}, FloatBelowCase{-1e-50, -0x1p-149f},
                                           FloatBelowCase{-0.0, -0.0f},
                                           FloatBelowCase{1e300, std::numeric_limits<float>::max()},
                                           FloatBelowCase{-1e300, -std::numeric_limits<float>::infinity()}));

TEST(FloatBelow, IsNaNForNaN) { EXPECT_TRUE(std::isnan(FloatBelow(kNaN))); }

namespace {

// Two faces over the same cells whose depths differ by less than a float can tell.
struct NearTieCase {
    const char* name;
    double earlier, later; // object z of each, map depth z + 4 (scale 1, offset 5)
    std::int32_t winner;
};

class DepthMapNearTies : public ::testing::TestWithParam<NearTieCase> {};

} // namespace

TEST_P(DepthMapNearTies, KeepTheNearerByTheDoubleDepth)
{
    const NearTieCase& c = GetParam();
    auto plane = [](double z) { return Face({-4, -4, z}, {4, -4, z}, {-4, 4, z}); };
    const TOBJStates object = ObjectOf({{plane(c.earlier)}, {plane(c.later)}});
    const TDepthMap map = BuildDepthMap(object, {1, 1}, 1, 5, nullptr, kNoTurn);
    const double want = ProjectPoint(1, 5, {0, 0, c.winner == 0 ? c.earlier : c.later}, kNoTurn)[2];
    for (const auto& [x, y] : {std::pair{0, 0}, {3, 4}, {8, 0}}) {
        EXPECT_EQ(map.FaceAt(x, y), c.winner) << c.name << " at " << x << "," << y;
        const double got = map.DepthAt(x, y);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << c.name << ": " << got << " for " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(Floats, DepthMapNearTies,
                         ::testing::Values(NearTieCase{"later nearer by 1e-9", 2996.3, 2996.3 + 1e-9, 1},
                                           NearTieCase{"later behind by 1e-9", 2996.3, 2996.3 - 1e-9, 0},
                                           NearTieCase{"level", 2996.3, 2996.3, 0},
                                           NearTieCase{"later nearer by a float step", 2996.3, 2996.3 + 3e-4, 1},
                                           NearTieCase{"later behind, negative depths", -2996.3, -2996.3 - 1e-9, 0},
                                           NearTieCase{"later nearer, negative depths", -2996.3, -2996.3 + 1e-9, 1}),
                         [](const auto& row) {
                             std::string name = row.param.name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

TEST(TestSelfShadow, DecidesATenthBehindByTheDoubleDepth)
{
    // A plane far in front wins every cell; a second part's texels all lie at one point behind it
    // by a tenth give or take far less than a float step at that depth (1.2e-4) and far more
    // than a double's (2.3e-13). Lit when qz - d + 0.1 > 0
    // in doubles, d the plane's map depth.
    const double front = 2000.3;
    const TDbl3D light = {0, 0, -1};
    // The cell a map point reads: rounded halves to even, within the 9 cells.
    auto cellOf = [](double v) { return int(std::nearbyint(std::clamp(v, 0.0, 8.0))); };
    int lit = 0, dark = 0;
    for (int k : {-3, -2, -1, 1, 2, 3}) {
        const double behind = front - 0.1 + k * 1e-9;
        const TOBJStates object = ObjectOf(
            {{Face({-100, -100, front}, {300, -100, front}, {-100, 300, front})}, {TexelFiller({0.5, -1, behind})}});
        const TDepthNormals normals = {1, 1};
        const TAngles angles = LightAngles(light);
        const TDepthMap map = BuildDepthMap(object, normals, 1, 5, nullptr, angles);
        TSelfShadows masks = AllocShadowMasks(2, 8);
        TestSelfShadow(object, normals, map, 1, 5, angles, masks);
        const TDbl3D q = ProjectPoint(1, 5, {0.5, -1, behind}, angles);
        const TDbl3D p = ProjectPoint(1, 5, {0.5, -1, front}, angles);
        ASSERT_EQ(map.FaceAt(cellOf(q[0]), cellOf(q[1])), 0);
        const bool expectLit = q[2] - p[2] + 0.1 > 0;
        (expectLit ? lit : dark) += 1;
        EXPECT_TRUE(AllBytes(masks[1], expectLit ? 255 : 0)) << "k " << k << " qz " << q[2] << " d " << p[2];
    }
    // The cases fall on both sides, so a test by floats alone could not pass them all.
    EXPECT_GT(lit, 0);
    EXPECT_GT(dark, 0);
}
