#include "object/texture_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/thread_pool.h"
#include "bake/blending.h"
#include "bake/raster.h"
#include "bake/sources.h"
#include "object/object_loader.h"
#include "rendered_photos.h"
#include "test_support.h"

namespace {

// An OBJ text of the faces given as corner positions, without any "vt" line or "/" in a corner.
// With parts, each group of faces is a material of its own.
std::string ObjWithoutMaps(const std::vector<std::vector<std::array<TDbl3D, 3>>>& parts)
{
    std::ostringstream out;
    out.precision(17);
    std::size_t corner = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (parts.size() > 1)
            out << "usemtl part" << p << "\n";
        for (const auto& face : parts[p]) {
            for (const TDbl3D& v : face)
                out << "v " << v[0] << " " << v[1] << " " << v[2] << "\n";
            out << "f " << corner + 1 << " " << corner + 2 << " " << corner + 3 << "\n";
            corner += 3;
        }
    }
    return out.str();
}

using TFaces = std::vector<std::array<TDbl3D, 3>>;

void AddQuad(TFaces& faces, const TDbl3D& a, const TDbl3D& b, const TDbl3D& c, const TDbl3D& d)
{
    faces.push_back({a, b, c});
    faces.push_back({a, c, d});
}

TFaces Cube()
{
    TFaces faces;
    auto p = [](int i) { return TDbl3D{i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0}; };
    AddQuad(faces, p(0), p(2), p(3), p(1)); // z = -1
    AddQuad(faces, p(4), p(5), p(7), p(6)); // z = +1
    AddQuad(faces, p(0), p(1), p(5), p(4)); // y = -1
    AddQuad(faces, p(2), p(6), p(7), p(3)); // y = +1
    AddQuad(faces, p(0), p(4), p(6), p(2)); // x = -1
    AddQuad(faces, p(1), p(3), p(7), p(5)); // x = +1
    return faces;
}

TFaces Torus(double ring, double tube, int around, int across)
{
    TFaces faces;
    auto at = [&](int i, int j) {
        const double a = 2 * std::numbers::pi * i / around, b = 2 * std::numbers::pi * j / across;
        const double r = ring + tube * std::cos(b);
        return TDbl3D{r * std::cos(a), r * std::sin(a), tube * std::sin(b)};
    };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j)
            AddQuad(faces, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
    return faces;
}

TFaces DefaultSphereFaces()
{
    const TOBJStates sphere = DefaultSphere();
    TFaces faces;
    for (const TObjFace& f : sphere.Parts[0].Faces)
        faces.push_back({f.Pos[0], f.Pos[1], f.Pos[2]});
    return faces;
}

// A lumpy ball as a scanner gives it: a cube's six faces cut into n x n quads, blown up to a
// sphere, with broad bumps and a rough surface of random depth at every vertex (a hash of the
// vertex, so the faces that share it agree). 12 n^2 triangles.
TFaces ScannedBlob(int n)
{
    auto hash = [](std::uint32_t x) {
        x ^= x >> 16;
        x *= 0x7feb352dU;
        x ^= x >> 15;
        x *= 0x846ca68bU;
        x ^= x >> 16;
        return double(x) / 4294967296.0;
    };
    // Corner (i, j) of side s, on the cube of integer coordinates 0..n.
    auto at = [&](int s, int i, int j) {
        int c[3];
        const int axis = s / 2;
        c[axis] = s % 2 == 0 ? n : 0;
        c[(axis + 1) % 3] = s % 2 == 0 ? i : j;
        c[(axis + 2) % 3] = s % 2 == 0 ? j : i;
        TDbl3D p{2.0 * c[0] / n - 1, 2.0 * c[1] / n - 1, 2.0 * c[2] / n - 1};
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const std::uint32_t key = std::uint32_t((c[0] * 1021 + c[1]) * 1021 + c[2]);
        const double r = 1 + 0.12 * std::sin(3 * p[0]) * std::cos(2 * p[1]) + 0.08 * std::sin(4 * p[2] + 1) +
                         0.006 * (hash(key) - 0.5);
        return TDbl3D{p[0] / len * r, p[1] / len * r * 0.8, p[2] / len * r * 1.2};
    };
    TFaces faces;
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                AddQuad(faces, at(s, i, j), at(s, i + 1, j), at(s, i + 1, j + 1), at(s, i, j + 1));
    return faces;
}

