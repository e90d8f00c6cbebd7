#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bake/alignment.h"
#include "bake/blending.h"
#include "bake/outline.h"
#include "rendered_photos.h"

namespace {

// Another object's colours: the known field turned, matching no other picture.
TPixel32 TurnedColour(const TDbl3D& p) { return KnownColour({p[2], -p[1], p[0]}); }

// The known field with fine stripes over it, detail that tells a pixel's move.
TPixel32 StripedColour(const TDbl3D& p)
{
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double stripes = 45 * std::sin((40 * p[0] + 25 * p[1]) / n) * std::cos(30 * p[2] / n);
    std::uint8_t a, r, g, b;
    SplitPixel(KnownColour(p), a, r, g, b);
    auto byte = [](double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); };
    return JoinPixel(a, byte(r + stripes), byte(g - stripes), b);
}

const TExposures kMixed = MixedExposures();

constexpr int kPictureSize = 400;

// A frame a fifth larger than the object, off it by up to 3 % of the frame in the offsets and
// 1.5 % in the sizes.
TSourcePlacement TruePlacement(const TScene& scene, int d, double distance)
{
    constexpr double kShiftX[6] = {0.025, -0.03, 0.015, -0.02, 0.03, -0.01};
    constexpr double kShiftY[6] = {-0.015, 0.02, 0.03, -0.025, 0.005, 0.025};
    constexpr double kGrowth[6] = {0.015, -0.01, 0.01, -0.015, 0.0, 0.012};
    const TSourcePlacement frame = MovedPlacement(DefaultPlacement(scene.Kind, d), 0, 0, 0.2, 0.2);
    TSourcePlacement p = MovedPlacement(frame, kShiftX[d], kShiftY[d], kGrowth[d], kGrowth[d]);
    p.Distance = distance;
    return p;
}

// The true placement put off by whole source pixels: dx, dy in the offsets, ds in the sizes (the
// aspect kept) or dsx, dsy (each its own).
TSourcePlacement Perturbed(const TSourcePlacement& p, double dx, double dy, double dsx, double dsy)
{
    const double pixelX = p.XSize / (kPictureSize - 1), pixelY = p.YSize / (kPictureSize - 1);
    TSourcePlacement q = p;
    q.XOffset += dx * pixelX;
    q.YOffset += dy * pixelY;
    q.XSize += dsx * pixelX;
    q.YSize += dsy * pixelY;
    return q;
}

// The error in source pixels: offsets and sizes.
struct TPlacementError {
    double Offset = 0, Size = 0;
};

TPlacementError ErrorOf(const TSourcePlacement& found, const TSourcePlacement& truth)
{
    const double pixelX = truth.XSize / (kPictureSize - 1), pixelY = truth.YSize / (kPictureSize - 1);
    return {
        std::max(std::abs(found.XOffset - truth.XOffset) / pixelX, std::abs(found.YOffset - truth.YOffset) / pixelY),
        std::max(std::abs(found.XSize - truth.XSize) / pixelX, std::abs(found.YSize - truth.YSize) / pixelY)};
}

struct TRig {
    TScene Scene;
    TSources Sources;
    std::array<TOutline, kSourceCount> Outlines;
    std::array<TSourcePlacement, kSourceCount> Truth;
    std::array<TAlignment, kSourceCount> Start;
};

// How the rig's photographs are taken: the backdrop lit, with a shadow, edges mixed as a camera
// mixes them, sensor noise, and JPEG when asked.
TPhotoOptions PhotoOptions(const TSourcePlacement& placement, const std::array<double, 3>& gains, unsigned seed,
                           int jpegQuality, TPixel32 (*paint)(const TDbl3D&))
{
    TPhotoOptions options;
    options.Width = options.Height = kPictureSize;
    options.Placement = placement;
    options.Gains = gains;
    options.Background = 0xFFD8D0C4;
    options.LitBackdrop = true;
    options.Supersample = 3;
    options.Noise = 2.5;
    options.Seed = seed;
    options.JpegQuality = jpegQuality;
    options.Paint = paint;
    return options;
}

TOutline OutlineOf(const TRenderedPhoto& photo)
{
    TOutline outline;
    outline.Width = photo.Picture.Width;
    outline.Height = photo.Picture.Height;
    outline.Mask = photo.Coverage;
    outline.Found = true;
    return outline;
}

