// The window takes what the user typed and chose: numbers typed into the placement fields, the
// save dialog's name and filter, the source dialog's shortcut; and it shows what is current.

#include <memory>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QFileDialog>
#include <QKeyEvent>
#include <QProgressBar>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <QToolButton>
#include <QSettings>

#include "app/main_window.h"
#include "app/qt_settings_store.h"
#include "app/spin_edit.h"
#include "app/texture_view_widget.h"
#include "app/user_prompts.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

// One window with its own folder, prompts and settings. The folder outlives the window, so Start
// can run a second time on the same settings file and play the next run of the program.
struct TWindowRun {
    QTemporaryDir Dir;
    TFakePrompts Prompts;
    std::unique_ptr<QtSettingsStore> Store;
    std::unique_ptr<TMainWindow> Window;

    QString File(const QString& name) const { return Dir.filePath(name); }
    QString StorePath() const { return Dir.filePath(QStringLiteral("config/TEXORA3.conf")); }
    // Before a second call Window must be reset: the first assignment destroys the old store,
    // which the earlier window was built with.
    void Start()
    {
        Store = std::make_unique<QtSettingsStore>(StorePath().toStdString());
        Window = std::make_unique<TMainWindow>(Prompts, *Store, QStringList());
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
        SpinEventLoop();
    }
    TSession& Session() { return Window->Session(); }
    // Looks up a child by type and object name; the result is null when nothing matches.
    template <class T> T* Find(const char* name) const { return Window->findChild<T*>(QString::fromLatin1(name)); }
    QAction* Action(const char* name) const { return Find<QAction>(name); }
    // Panel 2 is the label named StatusPanel2. The label must exist, as its text is read without a
    // check.
    QString StatusText(int panel) const
    {
        return Find<QLabel>(QStringLiteral("StatusPanel%1").arg(panel).toLatin1().constData())->text();
    }
};

} // namespace

class TTypedInputTest : public QObject {
    Q_OBJECT

private slots:
    void placementFieldsTakeWhatIsTyped_data();
    void placementFieldsTakeWhatIsTyped();
    void saveWritesTheTypedType_data();
    void saveWritesTheTypedType();
    void saveDialogsRememberFolderAndFilter();
    void sourceOpenHasAShortcutAndItsCompleterTakesNoClick();
    void statusBarNamesTheCurrentDirectionsSource();
    void escCancelsInTheLastPhase_data();
    void escCancelsInTheLastPhase();
};

void TTypedInputTest::placementFieldsTakeWhatIsTyped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("shown");
    QTest::newRow("X Size, three decimals") << "BMDSpinEdit8"
                                            << "3.155" << 3.155 << "3.15500";
    QTest::newRow("X Offset, negative") << "BMDSpinEdit6"
                                        << "-1.137" << -1.137 << "-1.13700";
    QTest::newRow("Y Offset, five decimals") << "BMDSpinEdit7"
                                             << "0.12345" << 0.12345 << "0.12345";
    QTest::newRow("Y Size, a whole number") << "BMDSpinEdit9"
                                            << "4" << 4.0 << "4.00000";
    // Offsets end at -5 and 5 and sizes at 10, so 7.25 becomes 5 here while a size of 12.5 becomes
    // 10.
    QTest::newRow("offset above the range") << "BMDSpinEdit6"
                                            << "7.25" << 5.0 << "5.00000";
    QTest::newRow("offset below the range") << "BMDSpinEdit7"
                                            << "-12" << -5.0 << "-5.00000";
    QTest::newRow("size above the range") << "BMDSpinEdit8"
                                          << "12.5" << 10.0 << "10.00000";
}

