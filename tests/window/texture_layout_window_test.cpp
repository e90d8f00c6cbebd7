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
    std::ofstream(path.toStdString()) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
    return path;
}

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
};

void TTextureLayoutWindowTest::objectMenuHoldsTheLayoutChoiceAndTheCommand()
{
    TWindowRun run;
    run.Start();
    QMenu* object = nullptr;
    for (QAction* menu : run.Window->menuBar()->actions())
        if (menu->text() == QStringLiteral("&Object"))
            object = menu->menu();
    QVERIFY(object);
    QVERIFY(object->actions().contains(run.Action("ActObjectMakeLayout")));
    QAction* file = run.Action("ActObjectLayoutFile");
    QAction* made = run.Action("ActObjectLayoutAuto");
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
    const std::size_t faces = FaceCount(run.Session().Work.CurrentObject);
    run.Action("ActObjectMakeLayout")->trigger();
    SpinEventLoop();
    QCOMPARE(QString::fromStdString(run.Window->UndoHistory().UndoLabel()), QStringLiteral("Make Texture Layout"));
    QVERIFY(FirstMap(run.Session(), 1) != before);
    QCOMPARE(FaceCount(run.Session().Work.CurrentObject), faces);
    // The loaded object carries the layout too, so a turn keeps it.
    QVERIFY(run.Session().Work.LoadedObject.Parts[0].Faces[0].Map[1] == FirstMap(run.Session(), 1));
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
    QCOMPARE(run.Prompts.LayoutOffers.size(), 1);
    QVERIFY(run.Prompts.LayoutOffers[0].contains(QStringLiteral("open it with Layout: Make New")));
    QCOMPARE(run.Session().Work.ObjectFileName, std::string(kDefaultSphereName));
    // Taken: the file opens with a new layout, for this time only.
    run.Prompts.LayoutAnswers.push_back(true);
    run.Open(bare);
    QCOMPARE(run.Prompts.LayoutOffers.size(), 2);
    QCOMPARE(run.Session().Work.ObjectFileName, std::string("bare.obj"));
    QCOMPARE(run.Session().Settings.Layout, 0);
    QVERIFY(run.Prompts.Warnings.isEmpty());
}

TEXORA_WINDOW_TEST_MAIN(TTextureLayoutWindowTest)
#include "texture_layout_window_test.moc"
