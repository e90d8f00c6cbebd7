/*
 * Renders test photographs of small objects in software and scores how near the textures baked
 * from them come to the known colours. Meshes are built from parametric patches, written out as
 * OBJ or COLLADA and read back through the object loader, so a scene takes the same road as a real
 * file. Colour is a function of the position on the object, which gives a photo and a texture one
 * common truth. RenderPhoto draws into a depth buffer, averages the samples down to pixels and
 * then adds backdrop, vignetting, noise and JPEG loss in that order. For scoring, texels are first
 * gathered with AddScoredTexels, over one part or several, and only then turned into a PSNR.
 */
#include "rendered_photos.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "bake/bake.h"
#include "bake/directions.h"
#include "bake/raster.h"
#include "image_fixtures.h"
#include "imageio/jpeg_reader.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Corner 1 weighs s, corner 2 weighs t and corner 0 the rest, the same convention in which
// CoverTriangle hands out its weights.
TDbl3D Interpolate(const TDbl3D (&corners)[3], double s, double t)
{
    TDbl3D p;
    for (std::size_t k = 0; k < 3; ++k)
        p[k] = (1 - s - t) * corners[0][k] + s * corners[1][k] + t * corners[2][k];
    return p;
}

// Clamping comes before rounding, so that the conversion to a byte cannot wrap: 300 gives 255 and
// -4 gives 0, while 127.5 rounds up to 128.
std::uint8_t ToByte(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

// Three passes of a box blur of the given radius along rows and then columns: close to a
// Gaussian, and edges clamp.
void SoftenInPlace(std::vector<double>& field, int width, int height, int radius)
{
    std::vector<double> line;
    auto blurLine = [&](auto at, int n) {
        line.assign(std::size_t(n), 0);
        for (int pass = 0; pass < 3; ++pass) {
            // Each pass works from a copy, because the results overwrite the field while the
            // window still needs the old values up to radius places behind.
            for (int i = 0; i < n; ++i)
                line[std::size_t(i)] = at(i);
            double sum = 0;
            // The window of 2 * radius + 1 entries around place 0, where those before the start
            // repeat the first value: for radius 1 that is line[0] + line[0] + line[1].
            for (int i = -radius; i <= radius; ++i)
                sum += line[std::size_t(std::clamp(i, 0, n - 1))];
            for (int i = 0; i < n; ++i) {
                at(i) = sum / double(2 * radius + 1);
                // Moves the window one place on: the entry entering on the right is added and the
                // one leaving on the left taken off, with the same clamping as the first sum. The
                // cost of a pass thus does not depend on the radius.
                sum += line[std::size_t(std::min(i + radius + 1, n - 1))] - line[std::size_t(std::max(i - radius, 0))];
            }
        }
    };
    for (int y = 0; y < height; ++y)
        blurLine([&](int x) -> double& { return field[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }, width);
    for (int x = 0; x < width; ++x)
        blurLine([&](int y) -> double& { return field[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }, height);
}

// A mesh of named parts built from parametric patches, each a grid over (a, b) in [0, 1]^2 with
// its own rectangle of texture space; every triangle is wound so that its corners turn
// counter-clockwise seen from outside (where outward points).
struct TPatchMesh {
    struct TPart {
        std::string Name;
        std::vector<int> Corners; // three a face, each the index of a position and of a texture point
    };
    // Positions, TexturePoints and Normals run in parallel: Patch adds one entry to each of them
    // per grid point, so a single index serves for all three.
    std::vector<TDbl3D> Positions;
    std::vector<TDbl2D> TexturePoints;
    std::vector<TDbl3D> Normals; // outward, of unit length: what a COLLADA file carries
    std::vector<TPart> Parts;

    // Has to come before the first Patch, which adds its triangles to the last part begun. Several
    // patches may follow one BeginPart.
    void BeginPart(const std::string& name) { Parts.push_back({name, {}}); }

    // Adds (na + 1) x (nb + 1) points and 2 * na * nb triangles: 32 x 20 makes 693 points and 1280
    // triangles. surface maps (a, b) to a point; outward maps a point to a direction of any length
    // but zero, as it is divided by its length. Where a surface closes on itself, the points at a
    // = 0 and a = 1 coincide but stay separate entries, since their texture points differ.
    template <class Surface, class Outward>
    void Patch(int na, int nb, const std::array<double, 4>& uvRect, Surface surface, Outward outward)
    {
        // Earlier patches already fill the lists, so the indices of this one are counted from
        // here.
        const int first = int(Positions.size());
        for (int j = 0; j <= nb; ++j)
            for (int i = 0; i <= na; ++i) {
                Positions.push_back(surface(double(i) / na, double(j) / nb));
                const TDbl3D o = outward(Positions.back());
                const double n = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
                Normals.push_back({o[0] / n, o[1] / n, o[2] / n});
                TexturePoints.push_back({uvRect[0] + uvRect[2] * i / na, uvRect[1] + uvRect[3] * j / nb});
            }
        auto index = [&](int i, int j) { return first + (na + 1) * j + i; };
        // Takes the cross product of two edges and swaps two corners if it points against the
        // outward direction, so callers need not care which way their parameters run. Where grid
        // points coincide, as at the pole of a ball, the product is zero and the flat triangle is
        // kept in the order given.
        auto triangle = [&](int a, int b, int c, double ca, double cb) {
            const TDbl3D &p0 = Positions[std::size_t(a)], &p1 = Positions[std::size_t(b)],
                         &p2 = Positions[std::size_t(c)];
            const TDbl3D e1 = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const TDbl3D e2 = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const TDbl3D n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                              e1[0] * e2[1] - e1[1] * e2[0]};
            const TDbl3D o = outward(surface(ca, cb));
            if (n[0] * o[0] + n[1] * o[1] + n[2] * o[2] < 0)
                std::swap(b, c);
            Parts.back().Corners.insert(Parts.back().Corners.end(), {a, b, c});
        };
        for (int j = 0; j < nb; ++j)
            for (int i = 0; i < na; ++i) {
                // The middle of the cell decides the winding for both of its triangles; in a grid
                // 32 wide the first cell has ca = 0.5 / 32 = 0.015625.
                const double ca = (i + 0.5) / na, cb = (j + 0.5) / nb;
                triangle(index(i, j), index(i + 1, j), index(i + 1, j + 1), ca, cb);
                triangle(index(i, j), index(i + 1, j + 1), index(i, j + 1), ca, cb);
            }
    }

    // One usemtl group is written per part. OBJ counts from 1, hence the + 1 on each index, and a
    // corner names the same number for position and texture point. Normals are left out of this
    // format; only Collada writes them.
    std::string Obj() const
    {
        // The stream keeps its default of six significant digits, so positions read back differ
        // slightly from those in memory.
        std::ostringstream text;
        text << "# built from parametric patches\n";
        for (const TDbl3D& p : Positions)
            text << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
        for (const TDbl2D& t : TexturePoints)
            text << "vt " << t[0] << " " << t[1] << "\n";
        for (const TPart& part : Parts) {
            text << "usemtl " << part.Name << "\n";
            for (std::size_t k = 0; k < part.Corners.size(); k += 3)
                text << "f " << part.Corners[k] + 1 << "/" << part.Corners[k] + 1 << " " << part.Corners[k + 1] + 1
                     << "/" << part.Corners[k + 1] + 1 << " " << part.Corners[k + 2] + 1 << "/"
                     << part.Corners[k + 2] + 1 << "\n";
        }
        return text.str();
    }

    // Writes one mesh with shared position, texture and normal sources and a triangles element per
    // part, whose material attribute carries the part's name. The node that places the mesh has no
    // transform, so the coordinates in the file are those of the object.
    std::string Collada() const
    {
        std::ostringstream text;
        text << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             << "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
             << "<library_geometries><geometry id=\"g\"><mesh>\n";
        text << "<source id=\"pos\"><float_array id=\"pos-array\" count=\"" << 3 * Positions.size() << "\">";
        for (const TDbl3D& p : Positions)
            text << p[0] << " " << p[1] << " " << p[2] << " ";
        text << "</float_array><technique_common><accessor source=\"#pos-array\" count=\"" << Positions.size()
             << "\" stride=\"3\"/></technique_common></source>\n";
        text << "<source id=\"uv\"><float_array id=\"uv-array\" count=\"" << 2 * TexturePoints.size() << "\">";
        for (const TDbl2D& t : TexturePoints)
            text << t[0] << " " << t[1] << " ";
        text << "</float_array><technique_common><accessor source=\"#uv-array\" count=\"" << TexturePoints.size()
             << "\" stride=\"2\"/></technique_common></source>\n";
        text << "<source id=\"nrm\"><float_array id=\"nrm-array\" count=\"" << 3 * Normals.size() << "\">";
        for (const TDbl3D& n : Normals)
            text << n[0] << " " << n[1] << " " << n[2] << " ";
        text << "</float_array><technique_common><accessor source=\"#nrm-array\" count=\"" << Normals.size()
             << "\" stride=\"3\"/></technique_common></source>\n"
             << "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>\n";
        for (const TPart& part : Parts) {
            text << "<triangles count=\"" << part.Corners.size() / 3 << "\" material=\"" << part.Name
                 << "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                 << "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>"
                 << "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" set=\"0\"/><p>";
            // The three inputs have the offsets 0, 1 and 2, so each corner needs three indices;
            // they are equal because the lists run in parallel.
            for (int c : part.Corners)
                text << c << " " << c << " " << c << " ";
            text << "</p></triangles>\n";
        }
        text << "</mesh></geometry></library_geometries>\n"
             << "<library_visual_scenes><visual_scene id=\"scene\"><node id=\"n\"><instance_geometry url=\"#g\"/>"
             << "</node></visual_scene></library_visual_scenes>\n</COLLADA>\n";
        return text.str();
    }
};

} // namespace

// Depends only on the direction of p from the origin, so points on one ray share a colour, and p
// must not be the origin itself. Red and green stay within 58 to 198 and blue within 68 to 188:
// nothing clips here, and a gain of 1.2 still fits, as 198 * 1.2 is 237.6.
TPixel32 KnownColour(const TDbl3D& p)
{
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const double x = p[0] / n, y = p[1] / n, z = p[2] / n;
    return JoinPixel(255, ToByte(128 + 70 * std::sin(3 * x + 1) * std::cos(2 * y)),
                     ToByte(128 + 70 * std::sin(2 * z + 3 * y)), ToByte(128 + 60 * std::cos(4 * x - 2 * z)));
}

// Draws the object as direction d sees it, within the rectangle of the plane given by the
// placement. Coverage holds the object's share of each pixel as 0 to 255 and is taken before
// backdrop, noise or JPEG, so it stays exact whatever is done to the picture.
TRenderedPhoto RenderPhoto(const TOBJStates& object, int d, const TPhotoOptions& options)
{
    const int w = options.Width, h = options.Height, ss = std::max(options.Supersample, 1);
    const TDirection& row = DirectionTable.at(std::size_t(d));
    // Depth grows along this vector, away from the camera, so the smaller value is the nearer one.
    const TDbl3D toward = BakeVector(row);
    const TSourcePlacement& placement = options.Placement;
    const int gw = w * ss, gh = h * ss;
    const std::size_t samples = std::size_t(gw) * std::size_t(gh);
    // At an infinite depth the first surface to reach a sample wins, and a sample that stays 0 in
    // seen, with alpha 0, shows no object.
    std::vector<double> depth(samples, std::numeric_limits<double>::infinity());
    std::vector<TPixel32> seen(samples, 0);
    // Per sample: what the light makes of the surface colour, and the highlight added to it.
    std::vector<float> shade(samples, 1.0f), shine(samples, 0.0f);
    const bool lit = options.CameraLight > 0 || options.Highlight > 0;
    // The picture's column direction on the object, which the highlight's lamp is moved towards.
    TDbl3D lampTilt = {0, 0, 0};
    // The difference between the plane points of a unit step and of the origin gives the column
    // direction, axis by axis. Scaled by the tangent and added to a unit ray along the view, it
    // turns that ray by the angle: at 45 degrees both have length 1.
    if (options.HighlightLampAngle != 0) {
        const TDbl2D o = PlanePoint(row, {0, 0, 0});
        for (std::size_t k = 0; k < 3; ++k) {
            TDbl3D e = {0, 0, 0};
            e[k] = 1;
            lampTilt[k] = (PlanePoint(row, e)[0] - o[0]) * std::tan(options.HighlightLampAngle * kPi / 180);
        }
    }
    // Centres a pixel's samples on its own point: with ss = 3 pixel 0 owns samples 0 to 2 and half
    // is 1, the middle one. With ss = 1 it is 0 and the samples are the pixels.
    const double half = (ss - 1) / 2.0;
    // A distance of 0 or less means a parallel view without perspective. Otherwise each corner
    // must lie in front of the pinhole, lens + ds > 0, as no triangle is cut off at the camera.
    const double lens = placement.Distance;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces) {
            double xs[3], ys[3], ds[3], nearness[3];
            for (int k = 0; k < 3; ++k) {
                const TDbl2D hv = PlanePoint(row, face.Pos[k]);
                ds[k] = face.Pos[k][0] * toward[0] + face.Pos[k][1] * toward[1] + face.Pos[k][2] * toward[2];
                // Through the pinhole at lens, a corner at depth z towards it (-ds) comes out on
                // the plane through the centre at (h, v) lens / (lens - z); 1 / (lens - z) is
                // what runs linearly across the picture, nearer the larger.
                const double f = lens > 0 ? lens / (lens + ds[k]) : 1.0;
                // The placement's near edge falls on column 0 and its far edge on column w - 1:
                // with offset -1, size 2 and w = 101, h = 0 comes out at column 50.
                xs[k] = ss * ((hv[0] * f - placement.XOffset) / placement.XSize * (w - 1)) + half;
                ys[k] = ss * ((hv[1] * f - placement.YOffset) / placement.YSize * (h - 1)) + half;
                nearness[k] = lens > 0 ? 1.0 / (lens + ds[k]) : 1.0;
                // Negated, nearness orders surfaces as depth does, smaller being nearer, and
                // unlike depth it may be interpolated with the picture's weights.
                if (lens > 0)
                    ds[k] = -nearness[k];
            }
            // The grid is square, so it takes the longer side, and what falls beyond the shorter
            // one is dropped inside.
            CoverTriangle(std::max(gw, gh), xs, ys, [&](int x, int y, double s, double t) {
                if (x >= gw || y >= gh)
                    return;
                const std::size_t i = std::size_t(y) * std::size_t(gw) + std::size_t(x);
                const double z = (1 - s - t) * ds[0] + s * ds[1] + t * ds[2];
                // On a tie the surface drawn first stays, so an edge shared by two faces keeps the
                // colour of the earlier one.
                if (z >= depth[i])
                    return;
                depth[i] = z;
                if (lens > 0) {
                    // The weights on the surface, from those across the picture.
                    const double a = (1 - s - t) * nearness[0], b = s * nearness[1], c = t * nearness[2];
                    // Halfway across the picture between corners of nearness 1/3 and 1/5, a is 1/6
                    // and b 1/10, so s drops from 0.5 to 0.375: the far part of an edge is
                    // squeezed together in the picture. This must follow the depth test, which
                    // needs the weights as they came.
                    s = b / (a + b + c);
                    t = c / (a + b + c);
                }
                // A colour with alpha 0 makes the sample count as uncovered when the pixels are
                // averaged, though it still hides what lies behind it.
                seen[i] = options.Paint(Interpolate(face.Pos, s, t));
                if (!lit)
                    return;
                TDbl3D n, ray;
                const TDbl3D p = Interpolate(face.Pos, s, t);
                for (std::size_t k = 0; k < 3; ++k) {
                    n[k] = (1 - s - t) * face.Normal[0][k] + s * face.Normal[1][k] + t * face.Normal[2][k];
                    // The camera lies at -lens along toward, or infinitely far that way.
                    ray[k] = lens > 0 ? -lens * toward[k] - p[k] : -toward[k];
                }
                const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                const double rr = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
                // The absolute value lights a surface alike whichever way its normal points. The
                // interpolated normal is not of unit length, hence the division, and one of length
                // zero counts as seen edge on.
                const double cosine =
                    nn > 0 ? std::clamp(std::abs(n[0] * ray[0] + n[1] * ray[1] + n[2] * ray[2]) / (nn * rr), 0.0, 1.0)
                           : 0.0;
                // At a CameraLight of 0.4 a surface with cosine 0.5 keeps 1 - 0.4 + 0.2 = 0.8 of
                // its colour, and one facing the camera keeps all of it.
                shade[i] = float(1 - options.CameraLight + options.CameraLight * cosine);
                // With the lamp at the camera the half-way vector is the ray itself, so the cosine
                // already found serves.
                double halfWay = cosine;
                if (options.HighlightLampAngle != 0 && nn > 0) {
                    // The half-way vector between the unit rays to the camera and to the lamp.
                    TDbl3D lamp, between;
                    for (std::size_t k = 0; k < 3; ++k)
                        lamp[k] = ray[k] / rr + lampTilt[k];
                    const double ll = std::sqrt(lamp[0] * lamp[0] + lamp[1] * lamp[1] + lamp[2] * lamp[2]);
                    for (std::size_t k = 0; k < 3; ++k)
                        between[k] = ray[k] / rr + lamp[k] / ll;
                    const double hh =
                        std::sqrt(between[0] * between[0] + between[1] * between[1] + between[2] * between[2]);
                    halfWay = std::clamp(
                        std::abs(n[0] * between[0] + n[1] * between[1] + n[2] * between[2]) / (nn * hh), 0.0, 1.0);
                }
                shine[i] = float(options.Highlight * std::pow(halfWay, options.Shininess));
            });
        }

    TRenderedPhoto photo;
    photo.Coverage.assign(std::size_t(w) * std::size_t(h), 0);
    // Per pixel: the covered share and the object's mean colour over its covered samples.
    std::vector<double> share(std::size_t(w) * std::size_t(h), 0);
    std::vector<std::array<double, 3>> colour(share.size(), {0, 0, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t p = std::size_t(y) * std::size_t(w) + std::size_t(x);
            int count = 0;
            for (int j = 0; j < ss; ++j)
                for (int i = 0; i < ss; ++i) {
                    const std::size_t at = std::size_t(y * ss + j) * std::size_t(gw) + std::size_t(x * ss + i);
                    const TPixel32 c = seen[at];
                    if ((c >> 24) == 0)
                        continue;
                    ++count;
                    // Gain acts on colour and highlight together, and clipping comes before the
                    // mean, as a sensor would clip: 200 with shade 0.5, shine 0.2 and gain 1.2
                    // gives (100 + 51) * 1.2 = 181.2.
                    for (int k = 0; k < 3; ++k)
                        colour[p][std::size_t(k)] +=
                            std::clamp((double((c >> (16 - 8 * k)) & 0xFF) * shade[at] + 255.0 * shine[at]) *
                                           options.Gains[std::size_t(k)],
                                       0.0, 255.0);
                }
            share[p] = double(count) / (ss * ss);
            // The mean runs over covered samples only, so pixels on the outline do not darken;
            // their share blends in the backdrop later. An uncovered pixel keeps colour 0, which
            // its share of 0 cancels.
            if (count > 0)
                for (double& c : colour[p])
                    c /= count;
            photo.Coverage[p] = ToByte(255 * share[p]);
        }

    // The shadow: the coverage moved down and right by 3% of the picture and softened.
    std::vector<double> shadow;
    if (options.LitBackdrop) {
        shadow.assign(share.size(), 0);
        const int sx = std::max(1, w * 3 / 100), sy = std::max(1, h * 3 / 100);
        // Starting at sy and sx keeps the shifted read inside the picture; the strip above and to
        // the left has no shadow. For a width of 200 the shift is 6 columns.
        for (int y = sy; y < h; ++y)
            for (int x = sx; x < w; ++x)
                shadow[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                    share[std::size_t(y - sy) * std::size_t(w) + std::size_t(x - sx)];
        SoftenInPlace(shadow, w, h, std::max(1, std::min(w, h) / 60));
    }

    std::uint8_t ba, br, bg, bb;
    SplitPixel(options.Background, ba, br, bg, bb);
    const double backdrop[3] = {double(br), double(bg), double(bb)};
    // One generator runs through the pixels row by row and through red, green and blue, so equal
    // options and seed repeat the same noise. Changing the order of these loops changes the
    // picture.
    std::mt19937 random(options.Seed);
    // The distribution requires a positive deviation; the 1.0 only satisfies that and is not drawn
    // from when noise is off.
    std::normal_distribution<double> noise(0.0, options.Noise > 0 ? options.Noise : 1.0);
    photo.Picture = TPicture32(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t p = std::size_t(y) * std::size_t(w) + std::size_t(x);
            double light = 1, gain[3] = {1, 1, 1};
            if (options.LitBackdrop) {
                // The light falls from 1 at the top left by almost 0.1 towards the bottom right,
                // and full shadow takes another 40% away. Only a lit backdrop takes the gains as
                // well; a plain one keeps its own colour.
                light = (1 - 0.05 * (double(x) / w + double(y) / h)) * (1 - 0.4 * shadow[p]);
                for (int k = 0; k < 3; ++k)
                    gain[k] = options.Gains[std::size_t(k)];
            }
            std::uint8_t out[3];
            for (int k = 0; k < 3; ++k) {
                const double back = std::clamp(backdrop[k] * light * gain[k], 0.0, 255.0);
                double v = share[p] * colour[p][std::size_t(k)] + (1 - share[p]) * back;
                if (options.Vignetting > 0) {
                    // -1 to 1 across the picture, so that its corners lie at a radius of 1.
                    const double cx = (2.0 * x + 1) / w - 1, cy = (2.0 * y + 1) / h - 1;
                    // At a strength of 0.3 the corners keep about 0.7 of their light and the
                    // middles of the sides about 0.85. Object and backdrop darken alike, and the
                    // noise added next is not dimmed.
                    v *= 1 - options.Vignetting * (cx * cx + cy * cy) / 2;
                }
                if (options.Noise > 0)
                    v += noise(random);
                out[k] = ToByte(v);
            }
            // The object counts as opaque, so over a transparent background alpha follows the
            // covered share. The colour remains the mix with the background's colour and is not
            // divided by alpha.
            const std::uint8_t alpha = ToByte(255 * share[p] + (1 - share[p]) * ba);
            photo.Picture.Pixels[p] = JoinPixel(alpha, out[0], out[1], out[2]);
        }

    // Encoding comes last, so its losses act on the noisy picture. JPEG carries no alpha, so a
    // transparent background does not survive this step.
    if (options.JpegQuality > 0) {
        JpegFixtureOptions jpeg;
        jpeg.Quality = options.JpegQuality;
        jpeg.FullChroma = false;
        const std::vector<std::uint8_t> bytes = EncodeJpegFixture(photo.Picture, jpeg);
        photo.Picture = ToPicture32(DecodeJpeg(bytes, "photo.jpg"));
    }
    return photo;
}

// The width of a picture of this shape whose diagonal is 43.27: any 3:2 size gives about 36.0.
// Only the ratio of the sides matters.
double Width35(int width, int height) { return 43.27 * width / std::hypot(double(width), double(height)); }

// By similar triangles the focal length is to the frame's width as the distance is to the width
// seen. A distance of 4 with XSize 2 and a 3:2 picture gives 4 * 36.0 / 2 = 72.
int LensFor(const TSourcePlacement& placement, int width, int height)
{
    return int(std::lround(placement.Distance * Width35(width, height) / placement.XSize));
}

TPicture32 RenderDirection(const TOBJStates& object, int d, int size, const TSourcePlacement& placement,
                           const std::array<double, 3>& gains, TPixel32 background)
{
    TPhotoOptions options;
    options.Width = options.Height = size;
    options.Placement = placement;
    options.Gains = gains;
    options.Background = background;
    return RenderPhoto(object, d, options).Picture;
}

// All four amounts are shares of the old size. Growth is about the centre, hence the half taken
// off the offset: offset -1 and size 2 with dx = sx = 0.1 become -0.9 and 2.2, whose centre moved
// from 0 to 0.2. The distance is kept.
TSourcePlacement MovedPlacement(const TSourcePlacement& placement, double dx, double dy, double sx, double sy)
{
    TSourcePlacement moved = placement;
    moved.XOffset += dx * placement.XSize - sx * placement.XSize / 2;
    moved.YOffset += dy * placement.YSize - sy * placement.YSize / 2;
    moved.XSize *= 1 + sx;
    moved.YSize *= 1 + sy;
    return moved;
}

// Texels outside the faces keep alpha 0, by which AddScoredTexels knows to skip them; where faces
// overlap in the texture, the later one stays.
TPicture32 KnownTexture(const TOBJState& part, int width)
{
    TPicture32 texture(width, width, 0);
    for (const TObjFace& face : part.Faces)
        CoverFaceTexels(width, face, [&](int x, int y, double s, double t) {
            texture.At(x, y) = KnownColour(Interpolate(face.Pos, s, t));
        });
    return texture;
}

std::string WriteBumpySculptMap(const std::string& dir)
{
    TPicture32 map(64, 64);
    const TDbl3D bumps[3] = {{0.6, -0.6, 0.5}, {-0.7, 0.2, -0.6}, {0.1, 0.8, 0.3}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The last column repeats the first at a full turn and the first and last rows sit on
            // the poles, so the surface closes. Row 1 is thus at 2/64, not 1/64.
            const double u = x == 63 ? 1.0 : x / 64.0;
            const double v = y == 0 ? 0.0 : (y + 1) / 64.0;
            const TDbl3D dir3 = {std::sin(kPi * v) * std::cos(2 * kPi * u), std::sin(kPi * v) * std::sin(2 * kPi * u),
                                 std::cos(kPi * v)};
            double r = 0.7;
            for (const TDbl3D& b : bumps) {
                const double bn = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
                const double c = (dir3[0] * b[0] + dir3[1] * b[1] + dir3[2] * b[2]) / bn;
                // A bump adds 0.25 at its centre, for a radius of 0.95, and fades quickly: 20
                // degrees away 1 - c is 0.06 and about 0.03 is left.
                r += 0.25 * std::exp(-(1 - c) / 0.03);
            }
            // Zero maps to 127, and the highest bump along an axis, 0.95, to 249, which stays
            // inside the byte range.
            auto byte = [](double p) { return std::uint8_t(std::clamp(std::lround(p * 128 + 127), 0L, 255L)); };
            map.At(x, y) = JoinPixel(255, byte(r * dir3[0]), byte(r * dir3[1]), byte(r * dir3[2]));
        }
    const std::string path = dir + "/bumpy.png";
    SaveBytes(path, EncodePngFixture(map, false));
    return path;
}

namespace {

TPatchMesh PartsMesh()
{
    TPatchMesh obj;
    // The ball: latitude and longitude over the whole of its texture.
    obj.BeginPart("ball");
    // The ring's inner edge lies 0.75 - 0.22 = 0.53 from this centre, just inside the ball's
    // radius of 0.55; that overlap is what joins the two.
    const TDbl3D ball = {-0.1, 0.05, 0.0};
    obj.Patch(
        32, 20, {0, 0, 1, 1},
        [&](double a, double b) {
            const double lon = 2 * kPi * a, lat = kPi * b;
            return TDbl3D{ball[0] + 0.55 * std::sin(lat) * std::cos(lon),
                          ball[1] + 0.55 * std::sin(lat) * std::sin(lon), ball[2] + 0.55 * std::cos(lat)};
        },
        [&](const TDbl3D& p) {
            return TDbl3D{p[0] - ball[0], p[1] - ball[1], p[2] - ball[2]};
        });
    // The ring: a torus through the ball, tilted 30 degrees about X so no direction sees it edge
    // on; it and the pebble touch the ball, so that every direction sees one connected object.
    constexpr double kRingRadius = 0.75, kTubeRadius = 0.22;
    obj.BeginPart("ring");
    const double tilt = kPi / 6, ct = std::cos(tilt), st = std::sin(tilt);
    auto turn = [&](const TDbl3D& p) { return TDbl3D{p[0], ct * p[1] - st * p[2], st * p[1] + ct * p[2]}; };
    obj.Patch(
        48, 12, {0, 0, 1, 1},
        [&](double a, double b) {
            const double ta = 2 * kPi * a, tb = 2 * kPi * b, r = kRingRadius + kTubeRadius * std::cos(tb);
            const TDbl3D q = turn({r * std::cos(ta), r * std::sin(ta), kTubeRadius * std::sin(tb)});
            return TDbl3D{ball[0] + q[0], ball[1] + q[1], ball[2] + q[2]};
        },
        [&](const TDbl3D& p) {
            // Away from the tube's centre line: the point less its projection on the ring's circle.
            const TDbl3D q = {p[0] - ball[0], p[1] - ball[1], p[2] - ball[2]};
            // Undoes the tilt, so that the nearest point of the ring's circle can be found in its
            // own plane and then turned back. rr cannot be zero, since the tube stays at least
            // 0.53 from the axis.
            const TDbl3D flat = {q[0], ct * q[1] + st * q[2], -st * q[1] + ct * q[2]};
            const double rr = std::sqrt(flat[0] * flat[0] + flat[1] * flat[1]);
            const TDbl3D centre = turn({kRingRadius * flat[0] / rr, kRingRadius * flat[1] / rr, 0});
            return TDbl3D{q[0] - centre[0], q[1] - centre[1], q[2] - centre[2]};
        });
    // The pebble: an ellipsoid on the ring, smooth all over as the normals shared at its corners
    // take it to be (a block's edges would be rounded off by them).
    obj.BeginPart("pebble");
    const TDbl3D pebble = {0.59, -0.54, -0.34}, radii = {0.22, 0.17, 0.3};
    obj.Patch(
        16, 12, {0, 0, 1, 1},
        [&](double a, double b) {
            const double lon = 2 * kPi * a, lat = kPi * b;
            return TDbl3D{pebble[0] + radii[0] * std::sin(lat) * std::cos(lon),
                          pebble[1] + radii[1] * std::sin(lat) * std::sin(lon), pebble[2] + radii[2] * std::cos(lat)};
        },
        [&](const TDbl3D& p) {
            // The gradient of the ellipsoid's equation: with unequal radii the direction from the
            // centre is not at right angles to the surface.
            return TDbl3D{(p[0] - pebble[0]) / (radii[0] * radii[0]), (p[1] - pebble[1]) / (radii[1] * radii[1]),
                          (p[2] - pebble[2]) / (radii[2] * radii[2])};
        });
    return obj;
}

} // namespace

std::string WritePartsObj(const std::string& dir)
{
    const std::string path = dir + "/parts.obj";
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(path) << PartsMesh().Obj();
    return path;
}

std::string WriteTorusObj(const std::string& dir)
{
    constexpr double kRingRadius = 0.6, kTubeRadius = 0.3;
    TPatchMesh obj;
    obj.BeginPart("torus");
    obj.Patch(
        24, 12, {0, 0, 1, 1},
        [&](double a, double b) {
            const double ta = 2 * kPi * a, tb = 2 * kPi * b, r = kRingRadius + kTubeRadius * std::cos(tb);
            return TDbl3D{r * std::cos(ta), r * std::sin(ta), kTubeRadius * std::sin(tb)};
        },
        [&](const TDbl3D& p) {
            const double rr = std::sqrt(p[0] * p[0] + p[1] * p[1]);
            return TDbl3D{p[0] - kRingRadius * p[0] / rr, p[1] - kRingRadius * p[1] / rr, p[2]};
        });
    const std::string path = dir + "/torus.obj";
    std::ofstream(path) << obj.Obj();
    return path;
}

std::string WritePartsCollada(const std::string& dir)
{
    const std::string path = dir + "/parts.dae";
    std::ofstream(path) << PartsMesh().Collada();
    return path;
}

// The sphere is built directly; the other kinds are written to a fresh folder and loaded from
// there. A kind not named in the choice below is written as COLLADA.
TScene LoadScene(TSceneKind kind)
{
    TScene scene;
    TOBJStates loaded;
    NullProgress progress;
    if (kind == TSceneKind::Sphere) {
        BuildDefaultSphere(loaded, progress);
    } else {
        const std::string dir = MakeTempDir("rendered-scene");
        const std::string path = kind == TSceneKind::BumpySculpt ? WriteBumpySculptMap(dir)
                                 : kind == TSceneKind::PartsObj  ? WritePartsObj(dir)
                                 : kind == TSceneKind::TorusObj  ? WriteTorusObj(dir)
                                                                 : WritePartsCollada(dir);
        const TLoadReport report = LoadObject(loaded, path, progress);
        // Records a failure but goes on, so the caller still gets a scene; without this check a
        // test could run on the default sphere instead of the object asked for.
        EXPECT_FALSE(report.DefaultSphere) << report.Read.Message << report.Read.ProblemList();
        scene.Kind = report.ObjectKind;
    }
    CopyObject(loaded, scene.Object, {0, 0, 0});
    return scene;
}

TExposures MixedExposures()
{
    TExposures e = {
        {{1.2, 1.15, 1.05}, {0.85, 0.9, 1.0}, {1.0, 1.1, 1.2}, {0.9, 1.0, 0.8}, {1.0, 0.87, 1.1}, {1, 1, 1}}};
    // Direction 5 starts at 1 and is divided by the other five, so the six gains of each channel
    // multiply to 1. For red the five make 0.918 and the sixth becomes about 1.089.
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t d = 0; d < 5; ++d)
            e[5][c] /= e[d][c];
    return e;
}

TTextures BakeSources(const TOBJStates& object, const TSources& sources, int width,
                      const TDirectionBakeOptions& options)
{
    TTextures textures;
    CreateTextures(textures, int(object.Parts.size()), width);
    NullProgress progress;
    // Directions go in ascending order into one set of textures, and one whose picture has no
    // width is passed over.
    for (int d = 0; d < kSourceCount; ++d)
        if (sources.SourcePictures[std::size_t(d)]->Width > 0)
            Bake(object, {d, kBakeSunrays, 1024}, sources, textures, progress, {}, options);
    return textures;
}

// Appends to scored, so the parts of a scene can be pooled by repeated calls. The three pictures
// must share one size, as a single index reads them all.
void AddScoredTexels(const TPicture32& known, const TTxClass& texture, const TPicture32& composite,
                     TScoredTexels& scored)
{
    for (std::size_t t = 0; t < known.Pixels.size(); ++t) {
        if ((known.Pixels[t] >> 24) == 0)
            continue;
        bool painted = false;
        for (int k = 0; k < kShadowLayer; ++k)
            painted = painted || TexelWeight(texture.Layer(k), t) != 0;
        // Texels that no layer below kShadowLayer has painted are left out, so the score speaks of
        // colour and not of how much was covered.
        if (!painted)
            continue;
        // Red, green and blue go in as a group of three, which lets the scoring take index % 3 as
        // the channel.
        for (int shift = 16; shift >= 0; shift -= 8) {
            scored.Known.push_back(double((known.Pixels[t] >> shift) & 0xFF));
            scored.Baked.push_back(double((composite.Pixels[t] >> shift) & 0xFF));
        }
    }
}

namespace {

// A mean squared error of 65.025 gives 30 dB. Identical values give infinity, and an empty list
// gives NaN.
double PsnrWithGains(const TScoredTexels& scored, const std::array<double, 3>& gains)
{
    double sum = 0;
    for (std::size_t i = 0; i < scored.Known.size(); ++i) {
        const double e = scored.Known[i] - gains[i % 3] * scored.Baked[i];
        sum += e * e;
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / double(scored.Known.size())));
}

} // namespace

