/*
 * Checks the placement functions on small objects built in memory: fitting positions into the
 * range -1 to 1, undoing that fit, turning positions and normals by angles in degrees, and copying
 * with a rotation. Points turns a list of points into a one-part object, and ExpectNear compares
 * vectors within rounding. The fit works in place and returns what UnfitPosition needs, while
 * rotation and copying read a source and write a separate destination. ApplyRotation needs a
 * destination already shaped like its source; CopyObject shapes it itself.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "object/placement.h"

namespace {

TOBJStates Points(std::vector<TDbl3D> points)
{
    // One face per three points; the last face repeats its first point when needed.
    TOBJStates object;
    object.Parts.push_back({"part", 0, {}});
    object.Count = 1;
    // Indices past the end clamp to the last point, so four points give a second face with the
    // fourth point in all three corners. An empty list gives a part without faces.
    for (std::size_t i = 0; i < points.size(); i += 3) {
        TObjFace face{};
        for (std::size_t k = 0; k < 3; ++k)
            face.Pos[k] = points[std::min(i + k, points.size() - 1)];
        face.Normal[0] = {0, 1, 0};
        face.FaceNormal = {0, 0, 1};
        face.Map[0] = {0.25, 0.5};
        object.Parts[0].Faces.push_back(face);
    }
    object.Parts[0].Count = std::int32_t(object.Parts[0].Faces.size());
    return object;
}

// The tolerance is absolute, which suits coordinates of about 1; much larger values need one
// scaled to their size, as in the round-trip check below.
void ExpectNear(const TDbl3D& actual, const TDbl3D& expected)
{
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(actual[std::size_t(axis)], expected[std::size_t(axis)], 1e-15) << "axis " << axis;
}

} // namespace

TEST(NormalizeObject, FitsTheLargestExtentIntoMinusOneToOne)
{
    struct Case {
        std::vector<TDbl3D> points;
        TDbl3D lo, hi;
    };
    // Each box is centred on the origin and divided by half its largest extent. In the second case
    // x spans -3 to 1 and y spans 0 to 5, so the divisor is 2.5 and x ends at 2 / 2.5 = 0.8. The
    // flat z axis lands on 0.
    const Case cases[] = {
        {{{0, 0, 0}, {10, 2, 1}, {5, 1, 0.5}}, {-1, -0.2, -0.1}, {1, 0.2, 0.1}},
        {{{-3, 1, 2}, {1, 5, 2}, {0, 0, 2}}, {-0.8, -1, 0}, {0.8, 1, 0}},
        {{{0, 0, 0}, {2, 2, 2}, {1, 1, 1}}, {-1, -1, -1}, {1, 1, 1}},
        {{{0, 0, 0}, {0, 4, 4}, {0, 0, 4}}, {0, -1, -1}, {0, 1, 1}},
        // Extents past the largest double: the fit still gives finite numbers.
        {{{-1.7e308, 0, 0}, {1.7e308, 1e308, 0}, {0, 0, 0}}, {-1, -0.5 / 1.7, 0}, {1, 0.5 / 1.7, 0}},
        {{{1e308, 1e308, 1e308}, {1e308, 1e308, -1e308}, {-1e308, 1e308, 1e308}}, {-1, 0, -1}, {1, 0, 1}},
        // A finite extent whose double does not fit.
        {{{0, 0, 0}, {1.7e308, 0, 0}, {0, 1e308, 0}}, {-1, -1 / 1.7, 0}, {1, 1 / 1.7, 0}},
    };
    for (const Case& c : cases) {
        TOBJStates object = Points(c.points);
        const TObjectFit fit = NormalizeObject(object);
        // The fit it returns takes every position back to where it was, within rounding.
        double largest = 0;
        // The allowed round-trip error grows with the largest coordinate, since a fixed 1e-15
        // would be meaningless near 1e308.
        for (const TDbl3D& p : c.points)
            for (const double x : p)
                largest = std::max(largest, std::abs(x));
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t a = 0; a < 3; ++a)
                EXPECT_NEAR(UnfitPosition(fit, object.Parts[0].Faces[0].Pos[k])[a], c.points[k][a], 1e-15 * largest)
                    << "corner " << k << " axis " << a;
        TDbl3D lo = object.Parts[0].Faces[0].Pos[0], hi = lo;
        for (const TDbl3D& p : object.Parts[0].Faces[0].Pos)
            for (std::size_t a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
        ExpectNear(lo, c.lo);
        ExpectNear(hi, c.hi);
        // Only positions are fitted; normals and texture coordinates must stay exactly equal.
        EXPECT_EQ(object.Parts[0].Faces[0].Normal[0], (TDbl3D{0, 1, 0}));
        EXPECT_EQ(object.Parts[0].Faces[0].Map[0], (TDbl2D{0.25, 0.5}));
    }
}

TEST(NormalizeObject, LeavesObjectsThatCannotBeFittedAlone)
{
    // All corners coincide, so the largest extent is zero and there is nothing to divide by.
    TOBJStates point = Points({{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}});
    const TObjectFit none = NormalizeObject(point);
    EXPECT_EQ(point.Parts[0].Faces[0].Pos[0], (TDbl3D{0.5, 0.5, 0.5}));
    // Nothing moved, nothing to undo.
    EXPECT_EQ(UnfitPosition(none, {0.5, -3, 1e300}), (TDbl3D{0.5, -3, 1e300}));

    TOBJStates empty;
    empty.Parts.push_back({"nothing", 0, {}});
    empty.Count = 1;
    NormalizeObject(empty);
    EXPECT_TRUE(empty.Parts[0].Faces.empty());

    // The first face may sit in a later part.
    TOBJStates later = Points({{0, 0, 0}, {4, 0, 0}, {0, 2, 0}});
    // The box is 4 by 2 around (2, 1, 0), so corner (4, 0, 0) becomes (2 / 2, -1 / 2, 0).
    later.Parts.insert(later.Parts.begin(), TOBJState{"empty", 0, {}});
    later.Count = 2;
    NormalizeObject(later);
    ExpectNear(later.Parts[1].Faces[0].Pos[1], {1, -0.5, 0});
}

TEST(ApplyRotation, TurnsAboutEachAxisInOrder)
{
    struct Case {
        TRotation rotation;
        TDbl3D from, to;
    };
    // The two-axis cases pin the order x, y, z. With {90, 90, 0}, x takes (0, 1, 0) to (0, 0, 1)
    // and y takes that to (-1, 0, 0); y first would end at (0, 0, 1).
    const Case cases[] = {
        {{90, 0, 0}, {0, 1, 0}, {0, 0, 1}},    {{90, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 90, 0}, {1, 0, 0}, {0, 0, 1}},    {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
        {{90, 90, 0}, {0, 1, 0}, {-1, 0, 0}},  {{0, 90, 90}, {1, 0, 0}, {0, 0, 1}},
        {{-180, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 0, 0}, {0.3, 0.2, 0.1}, {0.3, 0.2, 0.1}},
    };
    for (const Case& c : cases) {
        const TOBJStates source = Points({c.from, c.from, c.from});
        // Copying the source gives the destination the matching shape that ApplyRotation demands.
        TOBJStates destination = source;
        ApplyRotation(source, destination, c.rotation);
        const TObjFace& face = destination.Parts[0].Faces[0];
        ExpectNear(face.Pos[0], c.to);
        // Normals turn with the positions.
        TOBJStates normals = source;
        normals.Parts[0].Faces[0].Normal[1] = c.from;
        normals.Parts[0].Faces[0].FaceNormal = c.from;
        ApplyRotation(normals, destination, c.rotation);
        ExpectNear(destination.Parts[0].Faces[0].Normal[1], c.to);
        ExpectNear(destination.Parts[0].Faces[0].FaceNormal, c.to);
    }
}

TEST(CopyObject, GivesAnUnturnedDeepCopyAtZeroAngles)
{
    TOBJStates source = Points({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}, {3, 3, 4}});
    source.Parts.push_back({"second", 1, {source.Parts[0].Faces[0]}});
    source.Count = 2;
    // Starts with one part and one face, so the copy must replace the destination's shape as well
    // as its values.
    TOBJStates destination = Points({{0, 0, 0}});
    CopyObject(source, destination, {});
    ASSERT_EQ(destination.Count, 2);
    ASSERT_EQ(destination.Parts.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(destination.Parts[p].Name, source.Parts[p].Name);
        EXPECT_EQ(destination.Parts[p].Count, source.Parts[p].Count);
        ASSERT_EQ(destination.Parts[p].Faces.size(), source.Parts[p].Faces.size());
        // Comparing bytes is stricter than ==: it would also catch a 0.0 that came back as -0.0.
        EXPECT_EQ(0, std::memcmp(destination.Parts[p].Faces.data(), source.Parts[p].Faces.data(),
                                 source.Parts[p].Faces.size() * sizeof(TObjFace)));
    }
    destination.Parts[0].Faces[0].Pos[0][0] = 99;
    EXPECT_EQ(source.Parts[0].Faces[0].Pos[0][0], 1);

    // The rotation is rebuilt from the source, so angles never accumulate.
    CopyObject(source, destination, {0, 0, 90});
    // One quarter turn takes (1, 2, 3) to (-2, 1, 3); two accumulated turns would give (-1, -2,
    // 3).
    CopyObject(source, destination, {0, 0, 90});
    ExpectNear(destination.Parts[0].Faces[0].Pos[0], {-2, 1, 3});
}

TEST(ApplyRotation, RefusesADestinationOfAnotherShape)
{
    const TOBJStates source = Points({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // Four points make two faces against the source's one. The shape is checked even at zero
    // angles.
    TOBJStates other = Points({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}});
    EXPECT_THROW(ApplyRotation(source, other, {}), std::invalid_argument);
    TOBJStates none;
    EXPECT_THROW(ApplyRotation(source, none, {}), std::invalid_argument);
}
