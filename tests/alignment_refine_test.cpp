#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bake/alignment.h"
#include "bake/bake.h"
#include "bake/blending.h"
#include "bake/directions.h"
#include "bake/raster.h"
#include "image_fixtures.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "test_support.h"

namespace {

// How the object is painted: a smooth field over the directions from its centre, the same in
// every picture; that field turned (another object's colours, matching no other picture); or the
// smooth field with fine stripes over it, detail that tells a pixel's move.
enum class TPaint {
    Smooth,
    Turned,
    Striped
};

TPixel32 KnownColour(const TDbl3D& p, TPaint paint = TPaint::Smooth)
{
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    double x = p[0] / n, y = p[1] / n, z = p[2] / n;
    if (paint == TPaint::Turned) {
        std::swap(x, z);
        y = -y;
    }
    const double stripes = paint == TPaint::Striped ? 45 * std::sin(40 * x + 25 * y) * std::cos(30 * z) : 0.0;
    auto byte = [](double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); };
    return JoinPixel(255, byte(128 + 70 * std::sin(3 * x + 1) * std::cos(2 * y) + stripes),
                     byte(128 + 70 * std::sin(2 * z + 3 * y) - stripes), byte(128 + 60 * std::cos(4 * x - 2 * z)));
}

TDbl3D Interpolate(const TDbl3D (&corners)[3], double s, double t)
{
    TDbl3D p;
    for (std::size_t k = 0; k < 3; ++k)
        p[k] = (1 - s - t) * corners[0][k] + s * corners[1][k] + t * corners[2][k];
    return p;
}

struct TPhoto {
    TPicture32 Picture;
    TOutline Outline;
};

// An orthographic photograph of the object from direction d under the placement: colours times
// the gains, sensor noise, a background of a gentle gradient; the outline from where the object is.
TPhoto RenderPhoto(const TOBJStates& object, int d, int size, const TSourcePlacement& placement,
                   const std::array<double, 3>& gains, unsigned seed, TPaint paint = TPaint::Smooth)
{
    const TDirection& row = DirectionTable[std::size_t(d)];
    const TDbl3D toward = BakeVector(row);
    TPhoto photo;
    photo.Picture = TPicture32(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            photo.Picture.At(x, y) =
                JoinPixel(255, std::uint8_t(200 + 30 * x / size), std::uint8_t(205 - 20 * y / size),
                          std::uint8_t(190 + 15 * (x + y) / size));
    photo.Outline.Width = photo.Outline.Height = size;
    photo.Outline.Mask.assign(std::size_t(size) * std::size_t(size), 0);
    photo.Outline.Found = true;
    std::vector<double> depth(std::size_t(size) * std::size_t(size), std::numeric_limits<double>::infinity());
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces) {
            double xs[3], ys[3], ds[3];
            for (int k = 0; k < 3; ++k) {
                const TDbl2D hv = PlanePoint(row, face.Pos[k]);
                xs[k] = (hv[0] - placement.XOffset) / placement.XSize * (size - 1);
                ys[k] = (hv[1] - placement.YOffset) / placement.YSize * (size - 1);
                ds[k] = face.Pos[k][0] * toward[0] + face.Pos[k][1] * toward[1] + face.Pos[k][2] * toward[2];
            }
            CoverTriangle(size, xs, ys, [&](int x, int y, double s, double t) {
                const std::size_t at = std::size_t(y) * std::size_t(size) + std::size_t(x);
                const double z = (1 - s - t) * ds[0] + s * ds[1] + t * ds[2];
                if (z >= depth[at])
                    return;
                depth[at] = z;
                photo.Outline.Mask[at] = 255;
                std::uint8_t a, r, g, b;
                SplitPixel(KnownColour(Interpolate(face.Pos, s, t), paint), a, r, g, b);
                auto gain = [](std::uint8_t c, double k) {
                    return std::uint8_t(std::lround(std::clamp(c * k, 0.0, 255.0)));
                };
                photo.Picture.At(x, y) = JoinPixel(255, gain(r, gains[0]), gain(g, gains[1]), gain(b, gains[2]));
            });
        }
    // Noise of about 3 levels in each channel, the same for a seed.
    unsigned state = seed * 2654435761u + 1;
    for (TPixel32& p : photo.Picture.Pixels) {
        std::uint8_t a, c[3];
        SplitPixel(p, a, c[0], c[1], c[2]);
        for (std::uint8_t& v : c) {
            state = state * 1664525u + 1013904223u;
            const int noise = int((state >> 24) % 11) - 5;
            v = std::uint8_t(std::clamp(int(v) + noise, 0, 255));
        }
        p = JoinPixel(a, c[0], c[1], c[2]);
    }
    return photo;
}

