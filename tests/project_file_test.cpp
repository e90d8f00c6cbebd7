// The project file: what it writes comes back exactly, paths beside it are relative, and every
// kind of bad file is refused with a message naming the file and the problem.

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/file_error.h"
#include "session/project_file.h"
#include "test_support.h"

namespace {

// A project whose every value differs from the defaults, with doubles that only an exact writer
// brings back (0.1 + 0.2, a negative zero, the smallest subnormal).
TProject FullProject(const std::string& dir)
{
    // The cases of ProjectFileBad search for these values in the written text, so a value changed
    // here must be changed there too.
    TProject p;
    p.ObjectFile = dir + "/obj/torus.obj";
    // 0.1 + 0.2 is 0.30000000000000004, so a writer that rounds to fewer than 17 digits brings
    // back 0.3 and fails. The negative zero needs a check of its own, because == takes it as equal
    // to 0.0.
    p.Rotation = {0.1 + 0.2, -0.0, -179.75};
    p.Layout = TLayoutMode::Auto;
    p.TxWidth = 1024;
    p.MeshTexure = false;
    p.Type = 1;
    p.DepthMapWidth = 777;
    p.Blend = 1;
    p.BlendLimit = 61.123456789012345;
    p.BlendSharpness = 16.0;
    p.MatchColours = true;
    p.SourceAlpha = true;
    p.FillUnseen = true;
    p.EvenLighting = true;
    for (int d = 0; d < kSourceCount; ++d) {
        TProjectSource& s = p.Sources[std::size_t(d)];
        // The turns run 0, 1, 2, 3, 0, 1 and the odd directions are mirrored. Source 1 is
        // therefore the first one written as 90 degrees, which the TurnNotQuarter case counts on.
        s.Turn = {d % 4, d % 2 == 1};
        // The x-offset starts at -5.0, the very edge of the allowed range, and rises by one for
        // each source. Source 1 gets the distance 2.05 that HugeDistance looks for, and source 2
        // alone has distance zero.
        s.Placement = {-5.0 + d, 4.9e-324, 10.0 - d / 3.0, 1.0 / 3.0, d == 2 ? 0.0 : 1.05 + d};
        s.DistanceFromPhoto = d == 3;
    }
    // The three names cover a file beside the project, one below it and one elsewhere. Sources 2,
    // 4 and 5 keep no file, so the empty name takes the round trip as well.
    p.Sources[0].File = dir + "/a.png";
    p.Sources[1].File = dir + "/photos/b c.jpg";
    p.Sources[3].File = "/elsewhere/ä.tga";
    // None of these lists is sorted, so a reader or writer that put them in order of direction
    // would fail the comparison.
    p.SourceOrder = {3, 0, 1};
    p.BakeOrder = {3, kProjectShadowLayer, 0, 1};
    p.HiddenLayers = {kProjectShadowLayer, 1};
    p.Shadow = {false, 0, 3, 0.0, 1.0, 0.5, 50.0, {-1.5, 2.25, 1e-300}, {0.0, -3.0, 1e6}};
    return p;
}

TEST(ProjectFile, WritesAndReadsBackEveryValueExactly)
{
    const std::string dir = MakeTempDir("project");
    const TProject project = FullProject(dir);
    // The second argument only tells which folder the names are made relative to; job.texora
    // itself is not written until further down.
    const std::string text = ProjectText(project, dir + "/job.texora");
    // Beside or below the project: relative; elsewhere: absolute.
    EXPECT_NE(text.find("\"obj/torus.obj\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"photos/b c.jpg\""), std::string::npos);
    EXPECT_NE(text.find("\"/elsewhere/ä.tga\""), std::string::npos);
    // The project's own folder must not appear anywhere in the text, or a project moved together
    // with its files would still point to the old place.
    EXPECT_EQ(text.find(dir), std::string::npos);

    const TProject back = ReadProjectText(text, dir + "/job.texora");
    EXPECT_EQ(back, project);
    // EXPECT_EQ above cannot see a lost sign, since -0.0 == 0.0 is true.
    EXPECT_TRUE(std::signbit(back.Rotation.Y));
    // Moved with its files, the project still finds them.
    const TProject moved = ReadProjectText(text, "/moved/job.texora");
    // A relative name is joined to the folder of the path given to the reader, here "/moved",
    // while an absolute name is kept as it stands.
    EXPECT_EQ(moved.Sources[1].File, "/moved/photos/b c.jpg");
    EXPECT_EQ(moved.Sources[3].File, "/elsewhere/ä.tga");
    // The same project gives the same bytes, read back or not.
    EXPECT_EQ(ProjectText(back, dir + "/job.texora"), text);

    // The file must hold the same bytes as ProjectText, so what is checked on the text above also
    // holds for the file on disk.
    WriteProjectFile(project, dir + "/job.texora");
    EXPECT_EQ(Content(dir + "/job.texora"), text);
    EXPECT_EQ(ReadProjectFile(dir + "/job.texora"), project);
}

// A default project has to survive the round trip too: missing names come back as empty strings
// and the empty lists as empty lists.
TEST(ProjectFile, ANewProjectNamesNoFiles)
{
    const TProject project;
    const std::string text = ProjectText(project, "/p/a.texora");
    const TProject back = ReadProjectText(text, "/p/a.texora");
    EXPECT_EQ(back, project);
    EXPECT_TRUE(back.ObjectFile.empty());
    EXPECT_TRUE(back.BakeOrder.empty());
    // The file's own layout is written as before the key existed; named, it reads the same.
    EXPECT_EQ(text.find("layout"), std::string::npos) << text;
    std::string named = text;
    // The key goes in front of "rotation", inside the same object, and the trailing comma keeps
    // the JSON valid. If "rotation" were not found, insert would throw and fail the test.
    named.insert(named.find("\"rotation\""), "\"layout\": \"file\", ");
    EXPECT_EQ(ReadProjectText(named, "/p/a.texora"), project);
}

// One fault made by a single replacement in an otherwise valid project, so the reader has just
// that one thing to complain about.
struct TBadCase {
    const char* Name;
    std::string From; // replaced in the valid text by To (the first occurrence)
    std::string To;
    // A part of the expected message, found anywhere in it; most cases give the place of the fault
    // and the reason.
    const char* Message;
};

// GoogleTest prints a parameter with this operator, so a failing case shows its name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const TBadCase& c) { return out << c.Name; }

class ProjectFileBad : public ::testing::TestWithParam<TBadCase> {};

TEST_P(ProjectFileBad, IsRefusedNamingTheFileAndTheProblem)
{
    const TBadCase& c = GetParam();
    const std::string text = ProjectText(FullProject("/p"), "/p/job.texora");
    std::string bad = text;
    const std::size_t at = bad.find(c.From);
    // Without this stop, a key renamed in the writer would leave the text valid and the case would
    // no longer test its fault.
    ASSERT_NE(at, std::string::npos) << c.From;
    bad.replace(at, c.From.size(), c.To);
    try {
        (void)ReadProjectText(bad, "/p/job.texora");
        // Reached only if the reader took the bad text. An exception of another type is not caught
        // below and fails the test as well.
        FAIL() << "accepted";
    } catch (const TFileError& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("/p/job.texora: ")) << message;
        EXPECT_NE(message.find(c.Message), std::string::npos) << message;
    }
}

