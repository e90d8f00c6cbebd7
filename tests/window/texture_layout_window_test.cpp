// Object > Layout and Make Texture Layout in the window, and the offer of a layout when an object
// is refused for want of texture coordinates.

#include <fstream>
#include <memory>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

// One run of the program's window with a folder, prompts and settings of its own. Members are
// destroyed in reverse order, so the window goes before the store and the prompts it was built
// with, and the folder goes last.
struct TWindowRun {
    QTemporaryDir Dir;
    TFakePrompts Prompts;
    std::unique_ptr<QtSettingsStore> Store;
    std::unique_ptr<TMainWindow> Window;

    QString File(const QString& name) const { return Dir.filePath(name); }
    // The arguments are handed to the window's constructor. Answers to questions asked during
    // start-up must therefore be in Prompts before this call.
    void Start(const QStringList& arguments = {})
    {
        Store = std::make_unique<QtSettingsStore>(Dir.filePath(QStringLiteral("config/TEXORA3.conf")).toStdString());
        Window = std::make_unique<TMainWindow>(Prompts, *Store, arguments);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        SpinEventLoop();
    }
    TSession& Session() { return Window->Session(); }
    QAction* Action(const char* name) const { return Window->findChild<QAction*>(QString::fromLatin1(name)); }
    // The path is queued first because the action asks for a file name as soon as it is triggered.
    void Open(const QString& path)
    {
        Prompts.OpenAnswers.push_back(path);
        Action("ActFileOpenObject")->trigger();
        SpinEventLoop();
    }
};

// A square of two triangles without any texture coordinate.
QString WriteBareSquare(const TWindowRun& run)
{
    const QString path = run.File(QStringLiteral("bare.obj"));
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path.toStdString()) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
    return path;
}

// A square of two triangles with texture coordinates.
QString WriteMappedSquare(const TWindowRun& run)
{
    const QString path = run.File(QStringLiteral("mapped.obj"));
    // Each corner is a position/coordinate pair: 3/3 joins the third v line to the third vt line,
    // so every corner has a place in the texture.
    std::ofstream(path.toStdString()) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                         "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
    return path;
}

// Reads one corner of the first face of the first part, which must exist. The result is a copy, so
// a value taken before a command still holds the old coordinates afterwards.
TDbl2D FirstMap(const TSession& session, int corner)
{
    return session.Work.CurrentObject.Parts[0].Faces[0].Map[corner];
}

} // namespace

class TTextureLayoutWindowTest : public QObject {
    Q_OBJECT

private slots:
    void objectMenuHoldsTheLayoutChoiceAndTheCommand();
    void makeTextureLayoutIsOneStepThatUndoes();
    void aRefusedObjectIsOfferedALayout();
    void takingTheOfferIsOneOpenObjectStep();
    void aRefusedObjectAtStartUpIsOfferedALayout();
};

void TTextureLayoutWindowTest::objectMenuHoldsTheLayoutChoiceAndTheCommand()
{
    TWindowRun run;
    run.Start();
    QMenu* object = nullptr;
    // The menu is found by its title, and the action's text still contains the & that marks the
    // shortcut letter.
    for (QAction* menu : run.Window->menuBar()->actions())
        if (menu->text() == QStringLiteral("&Object"))
            object = menu->menu();
    QVERIFY(object);
    QVERIFY(object->actions().contains(run.Action("ActObjectMakeLayout")));
    QAction* file = run.Action("ActObjectLayoutFile");
    QAction* made = run.Action("ActObjectLayoutAuto");
    // A fresh settings file starts with the file's own layout chosen; the two actions must show
    // opposite states here and after the switch.
    QVERIFY(file && made && file->isChecked() && !made->isChecked());
    made->trigger();
    SpinEventLoop();
    QCOMPARE(run.Session().Settings.Layout, 1);
    QVERIFY(made->isChecked() && !file->isChecked());
    // The setting now opens a bare mesh with a layout of its own.
    run.Open(WriteBareSquare(run));
    QCOMPARE(run.Session().Work.ObjectFileName, std::string("bare.obj"));
    QVERIFY(run.Prompts.LayoutOffers.isEmpty());
}

void TTextureLayoutWindowTest::makeTextureLayoutIsOneStepThatUndoes()
{
    TWindowRun run;
    run.Start();
    const TDbl2D before = FirstMap(run.Session(), 1);
    // A new layout may move texture coordinates only, so the number of faces is kept for
    // comparison.
    const std::size_t faces = FaceCount(run.Session().Work.CurrentObject);
    run.Action("ActObjectMakeLayout")->trigger();
    SpinEventLoop();
    QCOMPARE(QString::fromStdString(run.Window->UndoHistory().UndoLabel()), QStringLiteral("Make Texture Layout"));
    QVERIFY(FirstMap(run.Session(), 1) != before);
    QCOMPARE(FaceCount(run.Session().Work.CurrentObject), faces);
    // The loaded object carries the layout too, so a turn keeps it.
    QVERIFY(run.Session().Work.LoadedObject.Parts[0].Faces[0].Map[1] == FirstMap(run.Session(), 1));
    // A single undo must bring back the exact old coordinates, which shows that the command was
    // recorded as one step.
    run.Action("ActEditUndo")->trigger();
    SpinEventLoop();
    QVERIFY(FirstMap(run.Session(), 1) == before);
}

