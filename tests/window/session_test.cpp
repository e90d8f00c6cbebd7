// The data steps of the commands, without the window: names, extensions, status texts, and
// what each command does to the object, the textures and the sources.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "session/session.h"
#include "image_fixtures.h"
#include "object/object_loader.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

// Four points and three triangles. Each usemtl line begins a new part, so the object loads as
// three parts of one face; a corner such as 2/2 names a point and a texture point, both counted
// from 1.
const char* const kThreePartObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                                  "vt 0 0\nvt 1 0\nvt 0 1\n"
                                  "usemtl a\nf 1/1 2/2 3/3\n"
                                  "usemtl b\nf 1/1 2/2 4/3\n"
                                  "usemtl c\nf 1/1 3/2 4/3\n";

// A session as the window has it after start-up on the default sphere.
void StartOnSphere(TSession& session)
{
    // Clamping comes first, so settings a test has put in before the call are in range when the
    // sphere is built and placed.
    ClampSettings(session.Settings);
    NullProgress progress;
    BuildStartObject(session, progress);
    PlaceLoadedObject(session);
}

// Gives the full path, while the session keeps the bare file name, as the name checks show. The
// picture is one colour throughout, so tests tell pictures apart by width and height.
std::string WritePng(const QTemporaryDir& dir, const char* name, int width, int height)
{
    const std::string path = dir.filePath(name).toStdString();
    SaveBytes(path, EncodePngFixture(TPicture32(width, height, 0xFF336699), false));
    return path;
}

bool AnyPixelSet(const TTextureLayer& layer)
{
    for (TPixel32 pixel : layer.Image.Pixels)
        if (pixel != kClearTexel)
            return true;
    return false;
}

} // namespace

class TSessionTest : public QObject {
    Q_OBJECT

private slots:
    void replaceExtension_data();
    void replaceExtension();
    void saveExtension_data();
    void saveExtension();
    void statusTexts();
    void textureSizeAlwaysReplacesTextures_data();
    void textureSizeAlwaysReplacesTextures();
    void textureResolutionKeepsTextures();
    void rotationRebuildsCurrentObject();
    void openObjectResetsPlacementsKeepsPictures();
    void textureOpenRefusesWhatItCannotLoad_data();
    void textureOpenRefusesWhatItCannotLoad();
    void bakesFollowTheMode();
    void flipNeedsASourceOutsideShadowMode();
    void sourceSaveNamesTheFileWritten();
};

// Extensions are passed with their dot. The last dot after the last slash marks what is replaced:
// a.b.c becomes a.b.psd, while /x.y/name has no extension of its own and gets one added. A
// trailing dot is replaced too, so the result does not end up with two dots.
void TSessionTest::replaceExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");
    QTest::newRow("replaced") << "a.bmp"
                              << ".tga"
                              << "a.tga";
    QTest::newRow("added") << "a"
                           << ".png"
                           << "a.png";
    QTest::newRow("last dot only") << "a.b.c"
                                   << ".psd"
                                   << "a.b.psd";
    QTest::newRow("dot in a folder") << "/x.y/name"
                                     << ".tga"
                                     << "/x.y/name.tga";
    QTest::newRow("folder and extension") << "/x.y/name.PNG"
                                          << ".png"
                                          << "/x.y/name.png";
    QTest::newRow("trailing dot") << "/tmp/name."
                                  << ".tga"
                                  << "/tmp/name.tga";
}

void TSessionTest::replaceExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(ReplaceExtension(path.toStdString(), extension.toStdString())), expected);
}

// Entry 1 gives .png and entry 2 .tga for both kinds. Other entries fall back by kind: 0 and 3
// give .psd for a texture, 7 gives .tga for a source.
void TSessionTest::saveExtension_data()
{
    QTest::addColumn<bool>("texture");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("expected");
    QTest::newRow("texture 1") << true << 1 << ".png";
    QTest::newRow("texture 2") << true << 2 << ".tga";
    QTest::newRow("texture 3") << true << 3 << ".psd";
    QTest::newRow("texture 0") << true << 0 << ".psd";
    QTest::newRow("source 1") << false << 1 << ".png";
    QTest::newRow("source 2") << false << 2 << ".tga";
    QTest::newRow("source 7") << false << 7 << ".tga";
}

