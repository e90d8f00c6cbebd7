// File > Export Textured Object in the window: the save dialog, the files written, and a taken
// name moved on with the notice shown.

#include <memory>
#include <set>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>

#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "object/object_loader.h"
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
    void Export(const QString& name, int filter)
    {
        Prompts.SaveAnswers.push_back({File(name), filter});
        Action("ActFileExportObject")->trigger();
        SpinEventLoop();
    }
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const QString& name : QDir(Dir.path()).entryList(QDir::Files))
            names.insert(name.toStdString());
        return names;
    }
};

} // namespace

class TExportWindowTest : public QObject {
    Q_OBJECT

private slots:
    void fileMenuExportsTheObjectAsShown();
    void aTakenNameMovesOnWithANotice();
};

void TExportWindowTest::fileMenuExportsTheObjectAsShown()
{
    TWindowRun run;
    run.Start();
    QMenu* file = nullptr;
    for (QAction* menu : run.Window->menuBar()->actions())
        if (menu->text() == QStringLiteral("&File"))
            file = menu->menu();
    QVERIFY(file);
    QVERIFY(file->actions().contains(run.Action("ActFileExportObject")));

    // The filter entry gives the extension when none is typed: 1 .glb, 2 .gltf, 3 .obj.
    run.Export(QStringLiteral("sphere"), 1);
    QCOMPARE(run.Prompts.FileQuestions.back().Title, QStringLiteral("Export Textured Object"));
    QVERIFY(run.Prompts.FileQuestions.back().Save);
    QVERIFY(run.Prompts.Errors.isEmpty());
    QCOMPARE(run.Files(), (std::set<std::string>{"sphere.glb"}));
    run.Export(QStringLiteral("sphere"), 3);
    QCOMPARE(run.Files(), (std::set<std::string>{"sphere.glb", "sphere.obj", "sphere.mtl", "sphere.png"}));

    // What was written is the object shown: read back, it has the faces of the sphere.
    TOBJStates back;
    NullProgress progress;
    QVERIFY(!LoadObject(back, run.File(QStringLiteral("sphere.glb")).toStdString(), progress).DefaultSphere);
    QCOMPARE(FaceCount(back), FaceCount(run.Session().Work.CurrentObject));
    // An export is not a step: nothing to undo.
    QVERIFY(run.Window->UndoHistory().UndoLabel().empty());
}

void TExportWindowTest::aTakenNameMovesOnWithANotice()
{
    TWindowRun run;
    run.Start();
    run.Export(QStringLiteral("out.gltf"), 1);
    QCOMPARE(run.Files(), (std::set<std::string>{"out.gltf", "out.bin", "out.png"}));
    QVERIFY(run.Prompts.Warnings.isEmpty());
    run.Export(QStringLiteral("out.gltf"), 1);
    QCOMPARE(run.Files(),
             (std::set<std::string>{"out.gltf", "out.bin", "out.png", "out_001.gltf", "out_001.bin", "out_001.png"}));
    QCOMPARE(run.Prompts.Warnings.size(), 1);
    QVERIFY(run.Prompts.Warnings[0].contains(QStringLiteral("\"out\" is Renamed to \"out_001.gltf\".")));
    // A folder that is not there: the error names the file, and nothing is written.
    run.Export(QStringLiteral("gone/out.glb"), 1);
    QCOMPARE(run.Prompts.Errors.size(), 1);
    QVERIFY(run.Prompts.Errors[0].contains(QStringLiteral("gone/out.glb")));
    QCOMPARE(run.Files().size(), std::size_t(6));
}

TEXORA_WINDOW_TEST_MAIN(TExportWindowTest)
#include "export_window_test.moc"