double Psnr(const TScoredTexels& scored) { return PsnrWithGains(scored, {1, 1, 1}); }

// Fits one gain per channel by least squares, the sum of known * baked over the sum of baked
// squared: known 100 and 200 against baked 50 and 100 give 25000 / 12500 = 2. A difference in
// exposure alone therefore costs nothing. A channel baked wholly black keeps gain 1 to avoid
// dividing by zero.
double GainFittedPsnr(const TScoredTexels& scored)
{
    double kb[3] = {0, 0, 0}, bb[3] = {0, 0, 0};
    for (std::size_t i = 0; i < scored.Known.size(); ++i) {
        kb[i % 3] += scored.Known[i] * scored.Baked[i];
        bb[i % 3] += scored.Baked[i] * scored.Baked[i];
    }
    std::array<double, 3> gains;
    for (std::size_t c = 0; c < 3; ++c)
        gains[c] = bb[c] > 0 ? kb[c] / bb[c] : 1.0;
    return PsnrWithGains(scored, gains);
}

double CoveredPsnr(const TPicture32& known, const TTxClass& texture, const TPicture32& composite)
{
    TScoredTexels scored;
    AddScoredTexels(known, texture, composite, scored);
    return Psnr(scored);
}

// One set of gains is fitted over all parts together, so parts that disagree in brightness still
// lower the score. Textures must be in the order of the parts; each known texture is made at the
// width of its baked one so that the texels line up.
double SceneGainFittedPsnr(const TScene& scene, const TTextures& textures, const TComposeOptions& options)
{
    TScoredTexels scored;
    for (std::size_t p = 0; p < scene.Object.Parts.size(); ++p) {
        const TTxClass& texture = *textures.at(p);
        AddScoredTexels(KnownTexture(scene.Object.Parts[p], texture.Width()), texture, ComposeTexture(texture, options),
                        scored);
    }
    return GainFittedPsnr(scored);
}
