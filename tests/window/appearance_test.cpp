// The window's boxes lay out with their text at any font size and scale (this test also runs with
// QT_SCALE_FACTOR=2), the progress bar keeps room in a narrow window, and the texture view's
// backdrop follows a dark palette.

#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

#include "app/about_dialog.h"
#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "app/status_panels.h"
#include "app/texture_dialog.h"
#include "app/texture_view_widget.h"
#include "app/window_style.h"
#include "window_test_support.h"

namespace {

QString Describe(const QWidget* w)
{
    const QRect g = w->geometry();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(QString::fromLatin1(w->metaObject()->className()),
             qobject_cast<const QLabel*>(w) ? static_cast<const QLabel*>(w)->text().left(30) : w->objectName())
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

// Every shown label and button of dialog has the room its text asks for, within its parent, and
// no two of them overlap.
void CheckFits(const QDialog& dialog)
{
    QList<const QWidget*> pieces;
    for (const QWidget* w : dialog.findChildren<QWidget*>())
        if (w->isVisible() && (qobject_cast<const QLabel*>(w) || qobject_cast<const QPushButton*>(w)))
            pieces << w;
    QVERIFY(pieces.size() >= 2);
    for (const QWidget* w : pieces) {
        const QSize hint = w->sizeHint();
        const QLabel* label = qobject_cast<const QLabel*>(w);
        const int needed = label && label->wordWrap() ? label->heightForWidth(w->width()) : hint.height();
        const auto* button = qobject_cast<const QPushButton*>(w);
        const int width = button ? ButtonTextRoom(*button) : hint.width();
        const int height = button ? button->fontMetrics().height() : needed;
        QVERIFY2(w->width() >= width || (label && label->wordWrap()), qPrintable(Describe(w)));
        QVERIFY2(w->height() >= height, qPrintable(Describe(w)));
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(Describe(w)));
        for (const QWidget* other : pieces)
            if (other != w && other->parentWidget() == w->parentWidget())
                QVERIFY2(!w->geometry().intersects(other->geometry()),
                         qPrintable(Describe(w) + " / " + Describe(other)));
    }
}

} // namespace

class TAppearanceTest : public QObject {
    Q_OBJECT

private slots:
    void boxesFitTheirText_data();
    void boxesFitTheirText();
    void progressBarKeepsRoom_data();
    void progressBarKeepsRoom();
    void backdropFollowsADarkPalette_data();
    void backdropFollowsADarkPalette();
    void backdropFollowsAPaletteChangeLive();
};

void TAppearanceTest::boxesFitTheirText_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("points");
    for (const QString& box : {QStringLiteral("about"), QStringLiteral("texture")})
        for (const int points : {8, 12, 16})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 pt").arg(box).arg(points))) << box << points;
}

void TAppearanceTest::boxesFitTheirText()
{
    QFETCH(QString, box);
    QFETCH(int, points);
    QFont font = DesignFont();
    font.setPointSize(points);
    std::unique_ptr<QDialog> dialog;
    if (box == "about") {
        auto about = std::make_unique<TAboutDialog>();
        about->SetWebAddress(QStringLiteral("https://example.org/texora/"));
        dialog = std::move(about);
    } else {
        auto texture = std::make_unique<TTextureDialog>();
        texture->SetNote(QStringLiteral("Undo history: 123.4 of 1024 MiB in 56 steps"));
        dialog = std::move(texture);
    }
    dialog->setFont(font);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    SpinEventLoop();
    CheckFits(*dialog);
    // The design size is where a box starts; only more text makes it larger.
    const QSize design = box == "about" ? TAboutDialog::kDesignSize : TTextureDialog::kDesignSize;
    QVERIFY(dialog->width() >= design.width() && dialog->height() >= design.height());
}

void TAppearanceTest::progressBarKeepsRoom_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("working");
    QTest::newRow("design width") << 1008 << true;
    QTest::newRow("narrow, working") << 560 << true;
    QTest::newRow("narrow, idle") << 560 << false;
}

