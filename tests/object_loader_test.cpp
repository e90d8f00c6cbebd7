// LoadObject: the reader an extension picks, fitting and smoothing, and the default sphere in
// place of every file that cannot be used.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "object/object_loader.h"
#include "object/sculpt_map.h"
#include "test_support.h"

namespace {

// One object and one report go through two loads, a usable square and then a refused file, so the
// second half also shows that a failed load replaces the mesh left by the first.
TEST(LoadObject, FitsAndSmoothsAnObjMesh)
{
    const std::string dir = MakeTempDir("loader-obj");
    NullProgress progress;

    const std::string good = dir + "/square.obj";
    // The lines end in a bare carriage return, so the reader has to split on that as well. With no
    // usemtl line, the single part takes its name from the file, "square".
    Touch(good, "v 0 0 0\rv 4 0 0\rv 4 4 0\rv 0 4 0\rvt 0 0\rf 1/1 2/1 3/1 4/1\r");
    TOBJStates object;
    TLoadReport report = LoadObject(object, good, progress);
    EXPECT_FALSE(report.DefaultSphere) << report.Read.Message;
    EXPECT_TRUE(report.Read);
    ASSERT_EQ(object.Parts.size(), 1u);
    EXPECT_EQ(object.Parts[0].Name, "square");
    // The four-cornered face is held as two triangles.
    EXPECT_EQ(object.Parts[0].Count, 2);
    // Fitted into -1..1 and smoothed: the square's normal is along z.
    EXPECT_EQ(object.Parts[0].Faces[0].Pos[0], (TDbl3D{-1, -1, 0}));
    // The square spans 0 to 4 in x and y, so its centre is 2 and its half size 2: corner (4,4)
    // becomes (4-2)/2 = 1 on both axes. The flat z axis has no extent and stays 0.
    EXPECT_EQ(object.Parts[0].Faces[0].Pos[2], (TDbl3D{1, 1, 0}));
    // The absolute value leaves open which side of the square the normal points to.
    EXPECT_DOUBLE_EQ(std::fabs(object.Parts[0].Faces[0].FaceNormal[2]), 1.0);
    // This looks at a corner normal of the second triangle, so smoothing must have filled both
    // halves of the square.
    EXPECT_DOUBLE_EQ(std::fabs(object.Parts[0].Faces[1].Normal[1][2]), 1.0);

    const std::string bad = dir + "/bad.obj";
    Touch(bad, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    report = LoadObject(object, bad, progress);
    EXPECT_TRUE(report.DefaultSphere);
    EXPECT_FALSE(report.Read);
    // The reader's result reaches the caller whole: the file, the line and its number.
    EXPECT_EQ(report.Read.Message, bad + ": line 4: face corner \"1\" has no \"/\" and so no texture coordinate; open "
                                         "it with Layout: Make New (texora-cli: --layout auto)");
    EXPECT_EQ(report.Read.Line, 4u);
    ASSERT_EQ(object.Parts.size(), 1u);
    EXPECT_EQ(object.Parts[0].Name, "Sphere");
    EXPECT_EQ(object.Parts[0].Count, 2048);
}

TEST(LoadObject, ShowsTheColladaLinesAndFallsBackToTheSphere)
{
    const std::string dir = MakeTempDir("loader-collada");
    // The upper-case extension must still pick the Collada reader, as the Collada wording expected
    // below shows.
    const std::string bad = dir + "/bad.DAE";
    // One geometry without triangles, and a node instancing one that is not there.
    Touch(bad, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
               "  <library_geometries><geometry id=\"g\"><mesh/></geometry></library_geometries>\n"
               "  <library_visual_scenes><visual_scene id=\"scene\">"
               "<node id=\"n\"><instance_geometry url=\"#x\"/></node></visual_scene></library_visual_scenes>\n"
               "</COLLADA>\n");
    TOBJStates object;
    NullProgress progress;
    const TLoadReport report = LoadObject(object, bad, progress);
    EXPECT_TRUE(report.DefaultSphere);
    // The order counts in this comparison: the missing instance comes first, although its node
    // stands after the empty geometry in the file.
    EXPECT_EQ(report.Read.Problems, (std::vector<std::string>{"#x is not found..", "triangle element is not found.."}));
    // The list is a heading and the problems joined by CR LF, with no line break after the last
    // one.
    EXPECT_EQ(report.Read.ProblemList(),
              "Collada Read Error: \r\n#x is not found..\r\ntriangle element is not found..");
    EXPECT_EQ(report.Read.Message, bad + ": " + report.Read.ProblemList());
    ASSERT_EQ(object.Count, 1);
    EXPECT_EQ(object.Parts[0].Name, "Sphere");
}

struct FallbackCase {
    // Used as the test's name suffix, so it must be unique and hold only characters that
    // googletest accepts there.
    const char* Name;
    const char* File;
    std::vector<std::uint8_t> (*Bytes)(); // nullptr: the file is not there
    // The kind LoadSculptMap leaves in its output argument even though it returns failure:
    // SculptMap when the picture was readable but its size was refused, Mesh when it never got
    // that far.
    TObjectKind KindBeforeFallback;
};

class LoadObjectFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(LoadObjectFallback, GivesTheDefaultSphere)
{
    const FallbackCase& c = GetParam();
    const std::string dir = MakeTempDir("loader-fallback");
    const std::string path = dir + "/" + c.File;
    if (c.Bytes)
        SaveBytes(path, c.Bytes());
    TOBJStates object;
    NullProgress progress;
    // Whatever was there before is replaced.
    BuildDefaultSphere(object, progress);
    // A second part is added so that anything left over from the old object would show in both
    // Count and Parts.
    object.Parts.push_back(object.Parts[0]);
    object.Count = 2;
    const TLoadReport report = LoadObject(object, path, progress);
    EXPECT_TRUE(report.DefaultSphere);
    // The report says Mesh even in the cases where the sculpt map reader had already set
    // SculptMap, because the sphere now held is a mesh.
    EXPECT_EQ(report.ObjectKind, TObjectKind::Mesh);
    EXPECT_FALSE(report.Read);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the path.
    EXPECT_EQ(report.Read.Message.rfind(path + ": ", 0), 0u) << report.Read.Message;
    // The problem list stays empty here; the reason is carried by the message alone.
    EXPECT_TRUE(report.Read.Problems.empty());
    ASSERT_EQ(object.Count, 1);
    ASSERT_EQ(object.Parts.size(), 1u);
    EXPECT_EQ(object.Parts[0].Name, "Sphere");
    EXPECT_EQ(object.Parts[0].Faces.size(), 2048u);
    // The kind was set from the image before the map was refused.
    TOBJState part;
    // Starts as Mesh, so a SculptMap result can only have been written by the call.
    TObjectKind kind = TObjectKind::Mesh;
    EXPECT_FALSE(LoadSculptMap(part, path, kind));
    EXPECT_EQ(kind, c.KindBeforeFallback);
}

// The first three pictures decode but have refused sizes: 32x32, 1024x1024 and 100x50. In
// "none.d/map" the only dot belongs to the folder, so the file itself has no extension.
INSTANTIATE_TEST_SUITE_P(
    LoadObject, LoadObjectFallback,
    testing::Values(FallbackCase{"SmallTga", "small.tga", [] { return EncodeTgaFixture(PatternPicture(32, 32), {}); },
                                 TObjectKind::SculptMap},
                    FallbackCase{"LargePng", "large.png",
                                 [] { return EncodePngFixture(PatternPicture(1024, 1024), false); },
                                 TObjectKind::SculptMap},
                    FallbackCase{"WideBmp", "wide.bmp", [] { return EncodeBmpFixture(PatternPicture(100, 50)); },
                                 TObjectKind::SculptMap},
                    FallbackCase{"PngNamedJpg", "photo.jpg",
                                 [] { return EncodePngFixture(PatternPicture(64, 64), false); }, TObjectKind::Mesh},
                    FallbackCase{"BrokenPng", "broken.png",
                                 [] { return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3}; },
                                 TObjectKind::Mesh},
                    FallbackCase{"NoExtension", "noext", [] { return EncodePngFixture(PatternPicture(64, 64), false); },
                                 TObjectKind::Mesh},
                    FallbackCase{"MissingTga", "missing.tga", nullptr, TObjectKind::Mesh},
                    FallbackCase{"MissingFolder", "none.d/map", nullptr, TObjectKind::Mesh}),
    [](const testing::TestParamInfo<FallbackCase>& row) { return std::string(row.param.Name); });

// A file that is not there is told the same way whichever reader its extension picks.
TEST(LoadObject, AMissingFileGivesOneWordingForEveryReader)
{
    const std::string dir = MakeTempDir("loader-missing");
    NullProgress progress;
    // Three names go to the sculpt map side and two to the mesh readers.
    for (const char* name : {"map.tga", "map.png", "map.bmp", "mesh.obj", "mesh.dae"}) {
        const std::string path = dir + "/" + name;
        TOBJStates object;
        const TLoadReport report = LoadObject(object, path, progress);
        EXPECT_TRUE(report.DefaultSphere) << name;
        EXPECT_NE(report.Read.Message.find(path + ": cannot open the file (No such file or directory)"),
                  std::string::npos)
            << report.Read.Message;
    }
}

} // namespace
