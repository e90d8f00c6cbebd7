// Project files in the window: File > Save Project after a whole job, a restart from the
// project with every layer back bit for bit, the questions before unsaved project changes are
// lost, and projects that are refused or only partly there.

#include <cstdlib>
#include <fstream>
#include <memory>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "app/texture_view_widget.h"
#include "image_fixtures.h"
#include "rendered_photos.h"
#include "session/project_session.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

// One run of the program on a folder: fake prompts, a settings store and the window built with
// both. Members are destroyed in reverse order, so Window goes before Store and Prompts; keep it
// last. Two runs made on the same folder share files and settings, which is how a restart is
// played.
struct TWindowRun {
    explicit TWindowRun(const QString& dir) : Dir(dir) {}

    QString Dir;
    TFakePrompts Prompts;
    std::unique_ptr<QtSettingsStore> Store;
    std::unique_ptr<TMainWindow> Window;

    QString File(const QString& name) const { return Dir + QStringLiteral("/") + name; }
    // Call it once per run: a second call would replace Store while the earlier Window, built with
    // the old one, still exists.
    void Start(const QStringList& arguments = {})
    {
        Store = std::make_unique<QtSettingsStore>(File(QStringLiteral("config/TEXORA3.conf")).toStdString());
        Window = std::make_unique<TMainWindow>(Prompts, *Store, arguments);
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        SpinEventLoop();
    }
    TSession& Session() { return Window->Session(); }
    // Gives null when no action has that object name. Trigger calls straight through the result,
    // so a name passed there must exist in the window.
    QAction* Action(const char* name) const { return Window->findChild<QAction*>(QString::fromLatin1(name)); }
    void Trigger(const char* name)
    {
        Action(name)->trigger();
        SpinEventLoop();
    }
    // A picture through Source > Open for direction d, made current first.
    void OpenSource(int d, const QString& file)
    {
        // The command works on the current direction, so the direction is selected first, and the
        // answer is queued before the trigger because the file question comes up while the action
        // runs.
        SelectSource(Session(), d);
        Prompts.OpenAnswers.push_back(file);
        Trigger("ActSourceOpen");
    }
    void SaveProject(const QString& file)
    {
        Prompts.SaveAnswers.push_back({file, 1});
        Trigger("ActFileSaveProject");
    }
};

// An unreadable file gives an empty array, the same as an empty file, so a caller comparing two
// files has to check that one of them has content.
QByteArray Bytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool InFileMenu(QMenuBar* bar, QAction* action)
{
    for (QAction* top : bar->actions())
        if (top->menu() && top->text().remove('&') == QStringLiteral("File") && top->menu()->actions().contains(action))
            return true;
    return false;
}

// Every layer of every part, pixels, weights and visibility, and what each part covers.
bool SameTextures(const TSession& a, const TSession& b)
{
    if (a.Textures.size() != b.Textures.size())
        return false;
    for (std::size_t part = 0; part < a.Textures.size(); ++part) {
        const TTxClass& x = *a.Textures[part];
        const TTxClass& y = *b.Textures[part];
        if (x.Width() != y.Width() || x.Covered() != y.Covered())
            return false;
        for (int layer = 0; layer < kLayerCount; ++layer) {
            // Once allocation is known to agree, asking x alone is enough below. Pixels and
            // weights are read just for allocated layers, so two unallocated ones count as equal.
            if (x.LayerAllocated(layer) != y.LayerAllocated(layer) || x.LayerVisible(layer) != y.LayerVisible(layer))
                return false;
            if (x.LayerAllocated(layer) && (x.Layer(layer).Image.Pixels != y.Layer(layer).Image.Pixels ||
                                            x.Layer(layer).Weight != y.Layer(layer).Weight))
                return false;
        }
    }
    return true;
}

// Six photographs of the three-part object, written beside it.
void WritePhotos(const QString& dir, const TOBJStates& object)
{
    for (int d = 0; d < kSourceCount; ++d) {
        const TSourcePlacement placement = MovedPlacement(TSourcePlacement{}, 0.01 * d, -0.01 * d, 0.02, 0.0);
        SaveBytes((dir + QStringLiteral("/photo%1.png").arg(d)).toStdString(),
                  EncodePngFixture(RenderDirection(object, d, 100, placement, {1, 1, 1}, 0xFFE028C8), false));
    }
}

} // namespace