TOBJStates LoadText(const std::string& text, const std::string& name, TLayoutMode layout, TParallel parallel = {},
                    TLoadReport* reportOut = nullptr)
{
    const std::string path = MakeTempDir("layout") + "/" + name + ".obj";
    std::ofstream(path, std::ios::binary) << text;
    TOBJStates object;
    NullProgress progress;
    TLoadReport report = LoadObject(object, path, progress, parallel, layout);
    EXPECT_TRUE(report.Read) << report.Read.Message;
    EXPECT_FALSE(report.DefaultSphere);
    if (reportOut)
        *reportOut = std::move(report);
    return object;
}

double MapArea(const TObjFace& f)
{
    return 0.5 * ((f.Map[1][0] - f.Map[0][0]) * (f.Map[2][1] - f.Map[0][1]) -
                  (f.Map[2][0] - f.Map[0][0]) * (f.Map[1][1] - f.Map[0][1]));
}

// How many texel centres of a kLayoutGrid square lie strictly inside two faces or more.
int TexelsUnderTwoFaces(const TOBJState& part)
{
    const int w = kLayoutGrid;
    std::vector<std::uint8_t> count(std::size_t(w) * w, 0);
    for (const TObjFace& f : part.Faces) {
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = f.Map[k][0] * w;
            y[k] = f.Map[k][1] * w;
        }
        const double sign = MapArea(f) >= 0 ? 1 : -1;
        const int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))));
        const int x1 = std::min(w - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))));
        const int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))));
        const int y1 = std::min(w - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))));
        for (int ty = y0; ty <= y1; ++ty)
            for (int tx = x0; tx <= x1; ++tx) {
                const double px = tx + 0.5, py = ty + 0.5;
                bool inside = true;
                for (int e = 0; e < 3 && inside; ++e) {
                    const int n = (e + 1) % 3;
                    const double edge = (x[n] - x[e]) * (py - y[e]) - (y[n] - y[e]) * (px - x[e]);
                    inside = sign * edge > 1e-9;
                }
                if (inside && count[std::size_t(ty) * w + std::size_t(tx)] < 255)
                    ++count[std::size_t(ty) * w + std::size_t(tx)];
            }
    }
    return int(std::count_if(count.begin(), count.end(), [](std::uint8_t c) { return c > 1; }));
}

