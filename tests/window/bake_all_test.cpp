// Bake All in the window: one step, one bar, cancelled by Esc; and the offer to bake all again
// after a command that replaced the baked layers.

#include <memory>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "app/texture_view_widget.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

// One window with all it needs, for a single test. Start must run before anything but File and
// Prompts is used, since the other helpers go through Window. Members are destroyed in reverse
// order, so the window goes before the store and prompts it was built with, and the directory with
// the files goes last.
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
    // Gives null when no child has both this name and this type.
    template <class T> T* Find(const char* name) const { return Window->findChild<T*>(QString::fromLatin1(name)); }
    QAction* Action(const char* name) const { return Find<QAction>(name); }
    // A picture for direction d through Source > Open, d made current first.
    void OpenSource(int d)
    {
        SelectSource(Session(), d);
        const QString file = File(QStringLiteral("ramp%1.png").arg(d));
        WriteSourcePng(file);
        // Queued before the trigger, because the command asks for the file while it runs.
        Prompts.OpenAnswers.push_back(file);
        Action("ActSourceOpen")->trigger();
    }
    // Tag 0 to 5 a direction, 6 the shadow layer, as the user clicks them.
    void ClickDirection(int tag)
    {
        // Indexed by tag, and the button numbers don't follow the tags: tag 0 is SpeedButton4, tag
        // 5 is SpeedButton0 and the shadow's tag 6 is SpeedButton9.
        const char* names[] = {"SpeedButton4", "SpeedButton3", "SpeedButton1", "SpeedButton5",
                               "SpeedButton2", "SpeedButton0", "SpeedButton9"};
        QTest::mouseClick(Find<QToolButton>(names[tag]), Qt::LeftButton);
        SpinEventLoop();
    }
    void BakeShadow()
    {
        // Remembered so that the last click can return to the direction that was current before
        // the shadow layer was chosen.
        const int d = Session().Settings.SoDir;
        ClickDirection(kShadowLayer);
        Action("ActTextureShadow")->trigger();
        ClickDirection(d);
    }
    // A snapshot of the first texture's layers, indexed by direction with the shadow at
    // kShadowLayer, to be held against the state after later commands.
    std::vector<TTextureLayer> Layers()
    {
        std::vector<TTextureLayer> layers;
        for (int layer = 0; layer < kLayerCount; ++layer)
            layers.push_back(Session().Textures[0]->Layer(layer));
        return layers;
    }
};

bool SameLayers(const std::vector<TTextureLayer>& a, const std::vector<TTextureLayer>& b)
{
    // Checked first so that b[i] stays in range below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Visible != b[i].Visible || a[i].Image.Width != b[i].Image.Width ||
            a[i].Image.Pixels != b[i].Image.Pixels || a[i].Weight != b[i].Weight)
            return false;
    return true;
}

// One texel that isn't clear is enough, but a hidden layer doesn't count whatever it holds, and
// neither does one without pixels.
bool Painted(const TTextureLayer& layer)
{
    return layer.Visible && std::any_of(layer.Image.Pixels.begin(), layer.Image.Pixels.end(),
                                        [](TPixel32 t) { return t != kClearTexel; });
}

bool InMenu(QMenuBar* bar, const QString& menu, QAction* action)
{
    // The ampersand that marks a menu's shortcut letter is dropped from a copy of the title before
    // comparing. Only the menu's direct entries are searched, not its submenus.
    for (QAction* top : bar->actions())
        if (top->menu() && top->text().remove('&') == menu && top->menu()->actions().contains(action))
            return true;
    return false;
}

} // namespace

class TBakeAllTest : public QObject {
    Q_OBJECT

private slots:
    void bakeAllIsOneStepWithOneBar();
    void escCancelsBakeAllInItsLastBake();
    void replacedTexturesOfferBakeAll_data();
    void replacedTexturesOfferBakeAll();
};

