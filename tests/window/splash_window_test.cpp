/*
 * Checks that the splash window opens frameless, 512 by 256 and centred, and that it is destroyed
 * once another window becomes active. The QPointer turns null when that happens.
 */
#include <QPointer>
#include <QtTest/QtTest>

#include "app/splash_window.h"
#include "window_test_support.h"

class TSplashWindowTest : public QObject {
    Q_OBJECT

private slots:
    void showsCentredAtItsSize();
    void leavesWhenAnotherWindowActivates();
};

void TSplashWindowTest::showsCentredAtItsSize()
{
    QPointer<TSplashWindow> splash = ShowSplash();
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->size(), QSize(512, 256));
    QVERIFY(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Halving whole pixel sizes can shift a centre slightly, so a total of two pixels is allowed.
    QVERIFY((splash->geometry().center() - screen.center()).manhattanLength() <= 2);
    delete splash.data();
}

void TSplashWindowTest::leavesWhenAnotherWindowActivates()
{
    QPointer<TSplashWindow> splash = ShowSplash();
    QWidget main;
    main.resize(200, 100);
    main.show();
    main.activateWindow();
    if (!QTest::qWaitForWindowActive(&main))
        QSKIP("this display activates no window");
    // Keeps running events until the splash is gone or the wait times out.
    QTRY_VERIFY(splash.isNull());
}

TEXORA_WINDOW_TEST_MAIN(TSplashWindowTest)

#include "splash_window_test.moc"