// One byte over the limit, so the message in HugePath gives 4097 for a limit of 4096.
const std::string kLongName(kMaxProjectPathBytes + 1, 'a');

// Only the first match is replaced, so the order in which the writer puts its keys decides what is
// hit, and the cases with line breaks also rely on its indentation. An inserted entry shifts the
// rest: FullProject bakes direction 3, "+Y", first, so a "+Y" put in front moves that one to index
// 1, and bake-order[1] is reported as the repeat. In the same way HiddenTwice finds its repeat at
// index 2, behind the new "+X" and "shadow".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectFileBad,
    ::testing::Values(
        TBadCase{"NewerVersion", "\"version\": 1", "\"version\": 2", "version 2, newer than this program reads (1)"},
        TBadCase{"VersionZero", "\"version\": 1", "\"version\": 0", "version: 0 is not a version"},
        TBadCase{"VersionText", "\"version\": 1", "\"version\": \"1\"", "version: expected a whole number"},
        TBadCase{"NotJson", "{", "{{", "not a project file (parse error"},
        TBadCase{"OtherFormat", "texora project", "other", "not a project file (no \"format\""},
        TBadCase{"UnknownKey", "\"grid\"", "\"grid2\": 1, \"grid\"", "texture: unknown key \"grid2\""},
        TBadCase{"MissingKey", "\"fill-unseen\": true,", "", "bake: the key \"fill-unseen\" is missing"},
        TBadCase{"BoolAsNumber", "\"match-colours\": true", "\"match-colours\": 1",
                 "bake.match-colours: expected true or false, found 1"},
        TBadCase{"NumberAsText", "\"blend-sharpness\": 16.0", "\"blend-sharpness\": \"16\"",
                 "bake.blend-sharpness: expected a number, found a text"},
        TBadCase{"AbsurdSize", "\"size\": 1024", "\"size\": 1000000", "texture.size: 1000000 is not 512"},
        TBadCase{"HugeInteger", "\"size\": 1024", "\"size\": 99999999999999999999", "expected a whole number"},
        TBadCase{"PlacementOutOfRange", "\"x-offset\": -5.0", "\"x-offset\": -5.5",
                 "sources[0].placement.x-offset: -5.5 is outside -5 to 5"},
        TBadCase{"HugeDistance", "\"distance\": 2.05", "\"distance\": 1e308", "sources[1].distance: 1e+308 is outside"},
        TBadCase{"TurnNotQuarter", "\"turn\": 90", "\"turn\": 45", "sources[1].turn: 45 is not 0, 90, 180 or 270"},
        TBadCase{"UnknownLayout", "\"layout\": \"auto\"", "\"layout\": \"Auto\"",
                 "object.layout: \"Auto\" is not \"file\" or \"auto\""},
        TBadCase{"LayoutAsBool", "\"layout\": \"auto\"", "\"layout\": true",
                 "object.layout: expected a name, found true"},
        TBadCase{"LayoutNull", "\"layout\": \"auto\"", "\"layout\": null",
                 "object.layout: expected a name, found null"},
        TBadCase{"UnknownBlend", "\"angle\"", "\"ANGLE\"", "bake.blend: \"ANGLE\" is not \"stack\" or \"angle\""},
        TBadCase{"DirectionsOutOfOrder", "\"direction\": \"+X\"", "\"direction\": \"-X\"",
                 "sources[1].direction: expected \"+X\""},
        TBadCase{"SevenSources", "\"sources\": [", "\"sources\": [{}, ", "sources: expected 6 values, found 7"},
        TBadCase{"LayerTwice", "\"bake-order\": [", "\"bake-order\": [\"+Y\", ",
                 "bake-order[1]: \"+Y\" is listed twice"},
        TBadCase{"ShadowAsSource", "\"source-order\": [", "\"source-order\": [\"shadow\", ",
                 "source-order[0]: \"shadow\" is not \"-Y\""},
        TBadCase{"HiddenTwice", "\"hidden-layers\": [", "\"hidden-layers\": [\"+X\", ",
                 "hidden-layers[2]: \"+X\" is listed twice"},
        TBadCase{"HiddenNotList", "\"hidden-layers\": [\n    \"shadow\",\n    \"+X\"\n  ]", "\"hidden-layers\": \"+X\"",
                 "hidden-layers: expected an array"},
        TBadCase{"UnknownLayer", "\"bake-order\": [", "\"bake-order\": [\"+W\", ", "bake-order[0]: \"+W\" is not"},
        TBadCase{"NulInPath", "a.png", "a.png\\u0000.obj",
                 "sources[0].file: the file name \"a.png?.obj\" holds a control"},
        TBadCase{"NewlineInPath", "a.png", "a\\n.png", "holds a control character"},
        TBadCase{"EmptyPath", "\"a.png\"", "\"\"", "sources[0].file: the file name is empty"},
        TBadCase{"HugePath", "a.png", kLongName, "sources[0].file: the file name is 4097 bytes long"},
        TBadCase{"PathAsNumber", "\"a.png\"", "7", "sources[0].file: expected a file name or null, found 7"},
        TBadCase{"NoLight", "\"light\": [\n      -1.5,\n      2.25,\n      1e-300\n    ]", "\"light\": [0, 0, -0.0]",
                 "shadow.light: the light's direction is 0, 0, 0"},
        TBadCase{"DeepNesting", "\"rotation\": [", "\"rotation\": " + std::string(100000, '['),
                 "nested more than 8 deep"},
        TBadCase{"BadUtf8", "a.png", "a\xff.png", "not a project file (parse error"}));