class TProjectWindowTest : public QObject {
    Q_OBJECT

private slots:
    void aRestartFromTheProjectGivesEveryLayerBack();
    void unsavedProjectChangesAreAskedAbout();
    void badProjectsOpenNothingHalfWay_data();
    void badProjectsOpenNothingHalfWay();
};

// The first window stays alive while the second one starts from the saved project, so both
// sessions can be compared directly. The texture files saved by the two windows and by the command
// line are then compared byte for byte.
void TProjectWindowTest::aRestartFromTheProjectGivesEveryLayerBack()
{
    QTemporaryDir dir;
    TWindowRun run(dir.path());
    run.Start();
    QAction* save = run.Action("ActFileSaveProject");
    QVERIFY(save && run.Action("ActFileOpenProject"));
    QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QVERIFY(InFileMenu(run.Window->menuBar(), save));
    QVERIFY(InFileMenu(run.Window->menuBar(), run.Action("ActFileOpenProject")));

    const QString object = QString::fromStdString(WritePartsObj(dir.path().toStdString()));
    run.Prompts.OpenAnswers.push_back(object);
    run.Trigger("ActFileOpenObject");
    QVERIFY(run.Session().Work.ObjectPath == object.toStdString());
    WritePhotos(dir.path(), run.Session().Work.CurrentObject);
    // The order is not ascending, so a project that kept the bakes by direction number would come
    // back with a different BakeOrder and fail the comparisons below.
    for (const int d : {2, 0, 5, 1, 4, 3}) {
        run.OpenSource(d, run.File(QStringLiteral("photo%1.png").arg(d)));
        // Placements moved as the user does: nudged with the arrow keys, larger with Ctrl.
        for (int i = 0; i <= d; ++i)
            QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Right);
        // Direction d has had d + 1 small steps right by now, one for direction 0 and six for
        // direction 5, so the placements to be restored differ from one another.
        QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Down, Qt::ControlModifier);
        // Direction 4 alone is turned and mirrored before its bake. One rotate followed by one
        // horizontal flip is kept as {3, true}, which is checked after the loop.
        if (d == 4) {
            run.Trigger("ActSourceRotate");
            run.Trigger("ActSourceFlipHorizontal");
        }
        run.Trigger("ActTextureBake");
    }
    run.Trigger("ActTextureBlend");
    TSession& before = run.Session();
    QCOMPARE(before.Work.BakeOrder, (std::vector<int>{2, 0, 5, 1, 4, 3}));
    QVERIFY(before.Sources.SourceTurns[4] == (TSourceTurn{3, true}));
    QVERIFY(ProjectChanged(before));

    run.SaveProject(run.File(QStringLiteral("job")));
    const QString project = run.File(QStringLiteral("job.texora"));
    QVERIFY(QFileInfo::exists(project));
    QVERIFY(!ProjectChanged(before));
    QVERIFY(run.Prompts.Errors.isEmpty());
    // The files name themselves inside, so each save goes to a folder of its own.
    for (const char* folder : {"window", "again", "cli"})
        QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(folder)));
    run.Prompts.SaveAnswers.push_back({run.File(QStringLiteral("window/tex.png")), 1});
    run.Trigger("ActTextureSave");
    // A part number goes in before the extension: tex.png becomes tex-00.png for the first of the
    // three parts.
    QVERIFY(QFileInfo::exists(run.File(QStringLiteral("window/tex-00.png"))));
    const TProject saved = SessionProject(before);

    // Restarted from the project, as `texora job.texora` does.
    TWindowRun again(dir.path());
    again.Start({project});
    QVERIFY2(again.Prompts.Warnings.isEmpty(), qPrintable(again.Prompts.Warnings.join('\n')));
    QVERIFY2(again.Prompts.Errors.isEmpty(), qPrintable(again.Prompts.Errors.join('\n')));
    const TSession& after = again.Session();
    QVERIFY(after.Sources.SourcePlacements == before.Sources.SourcePlacements);
    QVERIFY(after.Sources.SourceTurns == before.Sources.SourceTurns);
    QVERIFY(SessionProject(after) == saved);
    QVERIFY(SameTextures(before, after));
    // Rebuilding the layers on opening must not look like work by the user: nothing is unsaved and
    // there is nothing to undo.
    QVERIFY(!again.Window->UnsavedWork());
    QVERIFY(!ProjectChanged(after));
    QVERIFY(!again.Window->UndoHistory().CanUndo());

    // The window saves the same bytes again, and so does the command line from the project.
    again.Prompts.SaveAnswers.push_back({again.File(QStringLiteral("again/tex.png")), 1});
    again.Trigger("ActTextureSave");
    // The three-argument form of arg fills the places in one pass, so a percent sign in a path is
    // not taken for another place. The paths stand in single quotes for the shell and therefore
    // must not contain one.
    const QString cli =
        QStringLiteral("'%1' bake --project '%2' --out '%3' 2>/dev/null >/dev/null")
            .arg(QString::fromLatin1(TEXORA_CLI_PATH), project, run.File(QStringLiteral("cli/tex.png")));
    QCOMPARE(std::system(cli.toLocal8Bit().constData()), 0);
    for (const QString& part : {QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("02")}) {
        const QByteArray window = Bytes(run.File(QStringLiteral("window/tex-%1.png").arg(part)));
        // Without this, two missing files would both read as empty and compare equal.
        QVERIFY(!window.isEmpty());
        QCOMPARE(Bytes(run.File(QStringLiteral("again/tex-%1.png").arg(part))), window);
        QCOMPARE(Bytes(run.File(QStringLiteral("cli/tex-%1.png").arg(part))), window);
    }

    // The project is in Open Recent, and opening it from there asks nothing.
    auto* recent = again.Window->findChild<QMenu*>(QStringLiteral("MenuOpenRecent"));
    // The menu is not really opened here, so the signal is sent by hand to let the entries be
    // brought up to date before they are read.
    emit recent->aboutToShow();
    bool listed = false;
    for (QAction* entry : recent->actions())
        listed = listed || entry->toolTip() == QFileInfo(project).absoluteFilePath();
    QVERIFY(listed);
    QVERIFY(again.Prompts.ProjectQuestions.isEmpty());
}