TPicture32 KnownTexture(const TOBJState& part, int width)
{
    TPicture32 texture(width, width, 0);
    for (const TObjFace& face : part.Faces)
        CoverFaceTexels(width, face, [&](int x, int y, double s, double t) {
            texture.At(x, y) = KnownColour(Interpolate(face.Pos, s, t));
        });
    return texture;
}

// PSNR over the texels the known texture covers and some direction painted.
double CoveredPsnr(const TPicture32& known, const TTxClass& texture, const TPicture32& composite)
{
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t t = 0; t < known.Pixels.size(); ++t) {
        if ((known.Pixels[t] >> 24) == 0)
            continue;
        bool painted = false;
        for (int k = 0; k < kShadowLayer; ++k)
            painted = painted || TexelWeight(texture.Layer(k), t) != 0;
        if (!painted)
            continue;
        for (int shift = 0; shift <= 16; shift += 8) {
            const double e = double((known.Pixels[t] >> shift) & 0xFF) - double((composite.Pixels[t] >> shift) & 0xFF);
            sum += e * e;
        }
        count += 3;
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// A sphere of radius 0.7 with three bumps, as a 64 x 64 sculpt map: each bump hides some of the
// surface behind it from one or more directions.
std::string WriteBumpySculptMap(const std::string& dir)
{
    TPicture32 map(64, 64);
    const double pi = 3.14159265358979323846;
    const TDbl3D bumps[3] = {{0.6, -0.6, 0.5}, {-0.7, 0.2, -0.6}, {0.1, 0.8, 0.3}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double u = x == 63 ? 1.0 : x / 64.0;
            const double v = y == 0 ? 0.0 : (y + 1) / 64.0;
            const TDbl3D dir3 = {std::sin(pi * v) * std::cos(2 * pi * u), std::sin(pi * v) * std::sin(2 * pi * u),
                                 std::cos(pi * v)};
            double r = 0.7;
            for (const TDbl3D& b : bumps) {
                const double bn = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
                const double c = (dir3[0] * b[0] + dir3[1] * b[1] + dir3[2] * b[2]) / bn;
                r += 0.25 * std::exp(-(1 - c) / 0.03);
            }
            auto byte = [](double p) { return std::uint8_t(std::clamp(std::lround(p * 128 + 127), 0L, 255L)); };
            map.At(x, y) = JoinPixel(255, byte(r * dir3[0]), byte(r * dir3[1]), byte(r * dir3[2]));
        }
    const std::string path = dir + "/bumpy.png";
    SaveBytes(path, EncodePngFixture(map, false));
    return path;
}

TOBJStates LoadScene(bool bumpy)
{
    TOBJStates loaded, object;
    NullProgress progress;
    if (bumpy) {
        const TLoadReport report = LoadObject(loaded, WriteBumpySculptMap(MakeTempDir("refine-sculpt")), progress);
        EXPECT_FALSE(report.DefaultSphere) << report.Read.Message;
    } else {
        BuildDefaultSphere(loaded, progress);
    }
    CopyObject(loaded, object, {0, 0, 0});
    return object;
}

using TExposures = std::array<std::array<double, 3>, kSourceCount>;
constexpr TExposures kEven = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
constexpr TExposures kMixed = {
    {{1.15, 1.1, 1.05}, {0.88, 0.92, 1.0}, {1.0, 1.08, 1.12}, {0.92, 1.0, 0.86}, {1.0, 0.9, 1.06}, {1, 1, 1}}};

constexpr int kPictureSize = 400;

// Off the default placement by up to 3 % of the frame in the offsets and 1.5 % in the sizes.
TSourcePlacement TruePlacement(int d)
{
    constexpr double kShiftX[6] = {0.05, -0.06, 0.03, -0.04, 0.06, -0.02};
    constexpr double kShiftY[6] = {-0.03, 0.04, 0.06, -0.05, 0.01, 0.05};
    constexpr double kScale[6] = {1.015, 0.99, 1.01, 0.985, 1.0, 1.012};
    TSourcePlacement p;
    p.XSize = 2 * kScale[d];
    p.YSize = 2 * kScale[d];
    p.XOffset = -1 + kShiftX[d] - (p.XSize - 2) / 2;
    p.YOffset = -1 + kShiftY[d] - (p.YSize - 2) / 2;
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
    TOBJStates Object;
    TSources Sources;
    std::array<TOutline, kSourceCount> Outlines;
    std::array<TSourcePlacement, kSourceCount> Truth;
    std::array<TAlignment, kSourceCount> Start;
};

// Six photographs at the true placements, starts put off by 1 to 3 pixels.
TRig MakeRig(bool bumpy, const TExposures& exposures, bool keepAspect, TPaint paint = TPaint::Smooth)
{
    TRig rig;
    rig.Object = LoadScene(bumpy);
    // Pixels off in x, y and the sizes: every start 1 to 3 pixels from the truth somewhere.
    constexpr double kOff[6][4] = {{2, -1, 2, 2},   {-3, 2, -2, -1}, {1, 3, 3, 1},
                                   {-2, -2, -1, 3}, {3, 1, -3, -2},  {-1, -3, 1, -3}};
    for (int d = 0; d < kSourceCount; ++d) {
        const std::size_t i = std::size_t(d);
        rig.Truth[i] = TruePlacement(d);
        TPhoto photo = RenderPhoto(rig.Object, d, kPictureSize, rig.Truth[i], exposures[i], unsigned(d + 1), paint);
        rig.Sources.SourcePictures[i] = std::move(photo.Picture);
        rig.Outlines[i] = std::move(photo.Outline);
        const double dsy = keepAspect ? kOff[d][2] : kOff[d][3];
        rig.Start[i].Placement = Perturbed(rig.Truth[i], kOff[d][0], kOff[d][1], kOff[d][2], dsy);
        rig.Start[i].Found = true;
        rig.Start[i].Score = 0.9;
    }
    return rig;
}

// The matched, angle-blended texture baked from the rig's pictures at the placements, its PSNR
// against the colours the object wears.
double BakedPsnr(const TRig& rig, const std::array<TSourcePlacement, kSourceCount>& placements)
{
    constexpr int kWidth = 512;
    TSources sources = rig.Sources;
    sources.SourcePlacements = placements;
    TTextures textures;
    CreateTextures(textures, int(rig.Object.Parts.size()), kWidth);
    NullProgress progress;
    for (int d = 0; d < kSourceCount; ++d)
        Bake(rig.Object, {d, kBakeSunrays, 1024}, sources, textures, progress);
    const TComposeOptions options = MakeComposeOptions(textures, false, TBlendMode::Angle, true, false);
    const TTxClass& texture = *textures[0];
    return CoveredPsnr(KnownTexture(rig.Object.Parts[0], kWidth), texture, ComposeTexture(texture, options));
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
    bool Bumpy;
    bool Mixed;
    bool KeepAspect;
};

class RefineByColourCases : public ::testing::TestWithParam<TRefineCase> {};

TEST_P(RefineByColourCases, BringsEveryPlacementBackAndRaisesTheBlendedPsnr)
{
    const TRefineCase& c = GetParam();
    const TRig rig = MakeRig(c.Bumpy, c.Mixed ? kMixed : kEven, c.KeepAspect);
    TAlignOptions options;
    options.KeepAspect = c.KeepAspect;
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, options, progress);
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

INSTANTIATE_TEST_SUITE_P(Objects, RefineByColourCases,
                         ::testing::Values(TRefineCase{"sphere", false, false, true},
                                           TRefineCase{"sphere, mixed exposures", false, true, true},
                                           TRefineCase{"bumpy sculpt map, mixed exposures", true, true, true},
                                           TRefineCase{"bumpy sculpt map, free aspect", true, true, false}),
                         [](const auto& param) {
                             std::string name = param.param.Bumpy ? "BumpySculptMap" : "Sphere";
                             name += param.param.Mixed ? "Mixed" : "Even";
                             name += param.param.KeepAspect ? "KeepAspect" : "FreeAspect";
                             return name;
                         });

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
    TRig rig = MakeRig(false, kMixed, true);
    const TOBJStates other = GetParam().OtherShape ? LoadScene(true) : rig.Object;
    constexpr int kOdd = 2;
    TPhoto photo = RenderPhoto(other, kOdd, kPictureSize, rig.Truth[kOdd], kEven[kOdd], 99, TPaint::Turned);
    rig.Sources.SourcePictures[kOdd] = std::move(photo.Picture);
    rig.Outlines[kOdd] = std::move(photo.Outline);
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, {}, progress);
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
    TRig rig = MakeRig(false, kMixed, false, TPaint::Striped);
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
        RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, options, progress);
    for (int d = 0; d < kSourceCount; ++d) {
        const TPlacementError after = ErrorOf(refined[std::size_t(d)].Placement, rig.Truth[std::size_t(d)]);
        std::printf("grown outlines, direction %d: offsets %.2f px, sizes %.2f px\n", d, after.Offset, after.Size);
        EXPECT_LE(after.Offset, 1.0) << "direction " << d;
        EXPECT_LE(after.Size, 2.0) << "direction " << d;
    }
}

