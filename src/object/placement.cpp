#include "object/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "base/uninit_vector.h"

namespace {

// fix(face) for every face, ranges of faces over parallel's threads.
template <class Fix> void ForEachFace(std::vector<TObjFace>& faces, TParallel parallel, Fix&& fix)
{
    parallel.Rows(
        int(faces.size()),
        [&](int first, int last) {
            for (int j = first; j < last; ++j)
                fix(faces[std::size_t(j)]);
        },
        4096);
}

// Widens lo and hi by p as the one-thread scan does: only a strictly larger (smaller) value
// replaces, so of equal values (+0 and -0) the first one seen stays.
void Widen(TDbl3D& lo, TDbl3D& hi, const TDbl3D& p)
{
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (p[axis] > hi[axis])
            hi[axis] = p[axis];
        if (p[axis] < lo[axis])
            lo[axis] = p[axis];
    }
}

} // namespace

TObjectFit NormalizeObject(TOBJStates& object, TParallel parallel)
{
    // Only finite numbers are fitted; a reader lets none other through, but a NaN would spread.
    for (TOBJState& part : object.Parts)
        ForEachFace(part.Faces, parallel, [](TObjFace& face) {
            for (TDbl3D& p : face.Pos)
                for (double& value : p)
                    if (!std::isfinite(value))
                        value = 0;
        });

    const TObjFace* first = nullptr;
    for (const TOBJState& part : object.Parts)
        if (!part.Faces.empty()) {
            first = &part.Faces[0];
            break;
        }
    if (!first)
        return {};

    TDbl3D lo = first->Pos[0];
    TDbl3D hi = first->Pos[0];
    for (const TOBJState& part : object.Parts) {
        // Each range's bounds start from the first point and are joined in order, which keeps
        // the first of equal values as one scan would.
        const int ranges = std::max(1, std::min(4 * parallel.Threads(), int(part.Faces.size() / 4096)));
        std::vector<TDbl3D> los(std::size_t(ranges), lo), his(std::size_t(ranges), hi);
        parallel.For(ranges, [&](int r) {
            const std::size_t begin = part.Faces.size() * std::size_t(r) / std::size_t(ranges);
            const std::size_t end = part.Faces.size() * std::size_t(r + 1) / std::size_t(ranges);
            for (std::size_t j = begin; j < end; ++j)
                for (const TDbl3D& p : part.Faces[j].Pos)
                    Widen(los[std::size_t(r)], his[std::size_t(r)], p);
        });
        for (int r = 0; r < ranges; ++r) {
            Widen(lo, hi, los[std::size_t(r)]);
            Widen(lo, hi, his[std::size_t(r)]);
        }
    }
    auto largest = [](const TDbl3D& v) {
        return v[0] > v[1] ? (v[0] > v[2] ? v[0] : v[2]) : (v[1] > v[2] ? v[1] : v[2]);
    };
    const TDbl3D size = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const double s = largest(size);
    // A single point cannot be fitted: dividing would give NaN.
    if (!(s > 0))
        return {};
    // (p - lo) * 2 stays finite while the extent is at most half the largest double.
    if (s <= std::numeric_limits<double>::max() / 2) {
        const TDbl3D e = {size[0] / s, size[1] / s, size[2] / s};
        for (TOBJState& part : object.Parts)
            ForEachFace(part.Faces, parallel, [&](TObjFace& face) {
                for (TDbl3D& p : face.Pos)
                    for (std::size_t axis = 0; axis < 3; ++axis)
                        p[axis] = (p[axis] - lo[axis]) * 2 / s - e[axis];
            });
        return {lo, s / 2, e};
    }
    // The extent is near or past the largest double: the same fit on halved
    // coordinates, divided before anything is doubled, so no step can overflow.
    const TDbl3D half = {hi[0] / 2 - lo[0] / 2, hi[1] / 2 - lo[1] / 2, hi[2] / 2 - lo[2] / 2};
    const double h = largest(half);
    const TDbl3D e = {half[0] / h, half[1] / h, half[2] / h};
    for (TOBJState& part : object.Parts)
        ForEachFace(part.Faces, parallel, [&](TObjFace& face) {
            for (TDbl3D& p : face.Pos)
                for (std::size_t axis = 0; axis < 3; ++axis)
                    p[axis] = (p[axis] / 2 - lo[axis] / 2) / h * 2 - e[axis];
        });
    return {lo, h, e};
}