void TSessionTest::saveExtension()
{
    QFETCH(bool, texture);
    QFETCH(int, entry);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(SaveExtension(texture ? TSaveKind::Texture : TSaveKind::Source, entry)), expected);
}

// No object or texture is built: the texts come from the names and the width in the settings. A
// missing name leaves the label and its blank, and the one width is printed for both sides.
void TSessionTest::statusTexts()
{
    TSession session;
    session.Settings.TxWidth = 1024;
    session.Work.ObjectFileName = "head.tga";
    session.Work.TextureFileName = "skin.psd";
    const std::array<std::string, 4> texts = StatusTexts(session);
    QCOMPARE(QString::fromStdString(texts[0]), QStringLiteral("Sculpt: head.tga"));
    QCOMPARE(QString::fromStdString(texts[1]), QStringLiteral("Texture: skin.psd"));
    QCOMPARE(QString::fromStdString(texts[2]), QStringLiteral("Source: "));
    QCOMPARE(QString::fromStdString(texts[3]), QStringLiteral("Size:1024x1024"));
    QCOMPARE(QString::fromStdString(FileNameOnly("/some/folder/file.png")), QStringLiteral("file.png"));
}

void TSessionTest::textureSizeAlwaysReplacesTextures_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("the same size") << 512;
    QTest::newRow("larger") << 1024;
    QTest::newRow("largest") << 2048;
}

void TSessionTest::textureSizeAlwaysReplacesTextures()
{
    QFETCH(int, width);
    TSession session;
    StartOnSphere(session);
    // A visible layer with one coloured pixel stands in for a bake. After the resize both marks
    // must be gone, even in the row that asks for the width already in use.
    session.Textures[0]->Layer(2).Visible = true;
    session.Textures[0]->Layer(2).Image.Pixels[0] = 0xFF123456;
    TextureSize(session, width);
    QCOMPARE(session.Settings.TxWidth, width);
    QCOMPARE(session.Textures.size(), std::size_t(1));
    QCOMPARE(session.Textures[0]->Width(), width);
    QVERIFY2(!session.Textures[0]->Layer(2).Visible && !AnyPixelSet(session.Textures[0]->Layer(2)),
             "the baked layer is discarded");
    QVERIFY(session.Work.TextureDirty);
}

void TSessionTest::textureResolutionKeepsTextures()
{
    TSession session;
    StartOnSphere(session);
    // The address is kept for comparison and not for use; the session owns the texture. The same
    // address afterwards shows that the texture was not rebuilt.
    const TTxClass* texture = session.Textures[0].get();
    TextureResolution(session, 2048);
    QCOMPARE(session.Settings.DepthMapWidth, 2048);
    QCOMPARE(session.Textures[0].get(), texture);
    QVERIFY(!session.Work.TextureDirty);
}

void TSessionTest::rotationRebuildsCurrentObject()
{
    TSession session;
    StartOnSphere(session);
    const TTxClass* texture = session.Textures[0].get();
    SetRotation(session, 0, 90.0);
    QCOMPARE(session.Settings.RotateX, 90.0);
    // The first corner of the sphere is its pole (0, 0, 1); turned about X by 90 degrees it
    // lies on the y axis, and fitting keeps it at distance 1.
    const TDbl3D pole = session.Work.CurrentObject.Parts[0].Faces[0].Pos[0];
    // The sign is left open, since it depends on the direction of the turn. The cosine of 90
    // degrees comes out near 6e-17 and not as exact zero, hence the tolerance of 1e-9.
    QVERIFY2(std::abs(std::abs(pole[1]) - 1.0) < 1e-9 && std::abs(pole[2]) < 1e-9,
             qPrintable(QStringLiteral("%1 %2 %3").arg(pole[0]).arg(pole[1]).arg(pole[2])));
    // The loaded object stays unturned, and the current one is made from it afresh. Rotations
    // therefore do not add up, and going back to 0 gives the exact starting corner.
    QCOMPARE(session.Work.LoadedObject.Parts[0].Faces[0].Pos[0], (TDbl3D{0.0, 0.0, 1.0}));
    QVERIFY(session.Work.ViewDirty && session.Work.MeshDirty);
    QCOMPARE(session.Textures[0].get(), texture);
    // Back to 0: the current object is the loaded one again.
    SetRotation(session, 0, 0.0);
    QCOMPARE(session.Work.CurrentObject.Parts[0].Faces[0].Pos[0], (TDbl3D{0.0, 0.0, 1.0}));
}

