/*
 * Checks the preview camera's arithmetic without opening a view: the starting values, taking the
 * light from the camera, the wheel zoom and the change of axes from preview to object. The zoom
 * and axis tests are table driven, so Qt runs each once per row of its _data slot. Columns are
 * fetched by name and type, so both must match in the two functions.
 */
#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include "session/preview_camera.h"
#include "window_test_support.h"

class TPreviewCameraTest : public QObject {
    Q_OBJECT

private slots:
    void startsAtTheDesignedPlace();
    void wheelZoom_data();
    void wheelZoom();
    void previewToObject_data();
    void previewToObject();
};

void TPreviewCameraTest::startsAtTheDesignedPlace()
{
    TPreviewCamera camera;
    QCOMPARE(camera.Position, (TDbl3D{0, 0, 3}));
    QCOMPARE(camera.FocalLength, 50.0);
    // Three different components, so that a swapped or dropped axis in the copied light direction
    // would show.
    camera.Position = {1, 2, 3};
    LightFromCamera(camera);
    QCOMPARE(camera.LightDirection, (TDbl3D{1, 2, 3}));
}

void TPreviewCameraTest::wheelZoom_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("expected");
    QTest::newRow("one notch up") << 100.0 << 120 << 1.1 << 110.0;
    QTest::newRow("one notch down") << 110.0 << -120 << 1.1 << 100.0;
    // The factor applies per 120 units of delta, as a power: 1.21^(60/120) = 1.1, so 100 becomes
    // 110.
    QTest::newRow("half a notch") << 100.0 << 60 << 1.21 << 110.0;
    QTest::newRow("two notches at once") << 100.0 << 240 << 1.5 << 225.0;
    QTest::newRow("stops at 400") << 390.0 << 120 << 1.1 << 400.0;
    // 52 / 1.1 is about 47.3, below the lower limit, so 50 is expected.
    QTest::newRow("stops at 50") << 52.0 << -120 << 1.1 << 50.0;
    QTest::newRow("no turn") << 77.0 << 0 << 1.5 << 77.0;
    QTest::newRow("not a number gives 50") << 100.0 << 120 << std::numeric_limits<double>::quiet_NaN() << 50.0;
}

void TPreviewCameraTest::wheelZoom()
{
    QFETCH(double, start);
    QFETCH(int, delta);
    QFETCH(double, factor);
    QFETCH(double, expected);
    TPreviewCamera camera;
    camera.FocalLength = start;
    WheelZoomPreview(camera, delta, factor);
    // The tolerance absorbs rounding in the power; a NaN result fails too, since comparing it is
    // false.
    QVERIFY2(std::abs(camera.FocalLength - expected) < 1e-9, qPrintable(QString::number(camera.FocalLength, 'g', 17)));
}

void TPreviewCameraTest::previewToObject_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::addColumn<double>("ox");
    QTest::addColumn<double>("oy");
    QTest::addColumn<double>("oz");
    QTest::newRow("the start camera") << 0.0 << 0.0 << 3.0 << 0.0 << 3.0 << 0.0;
    // Distinct values pin the mapping (x, y, z) to (-x, z, -y), signs included.
    QTest::newRow("every axis") << 1.0 << 2.0 << 3.0 << -1.0 << 3.0 << -2.0;
    QTest::newRow("negative") << -4.0 << -5.0 << -6.0 << 4.0 << -6.0 << 5.0;
}

void TPreviewCameraTest::previewToObject()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    QFETCH(double, ox);
    QFETCH(double, oy);
    QFETCH(double, oz);
    QCOMPARE(PreviewToObject({x, y, z}), (TDbl3D{ox, oy, oz}));
}

TEXORA_WINDOW_TEST_MAIN(TPreviewCameraTest)

#include "preview_camera_test.moc"