TDbl3D UnfitPosition(const TObjectFit& fit, const TDbl3D& p)
{
    TDbl3D q;
    for (std::size_t axis = 0; axis < 3; ++axis)
        // Halved and doubled again, which is exact, so that an extent near the largest double
        // cannot overflow on the way.
        q[axis] = ((p[axis] + fit.Shift[axis]) / 2 * fit.Half + fit.Low[axis] / 2) * 2;
    return q;
}

namespace {

// A turn of one plane: (a, b) becomes (c*a - s*b, s*a + c*b); none for an angle of exactly 0.
struct TPlaneTurn {
    TPlaneTurn(double degrees, std::size_t a, std::size_t b) : A(a), B(b), On(degrees != 0)
    {
        const double t = degrees / 180 * std::numbers::pi;
        S = std::sin(t);
        C = std::cos(t);
    }

    void Turn(TObjFace& face) const
    {
        if (!On)
            return;
        auto turn = [&](TDbl3D& v) {
            const double va = v[A], vb = v[B];
            v[A] = C * va - S * vb;
            v[B] = S * va + C * vb;
        };
        for (TDbl3D& p : face.Pos)
            turn(p);
        for (TDbl3D& n : face.Normal)
            turn(n);
        turn(face.FaceNormal);
    }

    double S = 0, C = 1;
    std::size_t A, B;
    bool On;
};

} // namespace

void ApplyRotation(const TOBJStates& source, TOBJStates& destination, const TRotation& rotation, TParallel parallel)
{
    if (source.Parts.size() != destination.Parts.size())
        throw std::invalid_argument("ApplyRotation: the destination has another number of parts");
    for (std::size_t p = 0; p < source.Parts.size(); ++p) {
        if (source.Parts[p].Faces.size() != destination.Parts[p].Faces.size())
            throw std::invalid_argument("ApplyRotation: a part of the destination has another face count");
    }
    // Each face is copied and turned about X, Y and Z in one go, ranges of faces side by side.
    const TPlaneTurn turns[3] = {{rotation.X, 1, 2}, {rotation.Y, 0, 2}, {rotation.Z, 0, 1}};
    for (std::size_t p = 0; p < source.Parts.size(); ++p) {
        const std::vector<TObjFace>& from = source.Parts[p].Faces;
        std::vector<TObjFace>& to = destination.Parts[p].Faces;
        parallel.Rows(
            int(from.size()),
            [&](int first, int last) {
                for (int j = first; j < last; ++j) {
                    TObjFace& face = to[std::size_t(j)];
                    face = from[std::size_t(j)];
                    for (const TPlaneTurn& turn : turns)
                        turn.Turn(face);
                }
            },
            4096);
    }
}

void CopyObject(const TOBJStates& source, TOBJStates& destination, const TRotation& rotation, TParallel parallel)
{
    if (!destination.Parts.empty())
        ClearObject(destination);
    destination.Parts.resize(source.Parts.size());
    destination.Count = std::int32_t(source.Parts.size());
    for (std::size_t p = 0; p < source.Parts.size(); ++p) {
        destination.Parts[p].Name = source.Parts[p].Name;
        destination.Parts[p].Count = source.Parts[p].Count;
        ResizeWithHugePages(destination.Parts[p].Faces, source.Parts[p].Faces.size());
    }
    ApplyRotation(source, destination, rotation, parallel);
}
