/*
 * Checks how TSpinEdit rounds, clamps and shows numbers, whether they come from code, from the
 * keyboard or through ShowValue. Each _data method fills a table, and Qt Test runs the method of
 * the same name once per row with a control of its own. The typing tests empty the inner QLineEdit
 * first and then send it keys, so the text passes through the control's normal input handling.
 */
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include "app/spin_edit.h"
#include "window_test_support.h"

class TSpinEditTest : public QObject {
    Q_OBJECT

private slots:
    void programValues_data();
    void programValues();
    void unreadableTextBecomesTheMinimum_data();
    void unreadableTextBecomesTheMinimum();
    void showingTheTypedValueKeepsTheText_data();
    void showingTheTypedValueKeepsTheText();
};

void TSpinEditTest::programValues_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("readBack");
    QTest::addColumn<int>("changeCount"); // valueChanged from 0 to the value, then for the same value again
    // Both calls round to -0.99219, so the second finds the value already there and sends no
    // signal: one change in all.
    QTest::newRow("five decimals") << 5 << -0.9921875 << "-0.99219" << -0.99219 << 1;
    QTest::newRow("three decimals") << 3 << 12.3456 << "12.346" << 12.346 << 1;
    // At three decimals 0.0004 rounds to the starting 0, so not even the first call counts as a
    // change.
    QTest::newRow("the value shown before") << 3 << 0.0004 << "0.000" << 0.0 << 0;
    QTest::newRow("beyond the range") << 2 << 80.0 << "50.00" << 50.0 << 1;
}

void TSpinEditTest::programValues()
{
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(double, readBack);
    QFETCH(int, changeCount);
    // Two decimals bring the range 0 to 50, which clamps 80.0 to 50; the other rows get -180 to
    // 180.
    TSpinEdit edit(nullptr, decimals == 2 ? 0.0 : -180.0, decimals == 2 ? 50.0 : 180.0, 1.0, decimals);
    QSignalSpy changes(&edit, &QDoubleSpinBox::valueChanged);
    edit.setValue(value);
    edit.setValue(value);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(edit.value(), readBack);
    QCOMPARE(changes.count(), changeCount);
}

void TSpinEditTest::unreadableTextBecomesTheMinimum_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("value");
    QTest::newRow("empty") << "" << -5.0;
    QTest::newRow("a lone sign") << "-" << -5.0;
    QTest::newRow("a number") << "1.5" << 1.5;
    QTest::newRow("above the range") << "9.25" << 5.0;
    QTest::newRow("below the range") << "-70" << -5.0;
    // The digits after the fifth decimal are dropped, not rounded: rounding would give 1.23457.
    QTest::newRow("decimals beyond those shown") << "1.2345678" << 1.23456;
}

void TSpinEditTest::unreadableTextBecomesTheMinimum()
{
    QFETCH(QString, typed);
    QFETCH(double, value);
    TSpinEdit edit(nullptr, -5.0, 5.0, 0.001, 5);
    // Starting from 2.0, a row that expects -5 can't pass just because the old value stayed.
    edit.setValue(2.0);
    edit.show();
    QLineEdit* line = edit.findChild<QLineEdit*>();
    QVERIFY(line);
    line->selectAll();
    line->del();
    QTest::keyClicks(line, typed);
    // Editing ends with Return.
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.value(), value);
}

void TSpinEditTest::showingTheTypedValueKeepsTheText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("shownValue");
    QTest::addColumn<QString>("text");
    QTest::newRow("a point typed") << "3." << 3.0 << "3.";
    QTest::newRow("a decimal typed") << "-1.1" << -1.1 << "-1.1";
    QTest::newRow("another value") << "3.1" << 2.5 << "2.50000";
    // The digits match the value given, but 7 lies above the maximum of 5, so the text is replaced
    // by the clamped value.
    QTest::newRow("the same digits beyond the range") << "7" << 7.0 << "5.00000";
}

// The program writes back what the user types, after every key: the text stays as typed.
void TSpinEditTest::showingTheTypedValueKeepsTheText()
{
    QFETCH(QString, typed);
    QFETCH(double, shownValue);
    QFETCH(QString, text);
    TSpinEdit edit(nullptr, -5.0, 5.0, 0.001, 5);
    edit.show();
    QLineEdit* line = edit.findChild<QLineEdit*>();
    line->selectAll();
    line->del();
    QTest::keyClicks(line, typed);
    // No Return was pressed, so the edit is still open when the value comes back.
    edit.ShowValue(shownValue);
    QCOMPARE(edit.text(), text);
}

TEXORA_WINDOW_TEST_MAIN(TSpinEditTest)

#include "spin_edit_test.moc"
