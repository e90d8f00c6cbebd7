// The window keeps the user's work: undo and redo, cancelling a bake or a load, the question
// before closing with unsaved work, honest messages, the keyboard in the number fields, the
// desktop's shortcuts and a dark style's readable text.

#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleFactory>
#include <QToolButton>

#include "app/about_dialog.h"
#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "app/spin_edit.h"
#include "app/texture_view_widget.h"
#include "app/window_style.h"
#include "image_fixtures.h"
#include "rendered_photos.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

// One window with its own directory, scripted prompts and settings. Members are destroyed in
// reverse order, so the window goes before the store and the prompts its constructor was given,
// and the directory goes last. Keep the declarations in this order.
struct TWindowRun {
    QTemporaryDir Dir;
    TFakePrompts Prompts;
    std::unique_ptr<QtSettingsStore> Store;
    std::unique_ptr<TMainWindow> Window;

    QString File(const QString& name) const { return Dir.filePath(name); }
    // May run again on the same object once Window has been reset, as recentObjects does:
    // assigning Store destroys the previous store, so no window made with it may still exist. The
    // settings path stays the same, so a second window starts with what the first one stored.
    void Start(const QStringList& arguments = {})
    {
        Store = std::make_unique<QtSettingsStore>(Dir.filePath(QStringLiteral("config/TEXORA3.conf")).toStdString());
        Window = std::make_unique<TMainWindow>(Prompts, *Store, arguments);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        // Other tests' windows share the display: the checks below send their keys to the widgets
        // and trigger the actions, so they neither need nor take the activation.
        SpinEventLoop();
    }
    TSession& Session() { return Window->Session(); }
    // Gives null when no descendant has both this object name and this type, so the names used in
    // the tests must follow those the window sets.
    template <class T> T* Find(const char* name) const { return Window->findChild<T*>(QString::fromLatin1(name)); }
    QAction* Action(const char* name) const { return Find<QAction>(name); }
    TTextureViewImage* Image() const { return Window->ViewPanel()->Image(); }
    // The panel number completes the label's object name. The temporary Latin-1 bytes live until
    // the end of the full expression, which covers the lookup.
    QString StatusText(int panel) const
    {
        return Find<QLabel>(QStringLiteral("StatusPanel%1").arg(panel).toLatin1().constData())->text();
    }
    // The answer is queued before the trigger because the action asks for its path while the
    // trigger runs. In a new window the picture lands in slot 4, which is why the tests look at
    // source 4 and layer 4.
    void OpenSource(const QString& name)
    {
        WriteSourcePng(File(name));
        Prompts.OpenAnswers.push_back(File(name));
        Action("ActSourceOpen")->trigger();
    }
    // A reference into the live texture. A test that compares before with after must copy the
    // layer first, or it would compare the layer with itself.
    const TTextureLayer& Layer(int layer) { return Session().Textures[0]->Layer(layer); }
    // The widget has the window's focus (itself or its line edit), active window or not.
    bool Focused(QWidget* widget) const
    {
        // The window's own focusWidget() remembers which child has the focus inside it even while
        // another window is active, when the application-wide focus widget would be of no use
        // here.
        QWidget* focus = Window->focusWidget();
        return focus == widget || widget->isAncestorOf(focus);
    }
    void Undo() { Action("ActEditUndo")->trigger(); }
    void Redo() { Action("ActEditRedo")->trigger(); }
};

// Exact comparison without a tolerance: an undo or a cancel has to bring back the very same pixels
// and weights. Visibility counts too, so a hidden layer differs from a shown one with equal
// pixels.
bool SameLayer(const TTextureLayer& a, const TTextureLayer& b)
{
    return a.Visible == b.Visible && a.Image.Width == b.Image.Width && a.Image.Pixels == b.Image.Pixels &&
           a.Weight == b.Weight;
}

} // namespace

class TUserWorkTest : public QObject {
    Q_OBJECT

private slots:
    void undoRedoDragAndNudge();
    void undoRedoBakeAndTextureReset();
    void undoFollowsTheFieldsAndTheObject();
    void cancelPutsBackWhatTheWorkChanged_data();
    void cancelPutsBackWhatTheWorkChanged();
    void alignAllIsOneStepThatEscCancels();
    void alignToOutlineNamesAPictureWithoutOne();
    void closeAsksOnlyWithUnsavedWork();
    void unreadableObjectSaysSo();
    void fieldKeepsItsKeys();
    void arrowStepFollowsTheModifiersAtThePress();
    void desktopShortcutsAndMenus();
    void recentObjects();
    void darkStyleStaysReadable();
    void windowFitsTheScreen();
};

