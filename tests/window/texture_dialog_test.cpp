// The texture dialog run modally, with a timer playing the user's part while it is open.

#include <functional>

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QtTest>

#include "app/texture_dialog.h"
#include "window_test_support.h"

namespace {

// Builds an object whose parts have names and otherwise default contents. Count is set from the
// list, so that it agrees with Parts.
TOBJStates ObjectOfParts(const QStringList& names)
{
    TOBJStates object;
    for (const QString& name : names) {
        TOBJState part;
        part.Name = name.toStdString();
        object.Parts.push_back(part);
    }
    object.Count = int(object.Parts.size());
    return object;
}

// Runs Choose while the user does what `act` says once the dialog shows.
bool ChooseWhile(TTextureDialog& dialog, const TOBJStates& object, int& part, int& layer,
                 const std::function<void(TTextureDialog&)>& act)
{
    // Choose blocks until the dialog closes, so the user's part must be queued before the call;
    // the timer then fires inside the dialog's own event loop. The lambda holds its own copy of
    // `act`.
    QTimer::singleShot(0, &dialog, [&dialog, act] {
        QTRY_VERIFY(dialog.isVisible());
        act(dialog);
    });
    return dialog.Choose(object, part, layer);
}

} // namespace

class TTextureDialogTest : public QObject {
    Q_OBJECT

private slots:
    void layout();
    void choose_data();
    void choose();
    void fillsTheListAgainEachTime();
};

void TTextureDialogTest::layout()
{
    TTextureDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Texture Dialog"));
    QCOMPARE(dialog.size(), QSize(273, 322));
    QCOMPARE(dialog.PartList()->geometry(), QRect(4, 27, 121, 291));
    QCOMPARE(dialog.CancelButton()->geometry(), QRect(190, 262, 75, 25));
    QCOMPARE(dialog.OkButton()->geometry(), QRect(190, 293, 75, 25));
    // Tag is the index into ByTag. The entries follow the screen, row by row from the top, which
    // is why the tags are not in order.
    const struct {
        int Tag;
        QRect Place;
    } buttons[] = {
        {5, {170, 27, 30, 30}}, {6, {202, 27, 61, 30}}, {4, {138, 59, 30, 30}}, {0, {170, 59, 30, 30}},
        {1, {202, 59, 30, 30}}, {3, {234, 59, 30, 30}}, {2, {170, 91, 30, 30}},
    };
    for (const auto& button : buttons)
        QCOMPARE(dialog.LayerButtons().ByTag[std::size_t(button.Tag)]->geometry(), button.Place);
}

void TTextureDialogTest::choose_data()
{
    QTest::addColumn<int>("partIn");
    QTest::addColumn<int>("layerIn");
    QTest::addColumn<QString>("act");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<int>("partOut");
    QTest::addColumn<int>("layerOut");
    // The click on shadow changes the choice inside the dialog only; after Cancel the caller's
    // layer is still 2.
    QTest::newRow("cancel leaves both") << 1 << 2 << "shadow, cancel" << false << 1 << 2;
    QTest::newRow("escape leaves both") << 2 << 4 << "third, escape" << false << 2 << 4;
    QTest::newRow("ok keeps the preselection") << 1 << 2 << "ok" << true << 1 << 2;
    QTest::newRow("shadow then ok") << 0 << 4 << "shadow, ok" << true << 0 << 6;
    // "third" selects row 2 and "top" clicks button 5, so OK turns part 0 and layer 4 into 2 and
    // 5.
    QTest::newRow("another part and layer") << 0 << 4 << "third, top, ok" << true << 2 << 5;
    // The object has three parts, so 7 matches no row; OK then reports -1 for the part, while
    // layer 1 is kept.
    QTest::newRow("part out of range selects none") << 7 << 1 << "ok" << true << -1 << 1;
    // No button stands for layer 9, so none is pressed, and OK hands the 9 back unchanged.
    QTest::newRow("layer without a button") << 0 << 9 << "ok" << true << 0 << 9;
}

void TTextureDialogTest::choose()
{
    QFETCH(int, partIn);
    QFETCH(int, layerIn);
    QFETCH(QString, act);
    QFETCH(bool, confirmed);
    QFETCH(int, partOut);
    QFETCH(int, layerOut);
    TTextureDialog dialog;
    const TOBJStates object = ObjectOfParts({"hat", "face", "body"});
    int part = partIn;
    int layer = layerIn;
    // Noted while the dialog is open and checked after it closes: a failing QVERIFY inside the
    // lambda would only leave the lambda, and the dialog would go on waiting for its user.
    bool pressedAsGiven = false;
    const bool result = ChooseWhile(dialog, object, part, layer, [&](TTextureDialog& shown) {
        const auto& buttons = shown.LayerButtons().ByTag;
        // Tags 0 to 6 can be looked up directly. For another layer, such as 9, the preselection is
        // right when no button at all is checked.
        pressedAsGiven = layerIn >= 0 && layerIn < 7 ? buttons[std::size_t(layerIn)]->isChecked()
                                                     : std::none_of(buttons.begin(), buttons.end(),
                                                                    [](QToolButton* b) { return b->isChecked(); });
        // The steps run in the order written, and the last one of each row closes the dialog,
        // which lets Choose return.
        for (const QString& step : act.split(", ")) {
            if (step == "shadow")
                QTest::mouseClick(buttons[6], Qt::LeftButton);
            else if (step == "top")
                QTest::mouseClick(buttons[5], Qt::LeftButton);
            else if (step == "third")
                shown.PartList()->setCurrentRow(2);
            else if (step == "ok")
                QTest::mouseClick(shown.OkButton(), Qt::LeftButton);
            else if (step == "cancel")
                QTest::mouseClick(shown.CancelButton(), Qt::LeftButton);
            else if (step == "escape")
                QTest::keyClick(&shown, Qt::Key_Escape);
        }
    });
    QVERIFY(pressedAsGiven);
    QCOMPARE(result, confirmed);
    QCOMPARE(part, partOut);
    QCOMPARE(layer, layerOut);
    QVERIFY(!dialog.isVisible());
}

void TTextureDialogTest::fillsTheListAgainEachTime()
{
    // One dialog serves both calls. Rows left from the first would show up in the second reading
    // as "a,b,c,Sculpted Prim".
    TTextureDialog dialog;
    int part = 0;
    int layer = 0;
    QStringList seen;
    auto look = [&](TTextureDialog& shown) {
        QStringList names;
        for (int i = 0; i < shown.PartList()->count(); ++i)
            names << shown.PartList()->item(i)->text();
        seen << names.join(",");
        // Closing the dialog ends the modal run; without it ChooseWhile would not return.
        shown.reject();
    };
    ChooseWhile(dialog, ObjectOfParts({"a", "b", "c"}), part, layer, look);
    ChooseWhile(dialog, ObjectOfParts({"Sculpted Prim"}), part, layer, look);
    QCOMPARE(seen, (QStringList{"a,b,c", "Sculpted Prim"}));
}

TEXORA_WINDOW_TEST_MAIN(TTextureDialogTest)

#include "texture_dialog_test.moc"
