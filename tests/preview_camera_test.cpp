/*
 * Checks the preview camera's starting values, its wheel zoom and the change of axes between
 * preview and object coordinates. The zoom and axes tests run over tables whose rows each become a
 * named test, while the last test compares a round trip down to the sign of zero.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "session/preview_camera.h"

namespace {

TEST(PreviewCamera, StartsAtTheDesignedPlace)
{
    TPreviewCamera camera;
    EXPECT_EQ(camera.Position, (TDbl3D{0, 0, 3}));
    EXPECT_EQ(camera.FocalLength, 50.0);
    camera.Position = {1, 2, 3};
    LightFromCamera(camera);
    EXPECT_EQ(camera.LightDirection, (TDbl3D{1, 2, 3}));
}

struct WheelCase {
    const char* Name;
    double Start;
    int Delta;
    double Factor;
    double Expected;
};

class WheelZoom : public testing::TestWithParam<WheelCase> {};

TEST_P(WheelZoom, ScalesTheFocalLengthWithinItsLimits)
{
    const WheelCase& c = GetParam();
    TPreviewCamera camera;
    camera.FocalLength = c.Start;
    // The expected values follow Start x Factor ^ (Delta / 120), held between 50 and 400. Half a
    // notch at 1.21 gives 100 x 1.1 = 110, and 52 / 1.1 is about 47.3, so it stops at 50.
    WheelZoomPreview(camera, c.Delta, c.Factor);
    EXPECT_NEAR(camera.FocalLength, c.Expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    PreviewCamera, WheelZoom,
    testing::Values(WheelCase{"OneNotchUp", 100.0, 120, 1.1, 110.0}, WheelCase{"OneNotchDown", 110.0, -120, 1.1, 100.0},
                    WheelCase{"HalfANotch", 100.0, 60, 1.21, 110.0},
                    WheelCase{"TwoNotchesAtOnce", 100.0, 240, 1.5, 225.0},
                    WheelCase{"StopsAt400", 390.0, 120, 1.1, 400.0}, WheelCase{"StopsAt50", 52.0, -120, 1.1, 50.0},
                    WheelCase{"NoTurn", 77.0, 0, 1.5, 77.0},
                    WheelCase{"NotANumberGives50", 100.0, 120, std::numeric_limits<double>::quiet_NaN(), 50.0}),
    [](const testing::TestParamInfo<WheelCase>& row) { return std::string(row.param.Name); });

struct AxesCase {
    const char* Name;
    TDbl3D Preview;
    TDbl3D Object;
};

class PreviewAxes : public testing::TestWithParam<AxesCase> {};

TEST_P(PreviewAxes, TurnIntoObjectCoordinatesAndBack)
{
    const AxesCase& c = GetParam();
    // The table fits (x, y, z) -> (-x, z, -y), with (x, y, z) -> (-x, -z, y) as the way back.
    EXPECT_EQ(PreviewToObject(c.Preview), c.Object);
    EXPECT_EQ(ObjectToPreview(c.Object), c.Preview);
}

INSTANTIATE_TEST_SUITE_P(PreviewCamera, PreviewAxes,
                         testing::Values(AxesCase{"TheStartCamera", {0.0, 0.0, 3.0}, {0.0, 3.0, 0.0}},
                                         AxesCase{"EveryAxis", {1.0, 2.0, 3.0}, {-1.0, 3.0, -2.0}},
                                         AxesCase{"Negative", {-4.0, -5.0, -6.0}, {4.0, -6.0, 5.0}}),
                         [](const testing::TestParamInfo<AxesCase>& row) { return std::string(row.param.Name); });

// The command line gives the shadow bake object coordinates and goes through the camera: the
// way there and back must give the very same bits, the signs of zeros included.
TEST(PreviewCamera, ObjectCoordinatesSurviveTheRoundTripBitForBit)
{
    // The values include negative zeros and 1e-310, which is below the normal range of a double
    // and would be lost if tiny numbers were flushed to zero.
    for (const TDbl3D& v : {TDbl3D{0.0, 3.0, 0.0}, TDbl3D{-0.0, 0.0, -0.0}, TDbl3D{1e-310, -2.5, 0.1}}) {
        const TDbl3D back = PreviewToObject(ObjectToPreview(v));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(back[i], v[i]);
            // Equality treats 0.0 and -0.0 as the same, so the sign needs its own check.
            EXPECT_EQ(std::signbit(back[i]), std::signbit(v[i])) << "axis " << i;
        }
    }
}

} // namespace