// Six photographs at the true placements; the starts put off by 1 to 3 pixels.
TRig MakeRig(TSceneKind kind, const TExposures& exposures, bool keepAspect, int jpegQuality = 0,
             TPixel32 (*paint)(const TDbl3D&) = KnownColour, double distance = 0)
{
    TRig rig;
    rig.Scene = LoadScene(kind);
    // Pixels off in x, y and the sizes: every start 1 to 3 pixels from the truth somewhere.
    constexpr double kOff[6][4] = {{2, -1, 2, 2},   {-3, 2, -2, -1}, {1, 3, 3, 1},
                                   {-2, -2, -1, 3}, {3, 1, -3, -2},  {-1, -3, 1, -3}};
    for (int d = 0; d < kSourceCount; ++d) {
        const std::size_t i = std::size_t(d);
        rig.Truth[i] = TruePlacement(rig.Scene, d, distance);
        TRenderedPhoto photo = RenderPhoto(
            rig.Scene.Object, d, PhotoOptions(rig.Truth[i], exposures[i], unsigned(d + 1), jpegQuality, paint));
        rig.Outlines[i] = OutlineOf(photo);
        rig.Sources.SourcePictures[i] = std::move(photo.Picture);
        const double dsy = keepAspect ? kOff[d][2] : kOff[d][3];
        rig.Start[i].Placement = Perturbed(rig.Truth[i], kOff[d][0], kOff[d][1], kOff[d][2], dsy);
        rig.Start[i].Found = true;
        rig.Start[i].Score = 0.9;
    }
    return rig;
}

// The matched, angle-blended textures baked from the rig's pictures at the placements, their
// PSNR against the colours the object wears.
double BakedPsnr(const TRig& rig, const std::array<TSourcePlacement, kSourceCount>& placements)
{
    TSources sources = rig.Sources;
    sources.SourcePlacements = placements;
    const TTextures textures = BakeSources(rig.Scene.Object, sources, 512);
    const TComposeOptions options = MakeComposeOptions(textures, false, TBlendMode::Angle, true, false);
    return SceneGainFittedPsnr(rig.Scene, textures, options);
}

std::array<TSourcePlacement, kSourceCount> PlacementsOf(const std::array<TAlignment, kSourceCount>& alignments)
{
    std::array<TSourcePlacement, kSourceCount> p;
    for (std::size_t d = 0; d < p.size(); ++d)
        p[d] = alignments[d].Placement;
    return p;
}

struct TRefineCase {
    const char* Name;
    TSceneKind Kind;
    bool Mixed;
    bool KeepAspect;
    int JpegQuality;
    double Distance;
};

class RefineByColourCases : public ::testing::TestWithParam<TRefineCase> {};