// Directions not Found, or without a picture, or with an outline of another size are returned as
// given; with fewer than two left, nothing moves at all.
TEST(RefineByColour, ReturnsWhatItCannotRefineAsGiven)
{
    TRig rig = MakeRig(false, kEven, true);
    rig.Start[1].Found = false;
    rig.Start[1].Problem = "the background cannot be told from the object";
    rig.Sources.SourcePictures[3] = TPicture32();
    rig.Outlines[4].Width = 10;
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> refined =
        RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, {}, progress);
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
        RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, {}, progress);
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

TEST(RefineByColour, GivesTheSameBitsOnEveryThreadCount)
{
    const TRig rig = MakeRig(true, kMixed, false);
    TAlignOptions options;
    options.KeepAspect = false;
    NullProgress progress;
    const std::array<TAlignment, kSourceCount> one =
        RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, options, progress);
    for (const int threads : {2, 5}) {
        TThreadPool pool(threads);
        const std::array<TAlignment, kSourceCount> many =
            RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, options, progress, TParallel(pool));
        EXPECT_TRUE(SameBits(one, many)) << threads << " threads";
    }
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
    const TRig rig = MakeRig(false, kEven, true);
    CancelAt cancel(3);
    EXPECT_THROW(RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, {}, cancel), TWorkCancelled);
    CancelAt never(std::numeric_limits<int>::max());
    RefineByColour(rig.Object, rig.Sources, rig.Outlines, rig.Start, {}, never);
    EXPECT_GT(never.Maximum(), 6);
    EXPECT_EQ(never.Position(), never.Maximum());
}

} // namespace