// The smallest Chebyshev distance, in texels at kLayoutGrid, between the cells two pieces touch,
// pieces being the faces joined through corners at the very same texture coordinates. A large
// number when there is one piece.
int SmallestGapBetweenPieces(const TOBJState& part)
{
    const std::size_t n = part.Faces.size();
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    auto find = [&](std::size_t f) {
        while (parent[f] != f)
            f = parent[f] = parent[parent[f]];
        return f;
    };
    std::map<std::pair<double, double>, std::size_t> owner;
    for (std::size_t f = 0; f < n; ++f)
        for (int k = 0; k < 3; ++k) {
            const auto [it, fresh] = owner.insert({{part.Faces[f].Map[k][0], part.Faces[f].Map[k][1]}, f});
            if (!fresh)
                parent[find(f)] = find(it->second);
        }
    // Every cell a face reaches into (not only touches) in texture space, labelled with its piece.
    const int w = kLayoutGrid;
    std::vector<std::int64_t> label(std::size_t(w) * w, -1);
    for (std::size_t f = 0; f < n; ++f) {
        const TObjFace& face = part.Faces[f];
        const auto piece = std::int64_t(find(f));
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = face.Map[k][0] * w;
            y[k] = face.Map[k][1] * w;
        }
        const int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))));
        const int x1 = std::min(w - 1, int(std::floor(std::max({x[0], x[1], x[2]}))));
        const int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))));
        const int y1 = std::min(w - 1, int(std::floor(std::max({y[0], y[1], y[2]}))));
        for (int cy = y0; cy <= y1; ++cy)
            for (int cx = x0; cx <= x1; ++cx) {
                // Apart when an edge's outward normal has the whole cell beyond the face.
                bool apart = false;
                for (int e = 0; e < 3 && !apart; ++e) {
                    const int nx = (e + 1) % 3, other = (e + 2) % 3;
                    const double ax = y[nx] - y[e], ay = x[e] - x[nx];
                    const double side = ax * (x[other] - x[e]) + ay * (y[other] - y[e]);
                    const double s = side > 0 ? -1 : 1;
                    double nearest = 1e300;
                    for (int corner = 0; corner < 4; ++corner)
                        nearest =
                            std::min(nearest, s * (ax * (cx + (corner & 1) - x[e]) + ay * (cy + (corner >> 1) - y[e])));
                    apart = nearest >= -1e-9 * (std::abs(ax) + std::abs(ay));
                }
                if (apart)
                    continue;
                std::int64_t& cell = label[std::size_t(cy) * w + std::size_t(cx)];
                if (cell >= 0 && cell != piece)
                    return 0;
                cell = piece;
            }
    }
    int gap = 1000;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            const std::int64_t here = label[std::size_t(y) * w + std::size_t(x)];
            if (here < 0)
                continue;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= w)
                        continue;
                    const std::int64_t there = label[std::size_t(ny) * w + std::size_t(nx)];
                    if (there >= 0 && there != here)
                        gap = std::min(gap, std::max(std::abs(dx), std::abs(dy)) - 1);
                }
        }
    return gap;
}

struct TLayoutCase {
    const char* Name;
    std::vector<std::vector<std::array<TDbl3D, 3>>> (*Make)();
    double MinUsed; // the share of the square the faces must cover, per part
};

class LayoutOf : public ::testing::TestWithParam<TLayoutCase> {};

// Every object read without texture coordinates gets a layout in which every face has area, no
// texel lies under two faces, pieces keep the margin, and ordinary objects fill the square well.
TEST_P(LayoutOf, HasAreaNoOverlapAndMargins)
{
    const TLayoutCase& c = GetParam();
    TLoadReport report;
    const TOBJStates object = LoadText(ObjWithoutMaps(c.Make()), c.Name, TLayoutMode::Auto, {}, &report);
    ASSERT_EQ(report.Layout.size(), object.Parts.size());
    for (std::size_t p = 0; p < object.Parts.size(); ++p) {
        const TOBJState& part = object.Parts[p];
        double used = 0, smallest = 1;
        for (const TObjFace& f : part.Faces) {
            for (const TDbl2D& m : f.Map) {
                EXPECT_GE(m[0], 0.0);
                EXPECT_LE(m[0], 1.0);
                EXPECT_GE(m[1], 0.0);
                EXPECT_LE(m[1], 1.0);
            }
            used += std::abs(MapArea(f));
            smallest = std::min(smallest, std::abs(MapArea(f)));
        }
        std::printf("%s part %zu: %zu faces, %d charts, %.1f%% of the square used, smallest face %.3g\n", c.Name, p,
                    part.Faces.size(), report.Layout[p].Charts, 100 * used, smallest);
        EXPECT_GT(smallest, 0.0) << "a face without area in texture space";
        EXPECT_NEAR(report.Layout[p].Used, used, 1e-9);
        EXPECT_GE(used, c.MinUsed);
        EXPECT_EQ(TexelsUnderTwoFaces(part), 0);
        EXPECT_GE(SmallestGapBetweenPieces(part), kLayoutMargin);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Objects, LayoutOf,
    ::testing::Values(TLayoutCase{"Cube", [] { return std::vector<TFaces>{Cube()}; }, 0.6},
                      TLayoutCase{"DefaultSphere", [] { return std::vector<TFaces>{DefaultSphereFaces()}; }, 0.5},
                      TLayoutCase{"Torus", [] { return std::vector<TFaces>{Torus(0.6, 0.3, 48, 24)}; }, 0.6},
                      TLayoutCase{"ScannedBlob", [] { return std::vector<TFaces>{ScannedBlob(92)}; }, 0.4},
                      TLayoutCase{"SeveralParts",
                                  [] {
                                      return std::vector<TFaces>{Cube(), Torus(0.6, 0.2, 32, 16), DefaultSphereFaces()};
                                  },
                                  0.5}),
    [](const ::testing::TestParamInfo<TLayoutCase>& row) { return std::string(row.param.Name); });

} // namespace