void TBakeAllTest::bakeAllIsOneStepWithOneBar()
{
    TWindowRun run;
    run.Start();
    QAction* bakeAll = run.Action("ActTextureBakeAll");
    QVERIFY(bakeAll);
    QCOMPARE(bakeAll->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+B")));
    QVERIFY(InMenu(run.Window->menuBar(), QStringLiteral("Texture"), bakeAll));
    SpinEventLoop();
    QVERIFY2(!bakeAll->isEnabled(), "nothing to bake yet");

    // Directions 3 and 1 get a picture; 0 and 5 stay without one and must come out unpainted.
    run.OpenSource(3);
    run.OpenSource(1);
    run.BakeShadow();
    SpinEventLoop();
    QVERIFY(bakeAll->isEnabled());
    const std::vector<TTextureLayer> before = run.Layers();
    const std::size_t steps = run.Window->UndoHistory().UndoCount();

    // The bar runs once from 0 to its maximum over both directions and the shadow.
    QProgressBar* bar = run.Find<QProgressBar>("ProgressBar1");
    std::vector<int> maxima;
    bool wentBack = false;
    int last = 0;
    QTimer poll;
    // trigger() returns only once the bake is over, so the bar is watched from a timer that fires
    // while the bake lets events through. Samples outside a busy period are skipped, which keeps
    // the clicks before the bake out of the record.
    connect(&poll, &QTimer::timeout, [&] {
        if (!run.Window->Busy())
            return;
        // A new entry is added only when the maximum changes, so a second bar of another length
        // would make two entries. One of the same length shows up as a step back instead: values
        // 0, 40, 10 set wentBack.
        if (maxima.empty() || maxima.back() != bar->maximum())
            maxima.push_back(bar->maximum());
        wentBack = wentBack || bar->value() < last;
        last = bar->value();
    });
    poll.start(0);
    // In Shadow mode, with another direction current: Bake All leaves both as they are.
    run.ClickDirection(5);
    run.ClickDirection(kShadowLayer);
    bakeAll->trigger();
    poll.stop();
    QVERIFY(run.Session().State.ShadowMode);
    QCOMPARE(run.Session().Settings.SoDir, 5);
    // An empty list fails here too, so this also proves that the timer saw the bake at work.
    QVERIFY2(maxima.size() == 1, "one bar for the whole run");
    QVERIFY(!wentBack);
    QVERIFY(run.Prompts.Errors.isEmpty());
    const std::vector<TTextureLayer> baked = run.Layers();
    QVERIFY(Painted(baked[3]) && Painted(baked[1]) && Painted(baked[kShadowLayer]));
    QVERIFY(!Painted(baked[5]) && !Painted(baked[0]));
    // Shows that the two directions were painted by Bake All and not by the steps before it.
    QVERIFY(!Painted(before[3]) && !Painted(before[1]));
    // Two directions and the shadow are baked, yet the history grows by a single step.
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps + 1);
    QCOMPARE(QString::fromStdString(run.Window->UndoHistory().UndoLabel()), QStringLiteral("Bake All"));

    run.Action("ActEditUndo")->trigger();
    QVERIFY(SameLayers(run.Layers(), before));
    run.Action("ActEditRedo")->trigger();
    QVERIFY(SameLayers(run.Layers(), baked));
}

void TBakeAllTest::escCancelsBakeAllInItsLastBake()
{
    TWindowRun run;
    run.Start();
    run.Action("ActTextureResolution0512")->trigger();
    run.OpenSource(2);
    run.OpenSource(4);
    const std::vector<TTextureLayer> before = run.Layers();
    const std::size_t steps = run.Window->UndoHistory().UndoCount();
    QProgressBar* bar = run.Find<QProgressBar>("ProgressBar1");
    bool asked = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        // Within the second direction's bake, once its depth map is done.
        if (!run.Window->Busy() || asked || bar->value() * 4 < bar->maximum() * 3)
            return;
        asked = true;
        // Sent while trigger() is still running further up the stack, so the key reaches the
        // window in the middle of the bake.
        QTest::keyClick(run.Window->ViewPanel(), Qt::Key_Escape);
    });
    poll.start(0);
    run.Action("ActTextureBakeAll")->trigger();
    poll.stop();
    // Without this, a bake that ended before the key was sent would be taken for one that was
    // cancelled.
    QVERIFY(asked);
    QVERIFY(!run.Window->Busy());
    QCOMPARE(bar->text(), QStringLiteral("Cancelled"));
    QVERIFY2(SameLayers(run.Layers(), before), "the first direction's bake is put back too");
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps);
}