// ProjectQuestions grows through the whole test and is not cleared: one entry after the cancelled
// Open Object, two after the first close, four after the last. Answers are queued just before the
// command that uses them.
void TProjectWindowTest::unsavedProjectChangesAreAskedAbout()
{
    QTemporaryDir dir;
    TWindowRun run(dir.path());
    run.Start();
    const QString picture = run.File(QStringLiteral("ramp.png"));
    WriteSourcePng(picture);
    // Nothing to lose yet: no question.
    const QString object = run.File(QStringLiteral("three.obj"));
    WriteText(object, kThreePartObj);
    run.Prompts.OpenAnswers.push_back(object);
    run.Trigger("ActFileOpenObject");
    QVERIFY(run.Prompts.ProjectQuestions.isEmpty());

    run.OpenSource(1, picture);
    QVERIFY(ProjectChanged(run.Session()));
    // Cancelled, Open Object leaves the object and its source.
    run.Prompts.ProjectAnswers.push_back(UserPrompts::TCloseAnswer::Cancel);
    run.Prompts.OpenAnswers.push_back(run.File(QStringLiteral("other.obj")));
    run.Trigger("ActFileOpenObject");
    QCOMPARE(run.Prompts.ProjectQuestions, QStringList{QStringLiteral("opening another object")});
    QCOMPARE(run.Session().Work.ObjectFileName, std::string("three.obj"));
    QVERIFY(!run.Session().Sources.SourcePictures[1]->Empty());

    // Closing asks, after the textures' question; cancelled, the window stays.
    run.Prompts.ProjectAnswers.push_back(UserPrompts::TCloseAnswer::Cancel);
    run.Window->close();
    QVERIFY(run.Window->isVisible());
    QCOMPARE(run.Prompts.ProjectQuestions.size(), 2);
    QCOMPARE(run.Prompts.ProjectQuestions.back(), QStringLiteral("closing"));

    // Save, with the dialog cancelled: the window stays; with a name: written, then it goes.
    run.Prompts.ProjectAnswers.push_back(UserPrompts::TCloseAnswer::Save);
    // No save answer is queued, which the fake prompts report as a cancelled dialog. The project
    // then stays unsaved, so the next close has to ask again.
    run.Window->close();
    QVERIFY(run.Window->isVisible());
    run.Prompts.ProjectAnswers.push_back(UserPrompts::TCloseAnswer::Save);
    run.Prompts.SaveAnswers.push_back({run.File(QStringLiteral("kept.texora")), 1});
    run.Window->close();
    QVERIFY(!run.Window->isVisible());
    QCOMPARE(run.Prompts.ProjectQuestions.size(), 4);
    // Reading the file back shows that it was really written. The folder is left out of the
    // comparison, so the check holds however the path is stored.
    const TProject kept = ReadProjectFile(run.File(QStringLiteral("kept.texora")).toStdString());
    QCOMPARE(QFileInfo(QString::fromStdString(kept.Sources[1].File)).fileName(), QStringLiteral("ramp.png"));
}

