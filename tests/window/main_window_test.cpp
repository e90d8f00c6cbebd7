// The main window driven as a user drives it: through its actions, buttons, spin edits, keys,
// mouse and wheel, with the file dialogs and message boxes answered by TFakePrompts.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMimeData>
#include <QComboBox>
#include <QRadioButton>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QWheelEvent>

#include "app/control_panel.h"
#include "app/main_window.h"
#include "app/preview_widget.h"
#include "app/qt_settings_store.h"
#include "app/spin_edit.h"
#include "app/texture_view_widget.h"
#include "app/view_input_controller.h"
#include "image_fixtures.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

// Gives an empty array both for a file that cannot be opened and for one that is empty. A
// comparison of two results therefore needs a separate check that one of them has content, as
// sameFilesAsCli makes before it compares its two PSD files.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSettings keeps, per process, what it last wrote of a file; a copy is read from its text, as
// the next run of the program reads it.
QString FreshCopy(const QString& path)
{
    // QFile::copy does not overwrite an existing file, so the counter gives each call in the
    // process its own target name. That lets one test read the same settings file several times,
    // each time through a path QSettings has not met before.
    static int counter = 0;
    const QString copy = path + QStringLiteral(".copy%1.conf").arg(counter++);
    QFile::copy(path, copy);
    return copy;
}

void SendWheel(QWidget* target, QPoint pos, int delta)
{
    // A wheel event carries the position twice, relative to the widget and on the screen, so the
    // global one is derived from the local one. The turn goes in as the vertical angle delta,
    // where 120 is one notch up and -120 one notch down. sendEvent delivers at once, so counters
    // can be read straight after the call.
    const QPointF global = target->mapToGlobal(QPointF(pos));
    QWheelEvent event(QPointF(pos), global, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &event);
}

// Sends one half of a key stroke and lets the caller choose the auto-repeat flag.
// heldKeyActsOnceOnRelease needs that flag to tell the release and press pairs of a held key from
// the real release.
void SendKey(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
}

// One window with its own settings file and answers.
struct TWindowRun {
    // The member order matters. Members are destroyed from last to first, so Window goes before
    // Store, Prompts and Dir. The window works with references to Prompts and Store and saves its
    // settings while it is destroyed, so the store and the folder with its file must still exist
    // then.
    QTemporaryDir Dir;
    TFakePrompts Prompts;
    std::unique_ptr<QtSettingsStore> Store;
    std::unique_ptr<TMainWindow> Window;

    // The file lies in a subfolder that Dir does not create by itself. A test that writes the file
    // before the window runs has to make the folder first, as startsFromStoredSettings does.
    QString StorePath() const { return Dir.filePath(QStringLiteral("config/TEXORA3.conf")); }
    QString File(const QString& name) const { return Dir.filePath(name); }

    // Builds the store and the window but does not show it, so a test can look at the state before
    // the first idle moment. For a second run in the same folder, Finish must come first:
    // assigning Store destroys the old store, which a living window would still refer to. Prompts
    // is kept across runs, so its recorded warnings and questions add up.
    void Start(const QStringList& arguments = {})
    {
        Store = std::make_unique<QtSettingsStore>(StorePath().toStdString());
        Window = std::make_unique<TMainWindow>(Prompts, *Store, arguments);
    }
    // Shows the window and then runs the event loop, so the first preview build and refresh are
    // behind it when the call returns. Tests that count redraws or builds take their starting
    // numbers after this. The QVERIFY inside records a failure but returns only from Show, not
    // from the test that called it.
    void Show()
    {
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        SpinEventLoop();
    }
    // The window's destruction saves the settings.
    void Finish() { Window.reset(); }

    TSession& Session() { return Window->Session(); }
    // Looks a child up by its object name and its type. When there is none it logs the name and
    // returns null. StatusText and many tests use the result directly, so that warning is the hint
    // to a renamed widget or action.
    template <class T> T* Find(const char* name) const
    {
        T* child = Window->findChild<T*>(QString::fromLatin1(name));
        if (!child)
            qWarning("no child named %s", name);
        return child;
    }
    QAction* Action(const char* name) const { return Find<QAction>(name); }
    TTextureViewImage* Image() const { return Window->ViewPanel()->Image(); }
    // Panels are numbered from 0: sculpt, texture, source and size. The byte array behind
    // constData is a temporary that lives until the end of the full expression, so the name stays
    // valid while Find uses it.
    QString StatusText(int panel) const
    {
        return Find<QLabel>(QStringLiteral("StatusPanel%1").arg(panel).toLatin1().constData())->text();
    }
    // Clicks the button for a direction tag from 0 to 6; tag 6, SpeedButton9, turns ShadowMode on.
    // The table is needed because tags and button numbers differ: tag 4, for instance, is
    // SpeedButton2. Clicking the direction that is already current still redraws the view, and
    // tests use this to make the window take up a placement they wrote into the session by hand.
    void ClickDirection(int tag)
    {
        const char* names[] = {"SpeedButton4", "SpeedButton3", "SpeedButton1", "SpeedButton5",
                               "SpeedButton2", "SpeedButton0", "SpeedButton9"};
        QTest::mouseClick(Find<QToolButton>(names[tag]), Qt::LeftButton);
    }
};

// Compares the four fields one by one with an absolute tolerance. The default of 1e-12 only
// absorbs rounding in sums such as -1 + 0.0001, which is far finer than the 1e-5 the spin edits
// show. It therefore still tells a placement from its rounded copy.
bool SamePlacement(const TSourcePlacement& a, const TSourcePlacement& b, double tolerance = 1e-12)
{
    return std::abs(a.XOffset - b.XOffset) <= tolerance && std::abs(a.YOffset - b.YOffset) <= tolerance &&
           std::abs(a.XSize - b.XSize) <= tolerance && std::abs(a.YSize - b.YSize) <= tolerance;
}

// Axes and signs are picked from a table rather than computed, so they are compared exactly.
bool SameDirectionRow(const TDirection& a, const TDirection& b)
{
    return a.HAxis == b.HAxis && a.VAxis == b.VAxis && a.DepthAxis == b.DepthAxis && a.HSign == b.HSign &&
           a.VSign == b.VSign && a.DepthSign == b.DepthSign;
}

QString Describe(const TSourcePlacement& p)
{
    // Seventeen significant digits tell any two different doubles apart. A failure message can
    // then show a difference that the usual six digits would hide.
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(p.XOffset, 0, 'g', 17)
        .arg(p.YOffset, 0, 'g', 17)
        .arg(p.XSize, 0, 'g', 17)
        .arg(p.YSize, 0, 'g', 17);
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, and a slot ending in
// _data supplies the rows for the slot of the same name. Each test makes its own TWindowRun, and
// so has its own folder, settings file and prompts. No row depends on what an earlier one left
// behind.
class TMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithEmptyStore();
    void savesEveryKeyAtExit_data();
    void savesEveryKeyAtExit();
    void commandLineObject_data();
    void commandLineObject();
    void actionRules_data();
    void actionRules();
    void directionButtons_data();
    void directionButtons();
    void placementEdits_data();
    void placementEdits();
    void placementSyncIgnoresProgramWrites();
    void placementReadsBackShownDecimals();
    void keySteps_data();
    void keySteps();
    void heldKeyActsOnceOnRelease();
    void typingANumberIntoASpinEdit();
    void spaceBarHandMode();
    void mouseDrags_data();
    void mouseDrags();
    void handPanFollowsMouse();
    void wheelZoomsEveryThird();
    void wheelOverPreview_data();
    void wheelOverPreview();
    void textureSaveNumbersNames();
    void interruptedSaveFinishedAtStart();
    void textureSaveExtension_data();
    void textureSaveExtension();
    void textureOpenCancelled();
    void textureOpenLoadsChosenLayer();
    void readerErrorsShowErrorBox();
    void idleBatchesChanges();
    void closeWaitsForBake();
    void dropsWaitForBake();
    void helpCommands();
    void sameFilesAsCli();
    void resizeRule_data();
    void resizeRule();
    void startsFromStoredSettings();
    void checkRules_data();
    void checkRules();
    void shortcutsFollowTheMode();
    void fileDrops_data();
    void fileDrops();
    void scrollBarsPan();
    void releaseDuringPressEndsTheDrag();
    void controlsSetSettings_data();
    void controlsSetSettings();
    void lightButtonFollowsCamera();
    void screenshotAtDesignSize();
    void seamSettings();
};

// Checks the state in two stages. Before Show only the session and the controls are filled in: the
// mesh is marked dirty and nothing has been built. After Show exactly one build and one refresh
// have happened and the dirty marks are gone.
void TMainWindowTest::startsWithEmptyStore()
{
    TWindowRun run;
    run.Start();
    const TSession& session = run.Session();
    QCOMPARE(session.Settings.PreViewZoom, 1.1);
    QCOMPARE(session.Settings.SoDir, 4);
    QCOMPARE(session.Settings.TxWidth, 512);
    QCOMPARE(session.View.ZoomX, 255.0);
    QCOMPARE(session.View.PanX, 0);
    QCOMPARE(session.Work.CurrentObject.Count, 1);
    QCOMPARE(QString::fromStdString(session.Work.CurrentObject.Parts[0].Name), QStringLiteral("Sphere"));
    QCOMPARE(session.Textures.size(), std::size_t(1));
    for (const TSourcePlacement& placement : session.Sources.SourcePlacements)
        QVERIFY(SamePlacement(placement, {-1, -1, 2, 2}));
    QCOMPARE(run.StatusText(0), QStringLiteral("Sculpt: "));
    QCOMPARE(run.StatusText(1), QStringLiteral("Texture: "));
    QCOMPARE(run.StatusText(2), QStringLiteral("Source: "));
    QCOMPARE(run.StatusText(3), QStringLiteral("Size:512x512"));
    QVERIFY(run.Window->ControlPanel()->PlacementSyncEnabled());
    QCOMPARE(run.Window->Input().DragMode(), kDragNone);
    QVERIFY(!run.Window->Input().HandMode() && !run.Window->Input().MouseBusy());
    // The fields must already show the starting placement before the window is seen: offset -1 and
    // size 2, the square from -1 to 1.
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit6")->value(), -1.0);
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit9")->value(), 2.0);
    QCOMPARE(session.Camera.LightDirection, session.Camera.Position);
    QVERIFY2(session.Work.MeshDirty, "the first idle moment builds the preview");
    QCOMPARE(run.Window->Preview()->BuildCount(), 0);

    run.Show();
    QVERIFY(!session.Work.MeshDirty);
    QVERIFY(!session.Work.TextureDirty);
    QCOMPARE(run.Window->Preview()->BuildCount(), 1);
    QCOMPARE(run.Window->Preview()->RefreshCount(), 1);
    // The preview's texture has the width TxWidth gives, 512 with an empty store.
    QCOMPARE(run.Window->Preview()->Scene().Children.at(1).Material.Texture.Width, 512);
    QVERIFY(run.Prompts.Errors.isEmpty());
    QVERIFY(run.Prompts.Warnings.isEmpty());
}

void TMainWindowTest::savesEveryKeyAtExit_data()
{
    QTest::addColumn<bool>("maximize");
    QTest::newRow("restored") << false;
    QTest::newRow("maximized") << true;
}

// Runs the window once and compares the file it leaves with the full list of keys. The maximized
// row shows that the window's state reaches the file. The window is maximized after Show, and the
// event loop runs before the state is checked.
void TMainWindowTest::savesEveryKeyAtExit()
{
    QFETCH(bool, maximize);
    TWindowRun run;
    run.Start();
    run.Show();
    if (maximize)
        run.Window->showMaximized();
    SpinEventLoop();
    QCOMPARE(run.Window->isMaximized(), maximize);
    run.Finish();

    // The file can be read only after Finish, because the settings are written while the window is
    // destroyed.
    QSettings saved(FreshCopy(run.StorePath()), QSettings::IniFormat);
    QStringList expected;
    for (const char* key : kSettingsKeyOrder)
        expected << QString::fromLatin1(key);
    // allKeys does not promise the order of kSettingsKeyOrder, so both lists are sorted first. The
    // comparison then fails on an absent key as well as on an extra one.
    QStringList keys = saved.allKeys();
    keys.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    QCOMPARE(keys, sortedExpected);
    // Floats are kept as raw bytes, not as text, so the value goes through DecodeStoredFloat. An
    // empty result would mean the bytes are no valid stored float, which is why it is checked
    // before it is dereferenced.
    const QByteArray zoom = saved.value("Setup/PreViewZoom").toByteArray();
    const std::optional<double> decoded =
        DecodeStoredFloat(reinterpret_cast<const std::uint8_t*>(zoom.constData()), std::size_t(zoom.size()));
    QVERIFY(decoded.has_value());
    QCOMPARE(*decoded, 1.1);
    QCOMPARE(saved.value("Setup/Maximized Window").toString(), maximize ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(saved.value("Setup/Web Site").toString(), QString::fromLatin1(kDefaultWebSite));

    // The next run reads back what this one wrote, the web address among it.
    {
        QtSettingsStore again(FreshCopy(run.StorePath()).toStdString());
        TSettings settings;
        // The address is changed from its default before loading. If LoadSettings did not read the
        // key, "changed" would remain and the comparison would fail; with the default left in
        // place, a key that was not read would pass unnoticed.
        settings.WebSite = "changed";
        LoadSettings(settings, again);
        QCOMPARE(QString::fromStdString(settings.WebSite), QString::fromLatin1(kDefaultWebSite));
        QCOMPARE(settings.MaximizedWindow, maximize);
    }
}

void TMainWindowTest::commandLineObject_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("parts");
    // An empty argument stands for starting without any. The expected status tells the cases
    // apart: a path that is absent or a folder leaves the panel bare, as if nothing had been asked
    // for, while the JPEG row puts the default sphere in by name. The part count is 1 for the
    // sphere and 3 for the OBJ file.
    QTest::newRow("no argument") << QString() << QStringLiteral("Sculpt: ") << 1;
    QTest::newRow("missing file") << QStringLiteral("missing.obj") << QStringLiteral("Sculpt: ") << 1;
    QTest::newRow("folder") << QStringLiteral(".") << QStringLiteral("Sculpt: ") << 1;
    QTest::newRow("three-part obj") << QStringLiteral("three.obj") << QStringLiteral("Sculpt: three.obj") << 3;
    QTest::newRow("jpeg gives the sphere")
        << QStringLiteral("photo.jpg") << QStringLiteral("Sculpt: Default Sphere") << 1;
}

