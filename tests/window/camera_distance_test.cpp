// The current source's camera distance in the window: the Distance field, the From the Photo box
// with a JPEG whose EXIF data names its lens, undo and redo of both, each direction's own values
// and the status bar's note.

#include <cmath>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include "app/control_panel.h"
#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "app/spin_edit.h"
#include "app/texture_view_widget.h"
#include "app/view_input_controller.h"
#include "image_fixtures.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

constexpr int kFocal35 = 28;
constexpr int kPhotoWidth = 64;
constexpr int kPhotoHeight = 48;

// A 64 x 48 JPEG whose EXIF data gives a 28 mm lens (35 mm equivalent).
void WritePhotoJpeg(const QString& path)
{
    ExifFixture exif;
    exif.ExifIfd = {{0xA405, 3, {kFocal35}}};
    SaveBytes(path.toStdString(),
              WithApp1(EncodeJpegFixture(PatternPicture(kPhotoWidth, kPhotoHeight)), EncodeExifFixture(exif)));
}

double LensDistance(double xSize) { return PhotoDistance(xSize, kFocal35, kPhotoWidth, kPhotoHeight); }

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
    template <class T> T* Find(const char* name) const
    {
        T* child = Window->findChild<T*>(QString::fromLatin1(name));
        if (!child)
            qWarning("no child named %s", name);
        return child;
    }
    TSpinEdit* DistanceEdit() const { return Find<TSpinEdit>("SpinEditDistance"); }
    QCheckBox* FromPhotoBox() const { return Find<QCheckBox>("CheckBoxFromPhoto"); }
    QString SourceStatus() const { return Find<QLabel>("StatusPanel2")->text(); }
    void ClickDirection(int tag)
    {
        const char* names[] = {"SpeedButton4", "SpeedButton3", "SpeedButton1", "SpeedButton5",
                               "SpeedButton2", "SpeedButton0", "SpeedButton9"};
        QTest::mouseClick(Find<QToolButton>(names[tag]), Qt::LeftButton);
        SpinEventLoop();
    }
    void OpenSource(const QString& name)
    {
        Prompts.OpenAnswers.push_back(File(name));
        Find<QAction>("ActSourceOpen")->trigger();
        SpinEventLoop();
    }
    // Types text into the field and ends with Return, as a user does.
    void Type(TSpinEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        SpinEventLoop();
    }
    void Undo()
    {
        Find<QAction>("ActEditUndo")->trigger();
        SpinEventLoop();
    }
    void Redo()
    {
        Find<QAction>("ActEditRedo")->trigger();
        SpinEventLoop();
    }
    double Distance(int direction) const
    {
        return Window->Session().Sources.SourcePlacements[std::size_t(direction)].Distance;
    }
};

} // namespace

class TCameraDistanceTest : public QObject {
    Q_OBJECT

private slots:
    void typingADistance_data();
    void typingADistance();
    void fieldStepsOverTheRefusedDistances();
    void fromThePhotoFollowsThePlacement();
    void eachDirectionKeepsItsOwn();
};

void TCameraDistanceTest::typingADistance_data()
{
    // Typed into direction 1's field, starting from 0 (far away).
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QString>("error"); // a part of the message, empty when taken
    QTest::newRow("a near camera") << "2.5" << 2.5 << "";
    QTest::newRow("the nearest allowed") << "1.05" << 1.05 << "";
    QTest::newRow("the farthest allowed") << "1000" << 1000.0 << "";
    QTest::newRow("inside the object") << "0.5" << 0.0 << "direction 1: a camera distance of 0.5 is too near";
    QTest::newRow("touching it") << "1.04" << 0.0 << "it must be 0 (far away) or from 1.05 to 1000";
}