void TTypedInputTest::placementFieldsTakeWhatIsTyped()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(double, expected);
    QFETCH(QString, shown);
    TWindowRun run;
    run.Start();
    TSpinEdit* edit = run.Find<TSpinEdit>(field.toLatin1().constData());
    QVERIFY(edit);
    edit->setFocus();
    // With the old text selected, the first key replaces it instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    // Return ends the editing; only then is the text brought to five decimals, as in 3.155 to
    // 3.15500.
    QTest::keyClick(edit, Qt::Key_Return);
    SpinEventLoop();
    QCOMPARE(edit->text(), shown);
    const TSourcePlacement& placement = CurrentPlacement(run.Session());
    // The order must follow the field names, from BMDSpinEdit6 for the X offset to BMDSpinEdit9
    // for the Y size.
    const double values[] = {placement.XOffset, placement.YOffset, placement.XSize, placement.YSize};
    // The last digit of the name picks the value: BMDSpinEdit8 gives 8 - 6 = 2, the X size.
    const int index = field.right(1).toInt() - 6;
    QCOMPARE(values[index], expected);
}

void TTypedInputTest::saveWritesTheTypedType_data()
{
    QTest::addColumn<QString>("typed");
    // The number of the filter chosen in the dialog, counted from 1: PNG, TGA, PSD.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("magic"); // the file's first bytes; empty for a TGA
    // A known extension in the name wins over the chosen filter, so this file is a PSD although
    // PNG was selected.
    QTest::newRow("psd typed, PNG entry") << "a.psd" << 1 << "a.psd" << QByteArray("8BPS");
    QTest::newRow("tga typed, PSD entry") << "b.tga" << 3 << "b.tga" << QByteArray();
    // The extension is matched regardless of case, and the name keeps its capitals.
    QTest::newRow("PNG typed in capitals, TGA entry") << "c.PNG" << 2 << "c.PNG" << QByteArray("\x89PNG");
    // No entry stands for bmp, so the filter decides and its extension replaces the typed one.
    QTest::newRow("bmp typed, TGA entry") << "d.bmp" << 2 << "d.tga" << QByteArray();
    // Without an extension the filter decides too, and .psd is added to the name.
    QTest::newRow("none typed, PSD entry") << "e" << 3 << "e.psd" << QByteArray("8BPS");
}

void TTypedInputTest::saveWritesTheTypedType()
{
    QFETCH(QString, typed);
    QFETCH(int, entry);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    TWindowRun run;
    run.Start();
    run.Prompts.SaveAnswers.push_back({run.File(typed), entry});
    run.Action("ActTextureSave")->trigger();
    QVERIFY(run.Prompts.Errors.isEmpty());
    QFile file(run.File(written));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(written));
    const QByteArray head = file.read(4);
    // A TGA file has no signature at its start, so the check can only rule out the heads of the
    // other two types.
    if (magic.isEmpty())
        QVERIFY2(head != "8BPS" && head != "\x89PNG", head.toHex().constData());
    else
        QCOMPARE(head, magic);
    // Exactly one file may appear: d.tga must not have a d.bmp beside it. The settings don't
    // count, since they lie in the config subfolder.
    QCOMPARE(QDir(run.Dir.path()).entryList(QDir::Files).size(), 1);
}

// The folder and the filter of the last save of each kind, in the next run too.
void TTypedInputTest::saveDialogsRememberFolderAndFilter()
{
    TWindowRun run;
    QVERIFY(QDir(run.Dir.path()).mkpath(QStringLiteral("out")));
    run.Start();
    run.Action("ActTextureSave")->trigger(); // cancelled
    // Nothing has been saved yet, so the dialog gets no folder and filter 0.
    QCOMPARE(run.Prompts.FileQuestions.back().StartFolder, QString());
    QCOMPARE(run.Prompts.FileQuestions.back().StartFilter, 0);
    // The name has no extension, so entry 2 makes it t.tga; this save sets the folder and filter
    // expected below.
    run.Prompts.SaveAnswers.push_back({run.File(QStringLiteral("out/t")), 2});
    run.Action("ActTextureSave")->trigger();
    QVERIFY(QFileInfo::exists(run.File(QStringLiteral("out/t.tga"))));
    run.Action("ActSourceSave")->trigger(); // cancelled: the source dialog has its own
    QCOMPARE(run.Prompts.FileQuestions.back().StartFilter, 0);
    // The window is closed before the settings are read, so what follows sees only what the first
    // run left behind.
    run.Window.reset();

    // A store of its own on the same path checks the saved key directly, before the second window
    // uses it.
    QtSettingsStore stored(run.StorePath().toStdString());
    stored.Open(false);
    QCOMPARE(stored.ReadInteger("Recent", "Texture Save Filter", 0), 2);
    stored.Close();
    run.Start();
    run.Action("ActTextureSave")->trigger();
    QCOMPARE(run.Prompts.FileQuestions.back().StartFolder, QDir(run.File(QStringLiteral("out"))).absolutePath());
    QCOMPARE(run.Prompts.FileQuestions.back().StartFilter, 2);
    run.Action("ActSourceSave")->trigger();
    // The texture dialog's filter 2 must not reach the source dialog, in the second run either.
    QCOMPARE(run.Prompts.FileQuestions.back().StartFilter, 0);
}

