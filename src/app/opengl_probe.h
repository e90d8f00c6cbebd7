#pragma once

#include <QString>
#include <QSurfaceFormat>

// Finding out, before any OpenGL widget exists, whether this display can draw the preview.

// The format the preview asks for: OpenGL 3.3 core when core, else 2.1 without a profile; a
// 24-bit depth buffer and an 8-bit alpha channel either way.
QSurfaceFormat PreviewSurfaceFormat(bool core);

// Makes a context of PreviewSurfaceFormat(core) on a hidden surface and checks what it gives, so
// that a display without a usable OpenGL never meets a QOpenGLWidget (some platforms crash on
// one). False, with the reason in problem, when the context cannot be made, is OpenGL ES, is of
// a lower version or the wrong profile, cannot be made current, or its driver does not answer.
bool ProbeOpenGL(bool core, QString& problem);

// Qt says only by a warning, from QOpenGLWidget's constructor, that the platform cannot compose
// such a widget into its window; shown there, it crashes. While one of these lives, that warning
// is caught and every other message goes on to the handler before. One at a time.
class TOpenGLWidgetWatch {
public:
    TOpenGLWidgetWatch();
    ~TOpenGLWidgetWatch();
    TOpenGLWidgetWatch(const TOpenGLWidgetWatch&) = delete;
    TOpenGLWidgetWatch& operator=(const TOpenGLWidgetWatch&) = delete;

    // True once the platform has said that it cannot show an OpenGL widget.
    bool Unsupported() const;
};
