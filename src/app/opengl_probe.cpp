/*
 * Finds out, with a throwaway context, whether OpenGL can draw the preview here, and watches for
 * Qt's warning that it cannot compose an OpenGL widget. ProbeOpenGL asks for PreviewSurfaceFormat
 * and then checks what was really given, since a context may be created with less than was asked
 * for. The watch swaps the global message handler in its constructor and puts the old one back in
 * its destructor; its state is shared by the whole program, which is why two must not overlap.
 */
#include "app/opengl_probe.h"

#include <cstdio>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

QSurfaceFormat PreviewSurfaceFormat(bool core)
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    if (core) {
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
    } else {
        // Profiles exist only from OpenGL 3.2 on, so a 2.1 request names none.
        format.setVersion(2, 1);
        format.setProfile(QSurfaceFormat::NoProfile);
    }
    format.setDepthBufferSize(24);
    format.setAlphaBufferSize(8);
    return format;
}

bool ProbeOpenGL(bool core, QString& problem)
{
    QOpenGLContext context;
    context.setFormat(PreviewSurfaceFormat(core));
    if (!context.create()) {
        problem = QStringLiteral("this display (platform \"%1\") makes no OpenGL context")
                      .arg(QGuiApplication::platformName());
        return false;
    }
    const QSurfaceFormat got = context.format();
    const auto version = got.version();
    // Checked before the version, because OpenGL ES counts its versions on a scale of its own.
    if (got.renderableType() == QSurfaceFormat::OpenGLES) {
        problem = QStringLiteral("this display offers only OpenGL ES");
        return false;
    }
    // Pairs compare major first, then minor: (3, 1) is refused, (4, 0) passes.
    if (core && version < qMakePair(3, 3)) {
        problem = QStringLiteral("OpenGL 3.3 is not offered (%1.%2 is)").arg(version.first).arg(version.second);
        return false;
    }
    if (!core && (version < qMakePair(2, 1) || got.profile() == QSurfaceFormat::CoreProfile)) {
        problem = QStringLiteral("OpenGL 2.1 is not offered (%1.%2 is)").arg(version.first).arg(version.second);
        return false;
    }
    QOffscreenSurface surface;
    // The surface takes the format of the finished context, not the requested one, so that the two
    // match for makeCurrent.
    surface.setFormat(got);
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        problem = QStringLiteral("the OpenGL context cannot be made current");
        return false;
    }
    const bool answers = context.functions()->glGetString(GL_VERSION) != nullptr;
    context.doneCurrent();
    if (!answers)
        problem = QStringLiteral("the OpenGL driver does not answer");
    return answers;
}

namespace {

// qInstallMessageHandler takes a plain function, so what the watch keeps lives where that
// function can reach it.
QtMessageHandler previousHandler = nullptr;
bool unsupportedSeen = false;

void WatchForUnsupported(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The match is on the opening words of Qt's message; with other wording it would pass through
    // as an ordinary message.
    if (message.startsWith(QLatin1String("QOpenGLWidget is not supported"))) {
        unsupportedSeen = true;
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

TOpenGLWidgetWatch::TOpenGLWidgetWatch()
{
    unsupportedSeen = false;
    previousHandler = qInstallMessageHandler(WatchForUnsupported);
}

TOpenGLWidgetWatch::~TOpenGLWidgetWatch()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

bool TOpenGLWidgetWatch::Unsupported() const { return unsupportedSeen; }