namespace {

std::vector<double> Maps(const TOBJStates& object)
{
    std::vector<double> maps;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& f : part.Faces)
            for (const TDbl2D& m : f.Map)
                maps.insert(maps.end(), m.begin(), m.end());
    return maps;
}

} // namespace

// The layout of a noisy mesh, where the choices of axis are closest, comes out bit for bit the
// same on one thread and on several, and again on a second load.
TEST(TextureLayout, IsTheSameOnEveryThreadCountAndEveryRun)
{
    const std::string text = ObjWithoutMaps({ScannedBlob(40)});
    TThreadPool one(1), four(4);
    const std::vector<double> first = Maps(LoadText(text, "blob", TLayoutMode::Auto, TParallel(one)));
    const std::vector<double> again = Maps(LoadText(text, "blob", TLayoutMode::Auto, TParallel(four)));
    ASSERT_EQ(first.size(), again.size());
    EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(double)), 0);
}

// A file's own coordinates are replaced under Auto, and kept under File.
TEST(TextureLayout, ReplacesTheFilesOwnCoordinatesOnlyUnderAuto)
{
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.1 0.1\nvt 0.2 0.1\nvt 0.1 0.2\nf 1/1 2/2 3/3\n";
    const TOBJStates file = LoadText(text, "own", TLayoutMode::File);
    const TOBJStates made = LoadText(text, "own", TLayoutMode::Auto);
    EXPECT_EQ(file.Parts[0].Faces[0].Map[1], (TDbl2D{0.2, 0.9}));
    EXPECT_NE(made.Parts[0].Faces[0].Map[1], file.Parts[0].Faces[0].Map[1]);
    // One triangle alone fills half its square, less the margins.
    EXPECT_GT(std::abs(MapArea(made.Parts[0].Faces[0])), 0.45);
}

// Faces without area in space (two corners in one place) still get area in texture space, apart
// from each other and from the rest.
TEST(TextureLayout, GivesFacesWithoutAreaASpotOfTheirOwn)
{
    TFaces faces = Cube();
    faces.push_back({TDbl3D{1, 1, 1}, TDbl3D{1, 1, 1}, TDbl3D{-1, 1, 1}});
    faces.push_back({TDbl3D{0, 0, 0}, TDbl3D{0, 0, 0}, TDbl3D{0, 0, 0}});
    faces.push_back({TDbl3D{-1, -1, -1}, TDbl3D{0, 0, 0}, TDbl3D{1, 1, 1}});
    TLoadReport report;
    const TOBJStates object = LoadText(ObjWithoutMaps({faces}), "flat", TLayoutMode::Auto, {}, &report);
    ASSERT_EQ(report.Layout.size(), 1u);
    EXPECT_EQ(report.Layout[0].Charts, 7); // the cube's six sides and the faces without area
    for (const TObjFace& f : object.Parts[0].Faces)
        EXPECT_GT(std::abs(MapArea(f)), 0.0);
    EXPECT_EQ(TexelsUnderTwoFaces(object.Parts[0]), 0);
    EXPECT_GE(SmallestGapBetweenPieces(object.Parts[0]), kLayoutMargin);
}