void TTypedInputTest::sourceOpenHasAShortcutAndItsCompleterTakesNoClick()
{
    TWindowRun run;
    run.Start();
    QCOMPARE(run.Action("ActSourceOpen")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));

    // The real open dialog: a name begun in the field, then a click on a file in the list.
    QTemporaryDir dir;
    for (const char* name : {"photo_front.png", "photo_side.png"})
        WriteSourcePng(dir.filePath(QString::fromLatin1(name)));
    QtUserPrompts prompts;
    // Both flags start at the failing value. If the timer's steps stop early, the checks at the
    // end fail instead of passing unnoticed.
    bool popupShown = true;
    bool sideSelected = false;
    // AskOpenFileName blocks while its dialog is open, so the user's part is queued first and runs
    // inside the dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setDirectory(dir.path());
        SpinEventLoop(200); // the folder is read
        // fileNameEdit and listView are the object names inside Qt's own file dialog; a native
        // dialog would have no such children.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(field && list);
        // Both files begin with photo_, so a completer would have two names to offer at this
        // point.
        QTest::keyClicks(field, QStringLiteral("photo_"));
        SpinEventLoop(200);
        popupShown = QApplication::activePopupWidget() != nullptr;
        QModelIndex side;
        // Rows are counted below the root index, which is the folder the list is showing.
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            if (list->model()->index(row, 0, list->rootIndex()).data().toString() == "photo_side.png")
                side = list->model()->index(row, 0, list->rootIndex());
        QVERIFY(side.isValid());
        const QRect cell = list->visualRect(side);
        // Item views take mouse events on their viewport, and visualRect gives its place in the
        // same coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        SpinEventLoop(100);
        sideSelected = list->selectionModel()->isRowSelected(side.row(), side.parent());
        // A double click on a file opens it.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        SpinEventLoop(100);
        // If the double click did not open the file, the dialog is closed here so that the blocked
        // call can return and the test can report the failure.
        if (dialog->isVisible())
            dialog->reject();
    });
    const QString chosen =
        prompts.AskOpenFileName(run.Window.get(), QStringLiteral("Open"), QStringLiteral("PNG File|*.png"));
    QVERIFY2(!popupShown, "no completion list pops up over the dialog");
    QVERIFY2(sideSelected, "the click on the file reached the list");
    QCOMPARE(QFileInfo(chosen).fileName(), QStringLiteral("photo_side.png"));
}

void TTypedInputTest::statusBarNamesTheCurrentDirectionsSource()
{
    TWindowRun run;
    run.Start();
    // The index is the tag given to click, so click(3) presses SpeedButton5.
    const char* buttons[] = {"SpeedButton4", "SpeedButton3", "SpeedButton1", "SpeedButton5",
                             "SpeedButton2", "SpeedButton0", "SpeedButton9"};
    const auto click = [&](int tag) {
        QTest::mouseClick(run.Find<QToolButton>(buttons[tag]), Qt::LeftButton);
        SpinEventLoop();
    };
    // Only directions 1 and 3 get a picture. Clicking the direction first makes it the current
    // one, which is where the opened source goes.
    for (const int d : {1, 3}) {
        click(d);
        const QString file = run.File(QStringLiteral("photo%1.png").arg(d));
        WriteSourcePng(file);
        run.Prompts.OpenAnswers.push_back(file);
        run.Action("ActSourceOpen")->trigger();
    }
    // The order matters: direction 0 has no source and shows an empty name, while the shadow layer
    // keeps the name of the direction selected just before it, here 3.
    const std::pair<int, QString> steps[] = {{1, "Source: photo1.png"},
                                             {0, "Source: "},
                                             {3, "Source: photo3.png"},
                                             {kShadowLayer, "Source: photo3.png"},
                                             {1, "Source: photo1.png"}};
    for (const auto& [tag, text] : steps) {
        click(tag);
        QCOMPARE(run.StatusText(2), text);
    }
}

