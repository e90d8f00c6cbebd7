/*
 * Checks the built-in sphere mesh for exact layout, for normals that face its centre, and for
 * staying put when it is normalised. Each test builds its own sphere, so no state passes between
 * them. The mesh is one part of 32 bands from pole to pole, each with 32 steps of two triangles,
 * which gives 2048 faces.
 */
#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "object/normals.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "test_support.h"

namespace {

double Length(const TDbl3D& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

} // namespace

TEST(DefaultSphere, Layout)
{
    const TOBJStates sphere = DefaultSphere();
    // These are assertions rather than expectations because the lines below index Parts[0] and its
    // first two faces; a wrong count must end the test first.
    ASSERT_EQ(sphere.Count, 1);
    ASSERT_EQ(sphere.Parts.size(), 1u);
    EXPECT_EQ(sphere.Parts[0].Name, "Sphere");
    ASSERT_EQ(sphere.Parts[0].Count, 2048);
    ASSERT_EQ(sphere.Parts[0].Faces.size(), 2048u);

    const TObjFace& first = sphere.Parts[0].Faces[0];
    const double s = std::sin(std::numbers::pi / 32), c = std::cos(std::numbers::pi / 32);
    EXPECT_EQ(first.Pos[0], (TDbl3D{std::cos(0.0) * std::sin(0.0), 0, 1}));
    EXPECT_EQ(first.Pos[1], (TDbl3D{s, 0, c}));
    EXPECT_EQ(first.Pos[2][2], 1.0);
    // This corner is one step round in longitude but still on the pole, so it coincides with
    // corner 0 up to rounding.
    EXPECT_NEAR(first.Pos[2][0], 0, 1e-15);
    EXPECT_EQ(first.Map[0], (TDbl2D{0, 0}));
    // 1/32 is a power of two and exact in a double, so exact comparison holds.
    EXPECT_EQ(first.Map[1], (TDbl2D{0, 1.0 / 32}));
    EXPECT_EQ(first.Map[2], (TDbl2D{1.0 / 32, 0}));
    // The second face of the step: V(1, 1), V(1, 0), V(0, 1).
    const TObjFace& second = sphere.Parts[0].Faces[1];
    EXPECT_EQ(second.Map[0], (TDbl2D{1.0 / 32, 1.0 / 32}));
    EXPECT_EQ(second.Map[1], (TDbl2D{1.0 / 32, 0}));
    EXPECT_EQ(second.Map[2], (TDbl2D{0, 1.0 / 32}));

    for (const TObjFace& face : sphere.Parts[0].Faces)
        for (const TDbl3D& p : face.Pos)
            EXPECT_NEAR(Length(p), 1.0, 1e-15);
}

TEST(DefaultSphere, NormalsPointToTheCentre)
{
    const TOBJStates sphere = DefaultSphere();
    const auto& faces = sphere.Parts[0].Faces;
    // Pole faces have two coinciding corners: their face normal is an unnormalised average.
    const TObjFace& pole = faces[0];
    const double poleLength = Length(pole.FaceNormal);
    EXPECT_LT(poleLength, 1.0);
    EXPECT_GT(poleLength, 0.9);
    EXPECT_EQ(pole.FaceNormal[2], (pole.Normal[0][2] + pole.Normal[1][2]) / 2);

    // The first face of band b = 15 starts at (1, 0, cos(15 pi / 32)) and lies on the equator's
    // northern edge: its normal points inwards, towards -x.
    const TObjFace& equator = faces[15 * 64];
    EXPECT_NEAR(equator.FaceNormal[0], -1, 0.01);
    // A flat facet spanning 11.25 degrees of longitude from the x axis faces about 5.6 degrees off
    // it; sin 5.6 degrees is 0.098, just within 0.1.
    EXPECT_NEAR(equator.FaceNormal[1], 0, 0.1);
    EXPECT_NEAR(equator.FaceNormal[2], 0, 0.1);
    for (const TObjFace& face : faces)
        for (int k = 0; k < 3; ++k) {
            const TDbl3D& p = face.Pos[k];
            const TDbl3D& n = face.Normal[k];
            // Corners have length 1, so for a unit normal this allows about 8 degrees off the
            // inward radius.
            EXPECT_LT(p[0] * n[0] + p[1] * n[1] + p[2] * n[2], -0.99);
        }
}

TEST(DefaultSphere, NormalizeLeavesItInPlace)
{
    const TOBJStates sphere = DefaultSphere();
    TOBJStates fitted = sphere;
    // Fitting changes its argument, so the untouched sphere stays as the reference.
    NormalizeObject(fitted);
    for (std::size_t f = 0; f < sphere.Parts[0].Faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(fitted.Parts[0].Faces[f].Pos[k][axis], sphere.Parts[0].Faces[f].Pos[k][axis], 1e-15);
}
