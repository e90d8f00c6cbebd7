#include "object/placement.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

void NormalizeObject(TOBJStates& object)
{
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
    const TDbl3D size = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    double s;
    if (size[0] > size[1])
        s = size[0] > size[2] ? size[0] : size[2];
    else
        s = size[1] > size[2] ? size[1] : size[2];
    // A single point (or a non-finite extent) cannot be fitted: dividing would give NaN or inf.
    if (!(s > 0) || !std::isfinite(s))
        return;
    const TDbl3D e = {size[0] / s, size[1] / s, size[2] / s};
    for (TOBJState& part : object.Parts)
        for (TObjFace& face : part.Faces)
            for (TDbl3D& p : face.Pos)
                for (std::size_t axis = 0; axis < 3; ++axis)
                    p[axis] = (p[axis] - lo[axis]) * 2 / s - e[axis];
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
