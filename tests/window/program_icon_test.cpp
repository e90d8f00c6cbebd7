/*
 * Tests the pictures of the program's icon by sampling a few pixels in place of comparing whole
 * images. One test walks the sizes listed in kProgramIconSizes, the other asks ProgramPicture for
 * the sizes in a data table. Both hand the result to ExpectTheIconDrawn.
 */
#include <QtTest/QtTest>

#include "app/button_pictures.h"
#include "window_test_support.h"

class TProgramIconTest : public QObject {
    Q_OBJECT

private slots:
    void everyEmbeddedSizeIsTheIconDrawn();
    void otherSizesAreScaledFromALargerPicture_data();
    void otherSizesAreScaledFromALargerPicture();
};

// The drawing's rounded square: transparent in the corner, the dark backdrop inside it and the
// ball's orange in its lower left.
void ExpectTheIconDrawn(const QImage& image)
{
    // The sample points are fractions of the width, so one set of checks serves different sizes:
    // at 32 pixels the backdrop is read at (16, 3) and the ball at (12, 20).
    const int size = image.width();
    QCOMPARE(image.height(), size);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    const QRgb inside = image.pixel(size / 2, size * 3 / 32);
    QCOMPARE(qAlpha(inside), 255);
    QVERIFY2(qBlue(inside) > qRed(inside), "the backdrop is blue");
    const QRgb ball = image.pixel(size * 3 / 8, size * 5 / 8);
    QCOMPARE(qAlpha(ball), 255);
    QVERIFY2(qRed(ball) > qBlue(ball) + 60, "the ball is orange");
}

void TProgramIconTest::everyEmbeddedSizeIsTheIconDrawn()
{
    const QIcon icon = ProgramIcon();
    QCOMPARE(icon.availableSizes().size(), qsizetype(kProgramIconSizes.size()));
    for (int size : kProgramIconSizes) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
        const QPixmap picture = ProgramPicture(size);
        QCOMPARE(picture.size(), QSize(size, size));
        // Smaller pictures are checked for size alone; at 16 pixels the backdrop sample would fall
        // on row 1, right beside the edge.
        if (size >= 32)
            ExpectTheIconDrawn(picture.toImage());
    }
}

void TProgramIconTest::otherSizesAreScaledFromALargerPicture_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("between two") << 100;
    QTest::newRow("the splash's ball") << 153;
    QTest::newRow("above the largest") << 300;
}

void TProgramIconTest::otherSizesAreScaledFromALargerPicture()
{
    QFETCH(int, size);
    const QPixmap picture = ProgramPicture(size);
    QCOMPARE(picture.size(), QSize(size, size));
    ExpectTheIconDrawn(picture.toImage());
}

TEXORA_WINDOW_TEST_MAIN(TProgramIconTest)

#include "program_icon_test.moc"