// A fold that the projection along one axis would lay over itself (a ramp winding round twice)
// is cut into charts that do not overlap.
TEST(TextureLayout, CutsASurfaceThatWouldOverlapItselfWhenFlattened)
{
    TFaces faces;
    auto at = [](int i, int j) {
        const double a = 2 * std::numbers::pi * i / 32, r = 0.5 + 0.5 * j;
        return TDbl3D{r * std::cos(a), r * std::sin(a), 0.02 * i};
    };
    for (int i = 0; i < 64; ++i)
        AddQuad(faces, at(i, 0), at(i, 1), at(i + 1, 1), at(i + 1, 0));
    TLoadReport report;
    const TOBJStates object = LoadText(ObjWithoutMaps({faces}), "ramp", TLayoutMode::Auto, {}, &report);
    EXPECT_GE(report.Layout[0].Charts, 2);
    EXPECT_EQ(TexelsUnderTwoFaces(object.Parts[0]), 0);
    EXPECT_GE(SmallestGapBetweenPieces(object.Parts[0]), kLayoutMargin);
}

struct TRefusalCase {
    const char* Name;
    std::string File; // under tests/data
    const char* Cause;
};

class LayoutRefusal : public ::testing::TestWithParam<TRefusalCase> {};

// A mesh without texture coordinates is refused by default with the hint, whatever reads it,
// and loads with a layout under Auto.
TEST_P(LayoutRefusal, EndsInTheHintAndLoadsUnderAuto)
{
    const TRefusalCase& c = GetParam();
    std::string path = TestDataPath(c.File);
    if (c.File.empty()) {
        path = MakeTempDir("layout-refusal") + "/quad.obj";
        std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    }
    TOBJStates object;
    NullProgress progress;
    const TLoadReport refused = LoadObject(object, path, progress, {}, TLayoutMode::File);
    EXPECT_TRUE(refused.DefaultSphere);
    EXPECT_TRUE(OffersLayout(refused.Read.Message)) << refused.Read.Message;
    EXPECT_NE(refused.Read.Message.find(c.Cause), std::string::npos) << refused.Read.Message;
    EXPECT_EQ(refused.Read.Message.substr(0, path.size()), path);

    const TLoadReport made = LoadObject(object, path, progress, {}, TLayoutMode::Auto);
    ASSERT_TRUE(made.Read) << made.Read.Message;
    EXPECT_FALSE(made.DefaultSphere);
    ASSERT_EQ(made.Layout.size(), object.Parts.size());
    for (const TOBJState& part : object.Parts) {
        for (const TObjFace& f : part.Faces)
            EXPECT_GT(std::abs(MapArea(f)), 0.0);
        EXPECT_EQ(TexelsUnderTwoFaces(part), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, LayoutRefusal,
    ::testing::Values(TRefusalCase{"Obj", "", "line 5: face corner \"1\" has no \"/\" and so no texture coordinate; "},
                      TRefusalCase{"Stl", "mesh/prism.stl", "has no texture coordinates; "},
                      TRefusalCase{"ThreeMf", "mesh/prism.3mf", "has no texture coordinates; "}),
    [](const ::testing::TestParamInfo<TRefusalCase>& row) { return std::string(row.param.Name); });

namespace {

// Photographs of the object from the six directions, each framed by its default placement.
TSources SixPhotos(const TScene& scene)
{
    TSources sources;
    for (int d = 0; d < kSourceCount; ++d) {
        TPhotoOptions options;
        options.Width = 384;
        options.Height = 384;
        options.Placement = DefaultPlacement(scene.Kind, d);
        options.Supersample = 2;
        sources.SourcePictures[std::size_t(d)] = RenderPhoto(scene.Object, d, options).Picture;
        sources.SourcePlacements[std::size_t(d)] = options.Placement;
    }
    return sources;
}

double Area3D(const TDbl3D (&p)[3])
{
    const TDbl3D a{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const TDbl3D b{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const TDbl3D c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// How close the baked textures come to the known paint over the object's surface: each texel
// some direction painted counts by the surface it stands for (its face's area in space over its
// area in texels), so that a layout is judged by the surface, not by where it spends texels.
double SurfacePsnr(const TScene& scene, const TTextures& textures, int width)
{
    const TComposeOptions options = MakeComposeOptions(textures, false, TBlendMode::Angle, true, false);
    double sum = 0, weights = 0;
    for (std::size_t p = 0; p < scene.Object.Parts.size(); ++p) {
        const TTxClass& texture = *textures[p];
        const TPicture32 composite = ComposeTexture(texture, options);
        for (const TObjFace& face : scene.Object.Parts[p].Faces) {
            const double texels = std::abs(MapArea(face)) * width * width;
            if (!(texels > 0))
                continue;
            const double weight = Area3D(face.Pos) / texels;
            CoverFaceTexels(width, face, [&](int x, int y, double s, double t) {
                const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
                bool painted = false;
                for (int k = 0; k < kShadowLayer; ++k)
                    painted = painted || TexelWeight(texture.Layer(k), i) != 0;
                if (!painted)
                    return;
                TDbl3D point;
                for (std::size_t k = 0; k < 3; ++k)
                    point[k] = (1 - s - t) * face.Pos[0][k] + s * face.Pos[1][k] + t * face.Pos[2][k];
                const TPixel32 known = KnownColour(point), baked = composite.Pixels[i];
                for (int shift = 16; shift >= 0; shift -= 8) {
                    const double e = double((known >> shift) & 0xFF) - double((baked >> shift) & 0xFF);
                    sum += weight * e * e;
                    weights += weight;
                }
            });
        }
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / weights));
}

} // namespace

struct TBakeCase {
    const char* Name;
    TSceneKind Kind;
};

class LayoutBake : public ::testing::TestWithParam<TBakeCase> {};

// Baked from the same six photographs, the new layout's textures come at least as close to the
// known paint as the file's own layout gives.
TEST_P(LayoutBake, ComesAsCloseToTheTruthAsTheFilesOwnLayout)
{
    const TScene own = LoadScene(GetParam().Kind);
    TScene made = own;
    const std::vector<TPartLayout> layouts = MakeTextureLayout(made.Object);
    ASSERT_EQ(layouts.size(), own.Object.Parts.size());
    const TSources photos = SixPhotos(own);
    const TTextures ownTextures = BakeSources(own.Object, photos, 512);
    const TTextures madeTextures = BakeSources(made.Object, photos, 512);
    const double ownPsnr = SurfacePsnr(own, ownTextures, 512), madePsnr = SurfacePsnr(made, madeTextures, 512);
    // Per texel as well, for the record: a layout that crowds texels where the photographs are
    // sharpest (the sphere's poles) scores higher so without being closer on the surface.
    const TComposeOptions ownOptions = MakeComposeOptions(ownTextures, false, TBlendMode::Angle, true, false);
    const TComposeOptions madeOptions = MakeComposeOptions(madeTextures, false, TBlendMode::Angle, true, false);
    std::printf("%s: over the surface the file's layout %.2f dB, the new one %.2f dB; per texel %.2f and %.2f dB\n",
                GetParam().Name, ownPsnr, madePsnr, SceneGainFittedPsnr(own, ownTextures, ownOptions),
                SceneGainFittedPsnr(made, madeTextures, madeOptions));
    EXPECT_GE(madePsnr, ownPsnr);
}

INSTANTIATE_TEST_SUITE_P(Scenes, LayoutBake, ::testing::Values(TBakeCase{"Torus", TSceneKind::TorusObj}),
                         [](const ::testing::TestParamInfo<TBakeCase>& row) { return std::string(row.param.Name); });