void TCameraDistanceTest::typingADistance()
{
    QFETCH(QString, typed);
    QFETCH(double, distance);
    QFETCH(QString, error);
    TWindowRun run;
    run.Start();
    run.ClickDirection(1);
    TSpinEdit* edit = run.DistanceEdit();
    QVERIFY(!edit->isReadOnly());
    QVERIFY(!run.FromPhotoBox()->isEnabled());
    run.Type(edit, typed);
    QCOMPARE(run.Distance(1), distance);
    // The field shows what the session holds: a refused value is taken back.
    QCOMPARE(edit->value(), distance);
    QCOMPARE(run.Distance(4), 0.0);
    QCOMPARE(run.Window->UndoHistory().UndoCount(), std::size_t(error.isEmpty() ? 1 : 0));
    if (error.isEmpty()) {
        QVERIFY(run.Prompts.Errors.isEmpty());
        QCOMPARE(run.Window->UndoHistory().UndoLabel(), std::string("Camera Distance"));
        run.Undo();
        QCOMPARE(run.Distance(1), 0.0);
        QCOMPARE(edit->value(), 0.0);
        run.Redo();
        QCOMPARE(run.Distance(1), distance);
        QCOMPARE(edit->value(), distance);
    } else {
        QCOMPARE(run.Prompts.Errors.size(), 1);
        QVERIFY2(run.Prompts.Errors.front().contains(error), qPrintable(run.Prompts.Errors.front()));
    }
}

void TCameraDistanceTest::fieldStepsOverTheRefusedDistances()
{
    TWindowRun run;
    run.Start();
    TSpinEdit* edit = run.DistanceEdit();
    // From far away a step up goes to the nearest distance the object allows, and back.
    edit->stepBy(1);
    SpinEventLoop();
    QCOMPARE(run.Distance(4), 1.05);
    edit->stepBy(2);
    SpinEventLoop();
    QVERIFY(std::abs(run.Distance(4) - 1.25) < 1e-9);
    edit->stepBy(-2);
    edit->stepBy(-1);
    SpinEventLoop();
    QCOMPARE(run.Distance(4), 0.0);
    QVERIFY(run.Prompts.Errors.isEmpty());
    // One undo step a change.
    QCOMPARE(run.Window->UndoHistory().UndoCount(), std::size_t(4));
}

void TCameraDistanceTest::fromThePhotoFollowsThePlacement()
{
    TWindowRun run;
    WritePhotoJpeg(run.File("photo.jpg"));
    WriteSourcePng(run.File("plain.png"));
    run.Start();
    run.ClickDirection(2);
    run.OpenSource("photo.jpg");

    // A new source takes the lens's distance for its frame, and the field only shows it.
    QCheckBox* box = run.FromPhotoBox();
    TSpinEdit* edit = run.DistanceEdit();
    QVERIFY(box->isEnabled());
    QVERIFY(box->isChecked());
    QVERIFY(edit->isReadOnly());
    QCOMPARE(run.Distance(2), LensDistance(2));
    QCOMPARE(edit->value(), std::round(LensDistance(2) * 1000) / 1000);
    QVERIFY2(run.SourceStatus().contains(
                 QStringLiteral("distance %1 from the photo's 28 mm lens").arg(LensDistance(2), 0, 'f', 2)),
             qPrintable(run.SourceStatus()));
    // The whole note shows: its panel widens into the progress bar's room.
    const QLabel* panel = run.Find<QLabel>("StatusPanel2");
    QVERIFY2(panel->width() >= panel->sizeHint().width(), qPrintable(QString::number(panel->width())));

    // Typing a size, dragging the frame's corner, Align to Outline: the distance follows each.
    run.Type(run.Find<TSpinEdit>("BMDSpinEdit8"), "3");
    QCOMPARE(run.Distance(2), LensDistance(3));
    const TViewLayout& layout = run.Window->ViewLayout();
    TTextureViewImage* image = run.Window->ViewPanel()->Image();
    const QPoint corner(layout.SourceMax.X, layout.SourceMax.Y);
    QTest::mousePress(image, Qt::LeftButton, {}, corner);
    QTest::mouseMove(image, corner - QPoint(30, 0));
    QTest::mouseRelease(image, Qt::LeftButton, {}, corner - QPoint(30, 0));
    SpinEventLoop();
    const double dragged = CurrentPlacement(run.Session()).XSize;
    QVERIFY(dragged < 3);
    QCOMPARE(run.Distance(2), LensDistance(dragged));
    QCOMPARE(edit->value(), std::round(LensDistance(dragged) * 1000) / 1000);
    QVERIFY2(run.SourceStatus().contains(QStringLiteral("distance %1 ").arg(LensDistance(dragged), 0, 'f', 2)),
             qPrintable(run.SourceStatus()));
    const std::size_t steps = run.Window->UndoHistory().UndoCount();

    // Off: the distance stays, and may be typed; one undo step each.
    QTest::mouseClick(box, Qt::LeftButton);
    SpinEventLoop();
    QVERIFY(!run.Session().Sources.DistanceFromPhoto[2]);
    QVERIFY(!edit->isReadOnly());
    QCOMPARE(run.Distance(2), LensDistance(dragged));
    QVERIFY(!run.SourceStatus().contains(QStringLiteral("lens")));
    run.Type(run.Find<TSpinEdit>("BMDSpinEdit8"), "2");
    QCOMPARE(run.Distance(2), LensDistance(dragged));
    run.Type(edit, "7");
    QCOMPARE(run.Distance(2), 7.0);
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps + 3);

    run.Undo(); // the typed distance
    run.Undo(); // the typed size
    QCOMPARE(run.Distance(2), LensDistance(dragged));
    run.Undo(); // the box
    QVERIFY(box->isChecked());
    QVERIFY(edit->isReadOnly());
    QVERIFY(run.Session().Sources.DistanceFromPhoto[2]);
    run.Redo();
    QVERIFY(!box->isChecked());
    QVERIFY(!run.Session().Sources.DistanceFromPhoto[2]);
    // Back on, the distance is the lens's for the frame as it is now.
    run.Redo();
    QTest::mouseClick(box, Qt::LeftButton);
    SpinEventLoop();
    QCOMPARE(run.Distance(2), LensDistance(2));
    QVERIFY(run.Prompts.Errors.isEmpty());

    // A picture without a focal length: nothing to take, the box is off and disabled.
    run.OpenSource("plain.png");
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());
    QVERIFY(!edit->isReadOnly());
    QVERIFY(!run.SourceStatus().contains(QStringLiteral("lens")));
    // Undoing the open brings the photo back with its switch.
    run.Undo();
    QVERIFY(box->isEnabled());
    QVERIFY(box->isChecked());
}