void TUserWorkTest::undoRedoDragAndNudge()
{
    TWindowRun run;
    run.Start();
    // A reference, so it shows the live placement after each action, while before, dragged and
    // nudged are copies. The direct write below bypasses the history: the count of 1 after the
    // drag leaves no room for a step from it.
    TSourcePlacement& placement = run.Session().Sources.SourcePlacements[4];
    placement = {-0.6, -0.6, 1.2, 1.2};
    QTest::mouseClick(run.Find<QToolButton>("SpeedButton2"), Qt::LeftButton);
    const TSourcePlacement before = placement;

    // A drag of many moves is one step.
    const TViewLayout& layout = run.Window->ViewLayout();
    // The box runs from -0.6 to 0.6, and the drag starts at its maximum corner, where it sizes the
    // source instead of moving it; the undo text below confirms that.
    const QPoint corner(layout.SourceMax.X, layout.SourceMax.Y);
    QTest::mousePress(run.Image(), Qt::LeftButton, {}, corner);
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(run.Image(), corner + QPoint(5 * i, 3 * i));
    // Released where the last move ended, (5 * 6, 3 * 6) = (30, 18), so the release adds no
    // movement of its own.
    QTest::mouseRelease(run.Image(), Qt::LeftButton, {}, corner + QPoint(30, 18));
    const TSourcePlacement dragged = placement;
    QVERIFY(!(dragged == before));
    QCOMPARE(run.Window->UndoHistory().UndoCount(), std::size_t(1));
    QCOMPARE(run.Action("ActEditUndo")->text(), QStringLiteral("Undo Size Source"));
    // A click that moves nothing is no step.
    QTest::mouseClick(run.Image(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(run.Window->UndoHistory().UndoCount(), std::size_t(1));

    QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Right, Qt::ShiftModifier);
    const TSourcePlacement nudged = placement;
    // With Shift the arrow moves by 0.01. QCOMPARE is fuzzy for doubles, so the sum need not agree
    // to the last bit.
    QCOMPARE(nudged.XOffset, dragged.XOffset + 0.01);

    // The nudge must be a step apart from the drag: had the two merged, this first undo would land
    // on before instead of dragged.
    run.Undo();
    QVERIFY(placement == dragged);
    run.Undo();
    QVERIFY(placement == before);
    // The fields show the placement put back.
    QCOMPARE(run.Find<TSpinEdit>("BMDSpinEdit8")->value(), 1.2);
    run.Redo();
    QVERIFY(placement == dragged);
    run.Redo();
    QVERIFY(placement == nudged);
    QVERIFY(!run.Action("ActEditRedo")->isEnabled());
}

void TUserWorkTest::undoRedoBakeAndTextureReset()
{
    TWindowRun run;
    run.Start();
    run.OpenSource(QStringLiteral("ramp.png"));
    // Copied, as are baked and xray, because each later bake and the reset change this same layer.
    const TTextureLayer empty = run.Layer(4);
    run.Action("ActTextureBake")->trigger();
    const TTextureLayer baked = run.Layer(4);
    QVERIFY(baked.Visible && !SameLayer(baked, empty));

    // A second bake over the first, as X-ray, paints other texels.
    run.Session().Settings.Type = 1;
    run.Action("ActTextureBake")->trigger();
    const TTextureLayer xray = run.Layer(4);
    QVERIFY(!SameLayer(xray, baked));
    run.Action("ActTextureReset")->trigger();
    QVERIFY(SameLayer(run.Layer(4), empty));

    // The history holds, oldest first: the opening, the first bake, the X-ray bake and the reset.
    // Three undos therefore show xray, baked and empty in turn. The direct write to Type is not a
    // step, or these results would come one undo late.
    run.Action("ActEditUndo")->trigger();
    QVERIFY(SameLayer(run.Layer(4), xray));
    run.Action("ActEditUndo")->trigger();
    QVERIFY(SameLayer(run.Layer(4), baked));
    // The first bake was never saved, so going back to it must still count as changed texture.
    QVERIFY(run.Session().Work.TextureDirty);
    run.Action("ActEditUndo")->trigger();
    QVERIFY(SameLayer(run.Layer(4), empty));
    run.Action("ActEditUndo")->trigger(); // the source's opening
    QVERIFY(run.Session().Sources.SourcePictures[4]->Empty());
    QCOMPARE(run.StatusText(2), QStringLiteral("Source: "));
    // Three redos repeat the opening and both bakes and so end on the X-ray layer; the fourth
    // repeats the reset.
    for (int i = 0; i < 3; ++i)
        run.Action("ActEditRedo")->trigger();
    QVERIFY(SameLayer(run.Layer(4), xray));
    run.Action("ActEditRedo")->trigger();
    QVERIFY(SameLayer(run.Layer(4), empty));

    // The texture dialog tells how much the history holds.
    QVERIFY2(run.Prompts.UndoMemoryText.contains(QStringLiteral("of 1024 MiB")),
             qPrintable(run.Prompts.UndoMemoryText));
}

void TUserWorkTest::undoFollowsTheFieldsAndTheObject()
{
    TWindowRun run;
    WriteText(run.File("three.obj"), kThreePartObj);
    run.Start();
    TSpinEdit* rotation = run.Find<TSpinEdit>("BMDSpinEdit1");
    rotation->setFocus();
    // Selecting first makes the typed digits replace the shown number instead of being inserted
    // into it.
    rotation->selectAll();
    QTest::keyClicks(rotation, "45");
    QTest::keyClick(rotation, Qt::Key_Return);
    QCOMPARE(run.Session().Settings.RotateX, 45.0);
    // Typing "4" then "45" is one step.
    QCOMPARE(run.Window->UndoHistory().UndoCount(), std::size_t(1));

    run.Prompts.OpenAnswers.push_back(run.File("three.obj"));
    run.Action("ActFileOpenObject")->trigger();
    QCOMPARE(run.Session().Work.CurrentObject.Count, 3);
    QCOMPARE(run.Window->windowTitle(), QStringLiteral("TEXORA - three.obj"));
    // Undoing a load has to put back all that the load replaced: the object, the texture list, the
    // status text and the title. The status name is empty again, as in a window started without an
    // object; "Default Sphere" appears there after an unreadable file.
    run.Action("ActEditUndo")->trigger();
    QCOMPARE(run.Session().Work.CurrentObject.Count, 1);
    QCOMPARE(run.Session().Textures.size(), std::size_t(1));
    QCOMPARE(run.StatusText(0), QStringLiteral("Sculpt: "));
    QCOMPARE(run.Window->windowTitle(), QStringLiteral("TEXORA"));
    run.Action("ActEditUndo")->trigger();
    QCOMPARE(run.Session().Settings.RotateX, 0.0);
    // Putting the old angle into the field must not be recorded as an edit. A new step would empty
    // the redo list, which still has to hold both the angle and the load.
    QCOMPARE(rotation->value(), 0.0);
    // Showing the angle put back is no new step.
    QCOMPARE(run.Window->UndoHistory().RedoCount(), std::size_t(2));
}

// The work column picks the action to cancel and also the moment: a bake is cancelled late, once
// it has painted, a load as soon as the window is busy. The byKey column picks Esc instead of the
// Cancel button.
void TUserWorkTest::cancelPutsBackWhatTheWorkChanged_data()
{
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("bake, Cancel button") << QStringLiteral("bake") << false;
    QTest::newRow("bake, Esc") << QStringLiteral("bake") << true;
    QTest::newRow("load, Cancel button") << QStringLiteral("load") << false;
}

// The triggers below return when the work has ended, so the cancel has to come from a timer that
// fires while the window pumps events in the middle of it.
void TUserWorkTest::cancelPutsBackWhatTheWorkChanged()
{
    QFETCH(QString, work);
    QFETCH(bool, byKey);
    TWindowRun run;
    WriteText(run.File("three.obj"), kThreePartObj);
    run.Start();
    run.Action("ActTextureResolution0512")->trigger();
    run.OpenSource(QStringLiteral("ramp.png"));
    // X-ray first; the sunrays bake cancelled below paints other texels, after its depth map.
    run.Session().Settings.Type = 1;
    run.Action("ActTextureBake")->trigger();
    run.Session().Settings.Type = 0;
    // The layer already holds X-ray texels, so partial sunrays paint left behind would show
    // against this copy. The steps are counted after the setup has added its own, so an equal
    // count at the end means the cancelled work added none.
    const TTextureLayer before = run.Layer(4);
    const std::size_t steps = run.Window->UndoHistory().UndoCount();

    // Cancels once the work is three quarters done (the layer partly painted), from inside its
    // message pump.
    QProgressBar* bar = run.Find<QProgressBar>("ProgressBar1");
    QToolButton* cancel = run.Find<QToolButton>("CancelButton");
    bool cancelShown = false;
    bool asked = false;
    QTimer poll;
    // The lambda holds references to locals. The timer is declared after them and so destroyed
    // first, which also ends the polling when a failed check leaves the test early.
    connect(&poll, &QTimer::timeout, [&] {
        if (!run.Window->Busy() || asked)
            return;
        // Recorded before the cancel is sent, since the button must be hidden again by the time
        // the trigger returns.
        cancelShown = cancel->isVisible();
        // Three quarters in whole numbers: with a maximum of 100, a value of 74 gives 296 < 300
        // and waits, and 75 gives 300 and cancels.
        if (work == "bake" && bar->value() * 4 < bar->maximum() * 3)
            return;
        // Set before the key or click is sent, so a timeout that arrives while it is being handled
        // cannot cancel a second time.
        asked = true;
        if (byKey)
            QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Escape);
        else
            QTest::mouseClick(cancel, Qt::LeftButton);
    });
    // A zero interval fires each time the event loop has handled its waiting events, so the timer
    // gets a turn at each pump of the working window.
    poll.start(0);
    if (work == "bake") {
        run.Action("ActTextureBake")->trigger();
        QVERIFY(SameLayer(run.Layer(4), before));
    } else {
        run.Prompts.OpenAnswers.push_back(run.File("three.obj"));
        run.Action("ActFileOpenObject")->trigger();
        // The file has three parts, so a count of 1 shows that the default object stayed.
        // LoadedObject is checked as well, since the session keeps it beside CurrentObject and a
        // cancelled load could leave the two disagreeing.
        QCOMPARE(run.Session().Work.CurrentObject.Count, 1);
        QCOMPARE(run.Session().Work.LoadedObject.Parts[0].Name, std::string("Sphere"));
        QVERIFY(SameLayer(run.Layer(4), before));
        QCOMPARE(run.StatusText(0), QStringLiteral("Sculpt: "));
    }
    poll.stop();
    QVERIFY(asked);
    QVERIFY(cancelShown);
    QVERIFY(!cancel->isVisible());
    QVERIFY(!run.Window->Busy());
    QCOMPARE(bar->text(), QStringLiteral("Cancelled"));
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps);
    // A cancel is the user's own wish and must not be reported as an error.
    QVERIFY(run.Prompts.Errors.isEmpty());
    // The next bake runs to its end.
    run.Action("ActTextureBake")->trigger();
    // Type is still 0, so a finished bake paints sunrays over the X-ray layer. A cancel request
    // left standing from before would stop this bake too and leave the layer equal to before.
    QVERIFY(!SameLayer(run.Layer(4), before));
}