void TMainWindowTest::commandLineObject()
{
    QFETCH(QString, argument);
    QFETCH(QString, status);
    QFETCH(int, parts);
    TWindowRun run;
    WriteText(run.File("three.obj"), kThreePartObj);
    WriteText(run.File("photo.jpg"), "not really a jpeg");
    // File turns the name into a path inside the run's own folder, so "." names that folder
    // itself. The text in photo.jpg is no picture, so its row also shows that the sphere comes up
    // without an error box.
    run.Start(argument.isEmpty() ? QStringList() : QStringList{run.File(argument)});
    QCOMPARE(run.StatusText(0), status);
    QCOMPARE(run.Session().Work.CurrentObject.Count, parts);
    // There is one texture for each part of the object, so the list must grow to three with the
    // three-part file.
    QCOMPARE(run.Session().Textures.size(), std::size_t(parts));
    QVERIFY(run.Prompts.Errors.isEmpty());
}

void TMainWindowTest::actionRules_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("noSource");   // enabled outside ShadowMode, source SoDir empty
    QTest::addColumn<bool>("withSource"); // enabled outside ShadowMode, source SoDir loaded
    QTest::addColumn<bool>("shadow");     // enabled in ShadowMode, source loaded
    // The columns are easy to swap. ActTextureBake and ActTextureShadow exclude each other: the
    // first works only outside ShadowMode, the second only inside it. ActSourceAlign is off in
    // ShadowMode while ActSourceAlignAll stays on, and ActSourceSave is enabled even when there is
    // no source.
    const struct {
        const char* Name;
        bool NoSource;
        bool WithSource;
        bool Shadow;
    } rows[] = {
        {"ActFileOpenObject", true, true, true},
        {"ActFileExit", true, true, true},
        {"ActTextureReset", true, true, true},
        {"ActTextureOpen", true, true, true},
        {"ActTextureSave", true, true, true},
        {"ActTextureGrid", true, true, true},
        {"ActTextureFullBright", true, true, true},
        {"ActTextureSize1024", true, true, true},
        {"ActTextureResolution2048", true, true, true},
        {"ActTextureBake", true, true, false},
        {"ActTextureShadow", false, false, true},
        {"ActSourceReset", true, true, true},
        {"ActSourceResetAll", true, true, true},
        {"ActSourceOpen", true, true, false},
        {"ActSourceSave", true, true, false},
        {"ActSourceRotate", false, true, false},
        {"ActSourceFlipHorizontal", false, true, false},
        {"ActSourceFlipVertical", false, true, false},
        {"ActSourceAlign", false, true, false},
        {"ActSourceAlignAll", false, true, true},
        {"ActSourceAlignKeepAspect", true, true, true},
        {"ActSourceAlignRefinesDistance", true, true, true},
        {"ActHelpAbout", true, true, true},
        {"ActHelpWeb", true, true, true},
        {"ActPop1ResetPosition", true, true, true},
        {"ActPop1ResetZoom", true, true, true},
        {"ActLayerVisible", true, true, true},
    };
    // The action's name is also the row's name, so a failing row says which action breaks its
    // rule.
    for (const auto& row : rows)
        QTest::newRow(row.Name) << QString::fromLatin1(row.Name) << row.NoSource << row.WithSource << row.Shadow;
}

// Takes one window through four states in a row: no source, source loaded, ShadowMode, and back to
// direction 4. The last step repeats the expectation of the second, which shows that leaving
// ShadowMode undoes its changes. The event loop runs after each step, so work left for an idle
// moment is done before the look.
void TMainWindowTest::actionRules()
{
    QFETCH(QString, action);
    QFETCH(bool, noSource);
    QFETCH(bool, withSource);
    QFETCH(bool, shadow);
    TWindowRun run;
    WriteSourcePng(run.File("source.png"));
    run.Start();
    run.Show();
    QAction* subject = run.Action(action.toLatin1().constData());
    QVERIFY(subject);
    QCOMPARE(subject->isEnabled(), noSource);

    // The answer has to be queued before the action is triggered. trigger runs the command at
    // once, and the command takes its file name from the queue while it runs.
    run.Prompts.OpenAnswers.push_back(run.File("source.png"));
    run.Action("ActSourceOpen")->trigger();
    SpinEventLoop();
    QCOMPARE(subject->isEnabled(), withSource);

    run.ClickDirection(kShadowTag);
    SpinEventLoop();
    QVERIFY(run.Session().State.ShadowMode);
    QCOMPARE(subject->isEnabled(), shadow);

    run.ClickDirection(4);
    SpinEventLoop();
    QCOMPARE(subject->isEnabled(), withSource);
}

// The highlight positions form a cross with a pitch of 32 pixels. The middle row, at y 35, holds
// tags 4, 0, 1 and 3 at x 5, 37, 69 and 101; tag 5 lies above tag 0 at y 3 and tag 2 below it at y
// 67. Tag 6 has no place of its own: the highlight stays on the last direction.
void TMainWindowTest::directionButtons_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<int>("soDir");
    QTest::addColumn<bool>("shadowMode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QPoint>("highlight");
    QTest::newRow("none") << QList<int>{} << 4 << false << QStringLiteral("Bake") << QPoint(5, 35);
    QTest::newRow("shadow keeps the direction")
        << QList<int>{6} << 4 << true << QStringLiteral("Bake Shadow") << QPoint(5, 35);
    QTest::newRow("shadow then 1") << QList<int>{6, 1} << 1 << false << QStringLiteral("Bake") << QPoint(69, 35);
    QTest::newRow("top") << QList<int>{5} << 5 << false << QStringLiteral("Bake") << QPoint(37, 3);
    QTest::newRow("bottom then shadow") << QList<int>{2, 6} << 2 << true << QStringLiteral("Bake Shadow")
                                        << QPoint(37, 67);
    QTest::newRow("centre") << QList<int>{0} << 0 << false << QStringLiteral("Bake") << QPoint(37, 35);
    QTest::newRow("fourth") << QList<int>{3} << 3 << false << QStringLiteral("Bake") << QPoint(101, 35);
}

// SoDir and ShadowMode are separate. The shadow button turns the mode on and keeps SoDir, while a
// direction button sets SoDir and turns the mode off. The rows with two clicks check both orders.
void TMainWindowTest::directionButtons()
{
    QFETCH(QList<int>, clicks);
    QFETCH(int, soDir);
    QFETCH(bool, shadowMode);
    QFETCH(QString, caption);
    QFETCH(QPoint, highlight);
    TWindowRun run;
    run.Start();
    run.Show();
    for (int tag : clicks)
        run.ClickDirection(tag);
    SpinEventLoop();
    const TSession& session = run.Session();
    QCOMPARE(session.Settings.SoDir, soDir);
    QCOMPARE(session.State.ShadowMode, shadowMode);
    // CurrentDirection is a copy of the table row that SoDir selects, so the two must change
    // together. After a click on tag 5 it has to equal DirectionTable[5].
    QVERIFY(SameDirectionRow(session.Settings.CurrentDirection, DirectionTable[std::size_t(soDir)]));
    QCOMPARE(run.Find<QToolButton>("SpeedButton7")->text(), caption);
    QWidget* panel = run.Find<QWidget>("Panel2");
    // isVisibleTo asks whether the group would show if the panel did, which makes the check
    // independent of the state of the windows above it. Exactly one of the two groups may be
    // visible.
    QCOMPARE(run.Find<QGroupBox>("GroupBox1")->isVisibleTo(panel), shadowMode);
    QCOMPARE(run.Find<QGroupBox>("GroupBox2")->isVisibleTo(panel), !shadowMode);
    QCOMPARE(run.Find<QWidget>("Shape1")->pos(), highlight);
    QCOMPARE(run.Find<QWidget>("Shape1")->size(), QSize(32, 32));
    // Only the shadow button's checked state is looked at, so rows that end outside ShadowMode
    // skip this check.
    const char* pressed = shadowMode ? "SpeedButton9" : nullptr;
    if (pressed)
        QVERIFY(run.Find<QToolButton>(pressed)->isChecked());
    // The view shows the last direction's source: the placement fields follow SoDir.
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit6")->value(), CurrentPlacement(session).XOffset);
}

void TMainWindowTest::placementEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("xOffset");
    QTest::addColumn<double>("yOffset");
    QTest::addColumn<double>("xSize");
    QTest::addColumn<double>("ySize");
    QTest::newRow("X Offset") << QStringLiteral("BMDSpinEdit6") << 0.25 << 0.25 << -1.0 << 2.0 << 2.0;
    QTest::newRow("Y Offset") << QStringLiteral("BMDSpinEdit7") << -4.5 << -1.0 << -4.5 << 2.0 << 2.0;
    QTest::newRow("X Size") << QStringLiteral("BMDSpinEdit8") << 3.125 << -1.0 << -1.0 << 3.125 << 2.0;
    QTest::newRow("Y Size") << QStringLiteral("BMDSpinEdit9") << 0.001 << -1.0 << -1.0 << 2.0 << 0.001;
    // Offsets stop at 5 and sizes at 0: entering 7.0 gives 5.0, and entering a size of -1.0 gives
    // 0.0. The clamped number, not the typed one, must reach the session.
    QTest::newRow("offset above its range") << QStringLiteral("BMDSpinEdit6") << 7.0 << 5.0 << -1.0 << 2.0 << 2.0;
    QTest::newRow("size below its range") << QStringLiteral("BMDSpinEdit9") << -1.0 << -1.0 << -1.0 << 2.0 << 0.0;
    // The field keeps five decimals, so 1.234567 becomes 1.23457, and that rounded number is what
    // the placement receives.
    QTest::newRow("six decimals read as five")
        << QStringLiteral("BMDSpinEdit8") << 1.234567 << -1.0 << -1.0 << 1.23457 << 2.0;
}

// Edits one placement field and checks the whole placement. Direction 1 is selected first, so a
// handler that wrote to the starting direction 4 instead would be caught by the last check.
void TMainWindowTest::placementEdits()
{
    QFETCH(QString, edit);
    QFETCH(double, value);
    QFETCH(double, xOffset);
    QFETCH(double, yOffset);
    QFETCH(double, xSize);
    QFETCH(double, ySize);
    TWindowRun run;
    run.Start();
    run.Show();
    run.ClickDirection(1);
    SpinEventLoop();
    // Taken after the event loop has run, so redraws from the direction click are not counted. The
    // comparison after setValue runs no event loop, so the one expected redraw has to happen
    // inside the edit itself.
    const int redraws = run.Window->ViewRedrawCount();
    run.Find<TSpinEdit>(edit.toLatin1().constData())->setValue(value);
    const TSourcePlacement expected{xOffset, yOffset, xSize, ySize};
    const TSourcePlacement& placement = run.Session().Sources.SourcePlacements[1];
    QVERIFY2(SamePlacement(placement, expected), qPrintable(Describe(placement)));
    QCOMPARE(run.Window->ViewRedrawCount(), redraws + 1);
    // Only the current direction's placement changes.
    QVERIFY(SamePlacement(run.Session().Sources.SourcePlacements[4], {-1, -1, 2, 2}));
}

