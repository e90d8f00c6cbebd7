// The window's aids for lining a source up by hand, used as a user uses them: the frame brought
// into view when a source is opened, the silhouette's outline and the full picture over the
// view, Shift keeping a corner drag's proportions, and a run of arrow nudges as one undo step.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "app/texture_view_painter.h"
#include "app/texture_view_widget.h"
#include "image_fixtures.h"
#include "test_support.h"
#include "view/depth_silhouette.h"
#include "view/view_aids.h"
#include "window_test_support.h"

namespace {

struct TWindowRun {
    QTemporaryDir Dir;
    TFakePrompts Prompts;
    std::unique_ptr<QtSettingsStore> Store;
    std::unique_ptr<TMainWindow> Window;

    QString File(const QString& name) const { return Dir.filePath(name); }
    void Start()
    {
        Store = std::make_unique<QtSettingsStore>(Dir.filePath(QStringLiteral("config/TEXORA3.conf")).toStdString());
        Window = std::make_unique<TMainWindow>(Prompts, *Store, QStringList());
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        SpinEventLoop();
    }
    TSession& Session() { return Window->Session(); }
    QAction* Action(const char* name) const { return Window->findChild<QAction*>(QString::fromLatin1(name)); }
    TTextureViewImage* Image() const { return Window->ViewPanel()->Image(); }
    // Columns of one pixel, black and white by turns: the thumbnail, which takes every fourth
    // column, is all black; any level of the full picture is grey.
    void OpenStripes(const QString& name)
    {
        TPicture32 picture(1024, 1024);
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x)
                picture.At(x, y) = x % 2 ? 0xFFFFFFFF : 0xFF000000;
        SaveBytes(File(name).toStdString(), EncodePngFixture(picture, false));
        Prompts.OpenAnswers.push_back(File(name));
        Action("ActSourceOpen")->trigger();
        SpinEventLoop();
    }
};

bool HandlesOnImage(const TViewLayout& layout, const QWidget& image)
{
    const QRect inner = image.rect().adjusted(3, 3, -3, -3);
    return inner.contains(layout.SourceMin.X, layout.SourceMin.Y) &&
           inner.contains(layout.SourceMax.X, layout.SourceMax.Y);
}

void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TLiningUpAidsTest : public QObject {
    Q_OBJECT

private slots:
    void openedSourceBringsItsFrameIntoView();
    void outlineAndFullPictureOverTheView();
    void shiftKeepsTheCornerDragsProportions();
    void runOfNudgesIsOneUndoStep();
    void switchesTurnedStayAtTheNextStart_data();
    void switchesTurnedStayAtTheNextStart();
};

void TLiningUpAidsTest::openedSourceBringsItsFrameIntoView()
{
    TWindowRun run;
    run.Start();
    // At the design size the default frame of -1 to 1 runs past the view.
    QVERIFY(!HandlesOnImage(run.Window->ViewLayout(), *run.Image()));
    const double zoom = run.Session().View.ZoomX;
    run.OpenStripes(QStringLiteral("stripes.png"));
    QVERIFY(HandlesOnImage(run.Window->ViewLayout(), *run.Image()));
    QVERIFY(run.Session().View.ZoomX < zoom);
    QCOMPARE(run.Session().View.ZoomX, run.Session().View.ZoomY);

    // A frame panned out of sight comes back when its direction is chosen again.
    run.Session().View.PanX = 500;
    QTest::mouseClick(run.Window->findChild<QWidget*>(QStringLiteral("SpeedButton2")), Qt::LeftButton);
    SpinEventLoop();
    QVERIFY(HandlesOnImage(run.Window->ViewLayout(), *run.Image()));
}