// Each row swaps one piece of the project text, from for to, and fills just one of error and
// warning; an empty error sends the test down the path for projects that open.
void TProjectWindowTest::badProjectsOpenNothingHalfWay_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("error");   // refused: the error box says this
    QTest::addColumn<QString>("warning"); // opened: the warning box says this
    QTest::newRow("newer version") << "\"version\": 1"
                                   << "\"version\": 2"
                                   << "job.texora: the project is of version 2, newer than this program reads (1)"
                                   << "";
    // The escape in the JSON text becomes a null character when parsed, and the expected message
    // shows it as a question mark.
    QTest::newRow("hostile path") << "\"ramp.png\""
                                  << "\"ramp.png\\u0000/../../etc/passwd\""
                                  << "sources[1].file: the file name \"ramp.png?/../../etc/passwd\" holds a control"
                                  << "";
    QTest::newRow("missing source") << "\"ramp.png\""
                                    << "\"gone.png\""
                                    << ""
                                    << "gone.png: cannot open the file (No such file or directory); direction 1 is "
                                       "left empty";
}

void TProjectWindowTest::badProjectsOpenNothingHalfWay()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, error);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    TWindowRun run(dir.path());
    run.Start();
    const QString picture = run.File(QStringLiteral("ramp.png"));
    WriteSourcePng(picture);
    run.OpenSource(1, picture);
    run.OpenSource(4, picture);
    // Direction 4 was opened last and is still current, so the bake is for it, while direction 1
    // has a picture and no bake.
    run.Trigger("ActTextureBake");
    run.SaveProject(run.File(QStringLiteral("job.texora")));
    std::string text = Content(run.File(QStringLiteral("job.texora")).toStdString());
    // Both sources use ramp.png, and find stops at the first one. That is direction 1, so
    // direction 4 keeps its picture in the missing source row.
    const std::size_t at = text.find(from.toStdString());
    QVERIFY(at != std::string::npos);
    text.replace(at, std::size_t(from.toUtf8().size()), to.toStdString());
    // The temporary stream is closed at the end of this statement, so the changed text is written
    // out before the second window opens the file.
    std::ofstream(run.File(QStringLiteral("job.texora")).toStdString(), std::ios::trunc) << text;

    TWindowRun other(dir.path());
    other.Start();
    const TProject untouched = SessionProject(other.Session());
    other.Prompts.OpenAnswers.push_back(run.File(QStringLiteral("job.texora")));
    other.Trigger("ActFileOpenProject");
    if (!error.isEmpty()) {
        QCOMPARE(other.Prompts.Errors.size(), 1);
        QVERIFY2(other.Prompts.Errors[0].contains(error), qPrintable(other.Prompts.Errors[0]));
        QVERIFY(SessionProject(other.Session()) == untouched);
        return;
    }
    QCOMPARE(other.Prompts.Warnings.size(), 1);
    QVERIFY2(other.Prompts.Warnings[0].contains(warning), qPrintable(other.Prompts.Warnings[0]));
    QVERIFY(other.Session().Sources.SourcePictures[1]->Empty());
    QVERIFY(!other.Session().Sources.SourcePictures[4]->Empty());
    QCOMPARE(other.Session().Work.BakeOrder, std::vector<int>{4});
}

TEXORA_WINDOW_TEST_MAIN(TProjectWindowTest)
#include "project_window_test.moc"
