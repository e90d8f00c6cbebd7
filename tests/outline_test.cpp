/*
 * Checks FindOutline against pictures whose right answer is known beforehand. The photo tests
 * render a scene with RenderPhoto, which returns the true coverage beside the picture, and
 * Agreement scores the mask found in the picture against that coverage. Hand-painted discs test
 * separate parts the same way, and a table of unsuitable pictures pins the exact refusal texts. A
 * cut-out must give its coverage back byte for byte, and a run over files from disk checks only
 * that each decoded picture ends in a mask of the right size or a stated problem.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bake/outline.h"
#include "base/file_error.h"
#include "image_fixtures.h"
#include "imageio/image_reader.h"
#include "object/placement.h"
#include "rendered_photos.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A frame this much larger than the object's default one leaves room for the moves.
constexpr double kMargin = 0.3;

// The margin is applied first and the case's own move second, so dx, dy, sx and sy work on the
// already enlarged frame. Negative sx and sy tighten it again: SphereOver passes -0.27 and -0.6 to
// bring the frame's sides through the sphere and then inside it.
TPhotoOptions Framed(const TScene& scene, int direction, double dx, double dy, double sx, double sy)
{
    TPhotoOptions options;
    // Only a default: SphereOver sets 256 after this call, while the photo test compares the
    // outline's size with whatever the options hold at the end.
    options.Width = options.Height = 512;
    options.Placement =
        MovedPlacement(MovedPlacement(DefaultPlacement(scene.Kind, direction), 0, 0, kMargin, kMargin), dx, dy, sx, sy);
    options.Supersample = 4;
    return options;
}

// How far a mask agrees with the true coverage: the shared share over the joint one, and the
// pixels that fall on the wrong side of half coverage more than a pixel from the true edge.
struct TAgreement {
    double Iou = 0;
    int Astray = 0;
};

// Works on the raw bytes, so partly covered pixels count in part: a mask byte of 255 over a
// coverage of 128 adds 128 to shared and 255 to joint. Both vectors are indexed as w * h bytes,
// row by row, with no size check here, so a mask of unknown size has to be checked before the
// call.
TAgreement Agreement(const std::vector<std::uint8_t>& mask, const std::vector<std::uint8_t>& coverage, int w, int h)
{
    TAgreement a;
    double shared = 0, joint = 0;
    // Half of 255 rounded up: 127 is outside and 128 is inside.
    auto in = [&](const std::vector<std::uint8_t>& m, int x, int y) {
        return m[std::size_t(y) * std::size_t(w) + std::size_t(x)] >= 128;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            shared += std::min(mask[i], coverage[i]);
            joint += std::max(mask[i], coverage[i]);
            const bool side = in(mask, x, y);
            if (side == in(coverage, x, y))
                continue;
            // The mask may be one pixel off in any direction, diagonals included. If it says
            // inside at x = 10 and the true inside starts at x = 11, the neighbour excuses it; if
            // the inside starts at x = 12 on these rows, columns 9 to 11 are all outside and the
            // pixel counts as astray. The loop bounds clip the window at the picture's border.
            bool nearEdge = false;
            for (int qy = std::max(0, y - 1); qy <= std::min(h - 1, y + 1); ++qy)
                for (int qx = std::max(0, x - 1); qx <= std::min(w - 1, x + 1); ++qx)
                    nearEdge = nearEdge || in(coverage, qx, qy) == side;
            a.Astray += !nearEdge;
        }
    // Two empty masks leave joint at 0. They score 0 instead of dividing by zero, so a comparison
    // of nothing with nothing fails the threshold.
    a.Iou = joint > 0 ? shared / joint : 0;
    return a;
}

// Filled by position in the table below, so a new field or a changed order means changing each
// entry. Name becomes part of the test's name, which gtest requires to be unique and made of
// letters, digits and underscores.
struct TPhotoCase {
    const char* Name;
    TSceneKind Scene;
    int Direction;
    double Dx, Dy, Sx, Sy;
    TPixel32 Background;
    std::array<double, 3> Gains;
    bool LitBackdrop;
    double Noise;
    int JpegQuality;
};

class OutlineOfPhoto : public ::testing::TestWithParam<TPhotoCase> {};

// The two measures catch different errors: Iou can stay above 0.99 with a small stray blob far
// from the object, which Astray then reports, while an edge wrong by a pixel all round passes
// Astray but lowers Iou.
TEST_P(OutlineOfPhoto, AgreesWithTheTrueCoverageOnAnyThreads)
{
    const TPhotoCase& c = GetParam();
    const TScene scene = LoadScene(c.Scene);
    TPhotoOptions options = Framed(scene, c.Direction, c.Dx, c.Dy, c.Sx, c.Sy);
    options.Background = c.Background;
    options.Gains = c.Gains;
    options.LitBackdrop = c.LitBackdrop;
    options.Noise = c.Noise;
    options.JpegQuality = c.JpegQuality;
    const TRenderedPhoto photo = RenderPhoto(scene.Object, c.Direction, options);

    const TOutline outline = FindOutline(photo.Picture);
    ASSERT_TRUE(outline.Found) << outline.Problem;
    ASSERT_EQ(outline.Width, options.Width);
    ASSERT_EQ(outline.Height, options.Height);
    // A fatal assertion, because Agreement would read past the end of a shorter mask.
    ASSERT_EQ(outline.Mask.size(), photo.Coverage.size());
    const TAgreement agreement = Agreement(outline.Mask, photo.Coverage, options.Width, options.Height);
    EXPECT_GE(agreement.Iou, 0.99);
    EXPECT_EQ(agreement.Astray, 0);

    // The threaded run is held to the same bytes as the run without a pool, not merely to the same
    // score, so work split over threads must not change a single mask value.
    TThreadPool pool(3);
    const TOutline threaded = FindOutline(photo.Picture, TParallel(pool));
    EXPECT_TRUE(threaded.Mask == outline.Mask);
}

// Light on light and dark on dark: the gains brighten or darken the object's colours.
INSTANTIATE_TEST_SUITE_P(
    Photos, OutlineOfPhoto,
    ::testing::Values(
        TPhotoCase{"SpherePlain", TSceneKind::Sphere, 0, 0.02, -0.03, 0.015, 0.015, 0xFFE028C8, {1, 1, 1}, false, 0, 0},
        TPhotoCase{"SphereNoisyJpeg",
                   TSceneKind::Sphere,
                   1,
                   -0.03,
                   0.01,
                   -0.015,
                   0.01,
                   0xFFE028C8,
                   {1.15, 1, 0.9},
                   false,
                   3,
                   85},
        TPhotoCase{"SculptLitBackdrop",
                   TSceneKind::BumpySculpt,
                   2,
                   0.01,
                   0.03,
                   0.01,
                   -0.015,
                   0xFFE028C8,
                   {0.9, 1.05, 1.1},
                   true,
                   2,
                   0},
        TPhotoCase{"SculptLitJpeg",
                   TSceneKind::BumpySculpt,
                   5,
                   -0.02,
                   -0.02,
                   0.015,
                   0.015,
                   0xFF3C8CD2,
                   {1, 1, 1},
                   true,
                   2,
                   90},
        TPhotoCase{"PartsLitNoisyJpeg",
                   TSceneKind::PartsObj,
                   3,
                   0.03,
                   0.0,
                   -0.01,
                   0.0,
                   0xFFE028C8,
                   {1.2, 1.1, 1.0},
                   true,
                   3,
                   85},
        // A white backdrop whose shadow comes out of the highlights' clipping unevenly.
        TPhotoCase{
            "SphereWhiteLitJpeg", TSceneKind::Sphere, 3, 0.01, -0.01, 0.0, 0.01, 0xFFFFFFFF, {1, 1, 1}, true, 4, 70},
        TPhotoCase{"LightOnLight",
                   TSceneKind::PartsObj,
                   4,
                   -0.01,
                   0.02,
                   0.0,
                   0.015,
                   0xFFF0EEE6,
                   {1.3, 1.3, 1.3},
                   false,
                   2,
                   90},
        TPhotoCase{
            "DarkOnDark", TSceneKind::Sphere, 2, 0.0, 0.02, 0.01, 0.0, 0xFF101014, {0.6, 0.6, 0.6}, false, 1.5, 90}),
    [](const auto& param) { return std::string(param.param.Name); });

// Parts that a view shows apart are all the object's; a speck beside it is not.
TEST(OutlineOfParts, KeepsThosePartsApartAndLeavesSpecksOut)
{
    // Disc areas compare by squared radius: the handle has 32 * 32 = 1024 against the body's 70 *
    // 70 = 4900, about 21%, and the speck 36, about 0.7%. The centres of body and handle lie about
    // 158 pixels apart, which leaves a gap of some 56 pixels between their edges. No two discs
    // overlap, so their order in the table does not matter.
    struct TDisc {
        int X, Y, Radius;
        TPixel32 Colour;
        bool Object;
    };
    // A body, a handle a fifth of its size apart from it, and a speck of dirt under 1% of it.
    const TDisc discs[] = {
        {180, 200, 70, 0xFF3070C0u, true}, {330, 150, 32, 0xFFC04030u, true}, {330, 320, 6, 0xFF202020u, false}};
    constexpr int kW = 480, kH = 400;
    TPicture32 picture(kW, kH, 0xFFD8D4CCu);
    std::vector<std::uint8_t> coverage(std::size_t(kW) * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (const TDisc& disc : discs)
                if ((x - disc.X) * (x - disc.X) + (y - disc.Y) * (y - disc.Y) <= disc.Radius * disc.Radius) {
                    picture.At(x, y) = disc.Colour;
                    // The speck is painted but stays out of the coverage. With a radius of 6 and
                    // no object near it, a mask that took it in would have astray pixels.
                    if (disc.Object)
                        coverage[std::size_t(y) * kW + std::size_t(x)] = 255;
                }
    const TOutline outline = FindOutline(picture);
    ASSERT_TRUE(outline.Found) << outline.Problem;
    const TAgreement agreement = Agreement(outline.Mask, coverage, kW, kH);
    EXPECT_GE(agreement.Iou, 0.98);
    EXPECT_EQ(agreement.Astray, 0);
}

// Make is a plain function pointer, so the lambdas in the table can't capture anything. Each
// picture is built when its test runs, not when the table is set up.
struct TRefusalCase {
    const char* Name;
    TPicture32 (*Make)();
    const char* Problem;
};

// A photo of the sphere, its backdrop replaced by what background says at each pixel.
template <class Background> TPicture32 SphereOver(Background background, double sx = 0)
{
    // Only pixels with a coverage of exactly 0 are repainted. Those on the sphere's rim that are
    // partly covered keep their rendered colour, blended with the backdrop RenderPhoto used.
    const TScene scene = LoadScene(TSceneKind::Sphere);
    TPhotoOptions options = Framed(scene, 0, 0, 0, sx, sx);
    options.Width = options.Height = 256;
    const TRenderedPhoto photo = RenderPhoto(scene.Object, 0, options);
    TPicture32 picture = photo.Picture;
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            if (photo.Coverage[std::size_t(y) * std::size_t(picture.Width) + std::size_t(x)] == 0)
                picture.At(x, y) = background(x, y);
    return picture;
}

// Alpha alone can define an outline, as the cut-out test shows, so the noise is made opaque to
// have the refusal rest on its colours.
TPicture32 OpaqueNoise()
{
    TPicture32 picture = NoisePicture(300, 200, 7);
    for (TPixel32& p : picture.Pixels)
        p |= 0xFF000000u;
    return picture;
}

// BusyBackground is a checkerboard of 6-pixel squares: x / 6 + y / 6 is 0 at the top left, giving
// the light colour, and 1 from x = 6 on, giving the dark one.
const TRefusalCase kRefusals[] = {
    {"Noise", OpaqueNoise, "the picture's edges show no even background to tell the object from"},
    {"Blank", [] { return TPicture32(320, 240, 0xFF808890); }, "nothing in the picture stands out from its background"},
    {"BusyBackground",
     [] { return SphereOver([](int x, int y) { return ((x / 6 + y / 6) % 2) ? 0xFF204060u : 0xFFD0C0A0u; }); },
     "the picture's edges show no even background to tell the object from"},
    // The frame's sides cut through the sphere; its corners show the backdrop.
    {"TouchingAllEdges", [] { return SphereOver([](int, int) { return 0xFFE028C8u; }, -0.27); },
     "the object reaches all four edges of the picture"},
    // The frame inside the sphere: no backdrop at all.
    {"FillingTheFrame", [] { return SphereOver([](int, int) { return 0xFFE028C8u; }, -0.6); },
     "the picture's edges show no even background to tell the object from"},
    {"TooSmall",
     [] {
         // The patch is 10 by 6, so 60 of 120000 pixels or 0.05%, and it lies well away from the
         // edges, so that size is the only ground for refusing it.
         TPicture32 picture(400, 300, 0xFF406080);
         for (int y = 140; y < 146; ++y)
             for (int x = 200; x < 210; ++x)
                 picture.At(x, y) = 0xFFE0E040;
         return picture;
     },
     "what stands out from the background is too small to be the object"},
    {"Transparent", [] { return TPicture32(64, 64, 0x00FFFFFF); }, "every pixel of the picture is transparent"},
    {"Tiny", [] { return TPicture32(5, 400, 0xFF000000); }, "the picture is too small to show an object"},
};

class OutlineRefusal : public ::testing::TestWithParam<TRefusalCase> {};

// A refusal comes back as a result, not as an exception. The text is compared in full, so
// rewording a message in FindOutline means changing the table too.
TEST_P(OutlineRefusal, SaysWhyAndGivesNoMask)
{
    const TRefusalCase& c = GetParam();
    const TPicture32 picture = c.Make();
    const TOutline outline = FindOutline(picture);
    EXPECT_FALSE(outline.Found);
    EXPECT_EQ(outline.Problem, c.Problem);
    EXPECT_TRUE(outline.Mask.empty());
}

INSTANTIATE_TEST_SUITE_P(Pictures, OutlineRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.Name); });

// Compares for equality, without Agreement's tolerance, so the partly covered rim bytes must match
// as well. The noise makes it unlikely that a mask worked out from the colours would pass.
TEST(OutlineOfCutOut, IsThePicturesAlpha)
{
    const TScene scene = LoadScene(TSceneKind::PartsObj);
    TPhotoOptions options = Framed(scene, 1, 0.02, -0.01, 0, 0);
    options.Background = 0x00FFFFFF; // a cut-out: the backdrop transparent
    options.Noise = 2;
    const TRenderedPhoto photo = RenderPhoto(scene.Object, 1, options);
    const TOutline outline = FindOutline(photo.Picture);
    ASSERT_TRUE(outline.Found) << outline.Problem;
    EXPECT_TRUE(outline.Mask == photo.Coverage);
}

// The readers' odd and broken pictures, where they decode at all: an outline or a reason, never
// a crash or a mask of the wrong size.
TEST(OutlineOfOddPicturesCorpus, FindsOrRefusesEveryOne)
{
    TEXORA_SKIP_WITHOUT_CORPUS();
    std::vector<std::string> files;
    for (const std::string& dir : {CorpusDir(), TestDataPath("crashers")})
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
    // Directory iteration has no specified order; sorting makes runs over the same files go
    // through them alike.
    std::sort(files.begin(), files.end());
    int outlined = 0, refused = 0;
    for (const std::string& file : files) {
        TPicture32 picture;
        try {
            // The size callback refuses a picture by throwing TFileError, which the catch below
            // treats like an undecodable file. The product is taken in 64 bits because 65536 by
            // 65536 would already overflow an int.
            picture = ToPicture32(ReadImageFile(file, [](int w, int h) {
                if (std::int64_t(w) * h > 4096 * 4096)
                    throw TFileError("larger than this test takes");
            }));
        } catch (const TFileError&) {
            // Only TFileError means that a file is passed over. FindOutline is called outside the
            // try block, so an exception from it fails the test.
            continue;
        }
        const TOutline outline = FindOutline(picture);
        // The size has to be filled in for refusals too, hence the check ahead of the branch on
        // Found.
        EXPECT_EQ(outline.Width, picture.Width) << file;
        EXPECT_EQ(outline.Height, picture.Height) << file;
        if (outline.Found) {
            EXPECT_EQ(outline.Mask.size(), picture.Pixels.size()) << file;
            ++outlined;
        } else {
            EXPECT_FALSE(outline.Problem.empty()) << file;
            ++refused;
        }
    }
    // Both kinds occur among them, so both paths ran.
    EXPECT_GT(outlined, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