void TLiningUpAidsTest::outlineAndFullPictureOverTheView()
{
    TWindowRun run;
    run.Start();
    QAction* aids = run.Action("ActSourceAids");
    QVERIFY(aids && aids->isCheckable() && aids->isChecked());
    bool inSourceMenu = false;
    for (QAction* menu : run.Window->menuBar()->actions())
        if (menu->menu() && menu->menu()->actions().contains(aids))
            inSourceMenu = menu->text() == QStringLiteral("&Source");
    QVERIFY(inSourceMenu);
    run.OpenStripes(QStringLiteral("stripes.png"));
    const TViewLayout layout = run.Window->ViewLayout();
    const QImage withAids = run.Image()->Surface().copy();
    QVERIFY(withAids.save(QCoreApplication::applicationDirPath() + QStringLiteral("/texora_window_aids.png")));

    // The same drawing made outside the window, with a cache of its own.
    TSession& session = run.Session();
    const int soDir = session.Settings.SoDir;
    TViewAidCache cache;
    QImage reference;
    TViewState view = session.View;
    DrawTextureView(reference, withAids.width(), withAids.height(), view, session.Work.CurrentObject, soDir,
                    session.Sources, nullptr, &cache);
    QCOMPARE(withAids, reference);

    aids->setChecked(false);
    SpinEventLoop();
    QVERIFY(!session.Settings.LiningUpAids);
    const QImage plain = run.Image()->Surface().copy();
    // With the aids off the view is its own drawing, from the thumbnail, without the outline.
    view = session.View;
    DrawTextureView(reference, plain.width(), plain.height(), view, session.Work.CurrentObject, soDir, session.Sources);
    QCOMPARE(plain, reference);

    // Inside the frame's corner, off the sphere: the thumbnail's colour at half opacity over
    // white without the aids, the full picture's grey with them.
    const TPixel32 thumbnailColour = session.Sources.SourceThumbnails[std::size_t(soDir)]->At(0, 0);
    QVERIFY(thumbnailColour == 0xFF000000 || thumbnailColour == 0xFFFFFFFF);
    const QPoint corner(layout.SourceMin.X + 6, layout.SourceMin.Y + 6);
    QVERIFY(std::abs(qGreen(plain.pixel(corner)) - (qGreen(thumbnailColour) + 255) / 2) <= 2);
    QVERIFY(std::abs(qGreen(withAids.pixel(corner)) - (128 + 255) / 2) <= 3);

    // The outline: each pixel of the sphere's edge in the colour that stands out from the view
    // drawn with the full picture but without the outline, around that pixel.
    TViewState shown = session.View;
    SetViewSize(shown, plain.width(), plain.height());
    const TViewPoint lo = PlaneToView(shown, -1.0, -1.0), hi = PlaneToView(shown, 1.0, 1.0);
    const TPicture32 mask = RenderDepthImage(session.Work.CurrentObject, soDir, OutlineHalfSize(hi.X - lo.X + 1));
    const std::vector<TViewPoint> edge = SilhouetteEdge(mask, lo, hi, plain.width(), plain.height());
    QVERIFY(edge.size() > 500);
    TSourceLevels levels;
    TViewAids sourceOnly;
    sourceOnly.SourcePicture = &levels.PictureFor(
        *session.Sources.SourceThumbnails[std::size_t(soDir)], *session.Sources.SourcePictures[std::size_t(soDir)],
        layout.SourceMax.X - layout.SourceMin.X + 1, layout.SourceMax.Y - layout.SourceMin.Y + 1);
    QVERIFY(sourceOnly.SourcePicture->Width == 512);
    view = session.View;
    const TPicture32 silhouette = RenderDepthImage(session.Work.CurrentObject, soDir, 128);
    // What lies under the outline when it is painted: the frame and its handles come after it.
    TDrawing under = BuildTextureViewDrawing(
        view, plain.width(), plain.height(), DirectionTable[std::size_t(soDir)], silhouette, CurrentPlacement(session),
        *session.Sources.SourceThumbnails[std::size_t(soDir)], nullptr, sourceOnly);
    QImage framed;
    PaintTextureView(framed, under);
    under.Ops.resize(under.Ops.size() - 1 - 2 * kHandleCount);
    QImage backdrop;
    PaintTextureView(backdrop, under);
    int light = 0, dark = 0;
    for (const TViewPoint& p : edge) {
        if (framed.pixel(p.X, p.Y) != backdrop.pixel(p.X, p.Y))
            continue; // under the frame or a handle
        int sum[3] = {0, 0, 0}, n = 0;
        for (int y = std::max(p.Y - 1, 0); y <= std::min(p.Y + 1, backdrop.height() - 1); ++y)
            for (int x = std::max(p.X - 1, 0); x <= std::min(p.X + 1, backdrop.width() - 1); ++x, ++n) {
                sum[0] += qRed(backdrop.pixel(x, y));
                sum[1] += qGreen(backdrop.pixel(x, y));
                sum[2] += qBlue(backdrop.pixel(x, y));
            }
        const TPixel32 mean = JoinPixel(255, std::uint8_t((sum[0] + n / 2) / n), std::uint8_t((sum[1] + n / 2) / n),
                                        std::uint8_t((sum[2] + n / 2) / n));
        const QRgb got = withAids.pixel(p.X, p.Y);
        QCOMPARE(got, OutlineColourOver(mean));
        (got == kOutlineLight ? light : dark) += 1;
    }
    // Over the grey sphere and the grey source the line is dark; where the axes or the frame
    // cross it, it may turn light.
    QVERIFY2(dark > light, qPrintable(QStringLiteral("%1 dark, %2 light").arg(dark).arg(light)));
    // Away from the source and the silhouette the two drawings agree.
    QCOMPARE(withAids.pixel(2, 2), plain.pixel(2, 2));
}