// The rows with nothing baked hold a yes on purpose: if the question were asked after all, the
// answer would lead to a bake and the layers would show it.
void TBakeAllTest::replacedTexturesOfferBakeAll_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("bakeFirst");
    QTest::addColumn<bool>("answer");
    QTest::newRow("size, yes") << QStringLiteral("size") << true << true;
    QTest::newRow("size, no") << QStringLiteral("size") << true << false;
    QTest::newRow("size, nothing baked") << QStringLiteral("size") << false << true;
    QTest::newRow("object, yes") << QStringLiteral("object") << true << true;
    QTest::newRow("object, no") << QStringLiteral("object") << true << false;
    QTest::newRow("object, nothing baked") << QStringLiteral("object") << false << true;
}

void TBakeAllTest::replacedTexturesOfferBakeAll()
{
    QFETCH(QString, command);
    QFETCH(bool, bakeFirst);
    QFETCH(bool, answer);
    TWindowRun run;
    // A tetrahedron: four corners, three texture coordinates and four triangles, each corner
    // written as vertex/texture coordinate, counted from 1.
    WriteText(run.File("tri.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                   "f 1/1 2/2 3/3\nf 1/1 2/2 4/3\nf 1/1 3/2 4/3\nf 2/1 3/2 4/3\n");
    run.Start();
    run.OpenSource(1);
    if (bakeFirst) {
        run.Action("ActTextureBake")->trigger();
        run.BakeShadow();
    }
    const std::vector<TTextureLayer> before = run.Layers();
    const int width = run.Session().Settings.TxWidth;
    const std::size_t steps = run.Window->UndoHistory().UndoCount();
    // Queued in every row, even where no question is expected, and before the command, which asks
    // while it runs.
    run.Prompts.BakeAllAnswers.push_back(answer);
    QString what;
    if (command == "size") {
        run.Action("ActTextureSize1024")->trigger();
        what = QStringLiteral("Texture Size");
    } else {
        run.Prompts.OpenAnswers.push_back(run.File("tri.obj"));
        run.Action("ActFileOpenObject")->trigger();
        what = QStringLiteral("Open Object");
    }
    QVERIFY(run.Prompts.Errors.isEmpty());
    // The question has to come exactly once and carry the command's name, or not at all when
    // nothing was baked.
    QCOMPARE(run.Prompts.BakeAllQuestions, bakeFirst ? QStringList{what} : QStringList());
    // Layers are painted afterwards only if there was a bake to replace and the answer was yes.
    // After a no they stay clear, though they were painted before the command.
    const bool rebaked = bakeFirst && answer;
    const std::vector<TTextureLayer> after = run.Layers();
    QCOMPARE(Painted(after[1]), rebaked);
    QCOMPARE(Painted(after[kShadowLayer]), rebaked);
    QVERIFY(!Painted(after[0]));
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps + 1);

    // One step either way, which gives back the textures from before the command.
    run.Action("ActEditUndo")->trigger();
    // Undo has to bring back the size setting along with the pixels, or the two would no longer
    // match.
    QCOMPARE(run.Session().Settings.TxWidth, width);
    QVERIFY(SameLayers(run.Layers(), before));
    run.Action("ActEditRedo")->trigger();
    QVERIFY(SameLayers(run.Layers(), after));
}

// The .moc include has to follow the class, because a class with Q_OBJECT defined in a .cpp gets
// its generated code from there.
TEXORA_WINDOW_TEST_MAIN(TBakeAllTest)
#include "bake_all_test.moc"