namespace {

// A photograph of the default sphere from direction d, framed 30% wider than the default
// placement and moved, as a PNG; returns the placement it was taken at.
TSourcePlacement WriteSpherePhoto(const QString& path, int d)
{
    // The 179 and 159 in the placement are Width - 1 and Height - 1, so a change of the size here
    // has to be carried there. The sizes grow by 1.3 and by 1.3 * 159 / 179, about 1.155. The
    // second move then shifts by 0.01 * (d - 2), which is -0.01 for direction 1 and 0.02 for
    // direction 4, so the two photographs are not displaced alike.
    TPhotoOptions options;
    options.Width = 180;
    options.Height = 160;
    // Square pixels, as a camera's.
    options.Placement =
        MovedPlacement(MovedPlacement(DefaultPlacement(TObjectKind::Mesh, d), 0, 0, 0.3, 1.3 * 159 / 179 - 1),
                       0.01 * (d - 2), -0.015, 0.01, 0.01);
    // The gains are looked up by direction, so d must be a valid source index. Together with the
    // lit backdrop and the noise they keep the outline from being a plain border between two flat
    // colours.
    options.Gains = MixedExposures()[std::size_t(d)];
    options.LitBackdrop = true;
    options.Noise = 2;
    // Loaded on the first call and shared by the later ones; it is const because each photograph
    // must show the same object.
    static const TScene sphere = LoadScene(TSceneKind::Sphere);
    SaveBytes(path.toStdString(), EncodePngFixture(RenderPhoto(sphere.Object, d, options).Picture, false));
    return options.Placement;
}

// A size is the distance between two edges, so it may be off by twice what one edge may. With a
// tolerance of 0.02, an offset error of 0.019 and a size error of 0.039 pass, and a size error of
// 0.05 fails.
bool Near(const TSourcePlacement& a, const TSourcePlacement& b, double tolerance)
{
    return std::abs(a.XOffset - b.XOffset) < tolerance && std::abs(a.YOffset - b.YOffset) < tolerance &&
           std::abs(a.XSize - b.XSize) < 2 * tolerance && std::abs(a.YSize - b.YSize) < 2 * tolerance;
}

} // namespace