// The sync switch separates the user's edits from the window's own writes to the same four fields.
// With it off, setting a field changes neither the placement nor the redraw count.
void TMainWindowTest::placementSyncIgnoresProgramWrites()
{
    TWindowRun run;
    run.Start();
    run.Show();
    run.Window->ControlPanel()->SetPlacementSyncEnabled(false);
    const int redraws = run.Window->ViewRedrawCount();
    run.Find<TSpinEdit>("BMDSpinEdit6")->setValue(0.5);
    QVERIFY(SamePlacement(CurrentPlacement(run.Session()), {-1, -1, 2, 2}));
    QCOMPARE(run.Window->ViewRedrawCount(), redraws);

    // A redraw writes the placement back into the fields without applying those writes.
    run.Window->ControlPanel()->SetPlacementSyncEnabled(true);
    // Puts a placement into the session behind the window's back, then clicks the current
    // direction to have it shown. An edit applies all four fields together, so a write applied
    // halfway through the update would copy old field values over the new placement. The final
    // check would then find numbers other than those set here.
    run.Session().Sources.SourcePlacements[4] = {0.5, 0.25, 1.5, 1.25};
    run.ClickDirection(4);
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit6")->value(), 0.5);
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit7")->value(), 0.25);
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit8")->value(), 1.5);
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit9")->value(), 1.25);
    QVERIFY(run.Window->ControlPanel()->PlacementSyncEnabled());
    QVERIFY(SamePlacement(CurrentPlacement(run.Session()), {0.5, 0.25, 1.5, 1.25}));
}

// The fields show fewer digits than the placement holds. Showing must leave the stored doubles
// alone; only an edit reads the fields back.
void TMainWindowTest::placementReadsBackShownDecimals()
{
    TWindowRun run;
    run.Start();
    run.Show();
    // These numbers need seven decimals, and the fields show -0.99219 and 1.99219. The later edit
    // of BMDSpinEdit8 to 1.5 reads back all four fields, so the offsets and the height, which
    // nobody touched, change to their rounded forms as well.
    run.Session().Sources.SourcePlacements[4] = {-0.9921875, -0.9921875, 1.9921875, 1.9921875};
    run.ClickDirection(4);
    QVERIFY2(SamePlacement(CurrentPlacement(run.Session()), {-0.9921875, -0.9921875, 1.9921875, 1.9921875}),
             "showing the placement must not write it back");
    run.Find<TSpinEdit>("BMDSpinEdit8")->setValue(1.5);
    QVERIFY2(SamePlacement(CurrentPlacement(run.Session()), {-0.99219, -0.99219, 1.5, 1.99219}),
             qPrintable(Describe(CurrentPlacement(run.Session()))));
}

// Each row gives a key stroke, the change it makes to the starting placement, the zoom afterwards
// and whether the spin edit keeps the focus. A plain arrow moves by 0.0001, Shift makes that 0.01,
// and Ctrl turns the step from the offset to the size. Down and Right count as positive.
void TMainWindowTest::keySteps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("dXOffset");
    QTest::addColumn<double>("dYOffset");
    QTest::addColumn<double>("dXSize");
    QTest::addColumn<double>("dYSize");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("keepsFocus");
    const int shift = int(Qt::ShiftModifier);
    const int ctrl = int(Qt::ControlModifier);
    const int keypad = int(Qt::KeypadModifier);
    QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 0.0001 << 0.0 << 0.0 << 0.0 << 255.0 << false;
    QTest::newRow("Left") << int(Qt::Key_Left) << 0 << -0.0001 << 0.0 << 0.0 << 0.0 << 255.0 << false;
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 0.0 << 0.0001 << 0.0 << 0.0 << 255.0 << false;
    QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 0.0 << -0.0001 << 0.0 << 0.0 << 255.0 << false;
    QTest::newRow("Shift+Right") << int(Qt::Key_Right) << shift << 0.01 << 0.0 << 0.0 << 0.0 << 255.0 << false;
    QTest::newRow("Shift+Up") << int(Qt::Key_Up) << shift << 0.0 << -0.01 << 0.0 << 0.0 << 255.0 << false;
    QTest::newRow("Ctrl+Right") << int(Qt::Key_Right) << ctrl << 0.0 << 0.0 << 0.0001 << 0.0 << 255.0 << false;
    QTest::newRow("Shift+Ctrl+Right") << int(Qt::Key_Right) << (shift | ctrl) << 0.0 << 0.0 << 0.01 << 0.0 << 255.0
                                      << false;
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << ctrl << 0.0 << 0.0 << 0.0 << 0.0001 << 255.0 << false;
    // One zoom step multiplies or divides by 1.15: 255 * 1.15 is 293.25, and 255 / 1.15 is about
    // 221.74. The keypad row carries an extra modifier flag that must not stop the key from
    // working.
    QTest::newRow("Ctrl+=") << int(Qt::Key_Equal) << ctrl << 0.0 << 0.0 << 0.0 << 0.0 << 293.25 << false;
    QTest::newRow("Ctrl+keypad plus") << int(Qt::Key_Plus) << (ctrl | keypad) << 0.0 << 0.0 << 0.0 << 0.0 << 293.25
                                      << false;
    QTest::newRow("Ctrl+minus") << int(Qt::Key_Minus) << ctrl << 0.0 << 0.0 << 0.0 << 0.0 << 255.0 / 1.15 << false;
    // Minus and letters are keys one types into a number field. Without Ctrl they must neither
    // zoom nor move the focus, or a negative number could not be typed.
    QTest::newRow("minus without Ctrl") << int(Qt::Key_Minus) << 0 << 0.0 << 0.0 << 0.0 << 0.0 << 255.0 << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << 0 << 0.0 << 0.0 << 0.0 << 0.0 << 255.0 << true;
}

// Starts from the default placement (-1, -1, 2, 2), so the expected result is that plus the row's
// differences. The zoom is compared with QCOMPARE, which allows for rounding in doubles, so 255 /
// 1.15 need not match bit for bit.
void TMainWindowTest::keySteps()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(double, dXOffset);
    QFETCH(double, dYOffset);
    QFETCH(double, dXSize);
    QFETCH(double, dYSize);
    QFETCH(double, zoom);
    QFETCH(bool, keepsFocus);
    TWindowRun run;
    run.Start();
    run.Show();
    // Start from a spin edit: a key's release gives the focus back to the middle panel, unless
    // it types into the edit.
    TSpinEdit* rotation = run.Find<TSpinEdit>("BMDSpinEdit1");
    rotation->setFocus();
    QTest::keyClick(rotation, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const TSourcePlacement& placement = CurrentPlacement(run.Session());
    QVERIFY2(SamePlacement(placement, {-1 + dXOffset, -1 + dYOffset, 2 + dXSize, 2 + dYSize}, 1e-12),
             qPrintable(Describe(placement)));
    QCOMPARE(run.Session().View.ZoomX, zoom);
    QCOMPARE(run.Session().View.ZoomY, zoom);
    QWidget* focus = run.Window->focusWidget();
    // The focus may be reported for an inner widget of the spin edit rather than for the spin edit
    // itself, so both count as keeping it.
    QCOMPARE(focus == rotation || rotation->isAncestorOf(focus), keepsFocus);
    QCOMPARE(focus == run.Window->ViewPanel(), !keepsFocus);
}

// Types a number the way a user does. Neither the minus sign, the digits nor the point may hand
// the focus to the view panel; Return ends the entry, applies the value and moves the focus.
void TMainWindowTest::typingANumberIntoASpinEdit()
{
    TWindowRun run;
    run.Start();
    run.Show();
    TSpinEdit* rotation = run.Find<TSpinEdit>("BMDSpinEdit1");
    rotation->setFocus();
    // Selecting everything first makes the typed characters replace the shown number instead of
    // being inserted into it.
    rotation->selectAll();
    QTest::keyClicks(rotation, "-12.5");
    QVERIFY(rotation->isAncestorOf(run.Window->focusWidget()) || run.Window->focusWidget() == rotation);
    QTest::keyClick(rotation, Qt::Key_Return);
    QCOMPARE(rotation->value(), -12.5);
    QCOMPARE(run.Session().Settings.RotateX, -12.5);
    QCOMPARE(run.Window->focusWidget(), static_cast<QWidget*>(run.Window->ViewPanel()));
}

