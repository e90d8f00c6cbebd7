#include "object/placement.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

void NormalizeObject(TOBJStates& object)
{
    // Only finite numbers are fitted; a reader lets none other through, but a NaN would spread.
    for (TOBJState& part : object.Parts)
        for (TObjFace& face : part.Faces)
            for (TDbl3D& p : face.Pos)
                for (double& value : p)
                    if (!std::isfinite(value))
                        value = 0;

    const TObjFace* first = nullptr;
    for (const TOBJState& part : object.Parts)
        if (!part.Faces.empty()) {
            first = &part.Faces[0];
            break;
        }
    if (!first)
        return;

    TDbl3D lo = first->Pos[0];
    TDbl3D hi = first->Pos[0];
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces)
            for (const TDbl3D& p : face.Pos)
                for (std::size_t axis = 0; axis < 3; ++axis) {
                    if (p[axis] > hi[axis])
                        hi[axis] = p[axis];
                    if (p[axis] < lo[axis])
                        lo[axis] = p[axis];
                }
    auto largest = [](const TDbl3D& v) {
        return v[0] > v[1] ? (v[0] > v[2] ? v[0] : v[2]) : (v[1] > v[2] ? v[1] : v[2]);
    };
    const TDbl3D size = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const double s = largest(size);
    // A single point cannot be fitted: dividing would give NaN.
    if (!(s > 0))
        return;
    // (p - lo) * 2 stays finite while the extent is at most half the largest double.
    if (s <= std::numeric_limits<double>::max() / 2) {
        const TDbl3D e = {size[0] / s, size[1] / s, size[2] / s};
        for (TOBJState& part : object.Parts)
            for (TObjFace& face : part.Faces)
                for (TDbl3D& p : face.Pos)
                    for (std::size_t axis = 0; axis < 3; ++axis)
                        p[axis] = (p[axis] - lo[axis]) * 2 / s - e[axis];
        return;
    }
    // The extent is near or past the largest double: the same fit on halved
    // coordinates, divided before anything is doubled, so no step can overflow.
    const TDbl3D half = {hi[0] / 2 - lo[0] / 2, hi[1] / 2 - lo[1] / 2, hi[2] / 2 - lo[2] / 2};
    const double h = largest(half);
    const TDbl3D e = {half[0] / h, half[1] / h, half[2] / h};
    for (TOBJState& part : object.Parts)
        for (TObjFace& face : part.Faces)
            for (TDbl3D& p : face.Pos)
                for (std::size_t axis = 0; axis < 3; ++axis)
                    p[axis] = (p[axis] / 2 - lo[axis] / 2) / h * 2 - e[axis];
}

namespace {

// Turns the points of one plane: (a, b) becomes (c*a - s*b, s*a + c*b).
void RotatePlane(TOBJStates& object, double degrees, std::size_t a, std::size_t b)
{
    if (degrees == 0)
        return;
    const double t = degrees / 180 * std::numbers::pi;
    const double s = std::sin(t);
    const double c = std::cos(t);
    auto turn = [&](TDbl3D& v) {
        const double va = v[a], vb = v[b];
        v[a] = c * va - s * vb;
        v[b] = s * va + c * vb;
    };
    for (TOBJState& part : object.Parts)
        for (TObjFace& face : part.Faces) {
            for (TDbl3D& p : face.Pos)
                turn(p);
            for (TDbl3D& n : face.Normal)
                turn(n);
            turn(face.FaceNormal);
        }
}

} // namespace

void ApplyRotation(const TOBJStates& source, TOBJStates& destination, const TRotation& rotation)
{
    if (source.Parts.size() != destination.Parts.size())
        throw std::invalid_argument("ApplyRotation: the destination has another number of parts");
    for (std::size_t p = 0; p < source.Parts.size(); ++p) {
        if (source.Parts[p].Faces.size() != destination.Parts[p].Faces.size())
            throw std::invalid_argument("ApplyRotation: a part of the destination has another face count");
        destination.Parts[p].Faces = source.Parts[p].Faces;
    }
    RotatePlane(destination, rotation.X, 1, 2);
    RotatePlane(destination, rotation.Y, 0, 2);
    RotatePlane(destination, rotation.Z, 0, 1);
}

void CopyObject(const TOBJStates& source, TOBJStates& destination, const TRotation& rotation)
{
    if (!destination.Parts.empty())
        ClearObject(destination);
    destination.Parts.resize(source.Parts.size());
    destination.Count = std::int32_t(source.Parts.size());
    for (std::size_t p = 0; p < source.Parts.size(); ++p) {
        destination.Parts[p].Name = source.Parts[p].Name;
        destination.Parts[p].Count = source.Parts[p].Count;
        destination.Parts[p].Faces.resize(source.Parts[p].Faces.size());
    }
    ApplyRotation(source, destination, rotation);
}