void TUserWorkTest::alignAllIsOneStepThatEscCancels()
{
    TWindowRun run;
    run.Start();
    // Filled and read for directions 1 and 4, the two that get a photograph.
    std::array<TSourcePlacement, kSourceCount> truth;
    for (const int d : {1, 4}) {
        const QString file = run.File(QStringLiteral("side%1.png").arg(d));
        truth[std::size_t(d)] = WriteSpherePhoto(file, d);
        // Selected before the opening, because the picture goes into the current direction. The
        // loop leaves direction 4 selected, and that is the one the placement field is compared
        // with later.
        SelectSource(run.Session(), d);
        run.Prompts.OpenAnswers.push_back(file);
        run.Action("ActSourceOpen")->trigger();
    }
    SpinEventLoop();
    const std::array<TSourcePlacement, kSourceCount> before = run.Session().Sources.SourcePlacements;
    const std::size_t steps = run.Window->UndoHistory().UndoCount();

    // Esc while it works: nothing moves and no step is kept.
    QProgressBar* bar = run.Find<QProgressBar>("ProgressBar1");
    bool asked = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        if (!run.Window->Busy() || asked)
            return;
        asked = true;
        QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Escape);
    });
    poll.start(0);
    run.Action("ActSourceAlignAll")->trigger();
    poll.stop();
    // The trigger returns after the work has ended, so this can hold only if the alignment pumped
    // events while the window was busy.
    QVERIFY(asked);
    QVERIFY(!run.Window->Busy());
    QCOMPARE(bar->text(), QStringLiteral("Cancelled"));
    // The whole array is compared, so a direction without a picture must not have moved either.
    QVERIFY(run.Session().Sources.SourcePlacements == before);
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps);

    // Run to its end: both directions placed where their photographs were taken, in one step.
    run.Action("ActSourceAlignAll")->trigger();
    QVERIFY(run.Prompts.Errors.isEmpty());
    const std::array<TSourcePlacement, kSourceCount> aligned = run.Session().Sources.SourcePlacements;
    for (const int d : {1, 4})
        QVERIFY2(Near(aligned[std::size_t(d)], truth[std::size_t(d)], 0.02), qPrintable(QString::number(d)));
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps + 1);
    QCOMPARE(run.Action("ActEditUndo")->text(), QStringLiteral("Undo Align All"));
    // The placement fields show the current direction's new placement.
    SpinEventLoop();
    // A small difference is allowed because the field may hold fewer decimals than the placement.
    QVERIFY(std::abs(run.Find<TSpinEdit>("BMDSpinEdit6")->value() - CurrentPlacement(run.Session()).XOffset) < 1e-5);
    // Gives the check above its meaning: had the current direction not moved, a field never
    // refreshed would have passed it.
    QVERIFY(!(CurrentPlacement(run.Session()) == before[std::size_t(run.Session().Settings.SoDir)]));
    run.Undo();
    QVERIFY(run.Session().Sources.SourcePlacements == before);
    run.Redo();
    QVERIFY(run.Session().Sources.SourcePlacements == aligned);
}