void TSessionTest::openObjectResetsPlacementsKeepsPictures()
{
    QTemporaryDir dir;
    TSession session;
    StartOnSphere(session);
    OpenSourceFile(session, WritePng(dir, "source.png", 30, 10));
    QCOMPARE(QString::fromStdString(session.Work.SourceFileName), QStringLiteral("source.png"));
    // Set away from the default, so the {-1, -1, 2, 2} found after opening must come from a reset.
    session.Sources.SourcePlacements[4] = {0.5, 0.5, 1, 1};
    // Cleared so that the flags checked at the end were set by opening the object and not by the
    // steps before.
    session.Work.ViewDirty = session.Work.MeshDirty = false;
    const QString obj = dir.filePath("three.obj");
    QFile file(obj);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kThreePartObj);
    file.close();
    NullProgress progress;
    const TLoadReport report = OpenObjectFile(session, obj.toStdString(), progress);
    QVERIFY(!report.DefaultSphere);
    QCOMPARE(session.Work.CurrentObject.Count, 3);
    QCOMPARE(session.Textures.size(), std::size_t(3));
    QCOMPARE(session.Sources.SourcePlacements[4], (TSourcePlacement{-1, -1, 2, 2}));
    // The picture opened before is still there with its width of 30: it went to direction 4, the
    // one current in a new session.
    QCOMPARE(session.Sources.SourcePictures[4].Width, 30);
    QCOMPARE(QString::fromStdString(session.Work.ObjectFileName), QStringLiteral("three.obj"));
    QVERIFY(session.Work.ViewDirty && session.Work.MeshDirty);
}

// The first three rows name a good file, so the refusal comes from the part or layer. The sphere
// has one part, numbered 0, which puts both 1 and -1 outside.
void TSessionTest::textureOpenRefusesWhatItCannotLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("layer");
    QTest::newRow("no such part") << "good.png" << 1 << 0;
    QTest::newRow("no part selected") << "good.png" << -1 << 0;
    QTest::newRow("no such layer") << "good.png" << 0 << 7;
    QTest::newRow("not an image") << "bad.png" << 0 << 0;
    QTest::newRow("missing file") << "missing.png" << 0 << 0;
}

void TSessionTest::textureOpenRefusesWhatItCannotLoad()
{
    QFETCH(QString, file);
    QFETCH(int, part);
    QFETCH(int, layer);
    QTemporaryDir dir;
    WritePng(dir, "good.png", 8, 8);
    SaveBytes(dir.filePath("bad.png").toStdString(), {'n', 'o', 'p', 'e'});
    TSession session;
    StartOnSphere(session);
    session.Work.TextureFileName = "before.png";
    // A refusal is a thrown ImageError that must leave the session as it was: the name, the dirty
    // flag and the layers' visibility are checked after it.
    QVERIFY_THROWS_EXCEPTION(ImageError, TextureOpen(session, dir.filePath(file).toStdString(), part, layer));
    QCOMPARE(QString::fromStdString(session.Work.TextureFileName), QStringLiteral("before.png"));
    QVERIFY(!session.Work.TextureDirty);
    for (int i = 0; i < kLayerCount; ++i)
        QVERIFY(!session.Textures[0]->Layer(i).Visible);

    TextureOpen(session, dir.filePath("good.png").toStdString(), 0, 3);
    QVERIFY(session.Textures[0]->Layer(3).Visible);
    QCOMPARE(QString::fromStdString(session.Work.TextureFileName), QStringLiteral("good.png"));
}