TEST_P(RefineByColourCases, BringsEveryPlacementBackAndRaisesTheBlendedPsnr)
{
    const TRefineCase& c = GetParam();
    const TRig rig = MakeRig(c.Kind, c.Mixed ? kMixed : kEven, c.KeepAspect, c.JpegQuality, KnownColour, c.Distance);
    TAlignOptions options;
    options.KeepAspect = c.KeepAspect;
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(rig.Scene.Object, rig.Sources, rig.Outlines, rig.Start, options, progress);
    for (int d = 0; d < kSourceCount; ++d) {
        const std::size_t i = std::size_t(d);
        const TPlacementError before = ErrorOf(rig.Start[i].Placement, rig.Truth[i]);
        const TPlacementError after = ErrorOf(refined[i].Placement, rig.Truth[i]);
        std::printf("%s, direction %d: offsets %.2f -> %.2f px, sizes %.2f -> %.2f px, score %.4f\n", c.Name, d,
                    before.Offset, after.Offset, before.Size, after.Size, refined[i].Score);
        EXPECT_TRUE(refined[i].Found);
        EXPECT_LE(after.Offset, 1.0) << "direction " << d;
        EXPECT_LE(after.Size, 2.0) << "direction " << d;
        // Never worse: the larger of the two errors (sizes counted at half) does not grow.
        EXPECT_LE(std::max(after.Offset, after.Size / 2), std::max(before.Offset, before.Size / 2))
            << "direction " << d;
        EXPECT_GT(refined[i].Score, 0.97) << "direction " << d;
        EXPECT_LE(refined[i].Score, 1.0) << "direction " << d;
        if (c.KeepAspect) {
            EXPECT_NEAR(refined[i].Placement.XSize / refined[i].Placement.YSize,
                        rig.Start[i].Placement.XSize / rig.Start[i].Placement.YSize, 1e-12)
                << "direction " << d << " keeps its aspect";
        }
    }
    const double startPsnr = BakedPsnr(rig, PlacementsOf(rig.Start));
    const double refinedPsnr = BakedPsnr(rig, PlacementsOf(refined));
    const double truePsnr = BakedPsnr(rig, rig.Truth);
    std::printf("%s: PSNR at the starts %.2f dB, refined %.2f dB, true placements %.2f dB\n", c.Name, startPsnr,
                refinedPsnr, truePsnr);
    EXPECT_GT(refinedPsnr, startPsnr + 0.5);
    EXPECT_GT(refinedPsnr, truePsnr - 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, RefineByColourCases,
    ::testing::Values(TRefineCase{"Sphere", TSceneKind::Sphere, false, true, 0, 0},
                      TRefineCase{"SphereMixedJpeg", TSceneKind::Sphere, true, true, 90, 0},
                      TRefineCase{"SphereThroughACamera", TSceneKind::Sphere, true, true, 0, 6},
                      TRefineCase{"BumpySculptMapMixed", TSceneKind::BumpySculpt, true, true, 0, 0},
                      TRefineCase{"BumpySculptMapFreeAspect", TSceneKind::BumpySculpt, true, false, 0, 0},
                      TRefineCase{"PartsObjMixedJpeg", TSceneKind::PartsObj, true, true, 85, 0}),
    [](const auto& param) { return std::string(param.param.Name); });

// A photograph that matches none of the others in colour, of another object (its outline too) or
// of the same shape painted otherwise: its direction stays where it started while the others are
// still refined.
struct TMismatchCase {
    const char* Name;
    bool OtherShape;
};

class RefineByColourMismatch : public ::testing::TestWithParam<TMismatchCase> {};

TEST_P(RefineByColourMismatch, LeavesThePictureAtItsStart)
{
    TRig rig = MakeRig(TSceneKind::Sphere, kMixed, true);
    const TOBJStates other = GetParam().OtherShape ? LoadScene(TSceneKind::BumpySculpt).Object : rig.Scene.Object;
    constexpr int kOdd = 2;
    TRenderedPhoto photo = RenderPhoto(other, kOdd, PhotoOptions(rig.Truth[kOdd], kEven[kOdd], 99, 0, TurnedColour));
    rig.Outlines[kOdd] = OutlineOf(photo);
    rig.Sources.SourcePictures[kOdd] = std::move(photo.Picture);
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(rig.Scene.Object, rig.Sources, rig.Outlines, rig.Start, {}, progress);
    EXPECT_EQ(refined[kOdd].Placement, rig.Start[kOdd].Placement);
    EXPECT_EQ(refined[kOdd].Score, rig.Start[kOdd].Score);
    for (int d = 0; d < kSourceCount; ++d) {
        if (d == kOdd)
            continue;
        const TPlacementError after = ErrorOf(refined[std::size_t(d)].Placement, rig.Truth[std::size_t(d)]);
        EXPECT_LE(after.Offset, 1.0) << "direction " << d;
        EXPECT_LE(after.Size, 2.0) << "direction " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RefineByColourMismatch,
                         ::testing::Values(TMismatchCase{"another object", true},
                                           TMismatchCase{"the same shape painted otherwise", false}),
                         [](const auto& param) { return param.param.OtherShape ? "AnotherObject" : "OtherColours"; });

// Outlines that a soft shadow has grown by three pixels on one side pull the silhouette off the
// object by one or two; where the pictures have detail, their colours bring it back.
TEST(RefineByColour, LetsDetailedColoursCorrectOutlinesThatErr)
{
    TRig rig = MakeRig(TSceneKind::Sphere, kMixed, false, 0, StripedColour);
    constexpr int kGrowth = 3;
    for (TOutline& outline : rig.Outlines) {
        const std::vector<std::uint8_t> before = outline.Mask;
        for (int y = 0; y < outline.Height; ++y)
            for (int x = kGrowth; x < outline.Width; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(outline.Width) + std::size_t(x);
                for (int k = 1; k <= kGrowth; ++k)
                    outline.Mask[at] = std::max(outline.Mask[at], before[at - std::size_t(k)]);
            }
    }
    TAlignOptions options;
    options.KeepAspect = false;
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(rig.Scene.Object, rig.Sources, rig.Outlines, rig.Start, options, progress);
    for (int d = 0; d < kSourceCount; ++d) {
        const TPlacementError after = ErrorOf(refined[std::size_t(d)].Placement, rig.Truth[std::size_t(d)]);
        std::printf("grown outlines, direction %d: offsets %.2f px, sizes %.2f px\n", d, after.Offset, after.Size);
        EXPECT_LE(after.Offset, 1.0) << "direction " << d;
        EXPECT_LE(after.Size, 2.0) << "direction " << d;
    }
}

// The sphere cut into 256 parts of 8 faces, each with a texture of its own: the refinement samples
// smaller textures per part and still brings every placement back.
TEST(RefineByColour, RefinesAnObjectOfManyParts)
{
    TRig rig = MakeRig(TSceneKind::Sphere, kMixed, true);
    TOBJStates parts;
    const std::vector<TObjFace>& faces = rig.Scene.Object.Parts[0].Faces;
    ASSERT_EQ(faces.size(), 2048u);
    for (std::size_t first = 0; first < faces.size(); first += 8) {
        TOBJState part;
        part.Faces.assign(faces.begin() + std::ptrdiff_t(first), faces.begin() + std::ptrdiff_t(first + 8));
        part.Count = 8;
        parts.Parts.push_back(std::move(part));
    }
    parts.Count = std::int32_t(parts.Parts.size());
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(parts, rig.Sources, rig.Outlines, rig.Start, {}, progress);
    for (int d = 0; d < kSourceCount; ++d) {
        const TPlacementError after = ErrorOf(refined[std::size_t(d)].Placement, rig.Truth[std::size_t(d)]);
        EXPECT_LE(after.Offset, 1.0) << "direction " << d;
        EXPECT_LE(after.Size, 2.0) << "direction " << d;
    }
}

// Started at the true placements, the refinement stays there: where the parts hide one another
// (the ring across the ball) or meet the backdrop, a fraction of a pixel swaps one side's colour
// for the other's, and the edge pixels' mixture of both must not pull the placements off.
struct TStayCase {
    const char* Name;
    TSceneKind Kind;
    int JpegQuality;
};

class RefineByColourFromTheTruth : public ::testing::TestWithParam<TStayCase> {};

TEST_P(RefineByColourFromTheTruth, StaysWithinHalfAPixel)
{
    TRig rig = MakeRig(GetParam().Kind, kMixed, true, GetParam().JpegQuality);
    for (int d = 0; d < kSourceCount; ++d)
        rig.Start[std::size_t(d)].Placement = rig.Truth[std::size_t(d)];
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(rig.Scene.Object, rig.Sources, rig.Outlines, rig.Start, {}, progress);
    for (int d = 0; d < kSourceCount; ++d) {
        const TPlacementError after = ErrorOf(refined[std::size_t(d)].Placement, rig.Truth[std::size_t(d)]);
        std::printf("%s from the truth, direction %d: offsets %.2f px, sizes %.2f px\n", GetParam().Name, d,
                    after.Offset, after.Size);
        EXPECT_LE(after.Offset, 0.5) << "direction " << d;
        EXPECT_LE(after.Size, 0.5) << "direction " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Objects, RefineByColourFromTheTruth,
                         ::testing::Values(TStayCase{"PartsObj", TSceneKind::PartsObj, 0},
                                           TStayCase{"PartsObjJpeg", TSceneKind::PartsObj, 85},
                                           TStayCase{"BumpySculptMap", TSceneKind::BumpySculpt, 0}),
                         [](const auto& param) { return std::string(param.param.Name); });

// Directions not Found, or without a picture, or with an outline of another size are returned as
// given; with fewer than two left, nothing moves at all.
TEST(RefineByColour, ReturnsWhatItCannotRefineAsGiven)
{
    TRig rig = MakeRig(TSceneKind::Sphere, kEven, true);
    rig.Start[1].Found = false;
    rig.Start[1].Problem = "the background cannot be told from the object";
    rig.Sources.SourcePictures[3] = TPicture32();
    rig.Outlines[4].Width = 10;
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(rig.Scene.Object, rig.Sources, rig.Outlines, rig.Start, {}, progress);
    for (const int d : {1, 3, 4}) {
        EXPECT_EQ(refined[std::size_t(d)].Placement, rig.Start[std::size_t(d)].Placement) << "direction " << d;
        EXPECT_EQ(refined[std::size_t(d)].Found, rig.Start[std::size_t(d)].Found) << "direction " << d;
    }
    EXPECT_EQ(refined[1].Problem, rig.Start[1].Problem);
    for (const int d : {0, 2, 5})
        EXPECT_LE(ErrorOf(refined[std::size_t(d)].Placement, rig.Truth[std::size_t(d)]).Offset, 1.0)
            << "direction " << d;

    for (const int d : {0, 2})
        rig.Start[std::size_t(d)].Found = false;
    const std::array<TAlignment, kSourceCount> alone =
        RefineByColour(rig.Scene.Object, rig.Sources, rig.Outlines, rig.Start, {}, progress);
    for (int d = 0; d < kSourceCount; ++d)
        EXPECT_EQ(alone[std::size_t(d)].Placement, rig.Start[std::size_t(d)].Placement) << "direction " << d;
}

bool SameBits(const std::array<TAlignment, kSourceCount>& a, const std::array<TAlignment, kSourceCount>& b)
{
    for (std::size_t d = 0; d < a.size(); ++d)
        if (std::memcmp(&a[d].Placement, &b[d].Placement, sizeof a[d].Placement) != 0 ||
            std::memcmp(&a[d].Score, &b[d].Score, sizeof a[d].Score) != 0)
            return false;
    return true;
}

// The alignment from the photographs alone, on a pool of threads threads (1: the calling thread
// alone): outlines found, the silhouette laid over each, the placements refined together.
std::array<TAlignment, kSourceCount> AlignOnThreads(const TRig& rig, const TAlignOptions& options, int threads)
{
    TThreadPool pool(threads);
    const TParallel parallel = threads == 1 ? TParallel() : TParallel(pool);
    NullProgress progress;
    std::array<TOutline, kSourceCount> outlines;
    std::array<TAlignment, kSourceCount> starts;
    for (int d = 0; d < kSourceCount; ++d) {
        const std::size_t i = std::size_t(d);
        outlines[i] = FindOutline(*rig.Sources.SourcePictures[i], parallel);
        EXPECT_TRUE(outlines[i].Found) << "direction " << d << ": " << outlines[i].Problem;
        starts[i] = AlignToOutline(rig.Scene.Object, d, outlines[i], options, progress, parallel);
    }
    return RefineByColour(rig.Scene.Object, rig.Sources, outlines, starts, options, progress, parallel);
}

TEST(RefineByColour, AlignsWithTheSameBitsOnEveryThreadCount)
{
    const TRig rig = MakeRig(TSceneKind::BumpySculpt, kMixed, false, 90);
    TAlignOptions options;
    options.KeepAspect = false;
    const std::array<TAlignment, kSourceCount> one = AlignOnThreads(rig, options, 1);
    for (int d = 0; d < kSourceCount; ++d) {
        const TPlacementError error = ErrorOf(one[std::size_t(d)].Placement, rig.Truth[std::size_t(d)]);
        EXPECT_LE(error.Offset, 1.0) << "direction " << d;
        EXPECT_LE(error.Size, 2.0) << "direction " << d;
    }
    for (const int threads : {2, 5})
        EXPECT_TRUE(SameBits(one, AlignOnThreads(rig, options, threads))) << threads << " threads";
}

// Stops at the given step, as the window's reporter does when Esc is pressed.
class CancelAt final : public ProgressReporter {
public:
    explicit CancelAt(int step) : step_(step) {}
    void SetMaximum(int maximum) override { maximum_ = maximum; }
    void SetPosition(int position) override
    {
        if (position >= step_)
            throw TWorkCancelled();
        position_ = position;
    }
    int Position() const override { return position_; }
    void ProcessMessages() override {}
    int Maximum() const { return maximum_; }

private:
    int step_;
    int maximum_ = 0;
    int position_ = 0;
};

TEST(RefineByColour, CanBeCancelledAndCountsItsSteps)
{
    const TRig rig = MakeRig(TSceneKind::Sphere, kEven, true);
    CancelAt never(std::numeric_limits<int>::max());
    RefineByColour(rig.Scene.Object, rig.Sources, rig.Outlines, rig.Start, {}, never);
    EXPECT_GT(never.Maximum(), 6);
    EXPECT_EQ(never.Position(), never.Maximum());
    // In the first preparation, among the depth maps, in a round and at the last step.
    for (const int step : {1, 3, 10, never.Maximum()}) {
        CancelAt cancel(step);
        EXPECT_THROW(RefineByColour(rig.Scene.Object, rig.Sources, rig.Outlines, rig.Start, {}, cancel), TWorkCancelled)
            << "step " << step;
    }
}

} // namespace