void TUserWorkTest::alignToOutlineNamesAPictureWithoutOne()
{
    TWindowRun run;
    run.Start();
    QCOMPARE(run.Action("ActSourceAlign")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    const QString blank = run.File(QStringLiteral("blank.png"));
    // One flat colour over the whole picture leaves no outline to find, so the alignment has to
    // give up.
    SaveBytes(blank.toStdString(), EncodePngFixture(TPicture32(90, 70, 0xFFF0F0F0), false));
    run.Prompts.OpenAnswers.push_back(blank);
    run.Action("ActSourceOpen")->trigger();
    const TSourcePlacement before = CurrentPlacement(run.Session());
    const std::size_t steps = run.Window->UndoHistory().UndoCount();
    run.Action("ActSourceAlign")->trigger();
    QCOMPARE(run.Prompts.Errors.size(), 1);
    // The message must open with the full path and close by saying what became of the placement;
    // the reason in between is left free.
    QVERIFY2(run.Prompts.Errors[0].startsWith(blank + ": "), qPrintable(run.Prompts.Errors[0]));
    QVERIFY2(run.Prompts.Errors[0].endsWith("\nIts placement is kept."), qPrintable(run.Prompts.Errors[0]));
    QVERIFY(CurrentPlacement(run.Session()) == before);
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps);

    // A photograph there instead: one step, which undo takes back.
    const QString photo = run.File(QStringLiteral("side.png"));
    const TSourcePlacement truth = WriteSpherePhoto(photo, 4);
    run.Prompts.OpenAnswers.push_back(photo);
    run.Action("ActSourceOpen")->trigger();
    // Taken after the opening, so the last check shows that undo takes back the alignment alone
    // and keeps the new picture's placement.
    const TSourcePlacement opened = CurrentPlacement(run.Session());
    run.Action("ActSourceAlign")->trigger();
    // Errors add up over the whole run: still 1 means this alignment reported none.
    QCOMPARE(run.Prompts.Errors.size(), 1);
    QVERIFY(Near(CurrentPlacement(run.Session()), truth, 0.02));
    QCOMPARE(run.Action("ActEditUndo")->text(), QStringLiteral("Undo Align to Outline"));
    run.Undo();
    QVERIFY(CurrentPlacement(run.Session()) == opened);
}