void TTextureLayoutWindowTest::aRefusedObjectIsOfferedALayout()
{
    TWindowRun run;
    run.Start();
    const QString bare = WriteBareSquare(run);
    // Declined: the sphere stays, and the offer said why.
    run.Open(bare);
    // No answer was queued for this first opening, and the prompts then count the offer as
    // declined.
    QCOMPARE(run.Prompts.LayoutOffers.size(), 1);
    QVERIFY(run.Prompts.LayoutOffers[0].contains(QStringLiteral("open it with Layout: Make New")));
    QCOMPARE(run.Session().Work.ObjectFileName, std::string(kDefaultSphereName));
    // Taken: the file opens with a new layout, for this time only.
    run.Prompts.LayoutAnswers.push_back(true);
    run.Open(bare);
    QCOMPARE(run.Prompts.LayoutOffers.size(), 2);
    QCOMPARE(run.Session().Work.ObjectFileName, std::string("bare.obj"));
    // Taking the offer must not change the setting: it stays 0, so the next bare object would be
    // offered a layout again.
    QCOMPARE(run.Session().Settings.Layout, 0);
    QVERIFY(run.Prompts.Warnings.isEmpty());
}

void TTextureLayoutWindowTest::takingTheOfferIsOneOpenObjectStep()
{
    TWindowRun run;
    run.Start();
    const QString bare = WriteBareSquare(run);
    // A reference to the window's own history, so the counts below are current each time they are
    // read.
    const TUndoHistory& undo = run.Window->UndoHistory();
    // Declined, each opening is a step of its own.
    run.Open(bare);
    run.Open(bare);
    QCOMPARE(run.Prompts.LayoutOffers.size(), 2);
    // The sphere stays on screen both times, yet each declined opening still adds a step.
    QCOMPARE(undo.UndoCount(), std::size_t(2));

    run.Prompts.LayoutAnswers.push_back(true);
    run.Open(bare);
    QCOMPARE(run.Session().Work.ObjectFileName, std::string("bare.obj"));
    // The refused attempt and the opening that follows the accepted offer share one step: the
    // count goes from 2 to 3, not to 4.
    QCOMPARE(undo.UndoCount(), std::size_t(3));
    QCOMPARE(QString::fromStdString(undo.UndoLabel()), QStringLiteral("Open Object"));
    // The next opening after the offer is a step of its own again.
    run.Open(WriteMappedSquare(run));
    QCOMPARE(run.Session().Work.ObjectFileName, std::string("mapped.obj"));
    QCOMPARE(undo.UndoCount(), std::size_t(4));

    run.Action("ActEditUndo")->trigger();
    SpinEventLoop();
    QCOMPARE(run.Session().Work.ObjectFileName, std::string("bare.obj"));
    // Undo brings back how the layout was made together with the object, not the mode used for
    // mapped.obj.
    QCOMPARE(run.Session().Work.ObjectLayout, TLayoutMode::Auto);
    // One undo takes the offered opening back to the sphere the declined ones left.
    run.Action("ActEditUndo")->trigger();
    SpinEventLoop();
    QCOMPARE(run.Session().Work.ObjectFileName, std::string(kDefaultSphereName));
    // Four steps less two undos: the steps of the two declined openings are still there.
    QCOMPARE(undo.UndoCount(), std::size_t(2));
    QVERIFY(run.Prompts.Warnings.isEmpty());
}

void TTextureLayoutWindowTest::aRefusedObjectAtStartUpIsOfferedALayout()
{
    // Each pass builds a new TWindowRun, so the accepted offer can't profit from settings or files
    // of the declined one.
    for (const bool taken : {false, true}) {
        TWindowRun run;
        const QString bare = WriteBareSquare(run);
        // The offer comes up while the window starts, so both the file and the answer have to be
        // ready before Start.
        run.Prompts.LayoutAnswers.push_back(taken);
        run.Start({bare});
        QCOMPARE(run.Prompts.LayoutOffers.size(), 1);
        QVERIFY(run.Prompts.LayoutOffers[0].contains(QStringLiteral("open it with Layout: Make New")));
        QVERIFY(run.Prompts.LayoutOffers[0].contains(QStringLiteral("The default sphere is shown instead.")));
        // The offer says it all: no plain warning beside it.
        QVERIFY(run.Prompts.Warnings.isEmpty());
        const TUndoHistory& undo = run.Window->UndoHistory();
        if (!taken) {
            QCOMPARE(run.Session().Work.ObjectFileName, std::string(kDefaultSphereName));
            // Declining at start-up leaves nothing to undo, unlike declining in a running window,
            // where each opening adds a step.
            QCOMPARE(undo.UndoCount(), std::size_t(0));
            continue;
        }
        QCOMPARE(run.Session().Work.ObjectFileName, std::string("bare.obj"));
        QCOMPARE(run.Session().Work.ObjectLayout, TLayoutMode::Auto);
        QCOMPARE(run.Session().Settings.Layout, 0);
        // The accepted object counts as one step over the default sphere, so one undo leads back
        // to it.
        QCOMPARE(undo.UndoCount(), std::size_t(1));
        run.Action("ActEditUndo")->trigger();
        SpinEventLoop();
        QCOMPARE(run.Session().Work.ObjectFileName, std::string(kDefaultSphereName));
    }
}

TEXORA_WINDOW_TEST_MAIN(TTextureLayoutWindowTest)
#include "texture_layout_window_test.moc"