void TAppearanceTest::progressBarKeepsRoom()
{
    QFETCH(int, width);
    QFETCH(bool, working);
    QMainWindow window;
    window.setFont(DesignFont());
    TStatusPanels panels(*window.statusBar());
    window.resize(width, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (working)
        panels.BeginWork();
    SpinEventLoop();
    const auto* bar = window.statusBar()->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    const auto* cancel = window.statusBar()->findChild<QToolButton*>(QStringLiteral("CancelButton"));
    QVERIFY2(bar->width() >= 120, qPrintable(QString::number(bar->width())));
    QCOMPARE(cancel->isVisible(), working);
    if (working) {
        QVERIFY(cancel->width() >= cancel->sizeHint().width());
        QVERIFY(window.statusBar()->rect().contains(cancel->geometry()));
        QVERIFY(!bar->geometry().intersects(cancel->geometry()));
    }
    // At the design width the file panels keep the design's widths.
    if (width == 1008)
        QCOMPARE(window.statusBar()->findChild<QLabel*>(QStringLiteral("StatusPanel0"))->width(), 200);
}

namespace {

// A palette of a dark style: light text on dark grey.
QPalette DarkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(53, 53, 53));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::Text, Qt::white);
    return palette;
}

// The view's backdrop as drawn now, off the round silhouette, the axes and the frame, with the
// frame's left edge between two handles; the frame well inside the view, zoomed out so the
// silhouette leaves room around it.
struct TBackdrop {
    QColor Corner;
    QColor Frame;
    QPoint Off; // where Corner was read
};

TBackdrop DrawnBackdrop(TMainWindow& window)
{
    window.Session().Sources.SourcePlacements[4] = {-0.5, -0.5, 1, 1};
    window.Session().View.ZoomX = window.Session().View.ZoomY = 40;
    window.Session().Work.ViewDirty = true;
    SpinEventLoop();
    const QImage& surface = window.ViewPanel()->Image()->Surface();
    if (surface.isNull())
        return {};
    const TViewLayout& layout = window.ViewLayout();
    const double radius = (layout.SilhouetteMax.X - layout.SilhouetteMin.X) / 2.0 + 3;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            if (std::hypot(x - layout.Origin.X, y - layout.Origin.Y) > radius && std::abs(x - layout.Origin.X) > 2 &&
                std::abs(y - layout.Origin.Y) > 2)
                return {surface.pixelColor(x, y),
                        surface.pixelColor(layout.SourceMin.X, (3 * layout.SourceMin.Y + layout.SourceMid.Y) / 4),
                        {x, y}};
    return {};
}

} // namespace

void TAppearanceTest::backdropFollowsADarkPalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("default style") << false;
    QTest::newRow("dark style") << true;
}

void TAppearanceTest::backdropFollowsADarkPalette()
{
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    const QString style = QApplication::style()->name();
    if (dark) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
    }
    {
        QTemporaryDir dir;
        TFakePrompts prompts;
        QtSettingsStore store(dir.filePath(QStringLiteral("TEXORA3.conf")).toStdString());
        TMainWindow window(prompts, store, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const TBackdrop drawn = DrawnBackdrop(window);
        QVERIFY(drawn.Corner.isValid());
        QCOMPARE(drawn.Corner, dark ? QColor(35, 35, 35) : QColor(Qt::white));
        // The frame stays readable on it.
        QVERIFY2(ContrastRatio(drawn.Frame, drawn.Corner) >= 4.5, qPrintable(drawn.Frame.name()));
    }
    QApplication::setPalette(before);
    QApplication::setStyle(style);
}

// A palette switched while the window runs, to dark and back, redraws the view in it without
// anything else asking for a redraw.
void TAppearanceTest::backdropFollowsAPaletteChangeLive()
{
    const QPalette before = QApplication::palette();
    const QString style = QApplication::style()->name();
    {
        QTemporaryDir dir;
        TFakePrompts prompts;
        QtSettingsStore store(dir.filePath(QStringLiteral("TEXORA3.conf")).toStdString());
        TMainWindow window(prompts, store, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const TBackdrop light = DrawnBackdrop(window);
        QCOMPARE(light.Corner, QColor(Qt::white));
        const QImage& surface = window.ViewPanel()->Image()->Surface();
        const QPoint corner = light.Off;

        // Until the idle step after the last change has run, for a while at most.
        const auto settle = [&](const QColor& expected) {
            for (int i = 0; i < 20 && surface.pixelColor(corner) != expected; ++i)
                SpinEventLoop();
        };
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(DarkPalette());
        settle(QColor(35, 35, 35));
        QCOMPARE(surface.pixelColor(corner), QColor(35, 35, 35));

        QApplication::setPalette(before);
        QApplication::setStyle(style);
        settle(QColor(Qt::white));
        QCOMPARE(surface.pixelColor(corner), QColor(Qt::white));
    }
    QApplication::setPalette(before);
    QApplication::setStyle(style);
}

TEXORA_WINDOW_TEST_MAIN(TAppearanceTest)
#include "appearance_test.moc"
