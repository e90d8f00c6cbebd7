#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include "session/preview_camera.h"
#include "app/preview_widget.h"
#include "bake/bake.h"
#include "bake/texture.h"
#include "object/object_loader.h"
#include "view/preview_scene.h"
#include "test_support.h"

// Renders the default sphere in the preview under an X server and reads the pixels back. The
// test command runs it under Xvfb; started without a display it starts a private Xvfb itself,
// and only where there is no Xvfb at all does it skip.

namespace {

constexpr int kViewWidth = 329;
constexpr int kViewHeight = 413;
constexpr TPixel32 kTexel = 0xFFC86432; // (200, 100, 50)
constexpr const char* kOffscreenChild = "--show-preview-once";

// The unit sphere at distance 3 on the view axis: its outline's radius in pixels (see
// PreviewPixelsPerTangent).
double SphereRadius(double focalLength) { return PreviewPixelsPerTangent(focalLength) / std::sqrt(8.0); }

// One texture whose layer 0 covers the base with colour: the composite is that colour throughout.
TTextures PlainTextures(TPixel32 colour, int width = 64)
{
    TTextures textures;
    CreateTextures(textures, 1, width);
    TTextureLayer& layer = textures[0]->Layer(0);
    layer.Visible = true;
    std::fill(layer.Image.Pixels.begin(), layer.Image.Pixels.end(), colour);
    return textures;
}

QColor PixelAt(const QImage& frame, double dx, double dy)
{
    const int x = int(std::lround(frame.width() / 2.0 + dx));
    const int y = int(std::lround(frame.height() / 2.0 + dy));
    return QColor::fromRgba(frame.pixel(x, y));
}

QString Describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

bool Near(const QColor& c, double r, double g, double b, double tolerance)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
           std::abs(c.blue() - b) <= tolerance;
}

int Brightness(const QColor& c) { return c.red() + c.green() + c.blue(); }

QString BuildFolder() { return QCoreApplication::applicationDirPath(); }

// A private X server for a run that has none: Xvfb picks a free display and writes its number.
class TPrivateXServer {
public:
    ~TPrivateXServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    // True when a display is there, or Xvfb could be started; problem says why not.
    bool Ensure(std::string& problem)
    {
        if (DisplayReachable())
            return true;
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            problem = "no X display and no Xvfb installed";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            problem = "cannot make a pipe for Xvfb";
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            // The server ends with the test, even one that crashes, and keeps off its output.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() == 1)
                _exit(1);
            const std::string fd = std::to_string(fds[1]);
            const int devNull = open("/dev/null", O_WRONLY);
            if (devNull >= 0) {
                dup2(devNull, STDOUT_FILENO);
                dup2(devNull, STDERR_FILENO);
            }
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (pid_ < 0 || number.empty()) {
            problem = "Xvfb did not start";
            return false;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

private:
    static bool DisplayReachable()
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        const std::string name = display;
        // A local display ":N" or ":N.S" has its socket; others are taken on trust.
        if (name[0] != ':')
            return true;
        const std::string number =
            name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
        return std::filesystem::exists("/tmp/.X11-unix/X" + number);
    }

    static std::string FindProgram(const std::string& name)
    {
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= folders.size()) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const std::string candidate = folders.substr(start, end - start) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            start = end + 1;
        }
        return {};
    }

    pid_t pid_ = -1;
};

// Makes and drops one context, so the driver's one-time set-up happens here, then keeps the
// driver's libraries loaded to the end: their globals hold blocks on purpose, and LeakSanitizer,
// which runs after they would have been unloaded, would count those as leaks.
int PinDriverLibrary(dl_phdr_info* info, std::size_t, void*)
{
    const std::string name = info->dlpi_name ? info->dlpi_name : "";
    for (const char* part : {"_dri.so", "libgallium", "libLLVM"})
        if (name.find(part) != std::string::npos)
            dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

void WarmUpOpenGL()
{
    QOpenGLContext context;
    context.create();
    dl_iterate_phdr(PinDriverLibrary, nullptr);
}

} // namespace

// Qt's D-Bus thread leaves libdbus's connection buffers to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