void TMainWindowTest::heldKeyActsOnceOnRelease()
{
    TWindowRun run;
    run.Start();
    run.Show();
    QWidget* panel = run.Window->ViewPanel();
    // A held key: the first press, then repeated release and press pairs, then the real release.
    SendKey(panel, QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier, false);
    // While a key is held, auto-repeat delivers releases too. If those five counted, Shift+Right
    // would have moved the offset by 0.05 before the key was let go. Only the release without the
    // repeat flag acts, taking XOffset from -1 to -0.99.
    for (int i = 0; i < 5; ++i) {
        SendKey(panel, QEvent::KeyRelease, Qt::Key_Right, Qt::ShiftModifier, true);
        SendKey(panel, QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier, true);
    }
    QVERIFY(SamePlacement(CurrentPlacement(run.Session()), {-1, -1, 2, 2}));
    SendKey(panel, QEvent::KeyRelease, Qt::Key_Right, Qt::ShiftModifier, false);
    QVERIFY2(SamePlacement(CurrentPlacement(run.Session()), {-0.99, -1, 2, 2}, 1e-12),
             qPrintable(Describe(CurrentPlacement(run.Session()))));

    // Steps stop at the placement's limits.
    run.Session().Sources.SourcePlacements[4] = {4.995, -1, 2, 0.005};
    // Both steps would overshoot: 4.995 + 0.01 is 5.005 and stops at 5, while 0.005 - 0.01 is
    // -0.005 and stops at 0. The second key carries Ctrl, so it changes YSize and leaves YOffset
    // alone.
    QTest::keyClick(panel, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(panel, Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier);
    QVERIFY2(SamePlacement(CurrentPlacement(run.Session()), {5, -1, 2, 0}),
             qPrintable(Describe(CurrentPlacement(run.Session()))));
}

// The hand lasts exactly as long as the space bar is down, and the cursor shows it: an open hand
// while it is held, the arrow after. The bar is no step key, so the placement must not move.
void TMainWindowTest::spaceBarHandMode()
{
    TWindowRun run;
    run.Start();
    run.Show();
    QWidget* panel = run.Window->ViewPanel();
    const TViewInputController& input = run.Window->Input();
    QTest::keyPress(panel, Qt::Key_Space);
    QVERIFY(input.HandMode());
    QCOMPARE(run.Image()->cursor().shape(), Qt::OpenHandCursor);
    QTest::keyRelease(panel, Qt::Key_Space);
    QVERIFY(!input.HandMode());
    QCOMPARE(run.Image()->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(SamePlacement(CurrentPlacement(run.Session()), {-1, -1, 2, 2}));

    // During a source edit the space bar does not turn the hand on.
    const TViewPoint mid = run.Window->ViewLayout().SourceMid;
    // The press in the middle of the source starts a drag in mode 2, a source edit; mode 3 is the
    // hand's pan and 0 means no drag. Pressing the space bar in between must not take the running
    // edit over.
    QTest::mousePress(run.Image(), Qt::LeftButton, {}, QPoint(mid.X, mid.Y));
    QCOMPARE(input.DragMode(), 2);
    QTest::keyPress(panel, Qt::Key_Space);
    QVERIFY(!input.HandMode());
    QTest::keyRelease(panel, Qt::Key_Space);
    QTest::mouseRelease(run.Image(), Qt::LeftButton, {}, QPoint(mid.X, mid.Y));
    QCOMPARE(input.DragMode(), 0);
}

void TMainWindowTest::mouseDrags_data()
{
    // Where the press lands on a frame from (-0.6, -0.6) of size 1.2 (a handle, its inside, or
    // outside it), how far the mouse then moves, and the placement afterwards. With zoom 255, 51
    // pixels are 0.2.
    QTest::addColumn<QString>("grip");
    // The frame reaches from -0.6 to 0.6 on both axes. Dragging the top-left corner by 51 pixels
    // adds 0.2 to the offset and takes 0.2 from the size, so the opposite corner stays put: -0.4
    // and 1.0. Dragging the bottom-right corner changes only the size.
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<double>("xOffset");
    QTest::addColumn<double>("yOffset");
    QTest::addColumn<double>("xSize");
    QTest::addColumn<double>("ySize");
    QTest::addColumn<int>("cursor"); // the cursor shown while dragging
    QTest::newRow("inside") << QStringLiteral("inside") << QPoint(51, 0) << -0.4 << -0.6 << 1.2 << 1.2
                            << int(Qt::SizeAllCursor);
    QTest::newRow("inside diagonally") << QStringLiteral("inside") << QPoint(-51, 102) << -0.8 << -0.2 << 1.2 << 1.2
                                       << int(Qt::SizeAllCursor);
    QTest::newRow("top-left corner") << QStringLiteral("0") << QPoint(51, 51) << -0.4 << -0.4 << 1.0 << 1.0
                                     << int(Qt::SizeFDiagCursor);
    // Moving 400 pixels left is about 1.57, more than the width of 1.2. The width stops at 0
    // instead of turning negative, and the left edge, which this corner does not own, stays at
    // -0.6.
    QTest::newRow("top-right past the left edge")
        << QStringLiteral("1") << QPoint(-400, 0) << -0.6 << -0.6 << 0.0 << 1.2 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-right corner") << QStringLiteral("3") << QPoint(51, -51) << -0.6 << -0.6 << 1.4 << 1.0
                                         << int(Qt::SizeFDiagCursor);
    // An edge handle follows one axis only. The 40 pixels of vertical movement here, and the 80
    // horizontal ones in the bottom edge row, have no effect.
    QTest::newRow("left edge") << QStringLiteral("4") << QPoint(-51, 40) << -0.8 << -0.6 << 1.4 << 1.2
                               << int(Qt::SizeHorCursor);
    QTest::newRow("bottom edge") << QStringLiteral("7") << QPoint(80, 51) << -0.6 << -0.6 << 1.2 << 1.4
                                 << int(Qt::SizeVerCursor);
    // A press outside the frame still counts as mode 2, but it has hold of nothing: the cursor
    // stays an arrow and the placement does not change.
    QTest::newRow("outside") << QStringLiteral("outside") << QPoint(51, 51) << -0.6 << -0.6 << 1.2 << 1.2
                             << int(Qt::ArrowCursor);
}

// Plays one drag from press to release and checks mode, cursor, focus and placement. A placement
// is written into the session first, and the click on the current direction redraws, so the layout
// holds the frame's new pixel positions.
void TMainWindowTest::mouseDrags()
{
    QFETCH(QString, grip);
    QFETCH(QPoint, move);
    QFETCH(double, xOffset);
    QFETCH(double, yOffset);
    QFETCH(double, xSize);
    QFETCH(double, ySize);
    QFETCH(int, cursor);
    TWindowRun run;
    run.Start();
    run.Show();
    // The default frame, -1 to 1, is wider than the view at the design size.
    run.Session().Sources.SourcePlacements[4] = {-0.6, -0.6, 1.2, 1.2};
    run.ClickDirection(4);
    const TViewLayout& layout = run.Window->ViewLayout();
    // The corners are copied into plain points before the drag. The start must stay where the
    // mouse was pressed, although the frame moves with the drag.
    const QPoint min(layout.SourceMin.X, layout.SourceMin.Y);
    const QPoint max(layout.SourceMax.X, layout.SourceMax.Y);
    const QPoint mid(layout.SourceMid.X, layout.SourceMid.Y);
    QPoint start = mid;
    if (grip == "0")
        start = min;
    else if (grip == "1")
        start = QPoint(max.x(), min.y());
    else if (grip == "3")
        start = max;
    else if (grip == "4")
        start = QPoint(min.x(), mid.y());
    else if (grip == "7")
        start = QPoint(mid.x(), max.y());
    else if (grip == "outside")
        start = min - QPoint(20, 20);
    // Makes sure the start lies inside the image at its top and left, since the press has to reach
    // the image to mean anything.
    QVERIFY(start.x() > 0 && start.y() > 0);

    TTextureViewImage* image = run.Image();
    QTest::mousePress(image, Qt::LeftButton, {}, start);
    QCOMPARE(run.Window->Input().DragMode(), 2);
    QCOMPARE(int(image->cursor().shape()), cursor);
    // In two steps: each step starts again from the placement at the press.
    QTest::mouseMove(image, start + move / 2);
    // This move is measured from the press, not added to the first one. For (51, 0) the half step
    // is about 26 pixels; added together the two would give about 0.3 instead of 0.2.
    QTest::mouseMove(image, start + move);
    QTest::mouseRelease(image, Qt::LeftButton, {}, start + move);
    const TSourcePlacement& placement = CurrentPlacement(run.Session());
    QVERIFY2(SamePlacement(placement, {xOffset, yOffset, xSize, ySize}, 1e-9), qPrintable(Describe(placement)));
    QCOMPARE(run.Window->Input().DragMode(), 0);
    QCOMPARE(image->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(run.Window->focusWidget(), static_cast<QWidget*>(run.Window->ViewPanel()));
    // The fields show the new placement, rounded to their five decimals.
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit8")->value(), std::round(placement.XSize * 1e5) / 1e5);
}

// Pans with the space bar held. The pan runs against the mouse: ending 45 pixels right and 20 up
// gives PanX -45 and PanY 20. The last move was only at (30, -10), so the position of the release
// counts too.
void TMainWindowTest::handPanFollowsMouse()
{
    TWindowRun run;
    run.Start();
    run.Show();
    TTextureViewImage* image = run.Image();
    QWidget* panel = run.Window->ViewPanel();
    const QPoint start(200, 200);
    QTest::keyPress(panel, Qt::Key_Space);
    QTest::mousePress(image, Qt::LeftButton, {}, start);
    QCOMPARE(run.Window->Input().DragMode(), 3);
    QCOMPARE(image->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(image, start + QPoint(30, -10));
    QTest::mouseRelease(image, Qt::LeftButton, {}, start + QPoint(45, -20));
    QCOMPARE(run.Session().View.PanX, -45);
    QCOMPARE(run.Session().View.PanY, 20);
    QCOMPARE(image->cursor().shape(), Qt::OpenHandCursor);
    QVERIFY(SamePlacement(CurrentPlacement(run.Session()), {-1, -1, 2, 2}));
    // The scroll bars follow the pan only after wheel turns.
    QCOMPARE(run.Window->ViewPanel()->HorizontalBar()->value(), 50);

    // Releasing the space bar before the button ends the pan with the arrow.
    QTest::mousePress(image, Qt::LeftButton, {}, start);
    // Letting go of the space bar does not cut the running pan short. The release of the button
    // still adds its 10 pixels, taking PanX from -45 to -55, and only the cursor differs, because
    // HandMode is off by then.
    QTest::keyRelease(panel, Qt::Key_Space);
    QTest::mouseRelease(image, Qt::LeftButton, {}, start + QPoint(10, 0));
    QCOMPARE(run.Session().View.PanX, -55);
    QCOMPARE(image->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(run.Window->Input().DragMode(), 0);
}

// Each turn of the wheel redraws, but only the third in a row changes the zoom, by the same factor
// 1.15 as the keys. The test follows the view through one step in over the image and one step out
// from outside it.
void TMainWindowTest::wheelZoomsEveryThird()
{
    TWindowRun run;
    run.Start();
    run.Show();
    TTextureViewImage* image = run.Image();
    TViewState& view = run.Session().View;
    // 100 pixels right of the centre: that plane point stays under the mouse.
    const QPoint at(image->width() / 2 + 100, image->height() / 2);
    const TDbl2D before = ViewToPlane(view, at.x(), at.y());
    const int redraws = run.Window->ViewRedrawCount();
    SendWheel(image, at, 120);
    SendWheel(image, at, 120);
    QCOMPARE(view.ZoomX, 255.0);
    QCOMPARE(run.Window->ViewRedrawCount(), redraws + 2);
    SendWheel(image, at, 120);
    QCOMPARE(view.ZoomX, 293.25);
    QCOMPARE(run.Window->ViewRedrawCount(), redraws + 3);
    const TDbl2D after = ViewToPlane(view, at.x(), at.y());
    // The pan is kept in whole pixels, so the point under the mouse can shift a little when the
    // result is rounded. One pixel in plane units is 1 / ZoomX, and that is the drift allowed.
    QVERIFY2(std::abs(after[0] - before[0]) <= 1.0 / view.ZoomX, qPrintable(QString::number(after[0] - before[0])));
    QCOMPARE(view.PanX, 15); // round(0 * k + (-100) * (1 - 1.15))
    QCOMPARE(run.Window->ViewPanel()->HorizontalBar()->value(), PanToScroll(view).Horizontal);

    // Outside the image the zoom is about the centre: the pan only scales.
    SendWheel(run.Window->ViewPanel()->VerticalBar(), QPoint(5, 5), -120);
    // The turns go to the vertical scroll bar, which has no point of the image under the mouse.
    // Three turns down make one step: 293.25 / 1.15 brings the zoom back to 255. The pan becomes
    // 13, not 0, because the way in was anchored at the mouse and the way out at the centre.
    SendWheel(run.Window->ViewPanel()->VerticalBar(), QPoint(5, 5), -120);
    SendWheel(run.Window->ViewPanel()->VerticalBar(), QPoint(5, 5), -120);
    QCOMPARE(view.ZoomX, 255.0);
    QCOMPARE(view.PanX, 13); // round(15 / 1.15)
    // Nothing but the zoom changed the scroll positions: the bars would have panned otherwise.
    QCOMPARE(run.Session().Settings.PreViewZoom, 1.1);
    // Turning the wheel over the view must leave the preview's camera alone. wheelOverPreview
    // checks the opposite direction.
    QCOMPARE(run.Session().Camera.FocalLength, 50.0);
}

// Over the preview each notch counts, without the counting to three, and multiplies the focal
// length by 1.1: 50, 55, 60.5. Forty notches would give about 2263, so the limit of 400 takes hold
// on the way. The start value of 50 is also the lower limit, so turning down changes nothing.
void TMainWindowTest::wheelOverPreview_data()
{
    QTest::addColumn<int>("notches"); // signed: up is positive
    QTest::addColumn<double>("focal");
    QTest::newRow("one up") << 1 << 55.0;
    QTest::newRow("two up") << 2 << 50.0 * 1.1 * 1.1;
    QTest::newRow("many up stop at 400") << 40 << 400.0;
    QTest::newRow("down stays at 50") << -3 << 50.0;
}

void TMainWindowTest::wheelOverPreview()
{
    QFETCH(int, notches);
    QFETCH(double, focal);
    TWindowRun run;
    run.Start();
    run.Show();
    const double zoom = run.Session().View.ZoomX;
    for (int i = 0; i < std::abs(notches); ++i)
        SendWheel(run.Window->Preview(), QPoint(50, 50), notches > 0 ? 120 : -120);
    QVERIFY2(std::abs(run.Session().Camera.FocalLength - focal) < 1e-9,
             qPrintable(QString::number(run.Session().Camera.FocalLength, 'g', 17)));
    QCOMPARE(run.Session().View.ZoomX, zoom);
    // The preview's notches must not be added to the view's count, or a later turn over the view
    // would zoom too early.
    QCOMPARE(run.Session().View.WheelCount, 0);
}

// Saves a three-part object, which writes one numbered file for each part. The name is chosen for
// the set as a whole: one taken name moves all three files to the suffix _001, so that the parts
// of one save stay together.
void TMainWindowTest::textureSaveNumbersNames()
{
    TWindowRun run;
    WriteText(run.File("three.obj"), kThreePartObj);
    run.Start({run.File("three.obj")});
    run.Show();
    // tex-01.png exists already: the set goes under the first number free for every part, the
    // warning naming each renamed part.
    WriteText(run.File("tex-01.png"), "taken");
    // An answer holds the path and the chosen filter entry, counted from 1. Entry 1 is PNG, so the
    // typed .bmp is replaced.
    run.Prompts.SaveAnswers.push_back({run.File("tex.bmp"), 1});
    run.Action("ActTextureSave")->trigger();
    QCOMPARE(run.Prompts.FileQuestions.size(), std::size_t(1));
    QCOMPARE(run.Prompts.FileQuestions[0].Title, QStringLiteral("Save Texture"));
    QCOMPARE(run.Prompts.FileQuestions[0].Filter, QStringLiteral("PNG File|*.png|TGA File|*.tga|PSD File|*.psd"));
    QVERIFY(run.Prompts.FileQuestions[0].Save);
    QVERIFY2(!run.Prompts.FileQuestions[0].ConfirmOverwrite, "File OverWrite is off: no question");
    for (const char* name : {"tex-00_001.png", "tex-01_001.png", "tex-02_001.png"})
        QVERIFY2(QFileInfo::exists(run.File(name)), name);
    for (const char* name : {"tex.png", "tex-00.png", "tex-02.png"})
        QVERIFY2(!QFileInfo::exists(run.File(name)), name);
    // The file that was in the way must keep its content, since the save goes around it.
    QCOMPARE(ReadAll(run.File("tex-01.png")), QByteArray("taken"));
    QCOMPARE(run.Prompts.Warnings.size(), 1);
    QVERIFY2(run.Prompts.Warnings[0].contains("\"tex-01\"") && run.Prompts.Warnings[0].contains("tex-01_001.png") &&
                 run.Prompts.Warnings[0].contains("tex-00_001.png") &&
                 run.Prompts.Warnings[0].contains("tex-02_001.png"),
             qPrintable(run.Prompts.Warnings[0]));
    // The status bar names the first file written and how many.
    QCOMPARE(run.StatusText(1), QStringLiteral("Texture: tex-00_001.png (3 files)"));
    // The notices are cleared once they have been shown. If they stayed in the session, the next
    // save would repeat them.
    QVERIFY(run.Session().State.SaveNotices.empty());

    // A second save without a clash shows no warning, not even the first save's.
    run.Prompts.SaveAnswers.push_back({run.File("other.png"), 1});
    run.Action("ActTextureSave")->trigger();
    QCOMPARE(run.Prompts.Warnings.size(), 1);
    QVERIFY(QFileInfo::exists(run.File("other-02.png")));
    QVERIFY(run.Prompts.Errors.isEmpty());

    // Cancelling the dialog saves nothing and keeps the name.
    run.Action("ActTextureSave")->trigger();
    // No answer was queued for this third question, which counts as pressing Cancel. The panel
    // still names the files of the second save.
    QCOMPARE(run.StatusText(1), QStringLiteral("Texture: other-00.png (3 files)"));
}

// The window stores the folder of its texture save; a later save there that a kill cut short is
// finished at the next start, which says so once the window is shown.
void TMainWindowTest::interruptedSaveFinishedAtStart()
{
    TWindowRun run;
    WriteText(run.File("three.obj"), kThreePartObj);
    QVERIFY(QDir(run.Dir.path()).mkdir(QStringLiteral("out")));
    // The stored folder is compared as text further down, so the path is made absolute here in the
    // same form the window is expected to store.
    const QString out = QDir(run.File(QStringLiteral("out"))).absolutePath();
    run.Start({run.File("three.obj")});
    run.Show();
    run.Prompts.SaveAnswers.push_back({out + "/tex.png", 1});
    run.Action("ActTextureSave")->trigger();
    QVERIFY(QFileInfo::exists(out + "/tex-02.png"));
    run.Finish();
    {
        // The inner block closes the copy before the test goes on. The stored folder is what the
        // next start has to go by, since the killed save happens outside any window.
        QSettings saved(FreshCopy(run.StorePath()), QSettings::IniFormat);
        QCOMPARE(saved.value("Setup/Last Save Folder").toString(), out);
    }

    // These are the names the first save used, so the files from that save already exist when the
    // set is left half replaced.
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back((out + QStringLiteral("/tex-0%1.png").arg(i)).toStdString());
    QVERIFY(LeaveKilledSetSave(names, 1, true));
    QVERIFY(QFileInfo::exists(out + "/.tex-00.png.journal"));
    // The second file still starts with the PNG signature of the earlier save, and the journal
    // lies beside the set. This proves the set is unfinished before the restart, so the later
    // checks measure the recovery and not the preparation.
    QCOMPARE(Content(names[1]).substr(0, 4), std::string("\x89PNG"));

    // Prompts outlives the window of the first run, so the new warning is counted from what is
    // already recorded.
    const qsizetype warningsBefore = run.Prompts.Warnings.size();
    run.Start();
    QVERIFY2(!QFileInfo::exists(out + "/.tex-00.png.journal"), "the start did not recover the set");
    // Recovery completes the save rather than rolling it back. All three files must hold the new
    // text, including the second, which still had the old picture. This is checked before Show,
    // because the work belongs to the start and only its message waits for the window.
    for (std::size_t i = 0; i < names.size(); ++i)
        QCOMPARE(Content(names[i]), "new " + std::to_string(i));
    run.Show();
    QCOMPARE(run.Prompts.Warnings.size(), warningsBefore + 1);
    QCOMPARE(run.Prompts.Warnings.back().trimmed(),
             out + ": The interrupted save of \"tex-00.png\", \"tex-01.png\", \"tex-02.png\" was finished.");
}

// The filter entry decides the extension: 1 gives .png, 2 .tga and 3 .psd. Only the part after the
// last dot is replaced, so c.d.e becomes c.d.tga. The sphere has one part, so the names carry no
// part number.
void TMainWindowTest::textureSaveExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("written");
    QTest::newRow("bmp with TGA entry") << QStringLiteral("a.bmp") << 2 << QStringLiteral("a.tga");
    QTest::newRow("no extension, PNG entry") << QStringLiteral("a") << 1 << QStringLiteral("a.png");
    QTest::newRow("PSD entry") << QStringLiteral("b.jpg") << 3 << QStringLiteral("b.psd");
    QTest::newRow("two dots") << QStringLiteral("c.d.e") << 2 << QStringLiteral("c.d.tga");
    QTest::newRow("taken name gets a free one") << QStringLiteral("taken.png") << 1 << QStringLiteral("taken_001.png");
}

void TMainWindowTest::textureSaveExtension()
{
    QFETCH(QString, typed);
    QFETCH(int, entry);
    QFETCH(QString, written);
    TWindowRun run;
    WriteText(run.File("taken.png"), "taken");
    run.Start();
    run.Prompts.SaveAnswers.push_back({run.File(typed), entry});
    run.Action("ActTextureSave")->trigger();
    QVERIFY2(QFileInfo::exists(run.File(written)), qPrintable(written));
    // With one part the status bar names the file as written.
    QCOMPARE(run.StatusText(1), QStringLiteral("Texture: ") + written);
    // Only the row whose name was taken is renamed, and only a rename gives a warning.
    QCOMPARE(run.Prompts.Warnings.size(), written.contains("_001") ? 1 : 0);
}

// TextureAnswer is left unset, which cancels the dialog that asks for part and layer. A file
// answer is queued all the same: if the command went on to the file dialog, it would be recorded
// as a question and the layer would be loaded.
void TMainWindowTest::textureOpenCancelled()
{
    TWindowRun run;
    WriteSourcePng(run.File("layer.png"));
    run.Start();
    run.Show();
    run.ClickDirection(1);
    run.Prompts.OpenAnswers.push_back(run.File("layer.png"));
    run.Action("ActTextureOpen")->trigger();
    QCOMPARE(run.Prompts.TextureQuestions.size(), std::size_t(1));
    QCOMPARE(run.Prompts.TextureQuestions[0].Part, 0);
    // The dialog is offered the layer of the current direction, 1 after the click above, as its
    // starting choice.
    QCOMPARE(run.Prompts.TextureQuestions[0].Layer, 1);
    QCOMPARE(run.Prompts.TextureQuestions[0].PartCount, 1);
    QVERIFY2(run.Prompts.FileQuestions.empty(), "a cancelled texture dialog opens no file dialog");
    for (int layer = 0; layer < kLayerCount; ++layer)
        QVERIFY(!run.Session().Textures[0]->Layer(layer).Visible);
    QCOMPARE(run.StatusText(1), QStringLiteral("Texture: "));
}

void TMainWindowTest::textureOpenLoadsChosenLayer()
{
    TWindowRun run;
    WriteSourcePng(run.File("layer.png"));
    run.Start();
    run.Show();
    // The answer is a pair of part and layer. The shadow layer is chosen while direction 4 is
    // current, so the test shows that the dialog's choice wins over the current direction: layer 4
    // stays hidden.
    run.Prompts.TextureAnswer = std::make_pair(0, kShadowLayer);
    run.Prompts.OpenAnswers.push_back(run.File("layer.png"));
    run.Action("ActTextureOpen")->trigger();
    QCOMPARE(run.Prompts.FileQuestions.size(), std::size_t(1));
    QCOMPARE(run.Prompts.FileQuestions[0].Title, QStringLiteral("Load Texture"));
    QCOMPARE(run.Prompts.FileQuestions[0].Filter,
             QStringLiteral("All File|*.tga;*.bmp;*.jpg;*.png;*.psd|BMP File|*.bmp|TGA File|*.tga|JPEG File|*.jpg|"
                            "PNG File|*.png|Photoshop PSD File|*.psd"));
    const TTxClass& texture = *run.Session().Textures[0];
    QVERIFY(texture.Layer(kShadowLayer).Visible);
    QVERIFY(!texture.Layer(4).Visible);
    // The picture in the file is 64 pixels wide, and the layer takes the texture's width of 512.
    QCOMPARE(texture.Layer(kShadowLayer).Image.Width, 512);
    QCOMPARE(run.StatusText(1), QStringLiteral("Texture: layer.png"));
    QVERIFY(run.Session().Work.TextureDirty);
    SpinEventLoop();
    // The first refresh came with Show, the second from the loaded layer.
    QCOMPARE(run.Window->Preview()->RefreshCount(), 2);

    // The Visible box shows and sets the current layer: the shadow layer in ShadowMode.
    QCheckBox* visible = run.Find<QCheckBox>("CheckBox2");
    // Outside ShadowMode the box stands for layer 4, which is hidden. After the shadow button it
    // stands for the layer just loaded, so it becomes checked without any change to the textures.
    QVERIFY(!visible->isChecked());
    run.ClickDirection(kShadowTag);
    SpinEventLoop();
    QVERIFY(visible->isChecked());
    QTest::mouseClick(visible, Qt::LeftButton);
    QVERIFY(!texture.Layer(kShadowLayer).Visible);
}

// Feeds the readers damaged files and checks what is left afterwards. The two commands differ: a
// source that cannot be read leaves the previous source in place, while an object that cannot be
// read is replaced by the default sphere.
void TMainWindowTest::readerErrorsShowErrorBox()
{
    TWindowRun run;
    // The text begins with a complete PNG signature, so the file looks like a PNG and fails only
    // when its contents are read.
    WriteText(run.File("broken.png"), "\x89PNG\r\n\x1a\n but nothing after");
    WriteText(run.File("bad.dae"), "<notcollada/>");
    WriteSourcePng(run.File("good.png"));
    run.Start();
    run.Show();

    run.Prompts.OpenAnswers.push_back(run.File("good.png"));
    run.Action("ActSourceOpen")->trigger();
    QCOMPARE(run.StatusText(2), QStringLiteral("Source: good.png"));
    run.Prompts.OpenAnswers.push_back(run.File("broken.png"));
    run.Action("ActSourceOpen")->trigger();
    QCOMPARE(run.Prompts.Errors.size(), 1);
    QVERIFY2(run.Prompts.Errors[0].contains("broken.png"), qPrintable(run.Prompts.Errors[0]));
    QCOMPARE(run.StatusText(2), QStringLiteral("Source: good.png"));
    // The picture loaded before the failure is still there, with its width of 64, and the status
    // panel still names it.
    QCOMPARE(run.Session().Sources.SourcePictures[4]->Width, 64);

    run.Prompts.OpenAnswers.push_back(run.File("bad.dae"));
    run.Action("ActFileOpenObject")->trigger();
    QCOMPARE(run.Prompts.FileQuestions.back().Title, QStringLiteral("Load Object File / Sculpted Prim File"));
    QCOMPARE(run.Prompts.Errors.size(), 2);
    QCOMPARE(run.Prompts.Errors[1], QStringLiteral("Collada Read Error: \r\nXML Read Error: COLLADA is not xml."));
    QCOMPARE(run.StatusText(0), QStringLiteral("Sculpt: Default Sphere"));
    QCOMPARE(QString::fromStdString(run.Session().Work.CurrentObject.Parts[0].Name), QStringLiteral("Sphere"));
    // Opening an object resets the placements and keeps the pictures.
    QCOMPARE(run.Session().Sources.SourcePictures[4]->Width, 64);

    // The program goes on: the next command works.
    run.Prompts.OpenAnswers.push_back(run.File("good.png"));
    run.Action("ActSourceOpen")->trigger();
    // Still two errors, so the last open brought up no further box.
    QCOMPARE(run.Prompts.Errors.size(), 2);
}

// Changes only set dirty marks; the work waits for an idle moment and is then done once. Three
// commands that each ask for new drawing therefore cost one redraw, one build and one refresh.
void TMainWindowTest::idleBatchesChanges()
{
    TWindowRun run;
    run.Start();
    run.Show();
    const int redraws = run.Window->ViewRedrawCount();
    const int builds = run.Window->Preview()->BuildCount();
    const int refreshes = run.Window->Preview()->RefreshCount();
    // Three commands between two idle moments: a rotation, a source reset and the grid.
    run.Find<TSpinEdit>("BMDSpinEdit3")->setValue(30.0);
    run.Action("ActSourceReset")->trigger();
    run.Action("ActTextureGrid")->trigger();
    // Nothing may have been drawn yet, since the event loop has not run since the counts were
    // taken. The three marks on the next line show that the work is noted and not lost.
    QCOMPARE(run.Window->ViewRedrawCount(), redraws);
    QVERIFY(run.Session().Work.ViewDirty && run.Session().Work.MeshDirty && run.Session().Work.TextureDirty);
    SpinEventLoop();
    QCOMPARE(run.Window->ViewRedrawCount(), redraws + 1);
    QCOMPARE(run.Window->Preview()->BuildCount(), builds + 1);
    QCOMPARE(run.Window->Preview()->RefreshCount(), refreshes + 1);
    QCOMPARE(run.Session().Settings.RotateZ, 30.0);
    QVERIFY(!run.Session().Settings.MeshTexure);
    QVERIFY(!run.Action("ActTextureGrid")->isChecked());
    // Nothing more to do: further idle moments draw nothing.
    SpinEventLoop();
    QCOMPARE(run.Window->ViewRedrawCount(), redraws + 1);
}

void TMainWindowTest::dropsWaitForBake()
{
    // A drop is no action the busy window can disable: the command itself must wait.
    TWindowRun run;
    WriteSourcePng(run.File("source.png"));
    WriteText(run.File("three.obj"), kThreePartObj);
    run.Start();
    run.Show();
    // The calls from here to the bake run without the event loop, so the timer set below cannot
    // fire before the bake starts to pump messages.
    run.Action("ActTextureResolution0512")->trigger();
    bool sawBusy = false;
    // A timer of zero length fires as soon as messages are handled, and that happens inside the
    // bake, because trigger returns only when the bake is done. The lambda uses locals by
    // reference, which holds because they outlive that call. sawBusy confirms that it really ran
    // during the bake.
    QTimer::singleShot(0, run.Window.get(), [&] {
        sawBusy = run.Window->Busy();
        const std::pair<QWidget*, QString> drops[] = {{run.Window->ViewPanel(), run.File("source.png")},
                                                      {run.Window->Preview(), run.File("three.obj")}};
        for (const auto& [widget, file] : drops) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            // A drop is sent as a pair of events to the same widget, the entry first. Both point
            // to the mime data without owning it, so the data has to stay alive until the second
            // call returns.
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &enter);
            QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &drop);
        }
    });
    run.Action("ActTextureBake")->trigger();
    QVERIFY(sawBusy);
    QVERIFY(!run.Window->Busy());
    // Both drops went by without effect: no source was loaded and the object still has one part.
    QVERIFY(CurrentSourceEmpty(run.Session()));
    QCOMPARE(run.Session().Work.CurrentObject.Count, 1);
    QCOMPARE(run.StatusText(0), QStringLiteral("Sculpt: "));
    QCOMPARE(run.StatusText(2), QStringLiteral("Source: "));
}

// Closes the window in the middle of a bake. The close is noted but put off, since destroying the
// window then would take the session from under the running bake. Meanwhile the commands and the
// control panel are disabled.
void TMainWindowTest::closeWaitsForBake()
{
    TWindowRun run;
    run.Start();
    run.Show();
    run.Action("ActTextureResolution0512")->trigger();
    // Each of the four flags starts at the value that makes its check fail. If the lambda did not
    // run, the test could not pass by accident.
    bool sawBusy = false;
    bool bakeEnabledWhileBusy = true;
    bool controlsEnabledWhileBusy = true;
    bool stillOpenAfterClose = false;
    // Runs inside the bake's message pump.
    QTimer::singleShot(0, run.Window.get(), [&] {
        sawBusy = run.Window->Busy();
        bakeEnabledWhileBusy = run.Action("ActTextureBake")->isEnabled() || run.Action("ActSourceOpen")->isEnabled() ||
                               run.Action("ActTextureSize1024")->isEnabled();
        controlsEnabledWhileBusy =
            run.Find<QWidget>("Panel2")->isEnabled() || run.Find<QWidget>("BMDSpinEdit1")->isEnabled();
        run.Window->close();
        stillOpenAfterClose = run.Window->isVisible();
    });
    run.Action("ActTextureBake")->trigger();
    QVERIFY(sawBusy);
    QVERIFY(!bakeEnabledWhileBusy);
    QVERIFY(!controlsEnabledWhileBusy);
    QVERIFY(stillOpenAfterClose);
    QVERIFY(!run.Window->Busy());
    // The layer is visible, so the bake ran to its end and was not dropped because of the close.
    QVERIFY(run.Session().Textures[0]->Layer(4).Visible);
    // The close asked for during the bake follows once it is done.
    QTRY_VERIFY(!run.Window->isVisible());
}

// The fake prompts record the addresses instead of opening a browser or a dialog, so the lists
// show what the commands would have opened. Both commands use the stored web address, here the
// default one.
void TMainWindowTest::helpCommands()
{
    TWindowRun run;
    run.Start();
    run.Action("ActHelpWeb")->trigger();
    QCOMPARE(run.Prompts.WebPages, QStringList{QString::fromLatin1(kDefaultWebSite)});
    run.Action("ActHelpAbout")->trigger();
    QCOMPARE(run.Prompts.AboutAddresses, QStringList{QString::fromLatin1(kDefaultWebSite)});
    QCOMPARE(run.Action("ActFileExit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    QCOMPARE(run.Action("ActTextureBake")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    QCOMPARE(run.Action("ActTextureShadow")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    run.Show();
    run.Action("ActFileExit")->trigger();
    QVERIFY(!run.Window->isVisible());
}

// Does the same job twice, by hand in the window and with one call of the command line program,
// and compares the resulting files byte for byte. A difference in placement, baking, shadow or PSD
// writing would show up here. Without the program the test is skipped, not failed.
void TMainWindowTest::sameFilesAsCli()
{
    const QString cli = QStringLiteral(TEXORA_CLI_PATH);
    if (!QFileInfo::exists(cli))
        QSKIP("texora-cli is not built");
    TWindowRun run;
    // A 64 x 64 sculpt map of a saddle, so that the source on the -X side sees part of it.
    TPicture32 map(64, 64, 0xFF000000);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The pixel carries x in the red byte, y in green and z in blue. With 63 * 4 = 252 the
            // first two fit a byte. z runs from 18, at x 0 and y 63, to 241, at x 0 and y 0, so
            // the clamp does not bite with these numbers; it keeps the byte valid if the divisor
            // is changed.
            const int z = 128 + (x - 32) * (y - 32) / 9;
            map.Pixels[std::size_t(y * 64 + x)] =
                0xFF000000u | TPixel32(x * 4) << 16 | TPixel32(y * 4) << 8 | TPixel32(std::clamp(z, 0, 255));
        }
    SaveBytes(run.File("saddle.tga").toStdString(), EncodeTgaFixture(map, {}));
    WriteSourcePng(run.File("left.png"));
    run.Start();
    run.Show();

    // The road through the window: the object, a source for the current direction dragged into
    // place, a bake, the shadow from the preview's light, a layered PSD.
    run.Prompts.OpenAnswers.push_back(run.File("saddle.tga"));
    run.Action("ActFileOpenObject")->trigger();
    QCOMPARE(run.StatusText(0), QStringLiteral("Sculpt: saddle.tga"));
    run.Prompts.OpenAnswers.push_back(run.File("left.png"));
    run.Action("ActSourceOpen")->trigger();
    run.Session().Sources.SourcePlacements[4] = {-0.6, -0.6, 1.2, 1.2};
    // The placement was written straight into the session. The click redraws, so that SourceMid
    // read on the next line belongs to the new frame.
    run.ClickDirection(4);
    const TViewPoint mid = run.Window->ViewLayout().SourceMid;
    QTest::mousePress(run.Image(), Qt::LeftButton, {}, QPoint(mid.X, mid.Y));
    // Twenty pixels at zoom 255 are about 0.0784, so the offsets end on numbers with many digits.
    // Both programs must then agree on more than round values.
    QTest::mouseMove(run.Image(), QPoint(mid.X + 20, mid.Y - 13));
    QTest::mouseRelease(run.Image(), Qt::LeftButton, {}, QPoint(mid.X + 20, mid.Y - 13));
    QVERIFY2(run.Session().Sources.SourcePlacements[4].XOffset != -0.6, "the drag moved the source");
    const int redraws = run.Window->ViewRedrawCount();
    // With Shift and Ctrl the key widens the source by 0.01, which adds a keyboard step to the
    // mouse drag. The redraw is immediate, as the next line checks.
    QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(run.Window->ViewRedrawCount(), redraws + 1);
    // Copied by value after the last change, because the same numbers are handed to the command
    // line below.
    const TSourcePlacement placement = run.Session().Sources.SourcePlacements[4];
    run.Action("ActTextureBake")->trigger();
    run.ClickDirection(kShadowTag);
    SpinEventLoop();
    run.Action("ActTextureShadow")->trigger();
    run.Prompts.SaveAnswers.push_back({run.File("window.psd"), 3});
    run.Action("ActTextureSave")->trigger();
    QVERIFY(run.Prompts.Errors.isEmpty());

    // Seventeen significant digits bring a double back unchanged from text. With fewer, the
    // command line program would bake with a slightly different placement and the files could
    // differ.
    const QString where = QStringLiteral("@%1,%2,%3,%4")
                              .arg(placement.XOffset, 0, 'g', 17)
                              .arg(placement.YOffset, 0, 'g', 17)
                              .arg(placement.XSize, 0, 'g', 17)
                              .arg(placement.YSize, 0, 'g', 17);
    QProcess process;
    // The source argument has the form direction=file@x,y,width,height. Direction 4 matches the
    // window's current one.
    process.start(cli, {"bake", run.File("saddle.tga"), "--source", "4=" + run.File("left.png") + where, "--shadow",
                        "--out", run.File("cli.psd")});
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray window = ReadAll(run.File("window.psd"));
    // ReadAll gives an empty array for a file that was not written. Without this check two absent
    // files would count as equal.
    QVERIFY(!window.isEmpty());
    QVERIFY2(window == ReadAll(run.File("cli.psd")), "the window and texora-cli wrote different files");
    // Something was baked: the file is more than an empty texture set would give.
    QVERIFY(run.Session().Textures[0]->Layer(4).Visible && run.Session().Textures[0]->Layer(kShadowLayer).Visible);
}

void TMainWindowTest::resizeRule_data()
{
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<int>("leftWidth");
    QTest::newRow("design size") << 1008 << 349; // 1008 - 522 - 137
    QTest::newRow("wider") << 1200 << 541;       // 1200 - 522 - 137
    // The formula would give 900 - 522 - 137 = 241, but the left panel does not shrink below its
    // design width of 349.
    QTest::newRow("narrower keeps it") << 900 << 349;
}

// Changes the window's width and checks who takes the difference: the middle panel keeps its
// height of 522 and the right panel its width of 137, so extra room goes to the left panel.
void TMainWindowTest::resizeRule()
{
    QFETCH(int, clientWidth);
    QFETCH(int, leftWidth);
    TWindowRun run;
    run.Start();
    run.Show();
    // kDesignHeight does not include the menu bar, whose height depends on the platform's style,
    // so it is measured and added.
    const int menu = run.Window->menuBar()->height();
    run.Window->resize(clientWidth, TMainWindow::kDesignHeight + menu);
    SpinEventLoop();
    QCOMPARE(run.Window->ViewPanel()->height(), 522);
    QCOMPARE(run.Find<QWidget>("Panel2")->width(), 137);
    QCOMPARE(run.Find<QWidget>("Panel1")->width(), leftWidth);
    // The view image fills the middle panel but for the two scroll bars.
    const QWidget* panel = run.Window->ViewPanel();
    // The scroll bars take 17 pixels on each side. With a panel of 522 by 522 the image is 505 by
    // 505, which is why the default frame of 511 pixels does not quite fit.
    QCOMPARE(run.Image()->size(), QSize(panel->width() - 17, panel->height() - 17));
    QCOMPARE(run.Image()->Surface().size(), run.Image()->size());
    const QProgressBar* progress = run.Find<QProgressBar>("ProgressBar1");
    // The bar starts at 702 and leaves 15 pixels free at the right, so it grows with the status
    // bar: a status bar of 1008 pixels gives it 291.
    QCOMPARE(progress->geometry(), QRect(702, 2, run.Window->statusBar()->width() - 702 - 15, 15));
}

// Writes a settings file first and then starts a window on it, to see each stored value reach the
// session and its control. Values outside a control's range and values of the wrong kind are among
// them.
void TMainWindowTest::startsFromStoredSettings()
{
    TWindowRun run;
    {
        // No window has run in this folder yet, so the folder for the settings file has to be made
        // by hand. The block ends before the window starts, so the seeding store is closed by
        // then.
        QDir().mkpath(QFileInfo(run.StorePath()).path());
        QtSettingsStore seed(run.StorePath().toStdString());
        seed.Open(true);
        seed.WriteInteger("Setup", "TxWidth", 1024);
        seed.WriteFloat("Setup", "RotateX", 90.0);
        seed.WriteInteger("Setup", "SoDir", 1);
        seed.WriteFloat("Shading", "Ka", 0.5);
        // Above the field's range on purpose: the spin edit is expected to show 50, its upper
        // limit.
        seed.WriteFloat("Shading", "Kp", 80.0);
        seed.WriteInteger("Shading", "LightingType", 3);
        seed.WriteBool("Shading", "SelfShadow", false);
        seed.WriteInteger("Bake", "Type", 1);
        seed.WriteBool("Setup", "File OverWrite", true);
        seed.WriteText("Setup", "Web Site", "https://example.net/maker");
        QVERIFY(seed.Close());
    }
    // A float stored as text cannot be read: the setting keeps its value and the user is told.
    {
        QSettings raw(run.StorePath(), QSettings::IniFormat);
        // Replaces a float by readable text, which is not how the store keeps floats. The stored
        // 0.7 must not be taken: Kd keeps 0.3, and the warning names the key.
        raw.setValue("Shading/Kd", QStringLiteral("0.7"));
    }
    run.Start();
    const TSettings& settings = run.Session().Settings;
    QCOMPARE(settings.TxWidth, 1024);
    QCOMPARE(run.Session().Textures[0]->Width(), 1024);
    QCOMPARE(run.StatusText(3), QStringLiteral("Size:1024x1024"));
    QCOMPARE(settings.SoDir, 1);
    // Direction 1 from the file must show in the controls as well. The highlight is where a click
    // on tag 1 would put it, and that tag's button, SpeedButton3, is checked.
    QCOMPARE(run.Find<QWidget>("Shape1")->pos(), QPoint(69, 35));
    QVERIFY(run.Find<QToolButton>("SpeedButton3")->isChecked());
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit1")->value(), 90.0);
    // The rotation handler ran: the sphere's pole turned off the z axis.
    const TDbl3D pole = run.Session().Work.CurrentObject.Parts[0].Faces[0].Pos[0];
    // A turn by 90 degrees about x takes the pole from the z axis into the plane z = 0. The small
    // tolerance covers the rounding of sine and cosine.
    QVERIFY2(std::abs(pole[2]) < 1e-9, qPrintable(QString::number(pole[2])));
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEditKa")->value(), 0.5);
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEditKp")->value(), 50.0);
    QCOMPARE(settings.Kd, 0.3);
    QCOMPARE(run.Find<QComboBox>("ComboBox2")->currentIndex(), 3);
    QVERIFY(!run.Find<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(settings.Type, 1);
    run.Show();
    // The warning gathered at the start is shown once the window is up, so it is counted only
    // after Show.
    QCOMPARE(run.Prompts.Warnings.size(), 1);
    QVERIFY2(run.Prompts.Warnings[0].contains("Shading/Kd"), qPrintable(run.Prompts.Warnings[0]));
    // File OverWrite on: the save dialog asks before replacing.
    run.Action("ActTextureSave")->trigger();
    QVERIFY(run.Prompts.FileQuestions.back().ConfirmOverwrite);
    run.Action("ActHelpWeb")->trigger();
    QCOMPARE(run.Prompts.WebPages, QStringList{"https://example.net/maker"});
}

// Sizes and resolutions are two separate groups with one checked entry each. The resolution row
// shows this: it moves its own check mark while the size panel stays at 512x512. The grid, full
// bright and visible actions are plain switches, so one trigger turns each over.
void TMainWindowTest::checkRules_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("checked");   // afterwards
    QTest::addColumn<QStringList>("unchecked"); // afterwards
    QTest::addColumn<QString>("size");          // the status bar's size panel
    QTest::newRow("start") << QString()
                           << QStringList{"ActTextureGrid", "ActTextureFullBright", "ActTextureSize0512",
                                          "ActTextureResolution1024"}
                           << QStringList{"ActTextureSize1024", "ActTextureResolution0512", "ActLayerVisible"}
                           << "Size:512x512";
    QTest::newRow("size 2048") << "ActTextureSize2048" << QStringList{"ActTextureSize2048"}
                               << QStringList{"ActTextureSize0512", "ActTextureSize1024"} << "Size:2048x2048";
    // Choosing the entry that is already checked must leave it checked, not switch it off.
    QTest::newRow("the same size again") << "ActTextureSize0512" << QStringList{"ActTextureSize0512"}
                                         << QStringList{"ActTextureSize1024"} << "Size:512x512";
    QTest::newRow("resolution 512") << "ActTextureResolution0512" << QStringList{"ActTextureResolution0512"}
                                    << QStringList{"ActTextureResolution1024"} << "Size:512x512";
    QTest::newRow("grid off") << "ActTextureGrid" << QStringList{"ActTextureFullBright"}
                              << QStringList{"ActTextureGrid"} << "Size:512x512";
    QTest::newRow("full bright off") << "ActTextureFullBright" << QStringList{"ActTextureGrid"}
                                     << QStringList{"ActTextureFullBright"} << "Size:512x512";
    QTest::newRow("visible") << "ActLayerVisible" << QStringList{"ActLayerVisible"} << QStringList{} << "Size:512x512";
}

void TMainWindowTest::checkRules()
{
    QFETCH(QString, action);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, unchecked);
    QFETCH(QString, size);
    TWindowRun run;
    run.Start();
    run.Show();
    // Sets the layer visible and paints a pixel by hand, then resets the textures. The start row
    // therefore also shows that the visible mark follows the reset and not the earlier state.
    run.Session().Textures[0]->Layer(4).Visible = true;
    run.Session().Textures[0]->Layer(4).Image.Pixels[0] = 0xFF00FF00;
    ResetTextures(run.Session().Textures); // hides the layer again
    SpinEventLoop();
    if (!action.isEmpty())
        run.Action(action.toLatin1().constData())->trigger();
    SpinEventLoop();
    for (const QString& name : checked)
        QVERIFY2(run.Action(name.toLatin1().constData())->isChecked(), qPrintable(name));
    for (const QString& name : unchecked)
        QVERIFY2(!run.Action(name.toLatin1().constData())->isChecked(), qPrintable(name));
    QCOMPARE(run.StatusText(3), size);
    // The check box and the menu action stand for the same layer flag, so they must agree in each
    // row.
    QCOMPARE(run.Find<QCheckBox>("CheckBox2")->isChecked(), run.Action("ActLayerVisible")->isChecked());
}

void TMainWindowTest::shortcutsFollowTheMode()
{
    TWindowRun run;
    run.Start();
    run.Show();
    run.Window->activateWindow();
    // Shortcuts work only in the active window, so the test waits for the activation before it
    // sends keys.
    QVERIFY(QTest::qWaitForWindowActive(run.Window.get()));
    run.Action("ActTextureResolution0512")->trigger();
    run.ClickDirection(kShadowTag);
    SpinEventLoop();
    // The reference is still used after ResetTextures further down, which relies on the reset
    // clearing this texture in place.
    const TTxClass& texture = *run.Session().Textures[0];
    // Each key belongs to one mode. In ShadowMode the bake action is disabled, so Ctrl+B has no
    // effect although the shortcut is set, while Ctrl+D bakes the shadow layer.
    QTest::keyClick(run.Window->ViewPanel(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY2(!texture.Layer(4).Visible, "Ctrl+B bakes nothing in ShadowMode");
    QTest::keyClick(run.Window->ViewPanel(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY2(texture.Layer(kShadowLayer).Visible, "Ctrl+D bakes the shadow");

    run.ClickDirection(4);
    SpinEventLoop();
    QTest::keyClick(run.Window->ViewPanel(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY2(texture.Layer(4).Visible, "Ctrl+B bakes outside ShadowMode");
    // The Bake button runs the command of the mode too.
    ResetTextures(run.Session().Textures);
    // The textures were just reset, so a visible layer 4 can only come from this click. The shadow
    // layer stays hidden, which shows that the button ran the command of the current mode and not
    // both.
    QTest::mouseClick(run.Find<QToolButton>("SpeedButton7"), Qt::LeftButton);
    QVERIFY(texture.Layer(4).Visible);
    QVERIFY(!texture.Layer(kShadowLayer).Visible);
}

// The view takes one image as the source and the preview takes one object. Two files at once, a
// path that does not exist and a folder are refused without an error box, and an empty status
// stands for that.
void TMainWindowTest::fileDrops_data()
{
    QTest::addColumn<QString>("target"); // "view" or "preview"
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("shadow");
    QTest::addColumn<QString>("status"); // the status panel the drop names, or empty for no change
    QTest::newRow("an image on the view") << "view" << QStringList{"source.png"} << false << "Source: source.png";
    // A drop loads a source in ShadowMode too, although ActSourceOpen is disabled there.
    QTest::newRow("an image on the view in ShadowMode")
        << "view" << QStringList{"source.png"} << true << "Source: source.png";
    QTest::newRow("two files on the view") << "view" << QStringList{"source.png", "three.obj"} << false << "";
    QTest::newRow("a missing file on the view") << "view" << QStringList{"missing.png"} << false << "";
    QTest::newRow("an object on the preview") << "preview" << QStringList{"three.obj"} << false << "Sculpt: three.obj";
    QTest::newRow("a folder on the preview") << "preview" << QStringList{"folder"} << false << "";
    QTest::newRow("two files on the preview") << "preview" << QStringList{"three.obj", "source.png"} << false << "";
}

void TMainWindowTest::fileDrops()
{
    QFETCH(QString, target);
    QFETCH(QStringList, files);
    QFETCH(bool, shadow);
    QFETCH(QString, status);
    TWindowRun run;
    WriteSourcePng(run.File("source.png"));
    WriteText(run.File("three.obj"), kThreePartObj);
    QDir(run.Dir.path()).mkdir("folder");
    run.Start();
    run.Show();
    if (shadow)
        run.ClickDirection(kShadowTag);
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(run.File(file));
    data.setUrls(urls);
    QWidget* widget = target == "view" ? static_cast<QWidget*>(run.Window->ViewPanel())
                                       : static_cast<QWidget*>(run.Window->Preview());
    // As a drag does it: the drop reaches the widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    // An accepted drop tells the program the files come from that they were taken. It must agree
    // with what happened: accepted exactly in the rows that name a status.
    QCOMPARE(drop.isAccepted(), !status.isEmpty());
    const bool view = target == "view";
    if (status.isEmpty()) {
        QCOMPARE(run.StatusText(0), QStringLiteral("Sculpt: "));
        QCOMPARE(run.StatusText(2), QStringLiteral("Source: "));
        QCOMPARE(run.Session().Work.CurrentObject.Count, 1);
        QVERIFY(CurrentSourceEmpty(run.Session()));
    } else {
        QCOMPARE(run.StatusText(view ? 2 : 0), status);
        // An image on the view fills the source and leaves the object at one part. An object on
        // the preview does the opposite: the source stays empty and the part count becomes 3.
        QCOMPARE(CurrentSourceEmpty(run.Session()), !view);
        QCOMPARE(run.Session().Work.CurrentObject.Count, view ? 1 : 3);
    }
    QVERIFY(run.Prompts.Errors.isEmpty());
}

// The bars run from 0 to 100 with 50 for a pan of zero, and their ends stand for twice the zoom.
// At zoom 255 the value 100 gives 510, and 25, half the way to the other end, gives -255.
void TMainWindowTest::scrollBarsPan()
{
    TWindowRun run;
    run.Start();
    run.Show();
    QScrollBar* horizontal = run.Window->ViewPanel()->HorizontalBar();
    QScrollBar* vertical = run.Window->ViewPanel()->VerticalBar();
    QCOMPARE(horizontal->minimum(), 0);
    QCOMPARE(horizontal->maximum(), 100);
    QCOMPARE(vertical->pageStep(), 10);
    QCOMPARE(horizontal->value(), 50);
    horizontal->setValue(100);
    QCOMPARE(run.Session().View.PanX, 510); // twice the zoom
    vertical->setValue(25);
    QCOMPARE(run.Session().View.PanY, -255);
    QCOMPARE(horizontal->actions().size(), 2);
    run.Action("ActPop1ResetPosition")->trigger();
    QCOMPARE(run.Session().View.PanX, 0);
    QCOMPARE(run.Session().View.PanY, 0);
    QCOMPARE(horizontal->value(), 100); // the bars follow the pan only after wheel turns
    QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Equal, Qt::ControlModifier);
    // The zoom is moved off its start value first. Otherwise the reset that follows would have
    // nothing to show.
    QCOMPARE(run.Session().View.ZoomX, 293.25);
    run.Action("ActPop1ResetZoom")->trigger();
    QCOMPARE(run.Session().View.ZoomX, 255.0);
}

// Covers a quick click, where the release is handled while the press is still being processed. The
// drag must end cleanly, with the mode back at 0, the arrow restored and the busy flag cleared,
// and not start after its own release.
void TMainWindowTest::releaseDuringPressEndsTheDrag()
{
    TWindowRun run;
    run.Start();
    run.Show();
    TTextureViewImage* image = run.Image();
    const TViewPoint mid = run.Window->ViewLayout().SourceMid;
    const QPoint at(mid.X, mid.Y);
    // The release is already queued when the press lets pending messages run.
    QCoreApplication::postEvent(image, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at),
                                                       image->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::NoButton,
                                                       Qt::NoModifier));
    // The posted event was created with new because the event queue takes ownership of it. It is
    // not delivered until messages are handled, which happens inside this press.
    QTest::mousePress(image, Qt::LeftButton, {}, at);
    QCOMPARE(run.Window->Input().DragMode(), 0);
    QCOMPARE(image->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!run.Window->Input().MouseBusy());
    // A later move changes nothing: no drag is under way.
    QTest::mouseMove(image, at + QPoint(40, 0));
    QVERIFY(SamePlacement(CurrentPlacement(run.Session()), {-1, -1, 2, 2}));
}

void TMainWindowTest::controlsSetSettings_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<double>("expected");
    QTest::newRow("Ambient") << "BMDSpinEditKa"
                             << "Ka" << 0.35;
    QTest::newRow("Diffuse") << "BMDSpinEditKd"
                             << "Kd" << 0.35;
    QTest::newRow("Specular") << "BMDSpinEditKs"
                              << "Ks" << 0.35;
    QTest::newRow("Sp. Exp") << "BMDSpinEditKp"
                             << "Kp" << 0.35;
    QTest::newRow("Shading") << "ComboBox1"
                             << "ShadingType" << 0.0;
    QTest::newRow("Lighting") << "ComboBox2"
                              << "LightingType" << 3.0;
    QTest::newRow("Self Shadow") << "CheckBox1"
                                 << "SelfShadow" << 0.0;
    // Radio buttons are found by their caption, so the control's name here is the text on the
    // button.
    QTest::newRow("X-ray") << "X-ray"
                           << "Type" << 1.0;
    QTest::newRow("Y Rot") << "BMDSpinEdit2"
                           << "RotateY" << -45.0;
}

void TMainWindowTest::controlsSetSettings()
{
    QFETCH(QString, control);
    QFETCH(QString, setting);
    QFETCH(double, expected);
    TWindowRun run;
    run.Start();
    run.Show();
    run.ClickDirection(kShadowTag);
    const QByteArray name = control.toLatin1();
    // Tries the control types in turn, since the name alone does not say what kind of widget it
    // is. The check box is clicked, which turns it over, so its row expects a box that starts
    // checked. What matches none of these names is looked up among the radio buttons.
    if (auto* edit = run.Window->findChild<TSpinEdit*>(control))
        edit->setValue(expected);
    else if (auto* box = run.Window->findChild<QComboBox*>(control))
        box->setCurrentIndex(int(expected));
    else if (auto* check = run.Window->findChild<QCheckBox*>(control))
        QTest::mouseClick(check, Qt::LeftButton);
    else {
        QRadioButton* radio = nullptr;
        for (QRadioButton* candidate : run.Window->findChildren<QRadioButton*>())
            if (candidate->text() == control)
                radio = candidate;
        QVERIFY2(radio, name.constData());
        // setChecked works whether or not the button is showing at the moment, which matters
        // because ShadowMode swaps the two groups of the panel.
        radio->setChecked(true);
    }
    const TSettings& s = run.Session().Settings;
    const std::map<QString, double> values = {
        {"Ka", s.Ka},
        {"Kd", s.Kd},
        {"Ks", s.Ks},
        {"Kp", s.Kp},
        {"ShadingType", double(s.ShadingType)},
        {"LightingType", double(s.LightingType)},
        {"SelfShadow", s.SelfShadow ? 1.0 : 0.0},
        {"Type", double(s.Type)},
        {"RotateY", s.RotateY},
    };
    // at throws for a name that is not in the map, so a misspelt setting in a row cannot pass as
    // zero.
    QCOMPARE(values.at(setting), expected);
}

// The light does not follow the camera by itself. After the camera has moved, the light still
// points along the starting position (0, 0, 3); the button copies the current position over.
void TMainWindowTest::lightButtonFollowsCamera()
{
    TWindowRun run;
    run.Start();
    run.Session().Camera.Position = {1.0, -2.0, 0.5};
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(run.Session().Camera.LightDirection, (TDbl3D{0.0, 0.0, 3.0}));
    QTest::mouseClick(run.Find<QToolButton>("SpeedButton8"), Qt::LeftButton);
    QCOMPARE(run.Session().Camera.LightDirection, (TDbl3D{1.0, -2.0, 0.5}));
}

// Pins the layout at the design size to exact pixels and saves three pictures beside the test
// program for a look by eye: the normal view, one zoom step out, and ShadowMode.
void TMainWindowTest::screenshotAtDesignSize()
{
    TWindowRun run;
    run.Start();
    run.Show();
    const int menu = run.Window->menuBar()->height();
    QCOMPARE(run.Window->size(), QSize(TMainWindow::kDesignWidth, TMainWindow::kDesignHeight + menu));
    QCOMPARE(run.Window->statusBar()->height(), 19);
    // The placement fields keep to the bottom of the right panel: "Y Offset" at 487.
    QCOMPARE(run.Find<QWidget>("BMDSpinEdit7")->geometry(), QRect(52, 487, 79, 28));
    QCOMPARE(run.Find<QWidget>("BMDSpinEdit3")->geometry(), QRect(48, 487, 79, 28));
    QCOMPARE(run.Find<QWidget>("GLSceneViewer1")->height(), 413);
    // The default sphere's silhouette, centred: the square from -1 to 1 covers 511 pixels.
    const TViewLayout& layout = run.Window->ViewLayout();
    // The silhouette runs from -1 to 1, which at zoom 255 is 510 pixels between its ends; counting
    // both end pixels gives 511.
    QCOMPARE(layout.SilhouetteMax.X - layout.SilhouetteMin.X + 1, 511);
    const QImage& surface = run.Image()->Surface();
    // A point away from the centre lines, inside the sphere, must not be white, so something was
    // drawn there and not just a frame or an axis.
    QVERIFY(surface.pixel(surface.width() / 2 + 100, surface.height() / 2 + 40) != 0xFFFFFFFFu);
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/texora_window.png");
    QVERIFY(run.Window->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));

    // At the design size the frame of -1 to 1 (511 pixels) runs a few pixels past the view; one
    // zoom step out shows it whole, with its handles.
    QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Minus, Qt::ControlModifier);
    SpinEventLoop();
    // Read through the layout reference only after the zoom step, so it gives the corner of the
    // smaller frame. At a zoom of about 221.7 the frame is roughly 444 pixels wide and fits the
    // 505 pixels of the image.
    const QPoint corner(layout.SourceMin.X, layout.SourceMin.Y);
    QVERIFY(run.Image()->rect().contains(corner - QPoint(3, 3)));
    // The top-left handle: a white square in a black outline.
    QCOMPARE(surface.pixel(corner), 0xFFFFFFFFu);
    // The outline lies three pixels from the handle's centre, so the whole handle is 7 pixels
    // wide. This is also why the check above asks for room at three pixels outside the corner.
    QCOMPARE(surface.pixel(corner - QPoint(3, 3)), 0xFF000000u);
    const QString zoomedOut = QCoreApplication::applicationDirPath() + QStringLiteral("/texora_window_zoomed_out.png");
    QVERIFY(run.Window->grab().save(zoomedOut));
    qInfo("screenshot: %s", qPrintable(zoomedOut));

    // Shadow mode: the "Shade Value" group in the place of "Bake Type", above the placement fields.
    run.ClickDirection(kShadowTag);
    SpinEventLoop();
    const QRect shade = run.Find<QGroupBox>("GroupBox1")->geometry();
    // The group ends at y 378, since bottom is 144 + 235 - 1. That has to stay above the first of
    // the size fields, or the group would cover it.
    QCOMPARE(shade, QRect(6, 144, 126, 235));
    QVERIFY(shade.bottom() < run.Find<QWidget>("BMDSpinEdit8")->y());
    const QString shadow = QCoreApplication::applicationDirPath() + QStringLiteral("/texora_window_shadow.png");
    QVERIFY(run.Window->grab().save(shadow));
    qInfo("screenshot: %s", qPrintable(shadow));
}

// Follows six switches and two numbers through their whole life: start values, toggling, undo and
// redo, locking during a bake, saving, and the next start. The order of the switch table matters,
// because the undo labels and the loops below use the same indices.
void TMainWindowTest::seamSettings()
{
    TWindowRun run;
    run.Start();
    run.Show();
    // A new user starts with the blend and the colour matching on, the other switches off.
    const struct {
        const char* Name;
        bool OnAtStart;
    } switches[] = {{"ActTextureBlend", true},         {"ActTextureMatchColours", true},
                    {"ActTextureSourceAlpha", false},  {"ActTextureFillUnseen", false},
                    {"ActTextureEvenLighting", false}, {"ActTextureDropHighlights", false}};
    // The menu is found by its title, with the ampersand that marks its shortcut letter. Each
    // switch must be listed in it, not just exist as an action.
    QMenu* texture = nullptr;
    for (QAction* menu : run.Window->menuBar()->actions())
        if (menu->text() == QStringLiteral("&Texture"))
            texture = menu->menu();
    QVERIFY(texture);
    for (const auto& [name, onAtStart] : switches) {
        QAction* action = run.Action(name);
        QVERIFY2(action && action->isCheckable() && action->isChecked() == onAtStart, name);
        QVERIFY2(texture->actions().contains(action), name);
    }

    // A bake to blend, then every switch turned over: each refreshes the preview with the new
    // composite.
    WriteSourcePng(run.File("photo.png"));
    run.Prompts.OpenAnswers.push_back(run.File("photo.png"));
    run.Action("ActSourceOpen")->trigger();
    run.Action("ActTextureBake")->trigger();
    SpinEventLoop();
    for (const auto& [name, onAtStart] : switches) {
        // The count is taken anew for each switch, so each one has to cause exactly one refresh of
        // its own. The dirty mark is checked before the event loop runs, because the refresh
        // clears it.
        const int refreshes = run.Window->Preview()->RefreshCount();
        run.Action(name)->trigger();
        QVERIFY2(run.Session().Work.TextureDirty, name);
        SpinEventLoop();
        QCOMPARE(run.Window->Preview()->RefreshCount(), refreshes + 1);
        QVERIFY2(run.Action(name)->isChecked() != onAtStart, name);
    }
    const TSettings& settings = run.Session().Settings;
    QCOMPARE(settings.Blend, 0);
    QVERIFY(!settings.MatchColours && settings.SourceAlpha && settings.FillUnseen && settings.EvenLighting &&
            settings.DropHighlights);
    // The same composite is computed directly from the texture layers and the session's options
    // and then compared with the preview pixel by pixel. A refresh that still used old options
    // would raise the count but fail here.
    const TPicture32 expected = ComposeTexture(*run.Session().Textures[0], TextureComposeOptions(run.Session()));
    QVERIFY(run.Window->Preview()->Scene().Children.size() > 1);
    QVERIFY(run.Window->Preview()->Scene().Children[1].Material.Texture.Pixels == expected.Pixels);

    // Each switch is a step of its own: undone newest first, each puts back the switch alone and
    // refreshes the preview at once; redone, all are turned over again.
    auto shownComposite = [&run] {
        // Both sides are worked out again at each call, so the function compares the preview with
        // the settings of that moment.
        return run.Window->Preview()->Scene().Children[1].Material.Texture.Pixels ==
               ComposeTexture(*run.Session().Textures[0], TextureComposeOptions(run.Session())).Pixels;
    };
    const QStringList labels = {"Blend Directions", "Match Colours",     "Use Source Alpha",
                                "Fill Unseen",      "Even Out Lighting", "Drop Highlights"};
    // Goes back from the last switch to the first, as undo does. The index is signed because the
    // loop has to end below zero, which an unsigned one cannot reach.
    for (int i = int(std::size(switches)) - 1; i >= 0; --i) {
        // The text is read before the trigger, since it names the step about to be undone and
        // changes with it.
        QCOMPARE(run.Action("ActEditUndo")->text(), QStringLiteral("Undo ") + labels[i]);
        const int refreshes = run.Window->Preview()->RefreshCount();
        run.Action("ActEditUndo")->trigger();
        SpinEventLoop();
        QCOMPARE(run.Window->Preview()->RefreshCount(), refreshes + 1);
        for (int j = 0; j < int(std::size(switches)); ++j) {
            const auto& [name, onAtStart] = switches[std::size_t(j)];
            // After undoing step i, the switches before it are still turned over and those from it
            // onwards are back. With i = 3, indices 0 to 2 differ from their start values and 3 to
            // 5 equal them.
            QVERIFY2(run.Action(name)->isChecked() == (j < i ? !onAtStart : onAtStart), name);
        }
        QVERIFY2(shownComposite(), switches[std::size_t(i)].Name);
    }
    QCOMPARE(settings.Blend, 1);
    QVERIFY(settings.MatchColours && !settings.SourceAlpha && !settings.FillUnseen && !settings.EvenLighting &&
            !settings.DropHighlights);
    // One redo for each switch, without an idle moment in between, so the refreshes of all six may
    // fall together. Only the end state is checked.
    for (std::size_t i = 0; i < std::size(switches); ++i)
        run.Action("ActEditRedo")->trigger();
    SpinEventLoop();
    for (const auto& [name, onAtStart] : switches)
        QVERIFY2(run.Action(name)->isChecked() != onAtStart, name);
    QVERIFY(shownComposite());

    // The limit and the sharpness beside Bake.
    run.Find<TSpinEdit>("SpinEditBlendLimit")->setValue(60.0);
    run.Find<TSpinEdit>("SpinEditBlendSharpness")->setValue(4.5);
    QCOMPARE(settings.BlendLimit, 60.0);
    QCOMPARE(settings.BlendSharpness, 4.5);

    // Disabled while a bake runs.
    bool enabledWhileBusy = true;
    // The timer fires inside the bake's message handling, as in closeWaitsForBake. The flag starts
    // as true and becomes false only if the limit field and all six actions are disabled, so a
    // single enabled one fails the check.
    QTimer::singleShot(0, run.Window.get(), [&] {
        enabledWhileBusy = run.Find<QWidget>("SpinEditBlendLimit")->isEnabled();
        for (const auto& entry : switches)
            enabledWhileBusy = enabledWhileBusy || run.Action(entry.Name)->isEnabled();
    });
    run.Action("ActTextureBake")->trigger();
    QVERIFY(!enabledWhileBusy);
    QVERIFY(run.Action("ActTextureBlend")->isEnabled());

    // Kept in section Bake for the next run, which starts from them.
    run.Finish();
    {
        QSettings saved(FreshCopy(run.StorePath()), QSettings::IniFormat);
        QCOMPARE(saved.value("Bake/Blend").toString(), QStringLiteral("0"));
        QCOMPARE(saved.value("Bake/Match Colours").toString(), QStringLiteral("0"));
        QCOMPARE(saved.value("Bake/Fill Unseen").toString(), QStringLiteral("1"));
    }
    // The earlier references to the settings and to the texture menu belong to the window that
    // Finish destroyed. From here on everything is fetched again through run.
    run.Start();
    run.Show();
    for (const auto& [name, onAtStart] : switches)
        QVERIFY2(run.Action(name)->isChecked() != onAtStart, name);
    QCOMPARE(run.Find<TSpinEdit>("SpinEditBlendLimit")->value(), 60.0);
    QCOMPARE(run.Session().Settings.BlendSharpness, 4.5);
}

// The test class is declared in a source file and carries Q_OBJECT, so the code generated by moc
// has to be included at the end of this same file for the program to link.
TEXORA_WINDOW_TEST_MAIN(TMainWindowTest)

#include "main_window_test.moc"