void TTypedInputTest::escCancelsInTheLastPhase_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("bake") << "bake";
    QTest::newRow("bake all") << "bake all";
    QTest::newRow("load") << "load";
}

// Esc pressed during the work's last stretch, after it last let messages run: the key comes in
// while Cancel is shown and must still cancel.
void TTypedInputTest::escCancelsInTheLastPhase()
{
    QFETCH(QString, work);
    TWindowRun run;
    WriteText(run.File("tri.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n");
    run.Start();
    const QString picture = run.File(QStringLiteral("ramp.png"));
    WriteSourcePng(picture);
    run.Prompts.OpenAnswers.push_back(picture);
    run.Action("ActSourceOpen")->trigger();
    // A copy of the layer, so its pixels can be compared after the work was cancelled.
    const TTextureLayer before = run.Session().Textures[0]->Layer(4);
    // Counted after the source was opened, so that step is not mistaken for one left by the
    // cancelled work.
    const std::size_t steps = run.Window->UndoHistory().UndoCount();

    // The last time the work lets messages run its bar is back at 0 (full for Bake All's one
    // bar): the key is posted then, so it comes in after that look at the messages.
    QProgressBar* bar = run.Find<QProgressBar>("ProgressBar1");
    QToolButton* cancel = run.Find<QToolButton>("CancelButton");
    // The bar also stands at 0 before the work begins. Only after it has been seen above 0 does a
    // return to 0 mean the end.
    bool moved = false;
    bool posted = false;
    QTimer poll;
    // The timer can fire only when the work lets messages run, so each call sees the bar as it
    // stands at one of those moments.
    connect(&poll, &QTimer::timeout, [&] {
        // Nothing is done before the work has started, and one key is enough.
        if (!run.Window->Busy() || posted)
            return;
        const bool end = work == "bake all" ? bar->value() == bar->maximum() : bar->value() == 0;
        if (!(moved && end)) {
            moved = moved || bar->value() > 0;
            return;
        }
        posted = true;
        QVERIFY(cancel->isVisible());
        // Posting queues the key for later, where sending would deliver it at once, during this
        // look at the messages. The event must come from new, since the queue takes ownership and
        // deletes it.
        QCoreApplication::postEvent(run.Window->ViewPanel(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    // An interval of 0 makes the timer due at every pass over the messages, so the last one isn't
    // missed.
    poll.start(0);
    // Each action returns only after its work has ended, so the timer can be stopped and the
    // results checked right after it.
    if (work == "load") {
        run.Prompts.OpenAnswers.push_back(run.File("tri.obj"));
        run.Action("ActFileOpenObject")->trigger();
    } else {
        run.Action(work == "bake" ? "ActTextureBake" : "ActTextureBakeAll")->trigger();
    }
    poll.stop();
    // If the awaited moment never came, no key was sent and the checks below would say nothing
    // about Esc.
    QVERIFY(posted);
    QCOMPARE(bar->text(), QStringLiteral("Cancelled"));
    // Cancelled work must leave no trace: no undo step, and the layer's visibility and pixels as
    // they were.
    QCOMPARE(run.Window->UndoHistory().UndoCount(), steps);
    QCOMPARE(run.Session().Textures[0]->Layer(4).Visible, before.Visible);
    QCOMPARE(run.Session().Textures[0]->Layer(4).Image.Pixels, before.Image.Pixels);
    QCOMPARE(run.Session().Work.CurrentObject.Count, 1);
    QVERIFY(run.Prompts.Errors.isEmpty());
}

TEXORA_WINDOW_TEST_MAIN(TTypedInputTest)
#include "typed_input_test.moc"
