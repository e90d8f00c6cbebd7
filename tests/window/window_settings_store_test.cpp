// The window's store: QtSettingsStore's values and, beside them in the same file, text.

#include <QFile>
#include <QSettings>
#include <QtTest/QtTest>

#include "app/window_settings_store.h"
#include "window_test_support.h"

namespace {

// A copy is read from its text, as the next run reads the file; QSettings would otherwise hand
// back what it holds of the file in memory.
QString FreshCopy(const QString& path)
{
    static int counter = 0;
    // QFile::copy does not overwrite, so the counter gives each call its own target: the first
    // call for store.conf makes store.conf.copy0.conf, the next store.conf.copy1.conf.
    const QString copy = path + QStringLiteral(".copy%1.conf").arg(counter++);
    QFile::copy(path, copy);
    return copy;
}

} // namespace

class TWindowSettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void textRoundTrip_data();
    void textRoundTrip();
    void textBesideTheOtherKinds();
    void closedStoreRefusesText();
};

// Qt Test pairs this slot with textRoundTrip by the _data suffix and runs that test once for each
// row.
void TWindowSettingsStoreTest::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("an address") << "https://example.org/texora/";
    // In an INI file a bare comma separates list items and a semicolon can start a comment, so
    // this text must be quoted or escaped to come back whole.
    QTest::newRow("spaces and commas") << "a, b ; c = d";
    QTest::newRow("empty") << "";
    // The two escaped bytes are one letter in UTF-8: seven bytes in the std::string, six
    // characters in the QString.
    QTest::newRow("not ascii") << QString::fromUtf8("h\xc3\xa4user");
}

void TWindowSettingsStoreTest::textRoundTrip()
{
    QFETCH(QString, text);
    QTemporaryDir dir;
    // Nothing here creates the folder sub, so the row also needs the store to make it.
    const QString path = dir.filePath("sub/store.conf");
    {
        WindowSettingsStore store(path.toStdString());
        store.Open(true);
        store.WriteText("Setup", "Web Site", text.toStdString());
        // The file must be complete on disk before FreshCopy copies it, hence the checked Close
        // and the inner scope.
        QVERIFY(store.Close());
    }
    WindowSettingsStore store(FreshCopy(path).toStdString());
    store.Open(false);
    const std::optional<std::string> read = store.ReadText("Setup", "Web Site");
    QVERIFY(read.has_value());
    QCOMPARE(QString::fromStdString(*read), text);
    QVERIFY(!store.ReadText("Setup", "Missing").has_value());
    store.Close();
}

void TWindowSettingsStoreTest::textBesideTheOtherKinds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("store.conf");
    {
        WindowSettingsStore store(path.toStdString());
        store.Open(true);
        store.WriteInteger("Setup", "TxWidth", 1024);
        store.WriteBool("Setup", "FullBright", false);
        store.WriteFloat("Shading", "Ka", 0.25);
        store.WriteText("Setup", "Web Site", "https://example.org/");
        // A value of another kind is no text.
        QVERIFY(!store.ReadText("Shading", "Ka").has_value());
        QVERIFY(store.Close());
    }
    QSettings raw(FreshCopy(path), QSettings::IniFormat);
    // Four writes leave exactly four keys over both groups, so the store adds no entry of its own,
    // such as a mark for a value's kind.
    QCOMPARE(raw.allKeys().size(), 4);
    WindowSettingsStore store(FreshCopy(path).toStdString());
    store.Open(false);
    // Each fallback differs from what was written, 512 against 1024 for instance, so a lost key
    // cannot pass as a read value.
    QCOMPARE(store.ReadInteger("Setup", "TxWidth", 512), 1024);
    QCOMPARE(store.ReadBool("Setup", "FullBright", true), false);
    QCOMPARE(store.ReadFloat("Shading", "Ka").value_or(-1), 0.25);
    QCOMPARE(QString::fromStdString(store.ReadText("Setup", "Web Site").value_or("")),
             QStringLiteral("https://example.org/"));
    QVERIFY(store.Location().ends_with(".conf"));
    store.Close();
}

void TWindowSettingsStoreTest::closedStoreRefusesText()
{
    QTemporaryDir dir;
    WindowSettingsStore store(dir.filePath("store.conf").toStdString());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, store.ReadText("Setup", "Web Site"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, store.WriteText("Setup", "Web Site", "x"));
    // Close succeeds even on a store that was never opened.
    QVERIFY(store.Close());
}

TEXORA_WINDOW_TEST_MAIN(TWindowSettingsStoreTest)

#include "window_settings_store_test.moc"