class TPreviewRenderTest : public QObject {
    Q_OBJECT

private:
    TOBJStates sphere_ = DefaultSphere();

    // A shown preview of the default sphere with textures, camera at the start.
    struct TView {
        TPreviewCamera Camera;
        std::unique_ptr<TPreviewWidget> Widget;
    };

    static std::unique_ptr<TView> Show(const TOBJStates& object, TPreviewOpenGL openGL = TPreviewOpenGL::Automatic)
    {
        auto view = std::make_unique<TView>();
        view->Widget = std::make_unique<TPreviewWidget>(view->Camera, nullptr, openGL);
        view->Widget->resize(kViewWidth, kViewHeight);
        view->Widget->BuildScene(object);
        view->Widget->show();
        if (!QTest::qWaitForWindowExposed(view->Widget.get()))
            return nullptr;
        return view;
    }

    static QImage Frame(TPreviewWidget& widget) { return widget.GrabFrame().convertToFormat(QImage::Format_ARGB32); }

private slots:
    void initTestCase()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        QVERIFY2(view->Widget->Rendering(), qPrintable(view->Widget->Problem()));
        qInfo("Preview renders with %s", qPrintable(view->Widget->OpenGLName()));
    }

    void fullBrightShowsTheTexelColourWhateverTheLight()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        const TTextures textures = PlainTextures(kTexel);
        view->Widget->RefreshTextures(textures, PlainComposeOptions(false), true);
        const double r = 0.6 * SphereRadius(50.0);
        const std::array<TDbl3D, 3> lights = {TDbl3D{0, 0, 3}, TDbl3D{0, 0, -3}, TDbl3D{3, 0, 0}};
        for (const TDbl3D& light : lights) {
            view->Camera.LightDirection = light;
            const QImage frame = Frame(*view->Widget);
            QVERIFY(!frame.isNull());
            for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {r, -r}, {-r, r}, {-r, -r}, {r, r}}) {
                const QColor c = PixelAt(frame, dx, dy);
                QVERIFY2(Near(c, 200, 100, 50, 1), qPrintable(QStringLiteral("light (%1, %2, %3) at (%4, %5): %6")
                                                                  .arg(light[0])
                                                                  .arg(light[1])
                                                                  .arg(light[2])
                                                                  .arg(dx)
                                                                  .arg(dy)
                                                                  .arg(Describe(c))));
            }
        }
    }

    void withoutFullBrightTheLightShadesTheTexture()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        const TTextures textures = PlainTextures(kTexel);
        view->Widget->RefreshTextures(textures, PlainComposeOptions(false), false);
        // At 0.8 of the outline's radius the normal leans about 0.6 towards that side.
        const double r = 0.8 * SphereRadius(50.0), s = r / 8;
        // Lit colour per vertex: 0.5 * (0.2 + 0.9) + 0.9 * cos, at most 1; 0.55 when turned away.
        const struct {
            const char* what;
            TDbl3D light;
            double dx, dy;
            double factor;
        } cases[] = {
            {"facing the light", {0, 0, 3}, 0, 0, 1.0},
            {"light behind", {0, 0, -3}, 0, 0, 0.55},
            {"left side, light from the right", {3, 0, 0}, -r, -s, 0.55},
            {"right side, light from the right", {3, 0, 0}, r, -s, 1.0},
            {"bottom, light from above", {0, 3, 0}, s, r, 0.55},
            {"top, light from above", {0, 3, 0}, s, -r, 1.0},
        };
        for (const auto& c : cases) {
            view->Camera.LightDirection = c.light;
            const QColor got = PixelAt(Frame(*view->Widget), c.dx, c.dy);
            QVERIFY2(Near(got, 200 * c.factor, 100 * c.factor, 50 * c.factor, 2.5),
                     qPrintable(
                         QStringLiteral("%1: %2, expected %3 of the texel").arg(c.what, Describe(got)).arg(c.factor)));
        }
    }

    void textureTopRowLiesAtTheTop()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        constexpr int kWidth = 64;
        TTextures textures = PlainTextures(0xFF0000FF, kWidth);
        TPicture32& image = textures[0]->Layer(0).Image;
        for (int y = 0; y < kWidth / 2; ++y)
            for (int x = 0; x < kWidth; ++x)
                image.At(x, y) = 0xFFFF0000;
        view->Widget->RefreshTextures(textures, PlainComposeOptions(false), true);
        const QImage frame = Frame(*view->Widget);
        const double r = 0.6 * SphereRadius(50.0);
        const QColor top = PixelAt(frame, r / 3, -r), bottom = PixelAt(frame, r / 3, r);
        QVERIFY2(Near(top, 255, 0, 0, 1), qPrintable("top: " + Describe(top)));
        QVERIFY2(Near(bottom, 0, 0, 255, 1), qPrintable("bottom: " + Describe(bottom)));
    }

    void backdropBlendsOverTheGreyAndKeepsAlphaOpaque()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        const QImage frame = Frame(*view->Widget);
        // The far wall, lit head on: min(1, 0.2 * 1.1 + 0.8) at alpha 0.5 over 128.
        const double expected = 0.5 * 255.0 + 0.5 * 128.0;
        for (const auto& [x, y] :
             {std::pair{5, 5}, {kViewWidth - 6, 5}, {5, kViewHeight - 6}, {kViewWidth - 6, kViewHeight - 6}}) {
            const QColor c = QColor::fromRgba(frame.pixel(x, y));
            QVERIFY2(c.alpha() == 255, qPrintable(QStringLiteral("(%1, %2): %3").arg(x).arg(y).arg(Describe(c))));
            QVERIFY2(Near(c, expected, expected, expected, 2),
                     qPrintable(QStringLiteral("(%1, %2): %3").arg(x).arg(y).arg(Describe(c))));
        }
    }

    void focalLengthSetsTheSphereSize()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        const TTextures textures = PlainTextures(kTexel);
        view->Widget->RefreshTextures(textures, PlainComposeOptions(false), true);
        for (double focal : {50.0, 55.0, 60.0}) {
            view->Camera.FocalLength = focal;
            const QImage frame = Frame(*view->Widget);
            // Count the texel's colour along a row just below the centre (the x axis runs along
            // the centre row outside the sphere).
            const int y = frame.height() / 2 + 3;
            int width = 0;
            for (int x = 0; x < frame.width(); ++x)
                width += Near(QColor::fromRgba(frame.pixel(x, y)), 200, 100, 50, 6) ? 1 : 0;
            const double expected = 2.0 * std::sqrt(std::pow(SphereRadius(focal), 2) - 9.0);
            QVERIFY2(std::abs(width - expected) <= 3,
                     qPrintable(
                         QStringLiteral("focal %1: %2 pixels wide, expected %3").arg(focal).arg(width).arg(expected)));
        }
    }

    void wheelAndOrbitMoveTheCamera()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        TPreviewWidget& widget = *view->Widget;
        int orbits = 0;
        connect(&widget, &TPreviewWidget::CameraOrbited, this, [&orbits] { ++orbits; });
        QPoint pressedAt;
        connect(&widget, &TPreviewWidget::Pressed, this, [&pressedAt](QPoint p) { pressedAt = p; });

        auto send = [&widget](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
            QApplication::sendEvent(&widget, &event);
        };
        // 90 pixels to the right: the camera goes 90 degrees to its left, the object turns with the
        // pointer.
        send(QEvent::MouseButtonPress, {100, 200}, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(pressedAt, QPoint(100, 200));
        send(QEvent::MouseMove, {150, 200}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, {190, 200}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {190, 200}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(orbits, 2);
        const TDbl3D& p = view->Camera.Position;
        QVERIFY2(std::abs(p[0] + 3.0) < 1e-9 && std::abs(p[1]) < 1e-9 && std::abs(p[2]) < 1e-9,
                 qPrintable(QStringLiteral("(%1, %2, %3)").arg(p[0]).arg(p[1]).arg(p[2])));
        // Moves without the left button leave it.
        send(QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::RightButton);
        QCOMPARE(orbits, 2);

        // A wheel notch with PreViewZoom 1.1, as the window does it, enlarges the next frame.
        const TTextures textures = PlainTextures(kTexel);
        widget.RefreshTextures(textures, PlainComposeOptions(false), true);
        auto coloured = [](const QImage& frame) {
            int n = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    n += Near(QColor::fromRgba(frame.pixel(x, y)), 200, 100, 50, 6) ? 1 : 0;
            return n;
        };
        const int before = coloured(Frame(widget));
        WheelZoomPreview(view->Camera, 120, 1.1);
        widget.CameraChanged();
        const int after = coloured(Frame(widget));
        // The outline's radius grows by 1.1 (a little more, as the view is at a finite distance).
        QVERIFY2(after > before * 1.2 && after < before * 1.25,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    void lightButtonThenShadowBakeLightsTheSideFacingTheCamera()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        // Turn the camera a quarter round and up a little, then "Light", then Bake Shadow with the
        // conversion the window hands it.
        view->Camera.Position = OrbitAroundTarget(view->Camera.Position, {0, 0, 0}, {0, 1, 0}, -30.0, -90.0);
        LightFromCamera(view->Camera);
        TTextures textures;
        CreateTextures(textures, 1, 256);
        TShadowSettings shadow;
        shadow.SelfShadow = false;
        shadow.LightingType = 0; // Lambert, all diffuse: the shade follows the cosine alone
        shadow.Coefficients = {0.0, 1.0, 0.0, 0.0};
        shadow.DepthMapWidth = 512;
        NullProgress progress;
        BakeShadow(sphere_, PreviewToObject(view->Camera.LightDirection), PreviewToObject(view->Camera.Position),
                   shadow, textures, progress);
        view->Widget->RefreshTextures(textures, PlainComposeOptions(false), true);
        const QImage frame = Frame(*view->Widget);
        frame.save(BuildFolder() + "/preview_render_shadow.png");

        // From where the camera now is, the middle of the sphere faces it and the light.
        const double r = 0.9 * SphereRadius(50.0);
        const int middle = Brightness(PixelAt(frame, 0, 0));
        for (const auto& [dx, dy] : {std::pair{r, 0.0}, {-r, 0.0}, {0.0, r}, {0.0, -r}}) {
            const int rim = Brightness(PixelAt(frame, dx, dy));
            QVERIFY2(middle > rim + 60,
                     qPrintable(QStringLiteral("middle %1, rim at (%2, %3) %4").arg(middle).arg(dx).arg(dy).arg(rim)));
        }
    }

    void bothOpenGLPathsDrawTheSamePicture()
    {
        QImage frames[2];
        const TPreviewOpenGL paths[2] = {TPreviewOpenGL::Core33, TPreviewOpenGL::Legacy21};
        for (int i = 0; i < 2; ++i) {
            auto view = Show(sphere_, paths[i]);
            QVERIFY(view);
            if (!view->Widget->Rendering())
                QSKIP(qPrintable("one path is not offered here: " + view->Widget->Problem()));
            QCOMPARE(view->Widget->OpenGLName(), i == 0 ? QString("OpenGL 3.3 core") : QString("OpenGL 2.1"));
            TTextures textures;
            CreateTextures(textures, 1, 512);
            view->Widget->RefreshTextures(textures, PlainComposeOptions(true), false);
            view->Camera.Position = OrbitAroundTarget(view->Camera.Position, {0, 0, 0}, {0, 1, 0}, -20.0, 35.0);
            frames[i] = Frame(*view->Widget);
        }
        QCOMPARE(frames[0].size(), frames[1].size());
        int differing = 0;
        for (int y = 0; y < frames[0].height(); ++y)
            for (int x = 0; x < frames[0].width(); ++x) {
                const QColor a = QColor::fromRgba(frames[0].pixel(x, y)), b = QColor::fromRgba(frames[1].pixel(x, y));
                differing += Near(a, b.red(), b.green(), b.blue(), 2) ? 0 : 1;
            }
        QVERIFY2(differing < 50, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
    }

    void updateDrawsAFrame()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        TPreviewWidget& widget = *view->Widget;
        QTRY_VERIFY(widget.FrameCount() > 0);
        // Nothing draws while nothing changes.
        QTest::qWait(300);
        const int idle = widget.FrameCount();
        QTest::qWait(300);
        QCOMPARE(widget.FrameCount(), idle);
        // The window calls update() after a wheel turn, CameraChanged() may serve as well.
        int frames = widget.FrameCount();
        widget.update();
        QTRY_VERIFY(widget.FrameCount() > frames);
        frames = widget.FrameCount();
        widget.CameraChanged();
        QTRY_VERIFY(widget.FrameCount() > frames);
    }

    void dropOfOneExistingFileIsOffered()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        TPreviewWidget& widget = *view->Widget;
        // The OpenGL view inside lets the pointer through: presses, moves and drops reach the widget.
        QCOMPARE(widget.childAt(kViewWidth / 2, kViewHeight / 2), nullptr);

        const QString existing = QCoreApplication::applicationFilePath();
        const QString missing = existing + ".missing";
        const struct {
            const char* what;
            QList<QUrl> urls;
            QString offered;
        } cases[] = {
            {"one existing file", {QUrl::fromLocalFile(existing)}, existing},
            {"a missing file", {QUrl::fromLocalFile(missing)}, {}},
            {"two files", {QUrl::fromLocalFile(existing), QUrl::fromLocalFile(existing)}, {}},
            {"a folder", {QUrl::fromLocalFile(BuildFolder())}, {}},
        };
        for (const auto& c : cases) {
            QString offered;
            const QMetaObject::Connection connection = connect(&widget, &TPreviewWidget::FileDropped, this,
                                                               [&offered](const QString& path) { offered = path; });
            QMimeData data;
            data.setUrls(c.urls);
            const QPoint at(kViewWidth / 2, kViewHeight / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&widget, &enter);
            QCOMPARE(enter.isAccepted(), !c.offered.isEmpty());
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&widget, &drop);
            disconnect(connection);
            QVERIFY2(offered == c.offered, c.what);
        }
    }

    void insideAWindowThePictureShowsAsDrawn()
    {
        // As in the main window: the preview in a panel beside other widgets. What the window shows
        // on the screen, and what a grab of it gives, is the frame as drawn, the backdrop included.
        TPreviewCamera camera;
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* preview = new TPreviewWidget(camera, &window);
        preview->setFixedSize(kViewWidth, kViewHeight);
        layout->addWidget(preview);
        layout->addWidget(new QLabel("texture view", &window));
        preview->BuildScene(sphere_);
        const TTextures textures = PlainTextures(kTexel);
        preview->RefreshTextures(textures, PlainComposeOptions(false), true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(preview->FrameCount() > 0);
        QTest::qWait(200);

        const double backdrop = 0.5 * 255.0 + 0.5 * 128.0;
        const QPoint origin = preview->mapTo(&window, QPoint(0, 0));
        const QImage grabbed = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage screen =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
        for (const QImage* shot : {&grabbed, &screen}) {
            const char* what = shot == &grabbed ? "grab" : "screen";
            QVERIFY2(!shot->isNull(), what);
            const QColor middle = QColor::fromRgba(shot->pixel(origin + QPoint(kViewWidth / 2, kViewHeight / 2 + 20)));
            const QColor corner = QColor::fromRgba(shot->pixel(origin + QPoint(5, 5)));
            QVERIFY2(Near(middle, 200, 100, 50, 2), qPrintable(QString(what) + " middle: " + Describe(middle)));
            QVERIFY2(Near(corner, backdrop, backdrop, backdrop, 2),
                     qPrintable(QString(what) + " corner: " + Describe(corner)));
        }
    }

    void withoutOpenGLTheWidgetSaysWhy()
    {
        TPreviewCamera camera;
        TPreviewWidget widget(camera, nullptr, TPreviewOpenGL::None);
        widget.resize(kViewWidth, kViewHeight);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(!widget.Rendering());
        QVERIFY(widget.Problem().startsWith("No 3D preview: "));
        QVERIFY(widget.GrabFrame().isNull());
        QVERIFY(widget.OpenGLName().isEmpty());
        // The scene is kept all the same, ready for a view that can draw it.
        widget.BuildScene(sphere_);
        QCOMPARE(widget.Scene().Children.size(), std::size_t(2));
        const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int text = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                text += QColor::fromRgba(shown.pixel(x, y)) == QColor(128, 128, 128) ? 0 : 1;
        QVERIFY2(text > 50, "the message is not drawn");
        QCOMPARE(QColor::fromRgba(shown.pixel(2, 2)), QColor(128, 128, 128));
    }

    void platformWithoutOpenGLWidgetsGetsTheMessage()
    {
        // The offscreen platform makes OpenGL contexts (through the X server) but cannot put an
        // OpenGL widget in a window, and Qt crashes when one is shown there: the preview must see
        // that first. Its own process, as the platform is chosen once per process.
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"-platform", "offscreen", kOffscreenChild});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("No 3D preview: this platform (\"offscreen\")"), qPrintable(output));
    }

    void releaseContextStopsDrawingAndReadingTheCamera()
    {
        auto camera = std::make_unique<TPreviewCamera>();
        TPreviewWidget widget(*camera, nullptr);
        widget.resize(kViewWidth, kViewHeight);
        widget.BuildScene(sphere_);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(!widget.GrabFrame().isNull());
        widget.ReleaseContext();
        widget.ReleaseContext();
        QVERIFY(!widget.Rendering());
        QVERIFY(widget.GrabFrame().isNull());
        // The window frees its state after the release; the widget goes on without it.
        camera.reset();
        widget.CameraChanged();
        widget.repaint();
        QCOMPARE(QColor::fromRgba(widget.grab().toImage().pixel(kViewWidth / 2, kViewHeight / 2)),
                 QColor(128, 128, 128));
    }

    void largeTexturesDoNotStallTheWindow()
    {
        auto view = Show(sphere_);
        QVERIFY(view);
        TTextures textures;
        CreateTextures(textures, 1, 2048);
        // Refresh and first frame together: the composite, the copy to the driver, the drawing.
        const auto start = std::chrono::steady_clock::now();
        view->Widget->RefreshTextures(textures, PlainComposeOptions(true), true);
        const QImage frame = Frame(*view->Widget);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        QVERIFY(!frame.isNull());
        qInfo("2048 x 2048 texture: refresh and frame in %lld ms", static_cast<long long>(elapsed));
        QVERIFY2(elapsed < 1500, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        // The grid's white cells are there: the texture did reach the frame.
        QVERIFY(Near(PixelAt(frame, 10, 10), 255, 255, 255, 1) || Near(PixelAt(frame, -10, 10), 255, 255, 255, 1));
    }

    void saveTheStartPicture()
    {
        // The window's start: FullBright, the grid, the camera and light at (0, 0, 3).
        auto view = Show(sphere_);
        QVERIFY(view);
        TTextures textures;
        CreateTextures(textures, 1, 1024);
        view->Widget->RefreshTextures(textures, PlainComposeOptions(true), true);
        const QImage start = Frame(*view->Widget);
        const QString path = BuildFolder() + "/preview_render_start.png";
        QVERIFY(start.save(path));
        view->Widget->RefreshTextures(textures, PlainComposeOptions(true), false);
        view->Camera.Position = OrbitAroundTarget(view->Camera.Position, {0, 0, 0}, {0, 1, 0}, -25.0, 30.0);
        QVERIFY(Frame(*view->Widget).save(BuildFolder() + "/preview_render_lit.png"));
        qInfo("Saved %s", qPrintable(path));
    }
};

int main(int argc, char** argv)
{
    TPrivateXServer server;
    std::string problem;
    if (!server.Ensure(problem)) {
        std::printf("SKIP: the preview rendering test needs an X server: %s\n", problem.c_str());
        return 0;
    }
    QApplication app(argc, argv);
    WarmUpOpenGL();
    if (QCoreApplication::arguments().contains(kOffscreenChild)) {
        // Shows the default sphere's preview, says what it shows, and exits 0 when it did not crash
        // and drew nothing.
        TPreviewCamera camera;
        TPreviewWidget widget(camera);
        widget.resize(kViewWidth, kViewHeight);
        widget.BuildScene(DefaultSphere());
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget))
            return 2;
        widget.repaint();
        QTest::qWait(100);
        std::printf("%s\n", qPrintable(widget.Problem()));
        return widget.Rendering() ? 1 : 0;
    }
    TPreviewRenderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "preview_render_test.moc"
