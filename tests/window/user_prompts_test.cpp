/*
 * Checks, row by row, that QtNameFilters turns a '|'-separated run of descriptions and patterns
 * into Qt's "Description (patterns)" entries, in order, with semicolons turned into spaces. A
 * description whose patterns are empty or absent gives no entry.
 */
#include <QtTest/QtTest>

#include "app/user_prompts.h"
#include "window_test_support.h"

class TUserPromptsTest : public QObject {
    Q_OBJECT

private slots:
    void nameFilters_data();
    void nameFilters();
};

void TUserPromptsTest::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("texture save") << "PNG File|*.png|TGA File|*.tga|PSD File|*.psd"
                                  << QStringList{"PNG File (*.png)", "TGA File (*.tga)", "PSD File (*.psd)"};
    QTest::newRow("several patterns") << "All File|*.tga;*.bmp;*.jpg|BMP File|*.bmp"
                                      << QStringList{"All File (*.tga *.bmp *.jpg)", "BMP File (*.bmp)"};
    // The empty field must keep its place in the pairing, or the PNG pair after it would shift.
    QTest::newRow("a description without patterns") << "Odd||PNG File|*.png" << QStringList{"PNG File (*.png)"};
    QTest::newRow("a dangling description") << "PNG File|*.png|Last" << QStringList{"PNG File (*.png)"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TUserPromptsTest::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(QtNameFilters(filter), expected);
}

TEXORA_WINDOW_TEST_MAIN(TUserPromptsTest)

#include "user_prompts_test.moc"