void TCameraDistanceTest::eachDirectionKeepsItsOwn()
{
    TWindowRun run;
    WritePhotoJpeg(run.File("photo.jpg"));
    run.Start();
    run.ClickDirection(0);
    run.OpenSource("photo.jpg");
    run.ClickDirection(3);
    run.Type(run.DistanceEdit(), "4.5");
    run.ClickDirection(5);
    run.OpenSource("photo.jpg");
    QTest::mouseClick(run.FromPhotoBox(), Qt::LeftButton);
    SpinEventLoop();

    struct {
        int Direction;
        double Distance;
        bool FromPhoto;
        bool Lens;
    } const rows[] = {{0, LensDistance(2), true, true},
                      {3, 4.5, false, false},
                      {5, LensDistance(2), false, true},
                      {1, 0.0, false, false}};
    for (const auto& row : rows) {
        run.ClickDirection(row.Direction);
        const QString where = QStringLiteral("direction %1").arg(row.Direction);
        QVERIFY2(std::abs(run.DistanceEdit()->value() - row.Distance) < 0.0005, qPrintable(where));
        QVERIFY2(run.FromPhotoBox()->isChecked() == row.FromPhoto, qPrintable(where));
        QVERIFY2(run.FromPhotoBox()->isEnabled() == row.Lens, qPrintable(where));
        QVERIFY2(run.DistanceEdit()->isReadOnly() == row.FromPhoto, qPrintable(where));
        QVERIFY2(run.SourceStatus().contains(QStringLiteral("lens")) == row.FromPhoto, qPrintable(where));
    }
    // The shadow layer has no camera: the fields go.
    run.ClickDirection(kShadowTag);
    QVERIFY(!run.DistanceEdit()->isVisible());
    QVERIFY(!run.FromPhotoBox()->isVisible());
    QVERIFY(!run.SourceStatus().contains(QStringLiteral("lens")));
    run.ClickDirection(0);
    QVERIFY(run.DistanceEdit()->isVisible());
}

TEXORA_WINDOW_TEST_MAIN(TCameraDistanceTest)
#include "camera_distance_test.moc"