void TUserWorkTest::closeAsksOnlyWithUnsavedWork()
{
    {
        // In a scope of its own, so this window and its directory are gone before the next run
        // starts.
        TWindowRun run;
        run.Start();
        QVERIFY(!run.Window->UnsavedWork());
        run.Window->close();
        QCOMPARE(run.Prompts.CloseQuestions, 0);
        QVERIFY(!run.Window->isVisible());
    }
    TWindowRun run;
    run.Start();
    run.OpenSource(QStringLiteral("ramp.png"));
    run.Action("ActTextureBake")->trigger();
    QVERIFY(run.Window->UnsavedWork());
    // One answer is queued for each question expected. The first comes through the Exit action and
    // the next through close(), since both ways out have to ask.
    run.Prompts.CloseAnswers.push_back(UserPrompts::TCloseAnswer::Cancel);
    run.Action("ActFileExit")->trigger();
    QCOMPARE(run.Prompts.CloseQuestions, 1);
    QVERIFY(run.Window->isVisible());

    // Save, with the save dialog cancelled: the window stays.
    run.Prompts.CloseAnswers.push_back(UserPrompts::TCloseAnswer::Save);
    // No save answer is queued, so the save dialog returns without a file. Closing now would lose
    // the work the user just asked to save.
    run.Window->close();
    QCOMPARE(run.Prompts.CloseQuestions, 2);
    QVERIFY(run.Window->isVisible());

    // Saved: no question until the next change; undoing back to the saved state needs none.
    run.Prompts.SaveAnswers.push_back({run.File("tex.png"), 1});
    run.Action("ActTextureSave")->trigger();
    QVERIFY(!run.Window->UnsavedWork());
    QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Left);
    QVERIFY(run.Window->UnsavedWork());
    // Unsaved work is judged against the saved state and is not a mark that each change sets for
    // good: the nudge raises it, and undoing the nudge clears it without another save.
    run.Action("ActEditUndo")->trigger();
    QVERIFY(!run.Window->UnsavedWork());
    run.Window->close();
    QCOMPARE(run.Prompts.CloseQuestions, 2);
    QVERIFY(!run.Window->isVisible());

    // Save, with a file chosen: the textures are written, then the window goes.
    TWindowRun saving;
    saving.Start();
    saving.OpenSource(QStringLiteral("ramp.png"));
    // Nothing is baked in this run: an opened source alone is enough for the question to be asked.
    saving.Prompts.CloseAnswers.push_back(UserPrompts::TCloseAnswer::Save);
    saving.Prompts.SaveAnswers.push_back({saving.File("kept.png"), 1});
    saving.Window->close();
    QCOMPARE(saving.Prompts.CloseQuestions, 1);
    QVERIFY(QFileInfo::exists(saving.File("kept.png")));
    QVERIFY(!saving.Window->isVisible());
}

void TUserWorkTest::unreadableObjectSaysSo()
{
    TWindowRun run;
    // The vertex has two coordinates instead of three, and the face names five vertices where the
    // file has one line of them, so no usable object comes out.
    WriteText(run.File("broken.obj"), "v 0 0\nf 1 2 3 4 5\n");
    WriteText(run.File("three.obj"), kThreePartObj);
    // Starting with a readable object shows that an unreadable one replaces it with the default
    // sphere, unlike a cancelled load, which keeps what was there.
    run.Start({run.File("three.obj")});
    QCOMPARE(run.Window->windowTitle(), QStringLiteral("TEXORA - three.obj"));
    run.Prompts.OpenAnswers.push_back(run.File("broken.obj"));
    run.Action("ActFileOpenObject")->trigger();
    QCOMPARE(run.Prompts.Warnings.size(), 1);
    QVERIFY2(run.Prompts.Warnings[0].contains("broken.obj") && run.Prompts.Warnings[0].contains("default sphere"),
             qPrintable(run.Prompts.Warnings[0]));
    QVERIFY(run.Prompts.Errors.isEmpty());
    QCOMPARE(run.StatusText(0), QStringLiteral("Sculpt: Default Sphere"));
    QCOMPARE(run.Window->windowTitle(), QStringLiteral("TEXORA - Default Sphere"));
    QCOMPARE(run.Session().Work.CurrentObject.Parts[0].Name, std::string("Sphere"));
}

