/*
 * Shows the 3D preview by hosting an OpenGL view that fills this widget, and paints grey, with the
 * reason if there is one, while no view exists. The constructor picks an OpenGL version by probing
 * and MakeView puts the view in place. The view holds references to the camera and to scene_, so
 * BuildScene, RefreshTextures and the orbit change those and only ask for a new frame. A failure
 * inside the view's painting returns through ViewFailed and a queued DropView, which may swap in a
 * 2.1 view once.
 */
#include "app/preview_widget.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include "app/file_drops.h"
#include "app/opengl_probe.h"
#include "app/preview_renderer.h"

TPreviewWidget::TPreviewWidget(TPreviewCamera& camera, QWidget* parent, TPreviewOpenGL openGL)
    : QWidget(parent), camera_(camera)
{
    setObjectName("GLSceneViewer1");
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(1, 1);

    QString coreProblem;
    QString legacyProblem;
    bool core = false;
    bool usable = false;
    // core ends up true only when the 3.3 probe succeeded. With Automatic, a failed 3.3 probe
    // followed by a good 2.1 probe leaves usable true and core false, which MakeView takes as the
    // 2.1 path.
    switch (openGL) {
    case TPreviewOpenGL::Automatic:
        usable = core = ProbeOpenGL(true, coreProblem);
        if (!usable)
            usable = ProbeOpenGL(false, legacyProblem);
        break;
    case TPreviewOpenGL::Core33:
        usable = core = ProbeOpenGL(true, coreProblem);
        break;
    case TPreviewOpenGL::Legacy21:
        usable = ProbeOpenGL(false, legacyProblem);
        break;
    case TPreviewOpenGL::None:
        legacyProblem = QStringLiteral("OpenGL is switched off for this view");
        break;
    }
    if (!usable) {
        // The 2.1 reason wins because it belongs to the last attempt; with Core33 that string
        // stays empty and the 3.3 reason is shown.
        problem_ = tr("No 3D preview: %1.").arg(legacyProblem.isEmpty() ? coreProblem : legacyProblem);
        return;
    }
    fallBack_ = openGL == TPreviewOpenGL::Automatic && core;
    MakeView(core);
}

bool TPreviewWidget::MakeView(bool core)
{
    bool unsupported = false;
    {
        const TOpenGLWidgetWatch watch;
        view_ =
            new TPreviewRenderer(*this, camera_, scene_, core, [this](const QString& problem) { ViewFailed(problem); });
        unsupported = watch.Unsupported();
    }
    if (unsupported) {
        delete view_;
        view_ = nullptr;
        problem_ = tr("No 3D preview: this platform (\"%1\") cannot show OpenGL in a window.")
                       .arg(QGuiApplication::platformName());
        return false;
    }
    view_->setGeometry(rect());
    // Qt does not show a child added to a parent that is already visible, which is the case when
    // DropView calls this. From the constructor the widget is still hidden.
    if (isVisible())
        view_->show();
    return true;
}

// The view refers to scene_, a member that is gone by the time the QWidget base is destroyed, so
// the view has to go here.
TPreviewWidget::~TPreviewWidget() { ReleaseContext(); }

void TPreviewWidget::BuildScene(const TOBJStates& object)
{
    ++buildCount_;
    BuildPreviewScene(object, scene_);
    update();
}

void TPreviewWidget::RefreshTextures(const TTextures& textures, const TComposeOptions& options, bool fullBright,
                                     TParallel parallel)
{
    ++refreshCount_;
    RefreshPreviewTextures(scene_, textures, options, fullBright, parallel);
    update();
}

void TPreviewWidget::CameraChanged()
{
    if (view_)
        view_->update();
    update();
}

void TPreviewWidget::ReleaseContext()
{
    if (!view_)
        return;
    TPreviewRenderer* view = view_;
    // Cleared before the teardown, so whatever runs during it finds no view, and a second call
    // returns at once.
    view_ = nullptr;
    view->Release();
    delete view;
    update();
}

bool TPreviewWidget::Rendering() const { return view_ && view_->Working(); }

QString TPreviewWidget::OpenGLName() const
{
    if (!Rendering())
        return {};
    return view_->Core() ? QStringLiteral("OpenGL 3.3 core") : QStringLiteral("OpenGL 2.1");
}

int TPreviewWidget::FrameCount() const { return view_ ? view_->Frames() : 0; }

QImage TPreviewWidget::GrabFrame()
{
    if (!Rendering())
        return {};
    return view_->grabFramebuffer();
}

void TPreviewWidget::ViewFailed(const QString& problem)
{
    // Called from inside the view's own painting: it goes once that has returned.
    const auto drop = [this, problem] { DropView(problem); };
    // The reason is captured by value because the reference may not outlive this call. With this
    // as the context object, Qt drops the queued call if the widget is destroyed first.
    QMetaObject::invokeMethod(this, drop, Qt::QueuedConnection);
}

void TPreviewWidget::DropView(const QString& problem)
{
    // A driver may offer a core context on its own but fail it inside the window, or fail its
    // shaders: then 2.1 gets its turn, once.
    const bool retry = fallBack_ && view_ && view_->Core();
    // Cleared before the second attempt, so a failing 2.1 view ends with the message and not with
    // another retry. The decision above is taken first because ReleaseContext clears view_.
    fallBack_ = false;
    ReleaseContext();
    QString legacyProblem;
    if (retry && ProbeOpenGL(false, legacyProblem) && MakeView(false)) {
        qWarning("3D preview: OpenGL 3.3 core failed (%s), trying 2.1", qPrintable(problem));
        return;
    }
    // A failed MakeView has already stored its own reason, which is kept.
    if (problem_.isEmpty())
        problem_ = tr("No 3D preview: %1.").arg(problem);
    update();
}

void TPreviewWidget::paintEvent(QPaintEvent*)
{
    // This is how an update() of the widget reaches the view: its paint event is turned into a
    // request for a new frame.
    if (view_) {
        view_->update();
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), QColor(kPreviewGrey, kPreviewGrey, kPreviewGrey));
    if (problem_.isEmpty())
        return;
    painter.setPen(QColor(240, 240, 240));
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, problem_);
}

void TPreviewWidget::resizeEvent(QResizeEvent*)
{
    if (view_)
        view_->setGeometry(rect());
}

void TPreviewWidget::mousePressEvent(QMouseEvent* event)
{
    last_ = event->position().toPoint();
    emit Pressed(last_);
}

void TPreviewWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    // The differences are previous minus current: a move from (100, 100) to (110, 95) passes 5 and
    // then -10. Taking the new point as last_ afterwards makes each event turn the camera by its
    // own step only.
    camera_.Position = OrbitAroundTarget(camera_.Position, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, double(last_.y() - at.y()),
                                         double(last_.x() - at.x()));
    last_ = at;
    CameraChanged();
    emit CameraOrbited();
}

void TPreviewWidget::dragEnterEvent(QDragEnterEvent* event) { AcceptFileDrag(event); }

void TPreviewWidget::dropEvent(QDropEvent* event)
{
    if (const QString path = TakeFileDrop(event); !path.isEmpty())
        emit FileDropped(path);
}