// TextureBake and TextureBakeShadow split the work by ShadowMode: each returns without a result in
// the other's mode. Nothing is thrown, so the test reads the layers and the file name to see which
// one ran.
void TSessionTest::bakesFollowTheMode()
{
    QTemporaryDir dir;
    TSession session;
    session.Settings.DepthMapWidth = 512;
    StartOnSphere(session);
    OpenSourceFile(session, WritePng(dir, "source.png", 16, 16));
    NullProgress progress;

    session.State.ShadowMode = true;
    session.Work.TextureFileName = "kept.png";
    TextureBake(session, progress);
    QVERIFY2(!session.Textures[0]->Layer(4).Visible, "no bake in ShadowMode");
    QCOMPARE(QString::fromStdString(session.Work.TextureFileName), QStringLiteral("kept.png"));
    TextureBakeShadow(session, progress);
    QVERIFY(session.Textures[0]->Layer(kShadowLayer).Visible);
    QVERIFY(session.Work.TextureFileName.empty());

    session.State.ShadowMode = false;
    // Clears the shadow layer baked above; it would otherwise still be visible and fail the next
    // check.
    ResetTextures(session.Textures);
    TextureBakeShadow(session, progress);
    QVERIFY2(!session.Textures[0]->Layer(kShadowLayer).Visible, "no shadow bake outside ShadowMode");
    TextureBake(session, progress);
    // The source was opened in direction 4, and the bake goes into the layer of the same number.
    QVERIFY(session.Textures[0]->Layer(4).Visible);
    QVERIFY(AnyPixelSet(session.Textures[0]->Layer(4)));
    QVERIFY(session.Work.TextureDirty);
}

void TSessionTest::flipNeedsASourceOutsideShadowMode()
{
    QTemporaryDir dir;
    TSession session;
    StartOnSphere(session);
    QVERIFY(CurrentSourceEmpty(session));
    SourceFlip(session, 0);
    QVERIFY(!session.Work.ViewDirty);

    OpenSourceFile(session, WritePng(dir, "wide.png", 30, 10));
    session.Work.ViewDirty = false;
    session.State.ShadowMode = true;
    SourceFlip(session, 0);
    QCOMPARE(session.Sources.SourcePictures[4].Width, 30);
    QVERIFY(!session.Work.ViewDirty);

    session.State.ShadowMode = false;
    // With argument 0 the sides change places, 30 by 10 becoming 10 by 30; the unequal sides are
    // what make this visible.
    SourceFlip(session, 0);
    QCOMPARE(session.Sources.SourcePictures[4].Width, 10);
    QCOMPARE(session.Sources.SourcePictures[4].Height, 30);
    QVERIFY(session.Work.ViewDirty);

    SourceReset(session);
    QVERIFY(CurrentSourceEmpty(session));
    QVERIFY(session.Work.SourceFileName.empty());
}

void TSessionTest::sourceSaveNamesTheFileWritten()
{
    QTemporaryDir dir;
    TSession session;
    StartOnSphere(session);
    const std::string path = dir.filePath("template.png").toStdString();
    // No source has been opened, yet the save succeeds and SourceFileName takes the name of the
    // file written.
    QCOMPARE(SourceSave(session, path), 0);
    QCOMPARE(QString::fromStdString(session.Work.SourceFileName), QStringLiteral("template.png"));
    QVERIFY(session.State.SaveNotices.empty());
    // The file exists by now, so the save goes to a numbered name, template.png becoming
    // template_001.png, and SaveNotices gets an entry. The return value is still 0, so a caller
    // has to read SourceFileName for the name really used.
    QCOMPARE(SourceSave(session, path), 0);
    QCOMPARE(QString::fromStdString(session.Work.SourceFileName), QStringLiteral("template_001.png"));
    QVERIFY(!session.State.SaveNotices.empty());
    // A folder that does not exist: -1, and the name stays.
    QCOMPARE(SourceSave(session, dir.filePath("no/such/folder/t.png").toStdString()), -1);
    QCOMPARE(QString::fromStdString(session.Work.SourceFileName), QStringLiteral("template_001.png"));
}

TEXORA_WINDOW_TEST_MAIN(TSessionTest)

#include "session_test.moc"
