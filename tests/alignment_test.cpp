#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "bake/alignment.h"
#include "bake/blending.h"
#include "bake/outline.h"
#include "base/thread_pool.h"
#include "object/placement.h"
#include "rendered_photos.h"

namespace {

constexpr int kWidth = 640, kHeight = 512;

// How each direction's photograph is off its frame and how it was taken: up to 3% of the frame
// off centre and 1.5% in size, exposures and white balance as MixedExposures, some with noise,
// some compressed.
struct TShot {
    double Dx, Dy, Grow;
    double Noise;
    int JpegQuality;
};
constexpr TShot kShots[kSourceCount] = {
    {0.03, -0.02, 0.015, 2, 90},  {-0.025, 0.03, -0.015, 0, 0}, {0.01, 0.028, 0.01, 3, 0},
    {-0.03, -0.03, -0.01, 0, 88}, {0.02, 0.0, 0.015, 2, 85},    {0.0, -0.015, -0.015, 1.5, 0},
};

// The frame a photographer would choose: the default placement's centre, a fifth larger than the
// object across the picture's height and as wide as the picture's pixels make it.
TSourcePlacement Frame(TObjectKind kind, int d)
{
    const TSourcePlacement p = DefaultPlacement(kind, d);
    TSourcePlacement frame = p;
    frame.YSize = p.YSize * 1.2;
    frame.XSize = frame.YSize * (kWidth - 1) / (kHeight - 1);
    frame.XOffset = p.XOffset + p.XSize / 2 - frame.XSize / 2;
    frame.YOffset = p.YOffset + p.YSize / 2 - frame.YSize / 2;
    return frame;
}

struct TPhotos {
    TSources Sources; // at the true placements
    std::array<TOutline, kSourceCount> Outlines;
};

TPhotos TakePhotos(const TScene& scene)
{
    TPhotos photos;
    const TExposures exposures = MixedExposures();
    for (int d = 0; d < kSourceCount; ++d) {
        const TShot& shot = kShots[d];
        TPhotoOptions options;
        options.Width = kWidth;
        options.Height = kHeight;
        options.Placement = MovedPlacement(Frame(scene.Kind, d), shot.Dx, shot.Dy, shot.Grow, shot.Grow);
        options.Gains = exposures[std::size_t(d)];
        options.Background = 0xFFE6E8EC;
        options.LitBackdrop = true;
        options.Supersample = 3;
        options.Noise = shot.Noise;
        options.Seed = unsigned(d + 1);
        options.JpegQuality = shot.JpegQuality;
        TRenderedPhoto photo = RenderPhoto(scene.Object, d, options);
        // The outline as the photograph shows it, found as a user's would be.
        photos.Outlines[std::size_t(d)] = FindOutline(photo.Picture);
        photos.Sources.SourcePlacements[std::size_t(d)] = options.Placement;
        photos.Sources.SourcePictures[std::size_t(d)] = std::move(photo.Picture);
    }
    return photos;
}

double BlendedPsnr(const TScene& scene, const TSources& sources)
{
    const TTextures textures = BakeSources(scene.Object, sources, 512);
    return SceneGainFittedPsnr(scene, textures, MakeComposeOptions(textures, false, TBlendMode::Angle, true, false));
}

struct TAccuracyCase {
    const char* Name;
    TSceneKind Kind;
    double MinTruePsnr;
};

class SilhouetteAlignment : public ::testing::TestWithParam<TAccuracyCase> {};

// The placement's errors in source pixels: x and y offsets, x and y sizes, each within a pixel
// (offsets) or two (sizes) of the truth.
void ExpectNearTruth(const char* name, const char* stage, int d, const TSourcePlacement& p,
                     const TSourcePlacement& truth)
{
    const double px = truth.XSize / (kWidth - 1), py = truth.YSize / (kHeight - 1);
    const double errors[4] = {(p.XOffset - truth.XOffset) / px, (p.YOffset - truth.YOffset) / py,
                              (p.XSize - truth.XSize) / px, (p.YSize - truth.YSize) / py};
    std::printf("%s direction %d %s: off by %+.3f %+.3f px, sizes %+.3f %+.3f px\n", name, d, stage, errors[0],
                errors[1], errors[2], errors[3]);
    EXPECT_LE(std::abs(errors[0]), 1.0) << stage;
    EXPECT_LE(std::abs(errors[1]), 1.0) << stage;
    EXPECT_LE(std::abs(errors[2]), 2.0) << stage;
    EXPECT_LE(std::abs(errors[3]), 2.0) << stage;
}

// The whole path as Align All runs it: every placement within a pixel of the truth in its offsets
// and two in its sizes from the silhouette, and again after the refinement by colour; the texture
// baked from either as good as the one from the true placements, and the refinement's no worse
// than the silhouette's.
TEST_P(SilhouetteAlignment, FindsThePlacementsThePhotographsWereTakenAt)
{
    const TScene scene = LoadScene(GetParam().Kind);
    const TPhotos photos = TakePhotos(scene);
    TSources aligned = photos.Sources, framed = photos.Sources, refined = photos.Sources;
    TThreadPool pool(4);
    std::array<TAlignment, kSourceCount> starts;
    NullProgress progress;
    for (int d = 0; d < kSourceCount; ++d) {
        SCOPED_TRACE("direction " + std::to_string(d));
        const TAlignment a =
            AlignToOutline(scene.Object, d, photos.Outlines[std::size_t(d)], {}, progress, TParallel(pool));
        ASSERT_TRUE(a.Found) << a.Problem;
        ExpectNearTruth(GetParam().Name, "silhouette", d, a.Placement, photos.Sources.SourcePlacements[std::size_t(d)]);
        // Low where the outline misses pale patches of the object; the placement holds regardless.
        EXPECT_GT(a.Score, 0.75);
        starts[std::size_t(d)] = a;
        aligned.SourcePlacements[std::size_t(d)] = a.Placement;
        framed.SourcePlacements[std::size_t(d)] = Frame(scene.Kind, d);
    }
    const std::array<TAlignment, kSourceCount> colour =
        RefineByColour(scene.Object, aligned, photos.Outlines, starts, {}, progress, TParallel(pool));
    for (int d = 0; d < kSourceCount; ++d) {
        SCOPED_TRACE("direction " + std::to_string(d));
        ASSERT_TRUE(colour[std::size_t(d)].Found);
        ExpectNearTruth(GetParam().Name, "refined", d, colour[std::size_t(d)].Placement,
                        photos.Sources.SourcePlacements[std::size_t(d)]);
        refined.SourcePlacements[std::size_t(d)] = colour[std::size_t(d)].Placement;
    }
    const double truePsnr = BlendedPsnr(scene, photos.Sources);
    const double alignedPsnr = BlendedPsnr(scene, aligned);
    const double refinedPsnr = BlendedPsnr(scene, refined);
    const double framedPsnr = BlendedPsnr(scene, framed);
    std::printf("%s: true placements %.2f dB, silhouette %.2f dB, refined %.2f dB, unmoved frames %.2f dB\n",
                GetParam().Name, truePsnr, alignedPsnr, refinedPsnr, framedPsnr);
    EXPECT_GE(truePsnr, GetParam().MinTruePsnr);
    EXPECT_GE(alignedPsnr, truePsnr - 0.5);
    EXPECT_GE(refinedPsnr, truePsnr - 0.5);
    // A tenth of a dB is what placements a fraction of a pixel apart give either way.
    EXPECT_GE(refinedPsnr, alignedPsnr - 0.1);
    EXPECT_LT(framedPsnr, truePsnr - 3) << "the photographs must be off enough for alignment to matter";
}

INSTANTIATE_TEST_SUITE_P(Objects, SilhouetteAlignment,
                         ::testing::Values(TAccuracyCase{"Sphere", TSceneKind::Sphere, 34},
                                           TAccuracyCase{"BumpySculptMap", TSceneKind::BumpySculpt, 33},
                                           TAccuracyCase{"PartsObj", TSceneKind::PartsObj, 33},
                                           TAccuracyCase{"PartsCollada", TSceneKind::PartsCollada, 33}),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace

namespace {

TOutline CoverageOutline(TRenderedPhoto&& photo)
{
    TOutline outline;
    outline.Width = photo.Picture.Width;
    outline.Height = photo.Picture.Height;
    outline.Mask = std::move(photo.Coverage);
    outline.Found = true;
    return outline;
}

struct TAspectCase {
    const char* Name;
    double Stretch; // the truth's y size over what the picture's pixels give
    bool KeepAspect;
};

class AlignmentAspect : public ::testing::TestWithParam<TAspectCase> {};

// Kept, the aspect is the picture's whatever the outline says; free, a stretched photograph's
// sizes are found each on its own.
TEST_P(AlignmentAspect, IsKeptOrFollowsTheOutlineAsAsked)
{
    const TAspectCase& c = GetParam();
    const TScene scene = LoadScene(TSceneKind::PartsObj);
    TPhotoOptions options;
    options.Width = 400;
    options.Height = 300;
    options.Supersample = 3;
    options.LitBackdrop = true;
    options.Placement = MovedPlacement(Frame(scene.Kind, 1), 0.02, -0.01, 0, 0);
    options.Placement.YSize = options.Placement.XSize * 299 / 399 * c.Stretch;
    const TSourcePlacement truth = options.Placement;
    NullProgress progress;
    TAlignOptions align;
    align.KeepAspect = c.KeepAspect;
    const TAlignment a =
        AlignToOutline(scene.Object, 1, CoverageOutline(RenderPhoto(scene.Object, 1, options)), align, progress);
    ASSERT_TRUE(a.Found) << a.Problem;
    const double px = truth.XSize / 399, py = truth.YSize / 299;
    if (c.KeepAspect) {
        EXPECT_NEAR(a.Placement.YSize / a.Placement.XSize, 299.0 / 399.0, 1e-12);
    }
    if (!c.KeepAspect || c.Stretch == 1) {
        EXPECT_NEAR(a.Placement.XOffset, truth.XOffset, px);
        EXPECT_NEAR(a.Placement.YOffset, truth.YOffset, py);
        EXPECT_NEAR(a.Placement.XSize, truth.XSize, 2 * px);
        EXPECT_NEAR(a.Placement.YSize, truth.YSize, 2 * py);
        EXPECT_GT(a.Score, 0.98);
    } else {
        // One pixel size between the two the truth has: more than its across, less than its down,
        // and a visibly worse fit than the free one.
        EXPECT_GT(a.Placement.XSize / 399, px * 1.005);
        EXPECT_LT(a.Placement.YSize / 299, py / 1.005);
        EXPECT_LT(a.Score, 0.98);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignmentAspect,
                         ::testing::Values(TAspectCase{"KeptAsThePicture", 1.0, true},
                                           TAspectCase{"FreeAsThePicture", 1.0, false},
                                           TAspectCase{"FreeStretched", 1.06, false},
                                           TAspectCase{"KeptStretched", 1.06, true}),
                         [](const auto& param) { return std::string(param.param.Name); });

// Throws TWorkCancelled from the given position on.
class CancelAt final : public ProgressReporter {
public:
    explicit CancelAt(int at) : at_(at) {}
    void SetMaximum(int maximum) override { maximum_ = maximum; }
    void SetPosition(int position) override
    {
        position_ = position;
        if (position >= at_)
            throw TWorkCancelled();
    }
    int Position() const override { return position_; }
    void ProcessMessages() override {}
    int Maximum() const { return maximum_; }

private:
    int at_;
    int position_ = 0;
    int maximum_ = 0;
};

TEST(AlignToOutline, GivesTheSameBitsOnAnyThreadsAndCanBeCancelled)
{
    const TScene scene = LoadScene(TSceneKind::BumpySculpt);
    TPhotoOptions options;
    options.Width = options.Height = 700;
    options.Supersample = 2;
    options.Placement = MovedPlacement(Frame(scene.Kind, 2), 0.01, 0.02, 0.01, 0.01);
    const TOutline outline = CoverageOutline(RenderPhoto(scene.Object, 2, options));
    NullProgress progress;
    const TAlignment one = AlignToOutline(scene.Object, 2, outline, {}, progress);
    ASSERT_TRUE(one.Found);
    for (const int threads : {2, 3, 8}) {
        TThreadPool pool(threads);
        const TAlignment many = AlignToOutline(scene.Object, 2, outline, {}, progress, TParallel(pool));
        EXPECT_EQ(many.Placement, one.Placement) << threads << " threads";
        EXPECT_EQ(many.Score, one.Score) << threads << " threads";
    }
    // Cancelled at every step it reports, it stops there and passes the cancel on.
    CancelAt never(1 << 30);
    AlignToOutline(scene.Object, 2, outline, {}, never);
    EXPECT_EQ(never.Position(), never.Maximum());
    ASSERT_GE(never.Maximum(), 3);
    for (int at = 1; at <= never.Maximum(); ++at) {
        CancelAt cancel(at);
        EXPECT_THROW(AlignToOutline(scene.Object, 2, outline, {}, cancel), TWorkCancelled) << "at " << at;
    }
}

// Nothing to lay over, or nothing to lay: not found, with a reason, and nothing guessed.
TEST(AlignToOutline, ReportsWhatItCannotAlign)
{
    const TScene scene = LoadScene(TSceneKind::Sphere);
    NullProgress progress;
    TOutline missing;
    missing.Width = missing.Height = 64;
    missing.Mask.assign(64 * 64, 0);
    missing.Problem = "the background cannot be told from the object";
    TAlignment a = AlignToOutline(scene.Object, 0, missing, {}, progress);
    EXPECT_FALSE(a.Found);
    EXPECT_EQ(a.Problem, missing.Problem);

    TOutline blank = missing;
    blank.Found = true;
    a = AlignToOutline(scene.Object, 0, blank, {}, progress);
    EXPECT_FALSE(a.Found);
    EXPECT_FALSE(a.Problem.empty());

    TOutline disc = blank;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            disc.Mask[std::size_t(y * 64 + x)] = (x - 32) * (x - 32) + (y - 30) * (y - 30) < 400 ? 255 : 0;
    // An object with no faces shows nothing.
    const TOBJStates empty;
    a = AlignToOutline(empty, 0, disc, {}, progress);
    EXPECT_FALSE(a.Found);
    EXPECT_FALSE(a.Problem.empty());
    // The same disc over the sphere is found, and a mask of the wrong size is refused.
    EXPECT_TRUE(AlignToOutline(scene.Object, 0, disc, {}, progress).Found);
    disc.Mask.pop_back();
    EXPECT_FALSE(AlignToOutline(scene.Object, 0, disc, {}, progress).Found);
    for (const int direction : {-1, 6}) {
        EXPECT_FALSE(AlignToOutline(scene.Object, direction, blank, {}, progress).Found);
    }
}

// The object small in a corner of a large picture, far from where the default placement puts it:
// the start from the boxes finds it.
TEST(AlignToOutline, FindsASmallObjectFarFromTheDefaultPlacement)
{
    const TScene scene = LoadScene(TSceneKind::PartsObj);
    TPhotoOptions options;
    options.Width = 1500;
    options.Height = 1000;
    options.Placement = {-3.0, -1.2, 7.5, 7.5 * 999 / 1499};
    options.Supersample = 2;
    NullProgress progress;
    const TAlignment a =
        AlignToOutline(scene.Object, 5, CoverageOutline(RenderPhoto(scene.Object, 5, options)), {}, progress);
    ASSERT_TRUE(a.Found);
    const double px = options.Placement.XSize / 1499;
    EXPECT_NEAR(a.Placement.XOffset, options.Placement.XOffset, px);
    EXPECT_NEAR(a.Placement.YOffset, options.Placement.YOffset, px);
    EXPECT_NEAR(a.Placement.XSize, options.Placement.XSize, 2 * px);
    EXPECT_NEAR(a.Placement.YSize, options.Placement.YSize, 2 * px);
}

struct TCameraCase {
    const char* Name;
    double Distance;
};

class AlignmentThroughACamera : public ::testing::TestWithParam<TCameraCase> {};

// Photographs taken through a pinhole near the object: told the distance, the alignment lays the
// silhouette that camera sees and finds the placement; taken as seen from far away, a near
// camera's wider silhouette leaves it off.
TEST_P(AlignmentThroughACamera, LaysTheSilhouetteTheCameraSees)
{
    const TScene scene = LoadScene(TSceneKind::PartsObj);
    for (int d : {0, 4}) {
        SCOPED_TRACE("direction " + std::to_string(d));
        TPhotoOptions options;
        options.Width = kWidth;
        options.Height = kHeight;
        options.Supersample = 3;
        options.LitBackdrop = true;
        options.Background = 0xFFE6E8EC;
        // Room for the spread a near camera gives.
        options.Placement = MovedPlacement(Frame(scene.Kind, d), 0.02, -0.015, 0.3, 0.3);
        options.Placement.Distance = GetParam().Distance;
        const TSourcePlacement truth = options.Placement;
        const TOutline outline = FindOutline(RenderPhoto(scene.Object, d, options).Picture);
        ASSERT_TRUE(outline.Found) << outline.Problem;
        NullProgress progress;
        TAlignOptions align;
        align.Distance = truth.Distance;
        const TAlignment a = AlignToOutline(scene.Object, d, outline, align, progress);
        ASSERT_TRUE(a.Found) << a.Problem;
        const double px = truth.XSize / (kWidth - 1), py = truth.YSize / (kHeight - 1);
        EXPECT_EQ(a.Placement.Distance, truth.Distance);
        EXPECT_NEAR(a.Placement.XOffset, truth.XOffset, px);
        EXPECT_NEAR(a.Placement.YOffset, truth.YOffset, py);
        EXPECT_NEAR(a.Placement.XSize, truth.XSize, 2 * px);
        EXPECT_NEAR(a.Placement.YSize, truth.YSize, 2 * py);
        const TAlignment far = AlignToOutline(scene.Object, d, outline, {}, progress);
        ASSERT_TRUE(far.Found);
        EXPECT_GT(std::abs(far.Placement.XSize - truth.XSize), 4 * px) << "the distance must matter here";
        EXPECT_LT(far.Score, a.Score);
    }
    // A camera inside the object's reach is refused before anything is searched.
    TOutline any;
    any.Width = any.Height = 8;
    any.Mask.assign(64, 255);
    any.Found = true;
    TAlignOptions inside;
    inside.Distance = 0.5;
    NullProgress progress;
    const TAlignment refused = AlignToOutline(scene.Object, 0, any, inside, progress);
    EXPECT_FALSE(refused.Found);
    EXPECT_FALSE(refused.Problem.empty());
}

INSTANTIATE_TEST_SUITE_P(Distances, AlignmentThroughACamera,
                         ::testing::Values(TCameraCase{"Near", 2.5}, TCameraCase{"Middle", 6}),
                         [](const auto& param) { return std::string(param.param.Name); });

struct TRefineCase {
    const char* Name;
    TSceneKind Kind;
    double Distance; // the camera's
    double Start;    // the distance the search starts from, as a share of the camera's
};

class AlignmentRefiningTheDistance : public ::testing::TestWithParam<TRefineCase> {};

// A distance a tenth off, as a rounded or cropped lens gives it: with RefineDistance the search
// brings it back within a few percent, the outline's shape telling the distance (the parts'
// ball, ring and pebble grow apart as the camera nears); without, it stays.
TEST_P(AlignmentRefiningTheDistance, FindsTheDistanceTheOutlineTells)
{
    const TRefineCase& c = GetParam();
    const TScene scene = LoadScene(c.Kind);
    constexpr int d = 4;
    TPhotoOptions options;
    options.Width = kWidth;
    options.Height = kHeight;
    options.Supersample = 3;
    options.LitBackdrop = true;
    options.Background = 0xFFE6E8EC;
    options.Placement = MovedPlacement(Frame(scene.Kind, d), 0.02, -0.015, 0.3, 0.3);
    options.Placement.Distance = c.Distance;
    const TSourcePlacement truth = options.Placement;
    const TOutline outline = FindOutline(RenderPhoto(scene.Object, d, options).Picture);
    ASSERT_TRUE(outline.Found) << outline.Problem;
    NullProgress progress;
    TAlignOptions align;
    align.Distance = c.Distance * c.Start;
    const TAlignment kept = AlignToOutline(scene.Object, d, outline, align, progress);
    align.RefineDistance = true;
    const TAlignment a = AlignToOutline(scene.Object, d, outline, align, progress);
    ASSERT_TRUE(kept.Found && a.Found) << a.Problem;
    EXPECT_EQ(kept.Placement.Distance, align.Distance);
    EXPECT_FALSE(kept.DistanceRefined);
    EXPECT_TRUE(a.DistanceRefined);
    std::printf("%s: from %.3f to %.3f, the camera at %.3f\n", c.Name, align.Distance, a.Placement.Distance,
                c.Distance);
    EXPECT_NEAR(a.Placement.Distance, c.Distance, 0.03 * c.Distance);
    EXPECT_GT(a.Score, kept.Score);
    const double px = truth.XSize / (kWidth - 1);
    EXPECT_NEAR(a.Placement.XOffset, truth.XOffset, px);
    EXPECT_NEAR(a.Placement.YOffset, truth.YOffset, px);
    EXPECT_NEAR(a.Placement.XSize, truth.XSize, 2 * px);
}

INSTANTIATE_TEST_SUITE_P(Starts, AlignmentRefiningTheDistance,
                         ::testing::Values(TRefineCase{"NearFromFarther", TSceneKind::PartsObj, 2.5, 1.1},
                                           TRefineCase{"NearFromNearer", TSceneKind::PartsObj, 2.5, 0.9},
                                           TRefineCase{"MiddleFromFarther", TSceneKind::PartsObj, 4, 1.1},
                                           TRefineCase{"FarFromNearer", TSceneKind::PartsObj, 8, 0.9}),
                         [](const auto& param) { return std::string(param.param.Name); });

struct TCutCase {
    const char* Name;
    double Dx; // the frame moved by this much of its width, past the object's side
    bool KeepAspect;
};

class AlignmentOfACutObject : public ::testing::TestWithParam<TCutCase> {};

// A frame no wider than the object, moved so the picture's side cuts some of it off: the
// outline's box is short on that side, and the overlap within the picture still finds the frame.
TEST_P(AlignmentOfACutObject, FindsTheFrameThatCutsIt)
{
    const TCutCase& c = GetParam();
    const TScene scene = LoadScene(TSceneKind::PartsObj);
    TPhotoOptions options;
    options.Width = 500;
    options.Height = 400;
    options.Supersample = 2;
    options.Placement = MovedPlacement(DefaultPlacement(scene.Kind, 1), c.Dx, 0, 0, 0.2);
    NullProgress progress;
    TAlignOptions align;
    align.KeepAspect = c.KeepAspect;
    if (c.KeepAspect)
        options.Placement.YSize = options.Placement.XSize * 399 / 499;
    const TAlignment a =
        AlignToOutline(scene.Object, 1, CoverageOutline(RenderPhoto(scene.Object, 1, options)), align, progress);
    ASSERT_TRUE(a.Found);
    const TSourcePlacement& truth = options.Placement;
    const double px = truth.XSize / 499, py = truth.YSize / 399;
    EXPECT_NEAR(a.Placement.XOffset, truth.XOffset, px);
    EXPECT_NEAR(a.Placement.YOffset, truth.YOffset, py);
    EXPECT_NEAR(a.Placement.XSize, truth.XSize, 2 * px);
    EXPECT_NEAR(a.Placement.YSize, truth.YSize, 2 * py);
}

INSTANTIATE_TEST_SUITE_P(Cuts, AlignmentOfACutObject,
                         ::testing::Values(TCutCase{"ALittleAspectFree", 0.04, false},
                                           TCutCase{"AFifthAspectFree", 0.2, false},
                                           TCutCase{"ATenthAspectKept", 0.1, true}),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace
