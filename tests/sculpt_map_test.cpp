/*
 * Turns small generated pictures into sculpted meshes and compares the result with positions
 * worked out from single pixels. The first tests call SculptGridFor and BuildSculptPart directly
 * and fix which pixel and texture coordinate a grid corner takes. The later ones write the picture
 * into a temporary folder and go through LoadObject or LoadSculptMap, so that file type, row
 * order, compression and the author field come into play. An accepted map gives 2048 triangles,
 * two for each of 1024 grid cells. Expected positions come from PlainColorToPos or
 * TaggedColorToPos, whose own values are pinned in a test of their own.
 */
#include <cmath>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "object/object_loader.h"
#include "object/sculpt_map.h"
#include "test_support.h"

namespace {

TDbl3D PlainAt(const TPicture32& picture, int x, int y)
{
    // The alpha is split off and dropped, so the expected position depends on the three colour
    // channels alone.
    std::uint8_t a, r, g, b;
    SplitPixel(picture.At(x, y), a, r, g, b);
    return PlainColorToPos(r, g, b);
}

std::string WriteFile(const std::string& dir, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = dir + "/" + name;
    SaveBytes(path, bytes);
    return path;
}

TOBJStates Load(const std::string& path, TLoadReport* report = nullptr)
{
    TOBJStates object;
    NullProgress progress;
    // Nothing is asserted here: a failed load is seen through the report, which a caller has to
    // ask for.
    TLoadReport r = LoadObject(object, path, progress);
    if (report)
        *report = r;
    return object;
}

// Compares bit for bit, which is stricter than comparing numbers: 0.0 and -0.0 count as different.
// The face counts are compared before memcmp runs, so it cannot read past the end of the shorter
// list.
bool SameFaces(const TOBJStates& a, const TOBJStates& b)
{
    if (a.Parts.size() != b.Parts.size())
        return false;
    for (std::size_t p = 0; p < a.Parts.size(); ++p)
        if (a.Parts[p].Name != b.Parts[p].Name || a.Parts[p].Faces.size() != b.Parts[p].Faces.size() ||
            std::memcmp(a.Parts[p].Faces.data(), b.Parts[p].Faces.data(), a.Parts[p].Faces.size() * sizeof(TObjFace)) !=
                0)
            return false;
    return true;
}

} // namespace

TEST(SculptMap, SquareMapSamplesTheGridAndItsTextureCoordinates)
{
    const TPicture32 picture = PatternPicture(64, 64);
    TOBJState part;
    ASSERT_TRUE(BuildSculptPart(part, picture, false));
    EXPECT_EQ(part.Name, "Sculpted Prim");
    ASSERT_EQ(part.Count, 2048);
    ASSERT_EQ(part.Faces.size(), 2048u);

    // The first face: pixels (0, 63), (2, 63), (2, 61).
    const TObjFace& first = part.Faces[0];
    // Cells are two pixels wide, so column 1 lies at x = 2. Rows start at the bottom of the
    // picture: row 0 is y = 63 with v = 1, and row 1 is y = 61 with v = 31/32.
    EXPECT_EQ(first.Pos[0], PlainAt(picture, 0, 63));
    EXPECT_EQ(first.Pos[1], PlainAt(picture, 2, 63));
    EXPECT_EQ(first.Pos[2], PlainAt(picture, 2, 61));
    EXPECT_EQ(first.Map[0], (TDbl2D{0, 1}));
    EXPECT_EQ(first.Map[1], (TDbl2D{1.0 / 32, 1}));
    EXPECT_EQ(first.Map[2], (TDbl2D{1.0 / 32, 31.0 / 32}));

    // The last cell (c = 31, r = 31) reaches the last column and the top row: x 62 and 63, y 1 and 0.
    const TObjFace& last = part.Faces[2047];
    // Column 32 would fall on x = 64 and the top row on y = -1, both one pixel outside the
    // picture, so the border pixels 63 and 0 are expected instead.
    EXPECT_EQ(last.Pos[0], PlainAt(picture, 63, 0));
    EXPECT_EQ(last.Pos[1], PlainAt(picture, 62, 0));
    EXPECT_EQ(last.Pos[2], PlainAt(picture, 62, 1));
    EXPECT_EQ(last.Map[0], (TDbl2D{1, 0}));
    EXPECT_EQ(last.Map[1], (TDbl2D{31.0 / 32, 0}));
    EXPECT_EQ(last.Map[2], (TDbl2D{31.0 / 32, 1.0 / 32}));

    // Second face of cell (c = 5, r = 7): G[6][8], G[5][8], G[5][7]; rows from the top k = 24, 25.
    const TObjFace& second = part.Faces[(7 * 32 + 5) * 2 + 1];
    EXPECT_EQ(second.Pos[0], PlainAt(picture, 12, 2 * 24 - 1));
    EXPECT_EQ(second.Pos[1], PlainAt(picture, 10, 2 * 24 - 1));
    EXPECT_EQ(second.Pos[2], PlainAt(picture, 10, 2 * 25 - 1));
    EXPECT_EQ(second.Map[0], (TDbl2D{6.0 / 32, 1 - 8.0 / 32}));
}

// Columns and Rows count grid corners, one more than the cells along each side. They stay 0 for a
// refused size, where the test returns before reading them.
struct GridCase {
    int Width, Height;
    bool Accepted;
    int Columns, Rows, Step;
};

// GoogleTest finds this by the argument's type and uses it to name the row in a failure.
void PrintTo(const GridCase& c, std::ostream* out) { *out << c.Width << " x " << c.Height; }

class SculptGridTest : public testing::TestWithParam<GridCase> {};

TEST_P(SculptGridTest, FollowsTheAspectRatioAndWidth)
{
    const GridCase& c = GetParam();
    TSculptGrid grid;
    const TReadResult fits = SculptGridFor(c.Width, c.Height, grid);
    ASSERT_EQ(bool(fits), c.Accepted) << fits.Message;
    if (!c.Accepted) {
        EXPECT_FALSE(fits.Message.empty());
        // An image of a refused size makes no part either, and says the same.
        TOBJState part;
        const TReadResult built = BuildSculptPart(part, PatternPicture(c.Width, c.Height), false);
        EXPECT_FALSE(built);
        EXPECT_EQ(built.Message, fits.Message);
        return;
    }
    EXPECT_EQ(grid.Columns, c.Columns);
    EXPECT_EQ(grid.Rows, c.Rows);
    EXPECT_EQ(grid.Step, c.Step);
    TOBJState part;
    ASSERT_TRUE(BuildSculptPart(part, PatternPicture(c.Width, c.Height), false));
    // The cell count does not depend on the shape: 129 x 9 corners make 128 * 8 = 1024 cells, just
    // as 33 x 33 make 32 * 32.
    EXPECT_EQ(part.Faces.size(), 2048u);
}

// For accepted sizes the cells times the step give the picture's side: 2048 x 128 has 128 * 16 and
// 8 * 16. By the same sum 32 x 32 would need a step of 1 and 1024 x 1024 one of 32, and both are
// refused.
INSTANTIATE_TEST_SUITE_P(SculptMap, SculptGridTest,
                         testing::Values(GridCase{64, 64, true, 33, 33, 2}, GridCase{512, 512, true, 33, 33, 16},
                                         GridCase{128, 32, true, 65, 17, 2}, GridCase{2048, 128, true, 129, 9, 16},
                                         GridCase{4096, 64, true, 257, 5, 16}, GridCase{32, 128, true, 17, 65, 2},
                                         GridCase{16, 256, true, 9, 129, 2}, GridCase{8, 512, true, 5, 257, 2},
                                         GridCase{32, 32, false, 0, 0, 0}, GridCase{1024, 1024, false, 0, 0, 0},
                                         GridCase{100, 50, false, 0, 0, 0}, GridCase{96, 96, false, 0, 0, 0},
                                         GridCase{64, 63, false, 0, 0, 0}));

TEST(SculptMap, ColourRules)
{
    // Both rules map 255 to 1 and 0 to -127/128, but their zero differs: 127 for the plain rule,
    // 128 for the tagged one. The fractions are exact in binary, so plain equality works.
    EXPECT_EQ(PlainColorToPos(255, 0, 128), (TDbl3D{1, -127.0 / 128, 1.0 / 128}));
    EXPECT_EQ(TaggedColorToPos(255, 0, 128), (TDbl3D{1, -127.0 / 128, 0}));
    EXPECT_EQ(PlainColorToPos(127, 127, 127), (TDbl3D{0, 0, 0}));
    EXPECT_EQ(TaggedColorToPos(128, 128, 128), (TDbl3D{0, 0, 0}));
}

TEST(SculptMap, EveryFormatGivesTheSameObject)
{
    const std::string dir = MakeTempDir("sculpt-formats");
    const TPicture32 picture = PatternPicture(64, 64);
    // This file is read again at the end of the test, so no case below may reuse its name.
    const TOBJStates reference = Load(WriteFile(dir, "map.png", EncodePngFixture(picture, false)));
    ASSERT_EQ(reference.Parts.size(), 1u);
    ASSERT_EQ(reference.Parts[0].Faces.size(), 2048u);
    // Ties the reference to the picture itself; without it, all formats could agree on the same
    // wrong mesh.
    EXPECT_EQ(reference.Parts[0].Faces[0].Pos[0], PlainAt(picture, 0, 63));

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The cases vary row order, run-length coding and alpha, none of which may change the mesh.
    // The upper-case ending shows that the file type is recognised whatever its case.
    const Case cases[] = {
        {"map.bmp", EncodeBmpFixture(picture)},
        {"raw-bottom.tga", EncodeTgaFixture(picture, TgaFixtureOptions())},
        {"raw-top.tga", EncodeTgaFixture(picture, {.TopOrigin = true, .Author = ""})},
        {"rle-bottom.tga", EncodeTgaFixture(picture, {.Rle = true, .Author = ""})},
        {"rle-top.TGA", EncodeTgaFixture(picture, {.Rle = true, .TopOrigin = true, .WithAlpha = true, .Author = ""})},
        {"alpha.png", EncodePngFixture(picture, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLoadReport report;
        const TOBJStates object = Load(WriteFile(dir, c.name, c.bytes), &report);
        // The face count could not reveal a failed load, because the default sphere has 2048 faces
        // too.
        EXPECT_FALSE(report.DefaultSphere) << report.Read.Message;
        EXPECT_EQ(report.ObjectKind, TObjectKind::SculptMap);
        EXPECT_TRUE(SameFaces(reference, object));
    }

    // A PSD is no object file, but its pixels make the same sculpt part.
    TOBJState fromPsd;
    TObjectKind kind = TObjectKind::Mesh;
    ASSERT_TRUE(LoadSculptMap(fromPsd, WriteFile(dir, "map.psd", EncodePsdFixture(picture)), kind));
    TOBJState fromPng;
    ASSERT_TRUE(LoadSculptMap(fromPng, dir + "/map.png", kind));
    ASSERT_EQ(fromPsd.Faces.size(), fromPng.Faces.size());
    EXPECT_EQ(0, std::memcmp(fromPsd.Faces.data(), fromPng.Faces.data(), fromPng.Faces.size() * sizeof(TObjFace)));
}

TEST(SculptMap, MakerTaggedMapUsesItsOwnColourRule)
{
    const std::string dir = MakeTempDir("sculpt-tagged");
    // The pixel at (0, 63) supplies the first corner of the first face; the background supplies
    // the second. The background's blue of 128 tells the rules apart: 1/128 under the plain one, 0
    // under the tagged one.
    TPicture32 picture(64, 64, JoinPixel(255, 255, 0, 128));
    picture.At(0, 63) = JoinPixel(255, 10, 20, 30);

    struct Case {
        const char* author;
        TObjectKind kind;
        TDbl3D corner;
    };
    // The author must match exactly: one extra character or lower-case letters make it an ordinary
    // map.
    const Case cases[] = {
        {"MIREL PROJECT", TObjectKind::TaggedSculptMap, TaggedColorToPos(10, 20, 30)},
        {"MIREL PROJECT2", TObjectKind::SculptMap, PlainColorToPos(10, 20, 30)},
        {"mirel project", TObjectKind::SculptMap, PlainColorToPos(10, 20, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.author);
        TLoadReport report;
        const TOBJStates object =
            Load(WriteFile(dir, "tagged.tga", EncodeTgaFixture(picture, {.Author = c.author})), &report);
        EXPECT_EQ(report.ObjectKind, c.kind);
        ASSERT_EQ(object.Parts.size(), 1u);
        EXPECT_EQ(object.Parts[0].Faces[0].Pos[0], c.corner);
        EXPECT_EQ(object.Parts[0].Faces[0].Pos[1], c.kind == TObjectKind::TaggedSculptMap
                                                       ? TaggedColorToPos(255, 0, 128)
                                                       : PlainColorToPos(255, 0, 128));
    }
}

TEST(SculptMap, OneColourMapGivesDegenerateFacesAtTheOrigin)
{
    const std::string dir = MakeTempDir("sculpt-flat");
    const TOBJStates object =
        Load(WriteFile(dir, "flat.tga", EncodeTgaFixture(TPicture32(64, 64, JoinPixel(255, 127, 127, 127)), {})));
    ASSERT_EQ(object.Parts.size(), 1u);
    ASSERT_EQ(object.Parts[0].Faces.size(), 2048u);
    for (const TObjFace& face : object.Parts[0].Faces) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(face.Pos[k], (TDbl3D{0, 0, 0}));
            // Three equal corners span no area, so there is no direction to normalise. The normals
            // must come out as zero vectors; a division by the zero length would give NaN, which
            // fails this comparison.
            EXPECT_EQ(face.Normal[k], (TDbl3D{0, 0, 0}));
        }
        EXPECT_EQ(face.FaceNormal, (TDbl3D{0, 0, 0}));
    }
}