void TLiningUpAidsTest::shiftKeepsTheCornerDragsProportions()
{
    TWindowRun run;
    run.Start();
    run.Session().Sources.SourcePlacements[4] = {-0.6, -0.6, 1.2, 0.8};
    run.Session().Work.ViewDirty = true;
    SpinEventLoop();
    const TViewPoint corner = run.Window->ViewLayout().SourceMax;
    TTextureViewImage* image = run.Image();
    const QPoint start(corner.X, corner.Y);
    SendMouse(image, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::NoModifier);
    SendMouse(image, QEvent::MouseMove, start + QPoint(60, 10), Qt::LeftButton, Qt::ShiftModifier);
    SendMouse(image, QEvent::MouseButtonRelease, start + QPoint(60, 10), Qt::NoButton, Qt::ShiftModifier);
    const TSourcePlacement shifted = run.Session().Sources.SourcePlacements[4];
    QVERIFY(shifted.XSize > 1.25);
    QVERIFY(std::abs(shifted.XSize / shifted.YSize - 1.5) < 1e-9);
    QCOMPARE(shifted.XOffset, -0.6);
    QCOMPARE(shifted.YOffset, -0.6);

    // The same drag without Shift sizes each side on its own.
    run.Action("ActEditUndo")->trigger();
    SendMouse(image, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::NoModifier);
    SendMouse(image, QEvent::MouseMove, start + QPoint(60, 10), Qt::LeftButton, Qt::NoModifier);
    SendMouse(image, QEvent::MouseButtonRelease, start + QPoint(60, 10), Qt::NoButton, Qt::NoModifier);
    const TSourcePlacement free = run.Session().Sources.SourcePlacements[4];
    QVERIFY(std::abs(free.XSize - shifted.XSize) < 1e-12);
    QVERIFY(free.YSize < shifted.YSize - 0.1);
}

void TLiningUpAidsTest::runOfNudgesIsOneUndoStep()
{
    TWindowRun run;
    run.Start();
    QWidget* panel = run.Window->ViewPanel();
    const std::size_t steps = run.Window->UndoHistory().UndoCount();
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(panel, Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(std::abs(run.Session().Sources.SourcePlacements[4].XOffset - (-0.95)) < 1e-12);
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps + 1);
    QTest::keyClick(panel, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps + 2);
    QCOMPARE(run.Action("ActEditUndo")->text(), QStringLiteral("Undo Nudge"));
    run.Action("ActEditUndo")->trigger();
    run.Action("ActEditUndo")->trigger();
    // One undo takes back the whole run.
    QCOMPARE(run.Session().Sources.SourcePlacements[4], (TSourcePlacement{-1, -1, 2, 2}));
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps);
}

namespace {

// The switches of section Source the menu holds, each with its built-in value.
struct TSourceSwitch {
    const char* Action;
    const char* Key;
    bool TSettings::*Field;
    bool BuiltIn;
};
constexpr TSourceSwitch kSourceSwitches[] = {
    {"ActSourceAids", "Lining-Up Aids", &TSettings::LiningUpAids, true},
    {"ActSourceAlignRefinesDistance", "Align Refines Distance", &TSettings::AlignRefinesDistance, false},
};

} // namespace

void TLiningUpAidsTest::switchesTurnedStayAtTheNextStart_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(kSourceSwitches)); ++i)
        QTest::newRow(kSourceSwitches[i].Key) << i;
}

void TLiningUpAidsTest::switchesTurnedStayAtTheNextStart()
{
    QFETCH(int, row);
    const TSourceSwitch& sw = kSourceSwitches[row];
    TWindowRun run;
    run.Start();
    QCOMPARE(run.Action(sw.Action)->isChecked(), sw.BuiltIn);
    run.Window.reset();
    // Left as built in, the setting is not written: the file stays as the program had it before.
    const QString storePath = run.Dir.filePath(QStringLiteral("config/TEXORA3.conf"));
    QFile file(storePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(sw.Key));
    file.close();

    run.Start();
    run.Action(sw.Action)->trigger();
    QCOMPARE(run.Session().Settings.*sw.Field, !sw.BuiltIn);
    run.Window.reset();
    run.Start();
    QCOMPARE(run.Action(sw.Action)->isChecked(), !sw.BuiltIn);
    QCOMPARE(run.Session().Settings.*sw.Field, !sw.BuiltIn);
}

TEXORA_WINDOW_TEST_MAIN(TLiningUpAidsTest)
#include "lining_up_aids_test.moc"