TEST(ProjectFile, EveryTruncatedPrefixIsRefused)
{
    const std::string text = ProjectText(FullProject("/p"), "/p/job.texora");
    // A text that lacks only what follows its last brace would still be a complete project and be
    // accepted, so the last two bytes are left off before the prefixes are taken.
    const std::vector<std::uint8_t> bytes(text.begin(), text.end() - 2); // keeps the closing brace out
    ForEachPrefix(bytes, [](std::span<const std::uint8_t> prefix) {
        EXPECT_THROW((void)ReadProjectText(AsText(prefix), "t.texora"), TFileError) << prefix.size();
    });
}

TEST(ProjectFile, TheKeptCrashersAreRefused)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("crashers"))) {
        // Files with other extensions in the folder are passed over, since they are not projects.
        if (entry.path().extension() != kProjectExtension)
            continue;
        ++count;
        EXPECT_THROW((void)ReadProjectFile(entry.path().string()), TFileError) << entry.path();
    }
    // A folder without any project file would let the loop pass with nothing checked.
    EXPECT_GT(count, 0);
}

TEST(ProjectFile, AFileTooLargeOrMissingIsRefusedByName)
{
    const std::string dir = MakeTempDir("project-size");
    const std::string big = dir + "/big.texora";
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the file is read. Blanks alone are no valid project either, which is why the message has to
    // be checked and not just the exception.
    std::ofstream(big) << std::string(kMaxProjectBytes + 1, ' ');
    EXPECT_THROW(
        {
            try {
                (void)ReadProjectFile(big);
            } catch (const TFileError& error) {
                EXPECT_NE(std::string(error.what()).find(big + ": the file is 1048577 bytes long"), std::string::npos)
                    << error.what();
                // The inner catch looks at the message; throwing again lets EXPECT_THROW see the
                // exception and check its type.
                throw;
            }
        },
        TFileError);
    try {
        (void)ReadProjectFile(dir + "/none.texora");
        FAIL() << "accepted";
    } catch (const TFileError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with(dir + "/none.texora: cannot open the file")) << error.what();
    }
}

} // namespace
