/*
 * Shows the start-up picture until focus moves on. Loss of activation and focus on another window
 * both end in Leave, where leaving_ makes every call after the first do nothing.
 */
#include "app/splash_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "app/button_pictures.h"

TSplashWindow::TSplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("SplashFrm");
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(512, 256);
    // The size must be set before this: on a free area of 1920 x 1080 at the origin, (959, 539)
    // minus (255, 127) puts the corner at (704, 412).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // A null window means that no window of the program has focus, which does not count here.
        if (window && window != windowHandle())
            Leave();
    });
}

void TSplashWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, SplashPicture(width(), height(), QStringLiteral(TEXORA_VERSION)));
}

void TSplashWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        Leave();
    QWidget::changeEvent(event);
}

void TSplashWindow::Leave()
{
    // Deleted once the pending messages have been handled, not in the middle of one.
    if (leaving_)
        return;
    leaving_ = true;
    deleteLater();
}

// The pointer becomes invalid once the splash has deleted itself.
TSplashWindow* ShowSplash()
{
    auto* splash = new TSplashWindow;
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents();
    return splash;
}
