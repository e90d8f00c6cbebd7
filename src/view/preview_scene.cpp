/*
 * Builds the preview's nodes from an object, gives them textures and does the arithmetic of its
 * camera. The backdrop box is child 0 and part i is child i + 1; the texture refresh relies on
 * that order, so the scene has to be built from the same object first. Structures and textures
 * draw their revision numbers from one shared counter. Composites are made in parallel into
 * separate slots and handed to the nodes afterwards on the calling thread. The orbit and lens
 * functions keep no state and work on their arguments alone.
 */
#include "view/preview_scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>
#include <utility>

namespace {

// Revisions are unique across the process, so a renderer that cached what it drew for a child
// also sees a child that replaced it at the same place.
std::uint64_t NextRevision()
{
    // The first number handed out is 1, which leaves 0 to mean that there is none; being atomic,
    // the counter gives two threads different numbers.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

double Dot(const TDbl3D& a, const TDbl3D& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TDbl3D Cross(const TDbl3D& a, const TDbl3D& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

TDbl3D Scaled(const TDbl3D& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

TDbl3D Sum(const TDbl3D& a, const TDbl3D& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

TDbl3D Difference(const TDbl3D& a, const TDbl3D& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// False for a zero or non-finite vector, which stays as it was.
bool Normalise(TDbl3D& v)
{
    const double length = std::sqrt(Dot(v, v));
    // The negated comparison also catches NaN, which a plain test for length <= 0 would let
    // through; isfinite catches a squared length that overflowed to infinity.
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    v = Scaled(v, 1.0 / length);
    return true;
}

TPreviewVec3 ToFloats(const TDbl3D& v) { return {float(v[0]), float(v[1]), float(v[2])}; }

} // namespace

std::string PreviewMeshName(int part)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", part);
    return kPreviewMeshPrefix + std::string(digits);
}

TPreviewNode MakePreviewBox()
{
    TPreviewNode box;
    box.Kind = TPreviewNodeKind::Cube;
    box.Name = kPreviewBoxName;
    box.Scale = {10.0, 10.0, 10.0};
    box.FacesInward = true;
    TPreviewMaterial& m = box.Material;
    m.Front.Ambient = {0.2f, 0.2f, 0.2f, 0.5f};
    m.Front.Diffuse = {0.8f, 0.8f, 0.8f, 0.5f};
    m.Front.Emission = {0.0f, 0.0f, 0.0f, 0.5f};
    m.Front.Specular = {0.0f, 0.0f, 0.0f, 0.5f};
    m.Back.Ambient = {1.0f, 1.0f, 1.0f, 0.1f};
    m.Back.Diffuse = {0.8f, 0.8f, 0.8f, 0.5f};
    m.Back.Emission = {0.0f, 0.0f, 0.0f, 0.5f};
    m.Back.Specular = {0.0f, 0.0f, 0.0f, 0.5f};
    m.Blending = TPreviewBlending::Transparency;
    box.StructureRevision = NextRevision();
    return box;
}

void BuildPreviewScene(const TOBJStates& object, TPreviewGroup& group)
{
    group.Children.clear();
    group.Children.reserve(object.Parts.size() + 1);
    // The box has to go in before the parts, since textures are later matched to children by
    // position, with an offset of one.
    group.Children.push_back(MakePreviewBox());
    for (std::size_t i = 0; i < object.Parts.size(); ++i) {
        TPreviewNode mesh;
        mesh.Kind = TPreviewNodeKind::FreeForm;
        mesh.Name = PreviewMeshName(int(i));
        mesh.ShowAxes = false;
        TPreviewFaceColours colours;
        colours.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
        colours.Diffuse = {0.9f, 0.9f, 0.9f, 1.0f};
        colours.Emission = {0.0f, 0.0f, 0.0f, 1.0f};
        colours.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
        mesh.Material.Front = colours;
        mesh.Material.Back = colours;
        mesh.Material.Blending = TPreviewBlending::Opaque;
        mesh.Material.IgnoreFog = true;
        mesh.Material.Texturing = true;
        BuildPreviewMesh(object.Parts[i], mesh);
        group.Children.push_back(std::move(mesh));
    }
}

void BuildPreviewMesh(const TOBJState& part, TPreviewNode& mesh)
{
    mesh.Meshes.clear();
    mesh.StructureRevision = NextRevision();
    // A negative Count is taken as 0 before the cast, which would otherwise turn it into a huge
    // size. With Count 5 and 3 faces held, 3 are built.
    const std::size_t faces = std::min(part.Faces.size(), std::size_t(std::max(part.Count, 0)));
    try {
        mesh.Meshes.emplace_back();
        TPreviewMesh& m = mesh.Meshes.back();
        // Declared outside the inner try so that its handler can read it. It goes up only after
        // all three corners of a face are stored, so it counts whole faces.
        std::size_t filled = 0;
        try {
            m.Positions.reserve(faces * 3);
            m.TexCoords.reserve(faces * 3);
            m.Normals.reserve(faces * 3);
            m.Triangles.reserve(faces * 3);
            for (; filled < faces; ++filled) {
                const TObjFace& face = part.Faces[filled];
                for (int c = 0; c < 3; ++c) {
                    m.Positions.push_back(ToFloats(face.Pos[c]));
                    m.TexCoords.push_back({float(face.Map[c][0]), float(1.0 - face.Map[c][1])});
                    m.Normals.push_back(ToFloats(Scaled(face.Normal[c], -1.0)));
                    // The size before the push is the index of the vertex just added, so the
                    // indices run 0, 1, 2 and so on.
                    m.Triangles.push_back(std::uint32_t(m.Triangles.size()));
                }
            }
        } catch (const std::bad_alloc&) {
            // Keep the whole faces: every array stops at the same vertex.
            const std::size_t vertices = filled * 3;
            // If memory runs out inside the third face, filled is 2 and every array is cut to 6
            // entries. The min means resize can only shrink, so it needs no memory here. When a
            // reserve fails, filled is 0 and the mesh ends up empty.
            m.Positions.resize(std::min(m.Positions.size(), vertices));
            m.TexCoords.resize(std::min(m.TexCoords.size(), vertices));
            m.Normals.resize(std::min(m.Normals.size(), vertices));
            m.Triangles.resize(std::min(m.Triangles.size(), vertices));
        }
    } catch (const std::bad_alloc&) {
        // Not even the empty mesh fitted: the node stays without meshes.
    }
}

TPreviewTextureMode PreviewTextureMode(bool fullBright)
{
    return fullBright ? TPreviewTextureMode::Decal : TPreviewTextureMode::Modulate;
}

void SetPreviewTexture(const TPicture32& image, TPreviewNode& mesh, bool fullBright)
{
    SetPreviewTexture(TPicture32(image), mesh, fullBright);
}

void SetPreviewTexture(TPicture32&& image, TPreviewNode& mesh, bool fullBright)
{
    mesh.Material.Texture = std::move(image);
    // A new number is taken even when the pixels equal the old ones, so setting a texture always
    // counts as a change.
    mesh.Material.TextureRevision = NextRevision();
    mesh.Material.TextureMode = PreviewTextureMode(fullBright);
}

int PreviewTextureWidth(std::size_t count, int width)
{
    // With 100 textures of width 1024 the total is 100 * 1024 * 1024 * 4 = 419430400 bytes, above
    // the limit of 268435456; at 512 it is 104857600, so 512 is returned. The products are 64 bits
    // wide to avoid overflow. A width is not halved when that would take it below the smallest, so
    // 40 stays 40 however many textures there are.
    int shown = width;
    while (shown / 2 >= kSmallestPreviewWidth &&
           std::uint64_t(count) * std::uint64_t(shown) * std::uint64_t(shown) * 4 > kPreviewTextureBytes)
        shown /= 2;
    return shown;
}

TPicture32 HalvePicture(const TPicture32& picture)
{
    TPicture32 half(picture.Width / 2, picture.Height / 2);
    for (int y = 0; y < half.Height; ++y)
        for (int x = 0; x < half.Width; ++x) {
            const TPixel32 q[4] = {picture.At(2 * x, 2 * y), picture.At(2 * x + 1, 2 * y), picture.At(2 * x, 2 * y + 1),
                                   picture.At(2 * x + 1, 2 * y + 1)};
            TPixel32 mean = 0;
            for (int shift = 0; shift <= 24; shift += 8) {
                // Starting at 2 makes the division by 4 round to nearest: 1, 2, 2, 2 add up to 9
                // and give 2. The largest sum, 4 * 255 + 2 = 1022, gives 255, so no channel spills
                // into the next.
                unsigned sum = 2;
                for (TPixel32 p : q)
                    sum += (p >> shift) & 0xFFu;
                mean |= TPixel32(sum / 4) << shift;
            }
            half.At(x, y) = mean;
        }
    return half;
}

namespace {

// A layer that is visible but has no pixels allocated counts as nothing to show, just like a
// hidden one.
bool ShowsNoLayer(const TTxClass& texture)
{
    for (int i = 0; i < kLayerCount; ++i)
        if (texture.LayerVisible(i) && texture.LayerAllocated(i))
            return false;
    return true;
}

// RefreshPreviewTextures with compose(texture) as each composite, made side by side over
// parallel's threads; with share, one composite for all textures without a layer to show, when
// nothing but their width and base colour tells them apart.
template <class Compose>
void RefreshPreviewTexturesWith(TPreviewGroup& group, const TTextures& textures, bool fullBright, bool share,
                                TParallel parallel, Compose&& compose)
{
    // The box takes no texture, hence the minus one; the test for an empty group keeps the
    // unsigned size from wrapping round.
    const std::size_t count = std::min(textures.size(), group.Children.size() > 0 ? group.Children.size() - 1 : 0);
    // For each texture the composite it shows: its own, or the one of the first texture of its
    // width and base colour without layers to show; none for a null entry.
    constexpr std::size_t kNone = std::size_t(-1);
    std::vector<std::size_t> shownFrom(count, kNone);
    std::vector<std::pair<std::pair<int, TPixel32>, std::size_t>> plain;
    for (std::size_t i = 0; i < count; ++i) {
        if (!textures[i])
            continue;
        const TTxClass& texture = *textures[i];
        shownFrom[i] = i;
        if (!share || !ShowsNoLayer(texture))
            continue;
        const std::pair<int, TPixel32> key{texture.Width(), texture.BaseColour};
        // The first texture with a key owns the composite, so a shared index always points to an
        // earlier entry. If textures 0, 2 and 3 are plain with equal keys and 1 has a layer,
        // shownFrom becomes 0, 1, 0, 0.
        auto known = std::find_if(plain.begin(), plain.end(), [&](const auto& entry) { return entry.first == key; });
        if (known == plain.end())
            plain.push_back({key, i});
        else
            shownFrom[i] = known->second;
    }
    // All slots exist before the threads start and each task writes only its own, so no lock is
    // needed.
    std::vector<TPicture32> made(count);
    parallel.For(int(count), [&](int k) {
        const std::size_t i = std::size_t(k);
        if (shownFrom[i] != i)
            return;
        const TTxClass& texture = *textures[i];
        // The width is worked out from all textures, including null entries and those without a
        // child.
        const int shown = PreviewTextureWidth(textures.size(), texture.Width());
        TPicture32 picture = ReadPacked(texture, compose);
        while (picture.Width > shown)
            picture = HalvePicture(picture);
        made[i] = std::move(picture);
    });
    // Shared pictures are copied before their own texture takes the made one over.
    for (std::size_t i = 0; i < count; ++i)
        if (shownFrom[i] != kNone && shownFrom[i] != i)
            SetPreviewTexture(made[shownFrom[i]], group.Children[i + 1], fullBright);
    // A null entry matches neither loop, so its child keeps the texture it had.
    for (std::size_t i = 0; i < count; ++i)
        if (shownFrom[i] == i)
            SetPreviewTexture(std::move(made[i]), group.Children[i + 1], fullBright);
}

} // namespace

void RefreshPreviewTextures(TPreviewGroup& group, const TTextures& textures, const TComposeOptions& options,
                            bool fullBright, TParallel parallel)
{
    // Filling unseen texels reads each texture's covered texels, which the base colour does not tell.
    RefreshPreviewTexturesWith(group, textures, fullBright, !options.FillUnseen, parallel,
                               [&options](const TTxClass& t) { return ComposeTexture(t, options); });
}

std::array<TDbl3D, 3> PreviewNodeAxes(const TDbl3D& direction, const TDbl3D& up)
{
    // Crossing the unnormalised vectors gives a zero x when they are parallel, which Normalise
    // then reports. The y axis needs no normalising, being the cross product of two perpendicular
    // unit vectors.
    TDbl3D z = direction;
    TDbl3D x = Cross(up, direction);
    if (!Normalise(z) || !Normalise(x))
        return {TDbl3D{1.0, 0.0, 0.0}, TDbl3D{0.0, 1.0, 0.0}, TDbl3D{0.0, 0.0, 1.0}};
    return {x, Cross(z, x), z};
}

TDbl3D PreviewGroupToScene(const TPreviewGroup& group, const TDbl3D& local)
{
    // The axes act as the columns of a rotation; the group's position and size play no part. With
    // the default group, x is (1, 0, 0), y is (0, 0, -1) and z is (0, 1, 0), so (1, 2, 3) goes to
    // (1, 3, -2).
    const std::array<TDbl3D, 3> axes = PreviewNodeAxes(group.Direction, group.Up);
    return Sum(Sum(Scaled(axes[0], local[0]), Scaled(axes[1], local[1])), Scaled(axes[2], local[2]));
}

TDbl3D OrbitAroundTarget(const TDbl3D& position, const TDbl3D& target, const TDbl3D& up, double pitchDegrees,
                         double turnDegrees)
{
    constexpr double kPoleMargin = 0.025;
    const TDbl3D offset = Difference(position, target);
    const double distance = std::sqrt(Dot(offset, offset));
    TDbl3D u = up;
    TDbl3D d = offset;
    if (!std::isfinite(pitchDegrees) || !std::isfinite(turnDegrees) || !Normalise(u) || !Normalise(d))
        return position;

    // The offset as an angle from up and a direction across it.
    const double cosine = std::clamp(Dot(d, u), -1.0, 1.0);
    // The cosine was clamped because rounding can push the dot product of two unit vectors just
    // past 1, where acos returns NaN.
    const double polar = std::acos(cosine);
    // What is left of the offset after taking away its part along up; it vanishes when the camera
    // is straight above or below the target.
    TDbl3D across = Difference(d, Scaled(u, cosine));
    if (!Normalise(across)) {
        // On a pole any direction across will do; take one that does not depend on rounding.
        across = Cross(u, std::abs(u[0]) < 0.9 ? TDbl3D{1.0, 0.0, 0.0} : TDbl3D{0.0, 0.0, 1.0});
        Normalise(across);
    }
    const double radians = std::numbers::pi / 180.0;
    // From 90 degrees a pitch of 100 would pass the lower pole; it stops at about 178.57 degrees
    // instead, so the offset never becomes parallel to up.
    const double newPolar = std::clamp(polar + pitchDegrees * radians, kPoleMargin, std::numbers::pi - kPoleMargin);
    const TDbl3D pitched = Sum(Scaled(u, std::cos(newPolar)), Scaled(across, std::sin(newPolar)));

    // Right-handed about up: from the camera's place that carries it to its right.
    const double turn = turnDegrees * radians;
    // Rodrigues' rotation formula with up as the axis. With up (0, 1, 0), the camera at (0, 0, 3)
    // from the target and a turn of 90 degrees, it goes to (3, 0, 0). The result keeps unit
    // length, so scaling by distance restores the old radius.
    const TDbl3D turned = Sum(Sum(Scaled(pitched, std::cos(turn)), Scaled(Cross(u, pitched), std::sin(turn))),
                              Scaled(u, Dot(u, pitched) * (1.0 - std::cos(turn))));
    return Sum(target, Scaled(turned, distance));
}

double PreviewPixelsPerTangent(double focalLength)
{
    constexpr double kPixelsPerInch = 96.0;
    constexpr double kMillimetresPerInch = 25.4;
    // A focal length of 50 gives 2 * 50 * 96 / 25.4, about 378 pixels for a tangent of 1.
    return 2.0 * focalLength * kPixelsPerInch / kMillimetresPerInch;
}

std::array<double, 2> PreviewHalfFieldTangents(double focalLength, double width, double height)
{
    // At focal length 50, a view of 800 x 600 gives 400 / 378 and 300 / 378, about 1.06 and 0.79.
    // These are tangents, not angles.
    const double perTangent = PreviewPixelsPerTangent(focalLength);
    return {width * 0.5 / perTangent, height * 0.5 / perTangent};
}
