/*
 * Checks the caption built from a version string and what a newly constructed about box holds:
 * title, size, label texts and how it takes a web address. The box is never shown, so its size and
 * texts are read straight from the widgets. The caption test runs once for each row of its data
 * function, while the dialog test goes through one instance from top to bottom.
 */
#include <QLabel>
#include <QRegularExpression>
#include <QtTest/QtTest>

#include "app/about_dialog.h"
#include "window_test_support.h"

class TAboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    void productCaption_data();
    void productCaption();
    void showsVersionLibrariesAndLink();
};

void TAboutDialogTest::productCaption_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("caption");
    QTest::newRow("a version") << "3.0.39.667"
                               << "TEXORA Ver.3.0.39.667";
    // An empty version leaves the prefix as it is, with its dot and nothing after it.
    QTest::newRow("no version") << ""
                                << "TEXORA Ver.";
}

void TAboutDialogTest::productCaption()
{
    QFETCH(QString, version);
    QFETCH(QString, caption);
    QCOMPARE(ProductCaption(version), caption);
}

void TAboutDialogTest::showsVersionLibrariesAndLink()
{
    TAboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Version Infomation"));
    QCOMPARE(dialog.size(), QSize(308, 205));
    // TEXORA_VERSION must be a string literal, as it is joined to the prefix at compile time.
    QCOMPARE(dialog.ProductLabel()->text(), QStringLiteral("TEXORA Ver." TEXORA_VERSION));
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    // The names sought below hold no line break, so a match lies within one label and can't run
    // across two.
    const QString all = texts.join('\n');
    for (const char* library : {"Qt ", "libpng", "zlib", "libjpeg", "pugixml", "MIREL PROJECT"})
        QVERIFY2(all.contains(QLatin1String(library)), library);
    // Each library that tells its version is named with it.
    for (const char* library : {"libexif", "assimp", "nlohmann-json"})
        QVERIFY2(all.contains(QRegularExpression(QStringLiteral("%1 \\d+\\.\\d+").arg(QLatin1String(library)))),
                 qPrintable(all));
    // The ampersand is there to show that the address is escaped in the label's markup: a&b has to
    // arrive as a&amp;b.
    dialog.SetWebAddress("https://example.net/a&b");
    QVERIFY(dialog.LinkLabel()->text().contains("https://example.net/a&amp;b"));
    QCOMPARE(dialog.LinkLabel()->cursor().shape(), Qt::PointingHandCursor);
}

TEXORA_WINDOW_TEST_MAIN(TAboutDialogTest)

#include "about_dialog_test.moc"