void TUserWorkTest::fieldKeepsItsKeys()
{
    TWindowRun run;
    run.Start();
    TSpinEdit* rotation = run.Find<TSpinEdit>("BMDSpinEdit2");
    rotation->setFocus();
    QTest::keyClicks(rotation, "12");
    // Has to select the field's text, so that the 7 typed next replaces it. Without the selection
    // the 7 would join the digits already there and the value would not be 7.
    QTest::keyClick(rotation, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(run.Focused(rotation));
    QTest::keyClicks(rotation, "7");
    QTest::keyClick(rotation, Qt::Key_Return);
    QCOMPARE(rotation->value(), 7.0);
    QCOMPARE(run.Session().Settings.RotateY, 7.0);

    // Ctrl+X in a field cuts its text, and Ctrl+V puts it back; neither closes the window.
    rotation->setFocus();
    QTest::keyClick(rotation, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+X is also a shortcut of the Exit action, so the field has to claim the key before the
    // window's shortcuts see it.
    QTest::keyClick(rotation, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(run.Window->isVisible());
    QVERIFY(run.Focused(rotation));
    QVERIFY2(!rotation->text().contains('7'), qPrintable(rotation->text()));
    QTest::keyClick(rotation, Qt::Key_V, Qt::ControlModifier);
    QVERIFY2(rotation->text().contains('7'), qPrintable(rotation->text()));

    // A lone modifier's press and release leave the focus where it is.
    QTest::keyClick(rotation, Qt::Key_Shift);
    QTest::keyClick(rotation, Qt::Key_Control);
    QVERIFY(run.Focused(rotation));
}

void TUserWorkTest::arrowStepFollowsTheModifiersAtThePress()
{
    TWindowRun run;
    run.Start();
    QWidget* panel = run.Window->ViewPanel();
    // A reference, so both checks read the live placement. A new window starts with both offsets
    // at -1, the base of the expected numbers.
    const TSourcePlacement& placement = CurrentPlacement(run.Session());
    // Shift goes down, then the arrow, then Shift comes up before the arrow: the big step.
    QTest::keyPress(panel, Qt::Key_Shift);
    // Shift comes with the press and is gone by the arrow's release, so a step that took its size
    // from the release would be the small one.
    QTest::keyPress(panel, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyRelease(panel, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyRelease(panel, Qt::Key_Right);
    // The big step gives -0.99; the small one would have given -0.9999. A second step on the
    // release would miss the value as well.
    QCOMPARE(placement.XOffset, -1 + 0.01);
    // Shift pressed after the arrow does not make the step big.
    QTest::keyPress(panel, Qt::Key_Down);
    QTest::keyPress(panel, Qt::Key_Shift);
    QTest::keyRelease(panel, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyRelease(panel, Qt::Key_Shift);
    // Down adds to YOffset, here by the small step: -0.9999. The arrow's release carries Shift, so
    // -0.99 would mean the modifier was read too late.
    QCOMPARE(placement.YOffset, -1 + 0.0001);
}

void TUserWorkTest::desktopShortcutsAndMenus()
{
    TWindowRun run;
    run.Start();
    // The lists are compared in order, because the first entry is the primary shortcut, the one
    // that shortcut() returns and a menu shows.
    QCOMPARE(run.Action("ActFileExit")->shortcuts(),
             (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)}));
    QCOMPARE(run.Action("ActFileOpenObject")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    QCOMPARE(run.Action("ActTextureSave")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(run.Action("ActHelpAbout")->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(run.Action("ActEditUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QCOMPARE(run.Action("ActEditRedo")->shortcuts(),
             (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    QStringList titles;
    for (QAction* menu : run.Window->menuBar()->actions())
        titles << menu->text();
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Object", "&Texture", "&Source", "&Help"}));
    // The scripted prompts record the address instead of opening a dialog, so the trigger returns
    // and the test goes on.
    run.Action("ActHelpAbout")->trigger();
    QCOMPARE(run.Prompts.AboutAddresses.size(), 1);

    // Every control that takes input says what it does.
    for (QWidget* widget : run.Window->findChildren<QWidget*>()) {
        // Buttons, spin boxes and combo boxes count as controls. Passed over are Qt's own helper
        // widgets, whose names begin with qt_, and controls that sit inside a spin box, where the
        // tip is asked of the spin box itself.
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                             qobject_cast<QComboBox*>(widget);
        if (control && !widget->objectName().startsWith("qt_") && widget->parentWidget() &&
            !qobject_cast<QAbstractSpinBox*>(widget->parentWidget()))
            QVERIFY2(!widget->toolTip().isEmpty(),
                     qPrintable(widget->objectName() + " " + widget->metaObject()->className()));
    }
    // The Visible box shows its whole text.
    QCheckBox* visible = run.Find<QCheckBox>("CheckBox2");
    QVERIFY(visible->width() >= visible->sizeHint().width());
    // QRect::right() is the last column inside the box: at x = 10 with a width of 100 it is 109,
    // which still fits a parent 110 wide.
    QVERIFY(visible->geometry().right() < visible->parentWidget()->width());
}

void TUserWorkTest::recentObjects()
{
    QTemporaryDir files;
    const QString three = files.filePath("three.obj");
    const QString gone = files.filePath("gone.obj");
    WriteText(three, kThreePartObj);
    WriteText(gone, kThreePartObj);
    TWindowRun run;
    run.Start();
    // Opened in this order so that the list, newest first, shows three.obj before gone.obj.
    for (const QString& path : {gone, three}) {
        run.Prompts.OpenAnswers.push_back(path);
        run.Action("ActFileOpenObject")->trigger();
    }
    // The window goes before Start replaces its store. The new window can know the two paths only
    // through the settings file that both stores use, so the list is checked through a save and a
    // load.
    run.Window.reset();
    QFile::remove(gone);

    run.Start();
    QMenu* recent = run.Find<QMenu>("MenuOpenRecent");
    QVERIFY(recent);
    // Emitted by hand to have the menu fill its entries without popping it up on the screen.
    emit recent->aboutToShow();
    QList<QAction*> entries = recent->actions();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0]->text(), QStringLiteral("three.obj"));
    QCOMPARE(entries[1]->text(), QStringLiteral("gone.obj"));
    entries[1]->trigger();
    QCOMPARE(run.Prompts.Warnings.size(), 1);
    QVERIFY(run.Prompts.Warnings[0].contains("gone.obj"));
    // The failed choice has to drop its entry. The menu is refilled and its actions are fetched
    // anew, since pointers in the earlier list may no longer be valid.
    emit recent->aboutToShow();
    QCOMPARE(recent->actions().size(), 1);
    recent->actions()[0]->trigger();
    QCOMPARE(run.Session().Work.CurrentObject.Count, 3);
}

void TUserWorkTest::darkStyleStaysReadable()
{
    // Palette and style belong to the application and not to one window, so they are remembered
    // here and put back at the end for the tests that follow.
    const QPalette lightPalette = QApplication::palette();
    // The name is kept and not the pointer, because setStyle() deletes the style it replaces.
    const QString lightStyle = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    // A blue too dark for this window: by the WCAG formula its contrast with (53, 53, 53) is about
    // 1.1, so a dialog that used the palette's link colour unchanged would fail the check below.
    dark.setColor(QPalette::Link, QColor(0, 0, 160));
    QApplication::setPalette(dark);
    {
        // Created after the dark palette is set and destroyed at the end of the block, before the
        // light one returns, so the window lives wholly in the dark style.
        TWindowRun run;
        run.Start();
        // The word on the Shadow button: its strongest texel against the button's colour.
        QToolButton* shadow = run.Find<QToolButton>("SpeedButton9");
        const QImage picture = shadow->icon().pixmap(shadow->iconSize()).toImage();
        const QColor button = shadow->palette().color(QPalette::Button);
        // 1 is the lowest contrast there is, so an icon without a single opaque texel in the
        // scanned part fails instead of passing unseen.
        double best = 1.0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = picture.width() / 3; x < picture.width(); ++x) {
                const QColor texel = picture.pixelColor(x, y);
                // Half-transparent texels blend with the button, so their own colour would claim
                // more contrast than the eye gets.
                if (texel.alpha() > 200)
                    best = std::max(best, ContrastRatio(texel, button));
            }
        // 4.5 to 1 is the WCAG AA minimum for text of normal size.
        QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));

        TAboutDialog about(run.Window.get());
        about.SetWebAddress(QStringLiteral("https://example.org/"));
        const QLabel* link = about.findChild<QLabel*>("LinkLabel");
        // The colour is read from the label's rich text, as that is what gets drawn, whatever the
        // palette says. The pattern wants six lower-case hex digits.
        const QRegularExpressionMatch colour = QRegularExpression("color: (#[0-9a-f]{6})").match(link->text());
        QVERIFY2(colour.hasMatch(), qPrintable(link->text()));
        QVERIFY(ContrastRatio(QColor(colour.captured(1)), about.palette().color(QPalette::Window)) >= 4.5);
    }
    QApplication::setPalette(lightPalette);
    QApplication::setStyle(lightStyle);
}

// Also run with QT_SCALE_FACTOR=2, where the design size is larger than the screen.
void TUserWorkTest::windowFitsTheScreen()
{
    TWindowRun run;
    run.Start();
    // The available area leaves out the desktop's own bars, and the frame includes the title bar,
    // so the two together tell whether the whole window can be reached.
    const QRect room = run.Window->screen()->availableGeometry();
    QVERIFY2(room.contains(run.Window->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                                        .arg(run.Window->frameGeometry().x())
                                                                        .arg(run.Window->frameGeometry().y())
                                                                        .arg(run.Window->frameGeometry().width())
                                                                        .arg(run.Window->frameGeometry().height())
                                                                        .arg(room.width())
                                                                        .arg(room.height())));
    const QPoint menuTop = run.Window->menuBar()->mapToGlobal(QPoint(0, 0));
    QVERIFY(room.contains(menuTop));

    // The right panel's pieces in both modes: each whole within the panel, none over another
    // (but the highlight, which frames the current direction's button), and the panel's width
    // all shown (a panel taller than its room scrolls instead).
    const QWidget* panel = run.Find<QWidget>("Panel2");
    const QWidget* highlight = run.Find<QWidget>("Shape1");
    const auto describe = [](const QWidget* w) {
        const QRect g = w->geometry();
        return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
            .arg(g.x())
            .arg(g.y())
            .arg(g.width())
            .arg(g.height());
    };
    // The third pass returns from shadow mode, so pieces that were hidden or moved for it have to
    // come back to places that fit.
    for (const bool shadow : {false, true, false}) {
        run.Find<QToolButton>(shadow ? "SpeedButton9" : "SpeedButton1")->click();
        SpinEventLoop();
        QCOMPARE(run.Session().State.ShadowMode, shadow);
        QVERIFY(panel->parentWidget()->width() >= panel->width());
        QList<const QWidget*> pieces;
        // Direct children only, because a widget's geometry is relative to its parent and deeper
        // ones could not be compared. isVisibleTo() leaves out what the current mode hides,
        // whether or not the panel itself is on show.
        for (const QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != highlight && w->isVisibleTo(panel))
                pieces << w;
        // Keeps the loops below from passing just because they found little or nothing to compare.
        QVERIFY(pieces.size() >= 12);
        for (const QWidget* w : pieces) {
            QVERIFY2(panel->rect().contains(w->geometry()), qPrintable(describe(w)));
            // Touching is allowed: a piece 10 wide at x = 0 and another at x = 10 share no pixel,
            // so intersects() is false for them.
            for (const QWidget* other : pieces)
                QVERIFY2(w == other || !w->geometry().intersects(other->geometry()),
                         qPrintable(describe(w) + " / " + describe(other)));
        }
    }
}

TEXORA_WINDOW_TEST_MAIN(TUserWorkTest)
#include "user_work_test.moc"
