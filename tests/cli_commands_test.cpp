// The CLI's commands called in process, on string streams: the messages and exit statuses that
// tests/cli_test.cpp, which runs the binary, checks only in outline, and what only a terminal
// would show there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>

#include <new>
#include <ostream>
#include <set>
#include <span>
#include <sstream>
#include <streambuf>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "allocation_tracker.h"
#include "cli/output_stream.h"
#include "image_fixtures.h"
#include "imageio/image_reader.h"
#include "session/project_session.h"
#include "json_reader.h"
#include "rendered_photos.h"
#include "test_support.h"

namespace {

using TCommandFunction = int (*)(std::span<const std::string>, const TCommandContext&);

// What a command leaves behind: its return value and the full text of both streams. Status stays
// at -1 until the command has returned.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs one command in this process with string streams in place of the terminal. Nothing is caught
// here, so a command has to turn its own failures into a status and a message; an exception that
// escapes fails the calling test.
TRun Call(TCommandFunction command, const std::vector<std::string>& args, bool showProgress = false)
{
    std::ostringstream out, err;
    const TCommandContext context{out, err, 2, showProgress};
    TRun run;
    run.Status = command(args, context);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

// The complete error output of a usage error. Tests compare it for equality, so an additional line
// or a missing hint to --help fails them.
std::string UsageMessage(const std::string& message)
{
    return "texora-cli: " + message + "\nTry 'texora-cli --help' for more information.\n";
}

// Message is the text between the program's name and the help hint; UsageMessage adds both. Label
// becomes part of the test's name, so it must be unique in the table and consist of letters,
// digits or underscores.
struct UsageCase {
    const char* Label;
    TCommandFunction Command;
    std::vector<std::string> Args;
    std::string Message;
};

// GoogleTest finds this overload when it prints a parameter. Without it, failures would show the
// raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.Label; }

// The object named in each row does not exist: options are checked before any file is read, so
// bad usage is status 2 whatever the object.
const std::string kMissing = "/nonexistent/object.obj";

// Each row must be refused for its arguments alone. Options appear both as "--rotate X" and as
// "--rotate=X", because the two spellings are split differently but must be judged alike. In the
// zero light row, "-0" counts as zero. In the row with a lone "--", that argument is an ordinary
// positional one and therefore a second OBJECT.
const UsageCase kUsageCases[] = {
    {"InfoTwoFiles", RunInfo, {"a.obj", "b.obj"}, "info takes at most one FILE"},
    {"InfoOption", RunInfo, {"--sphere"}, "info: unknown option '--sphere'"},
    {"InfoLayoutBad", RunInfo, {kMissing, "--layout", "new"}, "--layout expects file or auto, got 'new'"},
    {"InfoLayoutNoValue", RunInfo, {kMissing, "--layout"}, "info: --layout needs a value"},
    {"DumpLayoutBad", RunDump, {kMissing, "--layout=File"}, "--layout expects file or auto, got 'File'"},
    {"BakeLayoutBad", RunBake, {kMissing, "--out", "t.png", "--layout", ""}, "--layout expects file or auto, got ''"},
    {"BakeProjectWithLayout",
     RunBake,
     {"--project", "p.texora", "--layout", "auto"},
     "bake --project takes its object and settings from the project: '--layout' cannot be given with it"},
    {"TemplateLayoutBad",
     RunTemplate,
     {kMissing, "--direction", "0", "--out", "t.png", "--layout", "yes"},
     "--layout expects file or auto, got 'yes'"},
    {"SourceNoImage", RunSource, {}, "source needs an IMAGE"},
    {"SourceTwoImages", RunSource, {"a.jpg", "b.jpg"}, "source takes one IMAGE"},
    {"SourceOption", RunSource, {kMissing, "--distance=auto"}, "source: unknown option '--distance=auto'"},
    {"DumpNoObject", RunDump, {"--rotate", "1,2,3"}, "dump needs an OBJECT (or --sphere)"},
    {"DumpTwoObjects", RunDump, {"--sphere", kMissing}, "dump takes one OBJECT (or --sphere)"},
    {"DumpValueAtTheEnd", RunDump, {kMissing, "--rotate"}, "dump: --rotate needs a value"},
    {"DumpFlagWithValue", RunDump, {"--sphere=yes"}, "dump: --sphere takes no value"},
    {"DumpUnknown", RunDump, {kMissing, "--size=512"}, "dump: unknown option '--size'"},
    {"DumpRotationOutOfRange",
     RunDump,
     {kMissing, "--rotate", "0,-180.5,0"},
     "--rotate expects three angles X,Y,Z in degrees from -180 to 180, got '0,-180.5,0'"},
    {"DumpRotationOfTwo",
     RunDump,
     {kMissing, "--rotate=1,2"},
     "--rotate expects three angles X,Y,Z in degrees from -180 to 180, got '1,2'"},
    {"BakeNoOut", RunBake, {kMissing}, "bake needs --out FILE"},
    {"BakeEmptyOut", RunBake, {kMissing, "--out="}, "bake needs --out FILE"},
    {"BakeJpeg", RunBake, {kMissing, "--out", "t.jpg"}, "bake: --out FILE must end in .png, .tga or .psd, got 't.jpg'"},
    {"BakeSize", RunBake, {kMissing, "--out", "t.png", "--size", "600"}, "--size expects 512, 1024 or 2048, got '600'"},
    {"BakeDepth",
     RunBake,
     {kMissing, "--out", "t.png", "--depth", "1e3"},
     "--depth expects a whole number from 512 to 2048, got '1e3'"},
    {"BakeType",
     RunBake,
     {kMissing, "--out", "t.png", "--type", "xrays"},
     "--type expects sunrays or xray, got 'xrays'"},
    {"BakeLighting",
     RunBake,
     {kMissing, "--out", "t.png", "--lighting", "blinn"},
     "--lighting expects lambert, phong-blinn, oren-nayar or cook-torrance, got 'blinn'"},
    {"BakeGrid", RunBake, {kMissing, "--out", "t.png", "--grid", "yes"}, "--grid expects on or off, got 'yes'"},
    {"BakeKa", RunBake, {kMissing, "--out", "t.png", "--ka", "1.5"}, "--ka expects a number from 0 to 1, got '1.5'"},
    {"BakeKp", RunBake, {kMissing, "--out", "t.png", "--kp=inf"}, "--kp expects a number from 0 to 50, got 'inf'"},
    {"BakeBlendLimit",
     RunBake,
     {kMissing, "--out", "t.png", "--blend-limit", "89.5"},
     "--blend-limit expects a number from 30 to 89, got '89.5'"},
    {"BakeBlendSharpness",
     RunBake,
     {kMissing, "--out", "t.png", "--blend-sharpness", "0.5"},
     "--blend-sharpness expects a number from 1 to 16, got '0.5'"},
    {"BakeLight",
     RunBake,
     {kMissing, "--out", "t.png", "--light", "1,2"},
     "--light expects three numbers X,Y,Z, got '1,2'"},
    {"BakeZeroLight",
     RunBake,
     {kMissing, "--out", "t.png", "--light", "0,-0,0"},
     "--light expects a direction X,Y,Z that is not 0,0,0, got '0,-0,0'"},
    {"BakeOverwriteWithValue",
     RunBake,
     {kMissing, "--out", "t.png", "--overwrite=1"},
     "bake: --overwrite takes no value"},
    {"BakeSource",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "6=a.png"},
     "--source expects D=IMAGE[@XOFF,YOFF,XSIZE,YSIZE] with D from 0 to 5 or -Y, +X, -Z, +Y, -X, +Z, offsets from -5 "
     "to 5 and sizes from 0 to "
     "10, got '6=a.png'"},
    {"BakeDistanceSide",
     RunBake,
     {kMissing, "--out", "t.png", "--distance", "+W=3"},
     "--distance expects D=DIST with D from 0 to 5 or -Y, +X, -Z, +Y, -X, +Z and DIST 0 (far away), from 1.05 to "
     "1000, or auto, got '+W=3'"},
    {"TemplateSide",
     RunTemplate,
     {kMissing, "--out", "t.png", "--direction", "Y"},
     "--direction expects D from 0 to 5 or -Y, +X, -Z, +Y, -X, +Z, got 'Y'"},
    {"BakeTurnNotAQuarter",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "1=a.png", "--source-turn", "1=45"},
     "--source-turn expects D=90, D=180 or D=270 (degrees counter-clockwise) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '1=45'"},
    {"BakeTurnFullCircle",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "1=a.png", "--source-turn", "1=360"},
     "--source-turn expects D=90, D=180 or D=270 (degrees counter-clockwise) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '1=360'"},
    {"BakeTurnLetter",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "1=a.png", "--source-turn", "+X=x"},
     "--source-turn expects D=90, D=180 or D=270 (degrees counter-clockwise) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '+X=x'"},
    {"BakeTurnUnknownSide",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "1=a.png", "--source-turn", "+W=90"},
     "--source-turn expects D=90, D=180 or D=270 (degrees counter-clockwise) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '+W=90'"},
    {"BakeTurnNoDirection",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "1=a.png", "--source-turn", "90"},
     "--source-turn expects D=90, D=180 or D=270 (degrees counter-clockwise) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '90'"},
    {"AlignTurnSignedAngle",
     RunAlign,
     {kMissing, "--source", "1=a.png", "--source-turn", "1=-90"},
     "--source-turn expects D=90, D=180 or D=270 (degrees counter-clockwise) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '1=-90'"},
    {"BakeFlipLetter",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "1=a.png", "--source-flip", "1=x"},
     "--source-flip expects D=h (left to right) or D=v (top to bottom) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '1=x'"},
    {"BakeFlipUpperCase",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "1=a.png", "--source-flip", "1=H"},
     "--source-flip expects D=h (left to right) or D=v (top to bottom) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '1=H'"},
    {"TemplateFlipUnknownSide",
     RunTemplate,
     {kMissing, "--direction", "1", "--out", "t.png", "--source-flip", "7=h"},
     "--source-flip expects D=h (left to right) or D=v (top to bottom) with D from 0 to 5 or -Y, +X, "
     "-Z, +Y, -X, +Z, got '7=h'"},
    {"BakeTurnWithoutSource",
     RunBake,
     {kMissing, "--out", "t.png", "--source", "1=a.png", "--source-turn", "-Z=180"},
     "--source-turn: direction 2 has no picture to turn (--source 2=IMAGE)"},
    {"AlignFlipWithoutSource",
     RunAlign,
     {kMissing, "--source-flip", "0=v", "--source", "1=a.png"},
     "--source-flip: direction 0 has no picture to turn (--source 0=IMAGE)"},
    {"BakeProjectTurn",
     RunBake,
     {"--project", "p.texora", "--source-turn", "1=90"},
     "bake --project takes its object and settings from the project: '--source-turn' cannot be given with it"},
    {"BakeDashDash", RunBake, {kMissing, "--out", "t.png", "--"}, "bake takes one OBJECT (or --sphere)"},
    {"TemplateNoDirection",
     RunTemplate,
     {kMissing, "--out", "t.png"},
     "template needs --direction D (0 to 5 or -Y, +X, -Z, +Y, -X, +Z)"},
    {"TemplateDirection",
     RunTemplate,
     {kMissing, "--direction", "6", "--out", "t.png"},
     "--direction expects D from 0 to 5 or -Y, +X, -Z, +Y, -X, +Z, got '6'"},
    {"TemplateWidth",
     RunTemplate,
     {kMissing, "--direction", "1", "--width", "1025", "--out", "t.png"},
     "--width expects a whole number from 128 to 1024, got '1025'"},
    {"TemplatePsd",
     RunTemplate,
     {kMissing, "--direction", "1", "--out", "t.psd"},
     "template: --out FILE must end in .png or .tga, got 't.psd'"},
    {"TemplateNoOut", RunTemplate, {kMissing, "--direction", "1"}, "template needs --out FILE"},
    {"TemplateOverwriteWithValue",
     RunTemplate,
     {kMissing, "--direction", "1", "--out", "t.png", "--overwrite=yes"},
     "template: --overwrite takes no value"},
    {"BakeAlign", RunBake, {kMissing, "--out", "t.png", "--align", "yes"}, "--align expects on or off, got 'yes'"},
    {"BakeKeepAspect",
     RunBake,
     {kMissing, "--out", "t.png", "--keep-aspect=1"},
     "--keep-aspect expects on or off, got '1'"},
    {"AlignNoObject", RunAlign, {"--source", "1=a.png"}, "align needs an OBJECT (or --sphere)"},
    {"AlignNoSource", RunAlign, {kMissing}, "align needs at least one --source D=IMAGE"},
    {"AlignSameDirectionTwice",
     RunAlign,
     {kMissing, "--source", "2=a.png", "--source=2=b.png"},
     "align: direction 2 is given twice"},
    {"AlignBadSource",
     RunAlign,
     {kMissing, "--source", "1=a.png@0,0,11,1"},
     "--source expects D=IMAGE[@XOFF,YOFF,XSIZE,YSIZE] with D from 0 to 5 or -Y, +X, -Z, +Y, -X, +Z, offsets from -5 "
     "to 5 and sizes from 0 to "
     "10, got '1=a.png@0,0,11,1'"},
    {"AlignOut", RunAlign, {kMissing, "--source", "1=a.png", "--out", "t.png"}, "align: unknown option '--out'"},
    {"AlignRotation",
     RunAlign,
     {kMissing, "--source", "1=a.png", "--rotate", "0,0,181"},
     "--rotate expects three angles X,Y,Z in degrees from -180 to 180, got '0,0,181'"},
    {"AlignKeepAspect",
     RunAlign,
     {kMissing, "--source", "1=a.png", "--keep-aspect", "keep"},
     "--keep-aspect expects on or off, got 'keep'"},
    {"AlignSphereWithValue", RunAlign, {"--sphere=1", "--source", "1=a.png"}, "align: --sphere takes no value"},
    {"ProjectWithASetting",
     RunBake,
     {"--project", "p.texora", "--size", "1024"},
     "bake --project takes its object and settings from the project: '--size' cannot be given with it"},
    {"ProjectWithAnObject",
     RunBake,
     {kMissing, "--project", "p.texora"},
     std::string("bake --project takes its object and settings from the project: '") + kMissing +
         "' cannot be given with it"},
    {"ProjectPrintingTheProject",
     RunBake,
     {"--project", "p.texora", "--save-project", "-"},
     "bake --project prints the names of the files it writes: --save-project - cannot be given with it"},
    {"PrintedProjectWithOut",
     RunBake,
     {"--sphere", "--save-project", "-", "--out", "t.png"},
     "bake: --save-project - prints the project instead of the names of the files written: --out cannot be given "
     "with it"},
    {"PrintedProjectWithExport",
     RunBake,
     {"--sphere", "--save-project", "-", "--export", "t.glb"},
     "bake: --save-project - prints the project instead of the names of the files written: --export cannot be "
     "given with it"},
    {"BakeExportFormat",
     RunBake,
     {kMissing, "--export", "t.fbx"},
     "bake: --export FILE must end in .glb, .gltf or .obj, got 't.fbx'"},
    {"BakeExportNoExtension",
     RunBake,
     {kMissing, "--export="},
     "bake: --export FILE must end in .glb, .gltf or .obj, got ''"},
    {"BakeExportOriginalAlone",
     RunBake,
     {kMissing, "--out", "t.png", "--export-original"},
     "bake: --export-original needs --export FILE"},
    {"BakeExportOriginalWithValue",
     RunBake,
     {kMissing, "--export", "t.glb", "--export-original=yes"},
     "bake: --export-original takes no value"},
    {"EmptySaveProject", RunBake, {"--sphere", "--save-project="}, "bake: --save-project expects a FILE or -"},
    {"AlignDistanceSwitch",
     RunAlign,
     {kMissing, "--source", "1=a.png", "--align-distance", "yes"},
     "--align-distance expects on or off, got 'yes'"},
    {"BakeAlignDistanceSwitch",
     RunBake,
     {kMissing, "--out", "t.png", "--align-distance=1"},
     "--align-distance expects on or off, got '1'"},
    {"TemplateAlignDistance",
     RunTemplate,
     {kMissing, "--direction", "1", "--out", "t.png", "--align-distance", "on"},
     "template: unknown option '--align-distance'"},
    // What the user typed comes back with its control bytes escaped, never raw to the terminal.
    {"ControlBytesInAName",
     RunBake,
     {kMissing, "--out", "a\033[2Jb\x7f\n.jpg"},
     "bake: --out FILE must end in .png, .tga or .psd, got 'a\\x1b[2Jb\\x7f\\x0a.jpg'"},
};

// WithParamInterface supplies the parameter while InTempFolder supplies the test fixture;
// TestWithParam would bring in a second fixture base.
class CliUsage : public InTempFolder, public ::testing::WithParamInterface<UsageCase> {};

} // namespace

// One body for the whole table: the status, the exact error text, an untouched standard output and
// no file left behind.
TEST_P(CliUsage, IsStatusTwoWithTheMessageAndWritesNothing)
{
    const UsageCase& c = GetParam();
    const TRun run = Call(c.Command, c.Args);
    EXPECT_EQ(run.Status, kExitUsage);
    EXPECT_EQ(run.Err, UsageMessage(c.Message));
    EXPECT_EQ(run.Out, "");
    // The rows name outputs such as t.png without a folder, so a file written despite the error
    // would turn up in the current folder.
    EXPECT_TRUE(FolderEntries(".").empty());
}

// Names each test after its row's Label instead of its index, so reordering the table does not
// rename tests.
INSTANTIATE_TEST_SUITE_P(Commands, CliUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& row) { return std::string(row.param.Label); });

namespace {

// One value for --source with what it should split into. Direction, Image, Placed and Placement
// are read for valid rows; Message is read for refused ones.
struct SourceCase {
    const char* Label;
    std::string Value;
    bool Valid;
    int Direction;
    std::string Image;
    // Tells a value without a placement, which must leave the optional blank, from one whose
    // placement is then compared with Placement.
    bool Placed;
    TSourcePlacement Placement;
    std::string Message = {}; // what the message of a refused value names, besides the value
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.Label; }

const SourceCase kSourceCases[] = {
    {"Plain", "3=photo.png", true, 3, "photo.png", false, {}},
    {"Placed", "0=photo.png@-5,5,0,10", true, 0, "photo.png", true, {-5, 5, 0, 10}},
    {"AtInTheName", "5=me@home.png", true, 5, "me@home.png", false, {}},
    {"AtInTheNameAndPlaced", "2=me@home.png@0.5,-1,2,2", true, 2, "me@home.png", true, {0.5, -1, 2, 2}},
    // Numbers after the last "@" are a placement, named when they are not four.
    {"ThreeNumbersAreABadPlacement", "1=a.png@1,2,3", false, 0, "", false, {}, "the placement '@1,2,3'"},
    {"TwoNumbersAreABadPlacement", "1=a.png@-1.5,-1.13", false, 0, "", false, {}, "the placement '@-1.5,-1.13'"},
    {"LettersAfterTheAtAreAName", "1=a@2x.png", true, 1, "a@2x.png", false, {}},
    {"NamedSide", "+X=photo.png", true, 1, "photo.png", false, {}},
    {"NamedNegativeSide", "-Z=photo.png@0,0,1,1", true, 2, "photo.png", true, {0, 0, 1, 1}},
    {"EveryNameIsItsButton", "+Z=a.png", true, 5, "a.png", false, {}},
    {"UnsignedSideIsNoName", "X=a.png", false, 0, "", false, {}, "or -Y, +X, -Z, +Y, -X, +Z"},
    {"LowerCaseSideIsNoName", "+x=a.png", false, 0, "", false, {}},
    {"EqualsInTheName", "4=a=b.png", true, 4, "a=b.png", false, {}},
    {"NoImage", "1=", false, 0, "", false, {}},
    {"OnlyAPlacement", "1=@1,1,1,1", false, 0, "", false, {}},
    {"NoEquals", "photo.png", false, 0, "", false, {}},
    {"DirectionTooLarge", "6=a.png", false, 0, "", false, {}},
    {"DirectionNegative", "-1=a.png", false, 0, "", false, {}},
    {"DirectionNotANumber", "x=a.png", false, 0, "", false, {}},
    {"OffsetOutOfRange", "1=a.png@5.5,0,1,1", false, 0, "", false, {}},
    {"SizeOutOfRange", "1=a.png@0,0,1,10.5", false, 0, "", false, {}},
};

class CliSourceOption : public ::testing::TestWithParam<SourceCase> {};

} // namespace

TEST_P(CliSourceOption, SplitsTheDirectionImageAndPlacement)
{
    const SourceCase& c = GetParam();
    if (!c.Valid) {
        // ParseSource reports a refusal by throwing UsageError, so getting past the call means
        // that the value was accepted.
        try {
            ParseSource(c.Value);
            ADD_FAILURE() << "accepted " << c.Value;
        } catch (const UsageError& e) {
            // The message must quote the value whole, exactly as typed, and not just the part that
            // could not be read.
            EXPECT_NE(e.Message.find("got '" + c.Value + "'"), std::string::npos) << e.Message;
            // A row that gives no Message passes here, since searching for an empty text succeeds
            // at position 0.
            EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.Message;
        }
        return;
    }
    const TSourceRequest request = ParseSource(c.Value);
    EXPECT_EQ(request.Direction, c.Direction);
    EXPECT_EQ(request.Image, c.Image);
    // Has to be fatal: if a placement is expected but absent, the comparison below would
    // dereference an empty optional.
    ASSERT_EQ(request.Placement.has_value(), c.Placed);
    if (c.Placed) {
        EXPECT_TRUE(*request.Placement == c.Placement);
    }
}

INSTANTIATE_TEST_SUITE_P(Bake, CliSourceOption, ::testing::ValuesIn(kSourceCases),
                         [](const auto& row) { return std::string(row.param.Label); });

// TakeThreadsOption edits the list it is given, removing the option and its value in either
// spelling, so a command never sees them. Of 3 and 7 the later one, 7, is returned, and the order
// of the remaining arguments is kept.
TEST(CliOptions, ThreadsAreTakenOutWhereverTheyStandAndTheLastCounts)
{
    std::vector<std::string> args = {"--threads", "3", "bake", "--sphere", "--threads=7", "--out", "t.png"};
    EXPECT_EQ(TakeThreadsOption(args), 7);
    EXPECT_EQ(args, (std::vector<std::string>{"bake", "--sphere", "--out", "t.png"}));

    // A near miss such as "--thread" is not treated as an abbreviation. It stays in the list for
    // the command to judge, and 0 reports that no thread count was given.
    std::vector<std::string> none = {"info", "--thread", "2"};
    EXPECT_EQ(TakeThreadsOption(none), 0);
    EXPECT_EQ(none.size(), 3u);

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"info", "--threads"}, {"info", "--threads=257"}, {"--threads", "-1", "info"}, {"--threads=", "info"}}) {
        // The function changes its argument, and the row is needed unchanged for the failure text.
        std::vector<std::string> copy = bad;
        try {
            TakeThreadsOption(copy);
            ADD_FAILURE() << "accepted " << bad.back();
        } catch (const UsageError& e) {
            EXPECT_EQ(e.Message.rfind("--threads ", 0), 0u) << e.Message;
        }
    }
}

// Each call to Next yields one name and value pair. A positional argument comes with a blank name,
// and an option from the list passed to Next, here --shadow, comes with a blank value.
TEST(CliOptions, ReaderSplitsNamesValuesAndPositionals)
{
    // "--out=a=b.png" divides at the first "=", so the rest of the name survives. "--rotate" needs
    // a value and takes the next argument, although that is "--sphere".
    const std::vector<std::string> args = {"--out=a=b.png", "object.obj", "--rotate", "--sphere", "--", "--shadow"};
    TOptionReader reader("bake", args);
    std::vector<std::pair<std::string, std::string>> read;
    for (std::string name, value; reader.Next(name, value, {"--shadow"});)
        read.emplace_back(name, value);
    // A value is taken as it stands, even when it looks like an option; "--" is positional.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"--out", "a=b.png"}, {"", "object.obj"}, {"--rotate", "--sphere"}, {"", "--"}, {"--shadow", ""}};
    EXPECT_EQ(read, expected);
}

// Covers the three kinds of exception separately: a UsageError gives the usage status and the help
// hint, while running out of memory and other standard exceptions give the failure status and a
// single line.
TEST(CliGuard, TurnsWhatACommandThrowsIntoAMessageAndStatus)
{
    std::ostringstream out, err;
    const TCommandContext context{out, err};
    EXPECT_EQ(RunGuarded(context, [](TRunState&) -> int { throw UsageError{"bad"}; }), kExitUsage);
    EXPECT_EQ(err.str(), UsageMessage("bad"));

    // Clears the text of the previous run, so each comparison sees the output of one command
    // alone.
    err.str("");
    EXPECT_EQ(RunGuarded(context,
                         [](TRunState& run) -> int {
                             // bad_alloc carries no file name. The subject recorded before the
                             // throw is what lets the message say which file was being handled;
                             // the next case shows the message without one.
                             run.Subject = "many.obj";
                             throw std::bad_alloc();
                         }),
              kExitFailure);
    EXPECT_EQ(err.str(), "texora-cli: many.obj: not enough memory\n");

    err.str("");
    EXPECT_EQ(RunGuarded(context, [](TRunState&) -> int { throw std::bad_alloc(); }), kExitFailure);
    EXPECT_EQ(err.str(), "texora-cli: not enough memory\n");

    err.str("");
    EXPECT_EQ(RunGuarded(context, [](TRunState&) -> int { throw std::runtime_error("t.png: disk full"); }),
              kExitFailure);
    EXPECT_EQ(err.str(), "texora-cli: t.png: disk full\n");
    // Checked once at the end for all four runs: error text never goes to the standard output,
    // where a script would read it as a result.
    EXPECT_EQ(out.str(), "");
}

// File names can end up in exception texts, so the guard has to escape them before printing. ESC
// becomes \x1b, and the carriage return and line feed become \x0d\x0a; the newline at the end is
// the program's own.
TEST(CliGuard, EscapesControlBytesOfWhatACommandThrows)
{
    std::ostringstream out, err;
    const TCommandContext context{out, err};
    EXPECT_EQ(RunGuarded(context, [](TRunState&) -> int { throw std::runtime_error("a\033[2Jb\r\n.obj: bad"); }),
              kExitFailure);
    EXPECT_EQ(err.str(), "texora-cli: a\\x1b[2Jb\\x0d\\x0a.obj: bad\n");
    // Text without control bytes stays as it is, UTF-8 and backslashes included.
    EXPECT_EQ(TerminalText("caf\xc3\xa9 \\x1b ~"), "caf\xc3\xa9 \\x1b ~");
    // The explicit length of 15 keeps the NUL inside the string, which a plain literal conversion
    // would cut off. The text returned stops at that NUL.
    EXPECT_EQ(TerminalText(std::string("up to\0 the NUL", 15)), "up to");
}

namespace {

// A stream buffer that takes limit characters and fails every write after them, as a full disk
// does.
class TFailingBuffer : public std::streambuf {
public:
    // No put area is ever set up, so the base class hands each character to overflow, and the
    // limit is exact to the byte. With a limit of 3, three characters arrive and the fourth fails.
    explicit TFailingBuffer(std::size_t limit) : limit_(limit) {}
    std::string Taken;

protected:
    // Returning eof is how a stream buffer reports a failed write; the ostream then sets its bad
    // state, which the command must notice. The characters accepted so far stay in Taken.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()) || Taken.size() >= limit_)
            return traits_type::eof();
        Taken += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t limit_;
};

} // namespace

namespace {

// Truth is the placement with which the picture was rendered, kept so that a test can measure how
// close an alignment comes to it.
struct TPhotoFile {
    std::string File;
    TSourcePlacement Truth;
};

// A photograph of the default sphere from direction d as a PNG in dir, framed 30% wider than the
// default placement and moved by dx and dy of the frame, on a lit backdrop with noise.
TPhotoFile WriteSpherePhoto(const std::string& dir, int d, double dx, double dy)
{
    // Loaded on the first call and shared by later ones, since the object is the same for all
    // photographs.
    static const TScene sphere = LoadScene(TSceneKind::Sphere);
    TPhotoOptions options;
    // 200 by 180 pixels span 199 by 179 steps, the numbers used for the placement below and again
    // in NearTruth. With the width scaled by 1.3, the height is scaled by 1.3 * 179 / 199, about
    // 1.169. Changing the size here means changing those numbers as well.
    options.Width = 200;
    options.Height = 180;
    // Square pixels, as a camera's.
    options.Placement = MovedPlacement(MovedPlacement(DefaultPlacement(sphere.Kind, d), 0, 0, 0.3, 1.3 * 179 / 199 - 1),
                                       dx, dy, 0.01, 0.01);
    options.Gains = MixedExposures()[std::size_t(d)];
    options.LitBackdrop = true;
    options.Supersample = 2;
    options.Noise = 2;
    // The name depends on the direction alone, so two photographs of the same direction in one
    // folder would overwrite each other. The project test looks for "sphere1.png" by this rule.
    const TPhotoFile photo{dir + "/sphere" + std::to_string(d) + ".png", options.Placement};
    SaveBytes(photo.File, EncodePngFixture(RenderPhoto(sphere.Object, d, options).Picture, false));
    return photo;
}

} // namespace

// A command that ignores a failed stream would return success although its output was lost. The
// first part uses a buffer that fails at a chosen byte, the second a real file descriptor.
TEST(CliCommands, OutputThatCannotBeWrittenIsAFailure)
{
    // Every command that prints, failing at once, part way through, or only at its last byte.
    const std::string dir = MakeTempDir("cli-commands-output");
    struct TCase {
        const char* Label;
        TCommandFunction Command;
        std::vector<std::string> Args;
    };
    SaveBytes(dir + "/s.png", EncodePngFixture(PatternPicture(4, 4), false));
    // Template and bake run with --overwrite because each command runs several times: without it a
    // later run would print a renamed file, and the length measured first would no longer fit.
    const TCase cases[] = {
        {"info", RunInfo, {}},
        {"source", RunSource, {dir + "/s.png"}},
        {"dump", RunDump, {"--sphere"}},
        {"template", RunTemplate, {"--sphere", "--direction", "0", "--out", dir + "/t.png", "--overwrite"}},
        {"bake", RunBake, {"--sphere", "--out", dir + "/b.png", "--overwrite"}},
        {"align", RunAlign, {"--sphere", "--source", "1=" + WriteSpherePhoto(dir, 1, 0.01, -0.02).File}},
    };
    for (const TCase& c : cases) {
        // A normal run measures how much the command prints. The next check makes sure that this
        // is more than three bytes, so that each limit below really cuts the output short.
        const std::size_t full = Call(c.Command, c.Args).Out.size();
        ASSERT_GT(full, 3u) << c.Label;
        // A limit of full - 1 is the hardest case: just the last byte is lost, which goes
        // unnoticed unless the stream is checked after everything has been written.
        for (const std::size_t limit : {std::size_t(0), std::size_t(3), full - 1}) {
            TFailingBuffer buffer(limit);
            std::ostream out(&buffer);
            std::ostringstream err;
            const TCommandContext context{out, err, 2};
            EXPECT_EQ(c.Command(c.Args, context), kExitFailure) << c.Label << " " << limit;
            EXPECT_EQ(err.str(), "texora-cli: cannot write the output (the output stream failed)\n");
            EXPECT_LE(buffer.Taken.size(), limit);
        }
    }

    // Through the program's own buffer the reason is the system's.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // The device opened above takes no data: each write to it fails with ENOSPC, as on a full
    // disk. If it cannot be opened, there is nothing to test.
    ASSERT_GE(fd, 0);
    TFdOutputBuffer full(fd, false);
    std::ostream out(&full);
    std::ostringstream err;
    const TCommandContext context{out, err, 2};
    const std::vector<std::string> args = {"--sphere"};
    EXPECT_EQ(RunDump(args, context), kExitFailure);
    EXPECT_EQ(err.str(), "texora-cli: cannot write the output (No space left on device)\n");
    // The failure is remembered: closing still reports it, and the system's error number is kept
    // for the message.
    EXPECT_FALSE(full.Close());
    EXPECT_EQ(full.Error(), ENOSPC);
}

// Runs the same command three times. The second run must move to a new name and print it, the
// third must replace the first file and print the name asked for.
TEST(CliCommands, TemplateOverwritesOnlyWhenAsked)
{
    const std::string dir = MakeTempDir("cli-commands-template");
    const std::string file = dir + "/side.png";
    const std::vector<std::string> args = {"--sphere", "--direction", "2", "--out", file};
    ASSERT_EQ(Call(RunTemplate, args).Status, kExitSuccess);
    const TRun renamed = Call(RunTemplate, args);
    EXPECT_EQ(renamed.Out, dir + "/side_001.png\n");
    std::vector<std::string> overwrite = args;
    overwrite.push_back("--overwrite");
    const TRun replaced = Call(RunTemplate, overwrite);
    EXPECT_EQ(replaced.Status, kExitSuccess) << replaced.Err;
    EXPECT_EQ(replaced.Out, file + "\n");
    EXPECT_EQ(replaced.Err, "");
    // An exact list of the folder: the overwriting run has not added a third file, and no
    // temporary file is left.
    EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"side.png", "side_001.png"}));
}

// For info a missing file is not an error. The status is success, the reason goes to the error
// stream, and the same reason appears in the JSON beside the description of the sphere used
// instead.
TEST(CliCommands, InfoOnAMissingFileDescribesTheStandIn)
{
    const TRun run = Call(RunInfo, {kMissing});
    EXPECT_EQ(run.Status, kExitSuccess);
    const std::string reason = kMissing + ": cannot open the file (No such file or directory)";
    EXPECT_EQ(run.Err, "texora-cli: " + reason + "\ntexora-cli: using the default sphere\n");
    // Just the beginning of the output is compared, which leaves the fields after "parts" free to
    // change.
    EXPECT_EQ(run.Out.rfind("{\n  \"file\": \"" + kMissing +
                                "\",\n  \"object_kind\": 2,\n  \"default_sphere\": true,\n  \"reason\": \"" + reason +
                                "\",\n  \"parts\": [{\"name\": \"Sphere\", \"faces\": 2048}],\n",
                            0),
              0u)
        << run.Out;

    // Without a file there is nothing to complain of.
    const TRun sphere = Call(RunInfo, {});
    EXPECT_EQ(sphere.Status, kExitSuccess);
    EXPECT_EQ(sphere.Err, "");
    EXPECT_NE(sphere.Out.find("\"reason\": \"no object file was given\""), std::string::npos) << sphere.Out;
}

// A mesh without texture coordinates: refused with the hint by default, by every command;
// read with a layout of its own under --layout auto, which info reports and dump shows.
TEST(CliCommands, LayoutAutoOpensAMeshWithoutTextureCoordinates)
{
    const std::string dir = MakeTempDir("cli-commands-layout");
    const std::string bare = dir + "/bare.obj";
    Touch(bare, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nf 1 2 3 4\nf 1 2 5\n");
    const std::string refusal = bare +
                                ": line 6: face corner \"1\" has no \"/\" and so no texture coordinate; open it with "
                                "Layout: Make New (texora-cli: --layout auto)";
    // Leaving the option out and giving "--layout file" must behave the same, and a command that
    // writes a picture must refuse with the same text as one that prints.
    for (const TRun& run : {Call(RunDump, {bare}), Call(RunDump, {bare, "--layout", "file"}),
                            Call(RunTemplate, {bare, "--direction", "0", "--out", dir + "/t.png"})}) {
        EXPECT_EQ(run.Status, kExitFailure);
        EXPECT_EQ(run.Err, "texora-cli: " + refusal + "\n");
    }
    // A layout is reported when one was made; a plain info run must not mention it.
    const TRun plain = Call(RunInfo, {bare});
    EXPECT_EQ(plain.Out.find("\"layout\""), std::string::npos) << plain.Out;

    const TRun info = Call(RunInfo, {"--layout", "auto", bare});
    ASSERT_EQ(info.Status, kExitSuccess) << info.Err;
    EXPECT_EQ(info.Err, "");
    const TJson summary = ParseJson(info.Out);
    EXPECT_FALSE(summary.At("default_sphere").Bool);
    const TJson& layout = summary.At("layout");
    ASSERT_EQ(layout.Items.size(), 1u);
    EXPECT_EQ(layout.Items[0].At("charts").Number, 2); // the square, and the side triangle
    EXPECT_GT(layout.Items[0].At("used").Number, 0.2);
    EXPECT_LT(layout.Items[0].At("used").Number, 1.0);

    const TRun dump = Call(RunDump, {bare, "--layout=auto"});
    ASSERT_EQ(dump.Status, kExitSuccess) << dump.Err;
    // Copies the faces out. The parsed document is a temporary that is gone at the end of this
    // statement, so a reference into it would dangle.
    const TJson faces = ParseJson(dump.Out).At("parts").Items[0].At("faces");
    // The square is divided into two triangles, and the triangle makes three.
    ASSERT_EQ(faces.Items.size(), 3u);
    double used = 0;
    for (const TJson& face : faces.Items) {
        // Numbers 9 to 14 are the corners' texture coordinates.
        const auto& n = face.Items;
        // Half the absolute cross product of two edges is the area of a triangle in the texture.
        // The six numbers are the u and v of the three corners in turn: 9 and 10, 11 and 12, 13
        // and 14.
        used += 0.5 * std::abs((n[11].Number - n[9].Number) * (n[14].Number - n[10].Number) -
                               (n[13].Number - n[9].Number) * (n[12].Number - n[10].Number));
    }
    // The areas of the faces add up to the share of the texture that info reports as used, which
    // ties the output of the two commands together.
    EXPECT_NEAR(used, layout.Items[0].At("used").Number, 1e-12);

    const TRun bake = Call(RunBake, {bare, "--layout", "auto", "--out", dir + "/bare.png"});
    EXPECT_EQ(bake.Status, kExitSuccess) << bake.Err;
    EXPECT_EQ(bake.Out, dir + "/bare.png\n");
}

// Unlike info, these commands have no use for a substitute object: the reason is printed, the
// status is failure and nothing is written.
TEST(CliCommands, AMissingObjectIsStatusOneForTheCommandsThatNeedIt)
{
    const std::string dir = MakeTempDir("cli-commands-missing");
    const std::string message = "texora-cli: " + kMissing + ": cannot open the file (No such file or directory)\n";
    for (const TRun& run : {Call(RunDump, {kMissing}), Call(RunBake, {kMissing, "--out", dir + "/t.png"}),
                            Call(RunTemplate, {kMissing, "--direction", "0", "--out", dir + "/t.png"})}) {
        EXPECT_EQ(run.Status, kExitFailure);
        EXPECT_EQ(run.Err, message);
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_TRUE(FolderEntries(dir).empty());
}

namespace {

// Adds nothing to the fixture; it groups the tests that work with relative names in a folder of
// their own.
class CliCommandsInFolder : public InTempFolder {};

} // namespace

TEST_F(CliCommandsInFolder, BakePrintsTheFilesAndTheRenameNotice)
{
    const TRun first = Call(RunBake, {"--sphere", "--out", "skin.png"});
    ASSERT_EQ(first.Status, kExitSuccess) << first.Err;
    EXPECT_EQ(first.Out, "skin.png\n");
    EXPECT_EQ(first.Err, "");

    // The grid is switched off so that the second texture differs from the first. The comparison
    // of contents below can then tell a new file from a copy under a second name.
    const TRun second = Call(RunBake, {"--sphere", "--out=skin.png", "--grid", "off"});
    ASSERT_EQ(second.Status, kExitSuccess) << second.Err;
    EXPECT_EQ(second.Out, "skin_001.png\n");
    // The notice goes to the error stream, while the standard output carries the name actually
    // used, so a script reading the output gets the right file.
    EXPECT_EQ(second.Err, "texora-cli: \"skin\" is Renamed to \"skin_001.png\".\n");
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"skin.png", "skin_001.png"}));
    EXPECT_NE(Content("skin.png"), Content("skin_001.png"));

    // A folder that does not exist is not created. No file name is printed, since nothing was
    // written.
    const TRun templ = Call(RunTemplate, {"--sphere", "--direction", "3", "--out", "none/side.png"});
    EXPECT_EQ(templ.Status, kExitFailure);
    EXPECT_EQ(templ.Out, "");
    EXPECT_EQ(templ.Err, "texora-cli: none/side.png: cannot create the file (No such file or directory)\n");
}

// One file given to several directions is decoded once and held once: the bake makes no more
// pictures of a source's size than with the file given once, and one more for a second file.
// The object far from the origin and not a cube, so that fitting moves and scales it.
constexpr const char* kFarObj = "v 97 -10 2\nv 103 -10 2\nv 97 -4 2\nv 97 -10 4.5\n"
                                "vt 0 0\nvt 1 0\nvt 0 1\n"
                                "usemtl a\nf 1/1 2/2 3/3\n"
                                "usemtl b\nf 1/1 2/2 4/3\n"
                                "usemtl c\nf 1/1 3/2 4/3\n";

// The positions of an OBJ file's "v" lines.
std::vector<TDbl3D> ObjPositions(const std::string& path)
{
    std::vector<TDbl3D> positions;
    std::istringstream lines(Content(path));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("v ", 0) == 0) {
            // Taking "v" together with its space leaves out the "vt" and "vn" lines. The three
            // numbers after it are read in order.
            TDbl3D p{};
            std::istringstream(line.substr(2)) >> p[0] >> p[1] >> p[2];
            positions.push_back(p);
        }
    return positions;
}

TEST_F(CliCommandsInFolder, BakeExportsTheTexturedObjectAndPrintsEveryFile)
{
    // The object spans 6 by 6 by 2.5 units around (100, -7, 3.25). Fitting it divides by 3, so x
    // and y reach from -1 to 1 while z stays within about 0.42 either way.
    Touch("far.obj", kFarObj);
    const TRun run = Call(RunBake, {"far.obj", "--export", "m.obj", "--grid", "off"});
    ASSERT_EQ(run.Status, kExitSuccess) << run.Err;
    EXPECT_EQ(run.Out, "m.obj\nm.mtl\nm-00.png\nm-01.png\nm-02.png\n");
    EXPECT_EQ(run.Err, "");
    // Without --out the textures are not saved on their own as well.
    EXPECT_EQ(FolderEntries("."),
              (std::set<std::string>{"far.obj", "m.obj", "m.mtl", "m-00.png", "m-01.png", "m-02.png"}));
    // Fitted: every coordinate within -1..1, the largest extent spanning it.
    const std::vector<TDbl3D> fitted = ObjPositions("m.obj");
    ASSERT_EQ(fitted.size(), 9u); // three corners of each of three parts
    // Starting from 0 is sound because the fitted object is centred: its lowest coordinate is
    // below 0 and its highest above.
    double lo = 0, hi = 0;
    for (const TDbl3D& p : fitted)
        for (const double x : p) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    EXPECT_DOUBLE_EQ(lo, -1);
    EXPECT_DOUBLE_EQ(hi, 1);

    // Again, with the textures, in the file's coordinates: the taken names move on together.
    const TRun original = Call(RunBake, {"far.obj", "--out", "t.png", "--export", "m.obj", "--export-original"});
    ASSERT_EQ(original.Status, kExitSuccess) << original.Err;
    // The textures asked for with --out are listed first and the export's files after them. The
    // first run left no t- files, so those keep their names while all five names of the export
    // move on to _001.
    EXPECT_EQ(original.Out, "t-00.png\nt-01.png\nt-02.png\nm_001.obj\nm_001.mtl\nm-00_001.png\nm-01_001.png\n"
                            "m-02_001.png\n");
    EXPECT_EQ(original.Err, "texora-cli: \"m\" is Renamed to \"m_001.obj\".\n"
                            "texora-cli: \"m\" is Renamed to \"m_001.mtl\".\n"
                            "texora-cli: \"m-00\" is Renamed to \"m-00_001.png\".\n"
                            "texora-cli: \"m-01\" is Renamed to \"m-01_001.png\".\n"
                            "texora-cli: \"m-02\" is Renamed to \"m-02_001.png\".\n");
    const std::vector<TDbl3D> file = {{97, -10, 2}, {103, -10, 2}, {97, -4, 2}, {97, -10, 4.5}};
    const std::vector<TDbl3D> written = ObjPositions("m_001.obj");
    ASSERT_EQ(written.size(), 9u);
    for (const TDbl3D& p : written) {
        // Checks that each written corner is one of the file's four vertices, in any order. The
        // tolerance of 1e-9 allows for rounding in case the coordinates pass through the fit and
        // back.
        const bool known = std::any_of(file.begin(), file.end(), [&](const TDbl3D& q) {
            return std::abs(p[0] - q[0]) < 1e-9 && std::abs(p[1] - q[1]) < 1e-9 && std::abs(p[2] - q[2]) < 1e-9;
        });
        EXPECT_TRUE(known) << p[0] << " " << p[1] << " " << p[2];
    }
}

// A project normally supplies a name for its texture when --out is absent. With --export there is
// already something to write, so that default texture must not appear as well.
TEST_F(CliCommandsInFolder, AProjectBakeExportsWithoutTheDefaultTextures)
{
    Touch("far.obj", kFarObj);
    ASSERT_EQ(Call(RunBake, {"far.obj", "--save-project", "p.texora"}).Status, kExitSuccess);
    const TRun run = Call(RunBake, {"--project", "p.texora", "--export", "m.glb", "--export-original"});
    ASSERT_EQ(run.Status, kExitSuccess) << run.Err;
    EXPECT_EQ(run.Out, "m.glb\n");
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"far.obj", "p.texora", "m.glb"}));
    // An export that cannot be written is status 1 and leaves nothing.
    const TRun failed = Call(RunBake, {"far.obj", "--export", "none/m.gltf"});
    EXPECT_EQ(failed.Status, kExitFailure);
    EXPECT_EQ(failed.Out, "");
    EXPECT_EQ(failed.Err.rfind("texora-cli: none/m.gltf: ", 0), 0u) << failed.Err;
    // The same list as before the failed export: neither a partial file nor a texture has been
    // left.
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"far.obj", "p.texora", "m.glb"}));
}

TEST_F(CliCommandsInFolder, BakeReadsAFileGivenForSeveralDirectionsOnce)
{
    // With four-byte pixels one picture takes 4,800,000 bytes. Allocations of at least this order
    // are what the test counts, so the size must stay well above that of anything else the bake
    // allocates.
    constexpr int kWidth = 1200, kHeight = 1000;
    // Above the bitmap's bytes and the bake's own buffers: only pictures count.
    constexpr std::size_t kPictureBytes = std::size_t(kWidth) * kHeight * sizeof(TPixel32);
    SaveBytes("a.bmp", EncodeBmpFixture(PatternPicture(kWidth, kHeight)));
    // The same bytes under another name. It has to count as a second picture, because sharing goes
    // by the file and not by its contents.
    SaveBytes("b.bmp", LoadBytes("a.bmp"));
    // X-ray bakes of three triangles: no depth map, no faces that would outweigh the picture.
    Touch("parts.obj", kThreePartObj);
    const auto picturesMade = [&](const std::vector<std::string>& sources) {
        // --overwrite keeps the output name the same from run to run, so the runs differ in their
        // sources alone.
        std::vector<std::string> args = {"parts.obj", "--out", "t.png", "--overwrite", "--type", "xray"};
        for (const std::string& source : sources)
            args.insert(args.end(), {"--source", source});
        // Constructed just before the command, so that the preparation of the arguments is not
        // part of the count.
        const TLargestAllocation allocations(kPictureBytes);
        const TRun run = Call(RunBake, args);
        EXPECT_EQ(run.Status, kExitSuccess) << run.Err;
        return allocations.Count();
    };
    // The count for a single source is measured instead of fixed, so the test does not depend on
    // how many pictures a bake needs for one file.
    const std::size_t once = picturesMade({"0=a.bmp"});
    EXPECT_GE(once, 1u);
    // "./a.bmp" is another spelling of the same file and must be recognised as such. Six
    // directions then cost no more pictures than one.
    EXPECT_EQ(picturesMade({"0=a.bmp", "1=a.bmp", "2=./a.bmp", "3=a.bmp", "4=a.bmp", "5=a.bmp"}), once);
    EXPECT_EQ(picturesMade({"0=a.bmp", "1=b.bmp", "2=a.bmp"}), once + 1);
}

// Compares a quiet run with one that shows progress. The progress goes to the error stream alone,
// so the JSON on the standard output must be identical in both.
TEST(CliCommands, ProgressIsDrawnOnlyWhenAskedAndClearedAfter)
{
    const TRun quiet = Call(RunDump, {"--sphere"});
    EXPECT_EQ(quiet.Err, "");

    const TRun shown = Call(RunDump, {"--sphere"}, true);
    EXPECT_EQ(shown.Status, kExitSuccess);
    EXPECT_EQ(shown.Out, quiet.Out);
    // The carriage return takes the cursor back to the start of the line, so each percentage is
    // drawn over the previous one. A fatal check, because the substr below needs text at least as
    // long as the clearing sequence.
    ASSERT_EQ(shown.Err.rfind("\rLoading   0%", 0), 0u) << shown.Err;
    EXPECT_NE(shown.Err.find("\rLoading  50%"), std::string::npos) << shown.Err;
    // The line is wiped when the load is done, so what follows starts on a clean line.
    const std::string clear = "\r\033[K";
    EXPECT_EQ(shown.Err.substr(shown.Err.size() - clear.size()), clear);
    // A newline would leave an old percentage standing on the screen, where the final clearing
    // could not reach it.
    EXPECT_EQ(shown.Err.find('\n'), std::string::npos);
}

namespace {

// The offsets within 1.5 pixels of the photograph's, the sizes within 3.
::testing::AssertionResult NearTruth(const TSourcePlacement& found, const TSourcePlacement& truth)
{
    // The size of one pixel in object units, for pictures of 200 by 180 pixels. The function is
    // therefore valid for photographs written by the helpers here and not for other sizes.
    const double px = truth.XSize / 199, py = truth.YSize / 179;
    // The errors in size are halved so that one limit serves all four numbers: 3 pixels in size
    // become 1.5. The failure text doubles them again to show the real distance.
    const double errors[4] = {
        std::abs(found.XOffset - truth.XOffset) / px, std::abs(found.YOffset - truth.YOffset) / py,
        std::abs(found.XSize - truth.XSize) / px / 2, std::abs(found.YSize - truth.YSize) / py / 2};
    // The condition is written as "not at most 1.5", so a NaN counts as a failure; with "greater
    // than 1.5" it would pass.
    for (const double e : errors)
        if (!(e <= 1.5))
            return ::testing::AssertionFailure() << "off by " << errors[0] << ", " << errors[1] << ", " << 2 * errors[2]
                                                 << ", " << 2 * errors[3] << " pixels";
    return ::testing::AssertionSuccess();
}

std::string PlacementText(const TSourcePlacement& p)
{
    // The shortest digits that read back, as align prints them.
    char text[128];
    // Seventeen significant digits are enough for any double to read back to the same bits, though
    // not always the fewest: 0.1 appears as 0.10000000000000001. The tests that compare baked
    // files byte for byte depend on this.
    std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g,%.17g", p.XOffset, p.YOffset, p.XSize, p.YSize);
    return text;
}

// The numbers of a --distance as they read back to the same double.
std::string DistanceText(int d, double distance)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d=%.17g", d, distance);
    return text;
}

} // namespace

// Checks the printed numbers twice: against the session's own results bit by bit, and against the
// placements with which the photographs were made.
TEST(CliAlign, PrintsEveryPlacementInTheOrderGivenAsItReadsBack)
{
    const std::string dir = MakeTempDir("cli-align");
    // Direction 4 is given before direction 1, so output sorted by number would not pass. The
    // member names checked below must keep this order.
    const TPhotoFile left = WriteSpherePhoto(dir, 4, 0.02, 0.01);
    const TPhotoFile right = WriteSpherePhoto(dir, 1, -0.015, 0.025);
    const TRun run = Call(RunAlign, {"--sphere", "--source", "4=" + left.File, "--source=1=" + right.File});
    ASSERT_EQ(run.Status, kExitSuccess) << run.Err;
    EXPECT_EQ(run.Err, "");
    const TJson json = ParseJson(run.Out);
    ASSERT_EQ(json.Members.size(), 2u);
    EXPECT_EQ(json.Members[0].first, "placements");
    EXPECT_EQ(json.Members[1].first, "scores");
    const TJson& placements = json.At("placements");
    const TJson& scores = json.At("scores");
    ASSERT_EQ(placements.Members.size(), 2u);
    EXPECT_EQ(placements.Members[0].first, "4");
    EXPECT_EQ(placements.Members[1].first, "1");
    ASSERT_EQ(scores.Members.size(), 2u);
    EXPECT_EQ(scores.Members[0].first, "4");
    EXPECT_EQ(scores.Members[1].first, "1");

    // The numbers are the session's own, to the last bit.
    TSession session;
    // Repeats by hand what the command does: settings, the default object and its placing come
    // first, then the pictures, and the alignment last.
    ClampSettings(session.Settings);
    NullProgress progress;
    BuildStartObject(session, progress);
    PlaceObject(session);
    for (const auto& [d, file] : {std::pair{4, left.File}, std::pair{1, right.File}}) {
        // OpenSourceFile has no direction argument and loads into the one selected, so the
        // selection has to come first.
        SelectSource(session, d);
        OpenSourceFile(session, file);
    }
    const TAlignReport report = SourceAlignAll(session, progress);
    std::string bakeAligned;
    for (const auto& [d, truth] : {std::pair{4, left.Truth}, std::pair{1, right.Truth}}) {
        SCOPED_TRACE("direction " + std::to_string(d));
        const TJson& p = placements.At(std::to_string(d));
        ASSERT_EQ(p.Items.size(), 4u);
        const TSourcePlacement printed{p.Items[0].Number, p.Items[1].Number, p.Items[2].Number, p.Items[3].Number};
        const TSourcePlacement& found = report.Results[std::size_t(d)].Placement;
        // Compares bits, which is stricter than a numeric comparison. The whole struct takes part,
        // including the Distance that the four printed numbers leave at its default, so the result
        // must have that default too.
        EXPECT_EQ(std::memcmp(&printed, &found, sizeof printed), 0)
            << PlacementText(printed) << " printed for " << PlacementText(found);
        // The score also has to survive printing and parsing unchanged, so exact equality is meant
        // here.
        EXPECT_EQ(scores.At(std::to_string(d)).Number, report.Results[std::size_t(d)].Score);
        EXPECT_GT(scores.At(std::to_string(d)).Number, 0.9);
        EXPECT_LE(scores.At(std::to_string(d)).Number, 1.0);
        EXPECT_TRUE(NearTruth(printed, truth));
    }
    // Printed in the fewest digits: no run of 17.
    EXPECT_EQ(run.Out.find("0000000"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("9999999"), std::string::npos) << run.Out;
}

// A direction's name is its number: align prints the same JSON, keyed by the numbers, and template
// writes the same silhouette; a direction given once by number and once by name is given twice.
TEST_F(CliCommandsInFolder, DirectionNamesGiveWhatTheirNumbersGive)
{
    const TPhotoFile left = WriteSpherePhoto(".", 4, 0.02, 0.01);
    const TPhotoFile right = WriteSpherePhoto(".", 1, -0.015, 0.025);
    const TRun numbers = Call(RunAlign, {"--sphere", "--source", "4=" + left.File, "--source", "1=" + right.File});
    ASSERT_EQ(numbers.Status, kExitSuccess) << numbers.Err;
    // -X is direction 4 and +X is direction 1. The JSON must be the same text as above, so its
    // keys are numbers even when names were typed.
    const TRun names = Call(RunAlign, {"--sphere", "--source", "-X=" + left.File, "--source", "+X=" + right.File});
    ASSERT_EQ(names.Status, kExitSuccess) << names.Err;
    EXPECT_EQ(names.Out, numbers.Out);
    // Two different files are given for one side, once as 4 and once as -X. The check for
    // duplicates therefore has to work on the direction after it has been read, not on the text.
    const TRun twice = Call(RunAlign, {"--sphere", "--source", "4=" + left.File, "--source", "-X=" + right.File});
    EXPECT_EQ(twice.Status, kExitUsage);
    EXPECT_EQ(twice.Err, UsageMessage("align: direction 4 is given twice"));

    // A corner of a cube, which looks different from every side.
    Touch("corner.obj", kThreePartObj);
    for (const auto& [direction, out] : {std::pair{"3", "number.tga"}, std::pair{"+Y", "name.tga"}}) {
        const TRun run = Call(RunTemplate, {"corner.obj", "--direction", direction, "--out", out});
        ASSERT_EQ(run.Status, kExitSuccess) << run.Err;
    }
    // The files' footers name them and their time: the pixels are what must agree.
    const auto pixels = [](const std::string& file) {
        // Decodes the file and compares its size and pixels, which leaves the rest of its bytes
        // out of the comparison.
        const TDecodedImage image = ReadImageFile(file);
        return std::tuple(image.Width, image.Height, image.Rgba);
    };
    // EXPECT_TRUE on the comparison, instead of EXPECT_EQ, keeps a failure from printing every
    // pixel.
    EXPECT_TRUE(pixels("name.tga") == pixels("number.tga"));
    // A third side as a control: if all silhouettes were alike, the equality above would prove
    // nothing.
    ASSERT_EQ(Call(RunTemplate, {"corner.obj", "--direction", "-Y", "--out", "other.tga"}).Status, kExitSuccess);
    EXPECT_FALSE(pixels("other.tga") == pixels("number.tga"));
}

// Bakes three times: letting bake align, passing the placements printed by align, and using the
// default placements. The first two must agree byte for byte and the third must differ.
TEST(CliAlign, BakeWithAlignOnBakesAtThePlacementsAlignFinds)
{
    const std::string dir = MakeTempDir("cli-align-bake");
    const TPhotoFile top = WriteSpherePhoto(dir, 3, 0.02, -0.02);
    const TPhotoFile side = WriteSpherePhoto(dir, 5, -0.01, 0.015);
    const std::vector<std::string> sources = {"--source", "3=" + top.File, "--source", "5=" + side.File};
    std::vector<std::string> align = {"--sphere"};
    align.insert(align.end(), sources.begin(), sources.end());
    const TRun found = Call(RunAlign, align);
    ASSERT_EQ(found.Status, kExitSuccess) << found.Err;
    const TJson json = ParseJson(found.Out);
    const TJson& placements = json.At("placements");

    // The placements given are replaced by those found; the same file as baking at them.
    // The files name themselves after their stem: one stem in three folders.
    for (const char* folder : {"/aligned", "/placed", "/plain"})
        std::filesystem::create_directory(dir + folder);
    // The placement "@0,0,1,1" is wrong on purpose. If bake kept it, the result would not match
    // the bake at the placements found.
    std::vector<std::string> aligned = {"--sphere", "--align", "on", "--out", dir + "/aligned/skin.png"};
    aligned.insert(aligned.end(), {"--source", "3=" + top.File + "@0,0,1,1", "--source", "5=" + side.File});
    std::vector<std::string> placed = {"--sphere", "--out", dir + "/placed/skin.png"};
    std::vector<std::string> plain = {"--sphere", "--out", dir + "/plain/skin.png"};
    plain.insert(plain.end(), sources.begin(), sources.end());
    for (const auto& [d, file] : {std::pair{3, top.File}, std::pair{5, side.File}}) {
        const TJson& p = placements.At(std::to_string(d));
        ASSERT_EQ(p.Items.size(), 4u);
        // Writes the placement in the form that --source accepts, with enough digits that bake
        // gets exactly the numbers align worked with.
        placed.insert(placed.end(), {"--source", std::to_string(d) + "=" + file + "@" +
                                                     PlacementText({p.Items[0].Number, p.Items[1].Number,
                                                                    p.Items[2].Number, p.Items[3].Number})});
    }
    for (const std::vector<std::string>* args : {&aligned, &placed, &plain}) {
        const TRun run = Call(RunBake, *args);
        ASSERT_EQ(run.Status, kExitSuccess) << run.Err;
        EXPECT_EQ(run.Err, "");
    }
    EXPECT_TRUE(Content(dir + "/aligned/skin.png") == Content(dir + "/placed/skin.png"));
    // Without this, the test would also pass if --align had no effect and the printed placements
    // happened to be the defaults.
    EXPECT_FALSE(Content(dir + "/aligned/skin.png") == Content(dir + "/plain/skin.png"));
}

// A photograph of the default sphere through a lens, as a camera writes it: a JPEG whose EXIF
// data gives the focal length in whole millimetres that shows the frame from about distance,
// the camera standing where that rounded focal length puts it.
TPhotoFile WriteLensPhoto(const std::string& dir, int d, double distance)
{
    static const TScene sphere = LoadScene(TSceneKind::Sphere);
    TPhotoOptions options;
    options.Width = 200;
    options.Height = 180;
    // The frame is 40% wider than the default, and its height is scaled by 1.4 * 179 / 199, about
    // 1.259, for square pixels.
    options.Placement = MovedPlacement(MovedPlacement(DefaultPlacement(sphere.Kind, d), 0, 0, 0.4, 1.4 * 179 / 199 - 1),
                                       0.02, -0.01, 0, 0);
    options.Placement.Distance = distance;
    // The lens is a whole number of millimetres, so it can match the wanted distance only roughly.
    const int focal35 = LensFor(options.Placement, options.Width, options.Height);
    // Works the distance out again from the rounded lens: frame width times focal length over the
    // width in 35 mm terms. The picture is then rendered from exactly the place its EXIF data
    // implies; with the distance asked for, Truth would be off by the rounding.
    options.Placement.Distance = options.Placement.XSize * focal35 / Width35(options.Width, options.Height);
    options.LitBackdrop = true;
    options.Supersample = 2;
    options.Noise = 2;
    const TPhotoFile photo{dir + "/lens" + std::to_string(d) + ".jpg", options.Placement};
    SaveBytes(photo.File, EncodePhotoJpegFixture(RenderPhoto(sphere.Object, d, options).Picture, 92, focal35));
    return photo;
}

// With --distance D=auto the distance follows the placement alignment finds: align prints it,
// near the camera's, and bake --align on bakes at that placement and distance; so too with
// --align-distance on, the distance then the alignment's own.
TEST(CliAlign, ADistanceFromTheLensFollowsThePlacementFound)
{
    const std::string dir = MakeTempDir("cli-align-lens");
    const TPhotoFile photo = WriteLensPhoto(dir, 1, 2.5);
    const TRun found = Call(RunAlign, {"--sphere", "--source", "1=" + photo.File, "--distance", "1=auto"});
    ASSERT_EQ(found.Status, kExitSuccess) << found.Err;
    const TJson json = ParseJson(found.Out);
    // The "distances" member is printed here because the distance is not simply the number the
    // user typed. The run further down with a fixed distance has two members.
    ASSERT_EQ(json.Members.size(), 3u);
    EXPECT_EQ(json.Members[2].first, "distances");
    const TJson& p = json.At("placements").At("1");
    ASSERT_EQ(p.Items.size(), 4u);
    const TSourcePlacement placement{p.Items[0].Number, p.Items[1].Number, p.Items[2].Number, p.Items[3].Number};
    EXPECT_TRUE(NearTruth(placement, photo.Truth));
    const double distance = json.At("distances").At("1").Number;
    // Half a percent, about 0.0125 units at a distance of 2.5, because the distance depends on the
    // width of the frame that the alignment finds.
    EXPECT_NEAR(distance, photo.Truth.Distance, 0.005 * photo.Truth.Distance);
    // Without auto the distance is the user's and is not printed.
    const TRun given = Call(RunAlign, {"--sphere", "--source", "1=" + photo.File, "--distance", "1=2.5"});
    ASSERT_EQ(given.Status, kExitSuccess) << given.Err;
    EXPECT_EQ(ParseJson(given.Out).Members.size(), 2u);

    // bake --align on bakes at what align prints, also where the alignment may move the distance
    // itself (within a fifth of the one given).
    const std::vector<std::string> refine = {"--distance", "1=2.2", "--align-distance", "on"};
    // Starts from a distance of 2.2 while the camera stood at roughly 2.5, so the alignment has
    // something to correct.
    std::vector<std::string> refineAlign = {"--sphere", "--source", "1=" + photo.File};
    refineAlign.insert(refineAlign.end(), refine.begin(), refine.end());
    const TRun refined = Call(RunAlign, refineAlign);
    ASSERT_EQ(refined.Status, kExitSuccess) << refined.Err;
    const TJson refinedJson = ParseJson(refined.Out);
    const TJson& q = refinedJson.At("placements").At("1");
    ASSERT_EQ(q.Items.size(), 4u);
    const double refinedDistance = refinedJson.At("distances").At("1").Number;
    // A fifth either way of 2.2 is the range from 1.76 to 2.64.
    EXPECT_GE(refinedDistance, 2.2 * 0.8);
    EXPECT_LE(refinedDistance, 2.2 * 1.2);
    // Two ways to get a distance that the user did not fix: from the lens, and from the alignment
    // itself. Each case holds the options for the bake that aligns, and the placement and distance
    // that align printed for them.
    const struct {
        const char* Folder;
        std::vector<std::string> Aligned;
        TSourcePlacement Placement;
        double Distance;
    } cases[] = {{"/lens", {"--distance", "1=auto"}, placement, distance},
                 {"/refined",
                  refine,
                  {q.Items[0].Number, q.Items[1].Number, q.Items[2].Number, q.Items[3].Number},
                  refinedDistance}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        for (const char* folder : {"/aligned", "/placed"})
            std::filesystem::create_directories(dir + c.Folder + folder);
        std::vector<std::string> args = {
            "--sphere", "--align", "on", "--source", "1=" + photo.File, "--out", dir + c.Folder + "/aligned/skin.png"};
        args.insert(args.end(), c.Aligned.begin(), c.Aligned.end());
        const TRun aligned = Call(RunBake, args);
        ASSERT_EQ(aligned.Status, kExitSuccess) << aligned.Err;
        // Gives the printed placement and distance explicitly, with neither alignment nor lens
        // involved. Equal files show that align prints all that bake needs to repeat the result.
        const TRun placed =
            Call(RunBake, {"--sphere", "--source", "1=" + photo.File + "@" + PlacementText(c.Placement), "--distance",
                           DistanceText(1, c.Distance), "--out", dir + c.Folder + "/placed/skin.png"});
        ASSERT_EQ(placed.Status, kExitSuccess) << placed.Err;
        EXPECT_TRUE(Content(dir + c.Folder + "/aligned/skin.png") == Content(dir + c.Folder + "/placed/skin.png"));
    }
}

TEST(CliAlign, APictureWithoutAnOutlineFailsAlignAndWarnsInBake)
{
    const std::string dir = MakeTempDir("cli-align-refused");
    const TPhotoFile side = WriteSpherePhoto(dir, 1, 0.01, 0.01);
    const std::string blank = dir + "/blank.png";
    // One uniform grey leaves no edge from which an outline could be found.
    SaveBytes(blank, EncodePngFixture(TPicture32(120, 100, 0xFF808080), false));

    const TRun align = Call(RunAlign, {"--sphere", "--source", "1=" + side.File, "--source", "2=" + blank});
    EXPECT_EQ(align.Status, kExitFailure);
    // Direction 1 could have been aligned, but one failure withholds the whole result, so a script
    // never receives a partial list.
    EXPECT_EQ(align.Out, "");
    const std::string prefix = "texora-cli: " + blank + ": ";
    ASSERT_EQ(align.Err.rfind(prefix, 0), 0u) << align.Err;
    // Cuts out the reason itself, without the prefix and the final newline, to reuse it in the
    // warning expected from bake. The comparison two lines on confirms that the character removed
    // was that newline.
    const std::string problem = align.Err.substr(prefix.size(), align.Err.size() - prefix.size() - 1);
    EXPECT_GT(problem.size(), 5u);
    EXPECT_EQ(align.Err, prefix + problem + "\n");

    // bake warns, keeps the given placement of the blank picture and aligns the other.
    for (const char* folder : {"/aligned", "/placed"})
        std::filesystem::create_directory(dir + folder);
    // The same two pictures as above, yet here the failure is a warning and the status stays
    // success, because the blank picture has a placement to fall back on.
    const TRun bake = Call(RunBake, {"--sphere", "--align", "on", "--source", "1=" + side.File, "--source",
                                     "2=" + blank + "@-1,-1,2,2", "--out", dir + "/aligned/skin.png"});
    EXPECT_EQ(bake.Status, kExitSuccess);
    EXPECT_EQ(bake.Err, prefix + problem + "; its placement is kept as given\n");
    EXPECT_EQ(bake.Out, dir + "/aligned/skin.png\n");
    // Aligns the good picture alone. Its placement must be the one bake found with the blank
    // picture present, or the two textures below would differ.
    const TRun one = Call(RunAlign, {"--sphere", "--source", "1=" + side.File});
    ASSERT_EQ(one.Status, kExitSuccess) << one.Err;
    const TJson json = ParseJson(one.Out);
    const TJson& p = json.At("placements").At("1");
    ASSERT_EQ(p.Items.size(), 4u);
    const TRun placed =
        Call(RunBake, {"--sphere", "--source",
                       "1=" + side.File + "@" +
                           PlacementText({p.Items[0].Number, p.Items[1].Number, p.Items[2].Number, p.Items[3].Number}),
                       "--source", "2=" + blank, "--out", dir + "/placed/skin.png"});
    ASSERT_EQ(placed.Status, kExitSuccess) << placed.Err;
    EXPECT_TRUE(Content(dir + "/aligned/skin.png") == Content(dir + "/placed/skin.png"));

    // A picture that cannot be read is an error before any alignment, as for bake.
    const TRun missing = Call(RunAlign, {"--sphere", "--source", "1=" + dir + "/none.png"});
    EXPECT_EQ(missing.Status, kExitFailure);
    EXPECT_EQ(missing.Out, "");
    EXPECT_EQ(missing.Err.rfind("texora-cli: " + dir + "/none.png: ", 0), 0u) << missing.Err;
}

namespace {

// The start of a command line; the test appends the source, the distance options and the output.
// Bake and template run through the same steps this way.
struct TDistanceAutoCase {
    const char* Label;
    TCommandFunction Command;
    std::vector<std::string> Args; // before the sources, the distance and the output
};

void PrintTo(const TDistanceAutoCase& c, std::ostream* os) { *os << c.Label; }

class CliDistanceAuto : public ::testing::TestWithParam<TDistanceAutoCase> {};

} // namespace

// --distance D=auto writes what the distance the picture's lens gives for its placement writes,
// and that differs from the far camera's; a later --distance of the direction replaces it.
TEST_P(CliDistanceAuto, WritesWhatTheLensDistanceWrites)
{
    const TDistanceAutoCase& c = GetParam();
    const std::string dir = MakeTempDir("cli-distance-auto");
    // 40 x 30 pixels through a 50 mm lens, framing 2.4 units: 3.47 units away.
    const std::string lens = dir + "/lens.jpg";
    SaveBytes(lens, EncodePhotoJpegFixture(PatternPicture(40, 30), 90, 50));
    // The width in 35 mm terms is about 34.6 for a 4 by 3 picture, so 2.4 * 50 / 34.6 gives the
    // 3.47 named above.
    const double distance = 2.4 * 50 / Width35(40, 30);
    const std::vector<std::string> source = {"--source", "3=" + lens + "@-1.2,-1.3,2.4,1.8"};
    // Runs the command with the given distance options, in their order, and returns the bytes
    // written. The name becomes a folder and must be new for each call: in a folder already used,
    // the file would be renamed and the check of the printed name would fail.
    const auto write = [&](const std::string& name, const std::vector<std::vector<std::string>>& distances) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), source.begin(), source.end());
        for (const std::vector<std::string>& option : distances)
            args.insert(args.end(), option.begin(), option.end());
        // The files name themselves after their stem: one stem in a folder each.
        const std::string out = dir + "/" + name + "/skin.png";
        std::filesystem::create_directory(dir + "/" + name);
        args.insert(args.end(), {"--out", out});
        const TRun run = Call(c.Command, args);
        EXPECT_EQ(run.Status, kExitSuccess) << name << ": " << run.Err;
        EXPECT_EQ(run.Out, out + "\n");
        return Content(out);
    };
    const std::string automatic = write("auto", {{"--distance", "3=auto"}});
    EXPECT_TRUE(automatic == write("given", {{"--distance", DistanceText(3, distance)}}));
    // Guards against --distance having no effect at all, in which case the equality above would
    // hold as well.
    EXPECT_FALSE(automatic == write("far", {}));
    // The later "3=0" must cancel the earlier "3=auto" completely. The far bake is repeated as
    // "far2" to get a folder of its own.
    EXPECT_TRUE(write("replaced", {{"--distance", "3=auto"}, {"--distance", "3=0"}}) == write("far2", {}));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliDistanceAuto,
    ::testing::Values(TDistanceAutoCase{"Template", RunTemplate, {"--sphere", "--direction", "3", "--width", "200"}},
                      TDistanceAutoCase{"Bake", RunBake, {"--sphere", "--size", "512"}}),
    [](const auto& row) { return std::string(row.param.Label); });

// What --distance D=auto cannot use: a picture without a lens is the picture's error (status
// 1), no picture or a lens that puts the camera inside the object is bad usage; nothing is
// written.
TEST(CliCommands, DistanceAutoRefusesWhatGivesNoDistance)
{
    const std::string dir = MakeTempDir("cli-distance-auto-refused");
    const std::string plain = dir + "/plain.png", wide = dir + "/wide.jpg";
    // This picture carries no EXIF data at all, so there is no focal length to start from.
    SaveBytes(plain, EncodePngFixture(PatternPicture(40, 30), false));
    // 10 mm frames 2 units at 0.58, inside the sphere.
    SaveBytes(wide, EncodePhotoJpegFixture(PatternPicture(40, 30), 90, 10));
    const std::string out = dir + "/out.png";
    struct TCase {
        const char* Label;
        TCommandFunction Command;
        std::vector<std::string> Args;
        int Status;
        std::string Err;
    };
    // The status separates whose mistake it is: a picture without a lens is a failure of the file,
    // the other three are wrong usage. In the last case 2 * 10 / 34.6 gives the 0.577768 of the
    // message, below the 1 that the sphere reaches. A picture given for direction 2 does not serve
    // direction 1.
    const TCase cases[] = {
        {"NoLens",
         RunBake,
         {"--sphere", "--source", "1=" + plain, "--distance", "1=auto", "--out", out},
         kExitFailure,
         "texora-cli: " + plain +
             ": the picture's EXIF data gives no focal length to work its camera's distance out from; give "
             "--distance 1=DIST instead\n"},
        {"NoPicture",
         RunTemplate,
         {"--sphere", "--direction", "1", "--distance", "1=auto", "--out", out},
         kExitUsage,
         UsageMessage("--distance 1=auto needs a picture to read the lens from (--source 1=IMAGE)")},
        {"AnotherDirectionsPicture",
         RunBake,
         {"--sphere", "--source", "2=" + wide, "--distance", "1=auto", "--out", out},
         kExitUsage,
         UsageMessage("--distance 1=auto needs a picture to read the lens from (--source 1=IMAGE)")},
        {"InsideTheObject",
         RunAlign,
         {"--sphere", "--source", "4=" + wide, "--distance", "4=auto"},
         kExitUsage,
         UsageMessage("--distance: direction 4: a camera distance of 0.577768 is too near the object, which reaches "
                      "1 towards the camera; it must be 0 (far away) or from 1.05 to 1000 object units (the lens "
                      "of " +
                      wide + " puts the camera there for its placement)")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const TRun run = Call(c.Command, c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, c.Err);
        // The refusal has to come before the output file is created, not just before it is
        // finished.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(CliCommands, SourceDescribesThePictureAndItsCamera)
{
    const std::string dir = MakeTempDir("cli-commands-source");
    // A phone's 4 x 3 picture held upright (orientation 6): 4.25 mm, 26 mm in 35 mm terms.
    ExifFixture phone;
    // The picture is stored 4 by 3, and orientation 6 turns it by a quarter, so width 3 and height
    // 4 are expected below.
    phone.Ifd0 = {{0x0112, 3, {6}}};
    // The focal length is a fraction, 425 / 100 = 4.25 mm. The 35 mm equivalent is given directly,
    // and so the output names "tag" as its origin and leaves the sensor null.
    phone.ExifIfd = {{0x920A, 5, {425, 100}}, {0xA405, 3, {26}}};
    SaveBytes(dir + "/phone.jpg", WithApp1(EncodeJpegFixture(PatternPicture(4, 3)), EncodeExifFixture(phone)));
    // A camera that writes only the lens and its sensor: 50 mm on 36 x 24 mm (1000 pixels wide,
    // 1000 / 36 pixels a millimetre).
    ExifFixture camera;
    // Written in the other byte order than the phone's data, so the reader is tried on both.
    camera.BigEndian = true;
    // No 35 mm equivalent is recorded here. The sensor's width follows from the pixel count over
    // the resolution, 1000 / (1000 / 36) = 36 mm, and its height likewise from 666 and 666 / 24,
    // which is 24 mm.
    camera.ExifIfd = {{0x920A, 5, {50, 1}},    {0xA002, 3, {1000}},    {0xA003, 3, {666}},
                      {0xA20E, 5, {1000, 36}}, {0xA20F, 5, {666, 24}}, {0xA210, 3, {4}}};
    SaveBytes(dir + "/camera.jpg", WithApp1(EncodeJpegFixture(PatternPicture(6, 4)), EncodeExifFixture(camera)));
    SaveBytes(dir + "/plain.png", EncodePngFixture(PatternPicture(5, 2), false));

    const TRun phoneRun = Call(RunSource, {dir + "/phone.jpg"});
    EXPECT_EQ(phoneRun.Status, kExitSuccess) << phoneRun.Err;
    EXPECT_EQ(phoneRun.Err, "");
    EXPECT_EQ(phoneRun.Out, "{\n  \"file\": \"" + dir +
                                "/phone.jpg\",\n  \"width\": 3,\n  \"height\": 4,\n  \"orientation\": 6,\n"
                                "  \"focal_length\": 4.25,\n  \"focal_length_35mm\": 26,\n"
                                "  \"focal_length_35mm_from\": \"tag\",\n  \"sensor\": null\n}\n");

    const TRun cameraRun = Call(RunSource, {dir + "/camera.jpg"});
    EXPECT_EQ(cameraRun.Status, kExitSuccess) << cameraRun.Err;
    EXPECT_NE(cameraRun.Out.find("\"width\": 6,\n  \"height\": 4,\n  \"orientation\": 1,\n  \"focal_length\": 50,\n"),
              std::string::npos)
        << cameraRun.Out;
    // Matches the first digits only, since the value is calculated from fractions and may carry
    // further decimals.
    EXPECT_NE(cameraRun.Out.find("\"focal_length_35mm\": 50.0"), std::string::npos) << cameraRun.Out;
    EXPECT_NE(cameraRun.Out.find("\"focal_length_35mm_from\": \"sensor\",\n  \"sensor\": {\"width\": 36"),
              std::string::npos)
        << cameraRun.Out;

    const TRun plainRun = Call(RunSource, {dir + "/plain.png"});
    EXPECT_EQ(plainRun.Status, kExitSuccess) << plainRun.Err;
    // A picture without camera data is still described: the fields stay in the output as null
    // instead of being left out, and the orientation is 1.
    EXPECT_NE(
        plainRun.Out.find("\"width\": 5,\n  \"height\": 2,\n  \"orientation\": 1,\n  \"focal_length\": null,\n"
                          "  \"focal_length_35mm\": null,\n  \"focal_length_35mm_from\": null,\n  \"sensor\": null\n"),
        std::string::npos)
        << plainRun.Out;

    const std::string absent = dir + "/absent.jpg";
    const TRun missing = Call(RunSource, {absent});
    EXPECT_EQ(missing.Status, kExitFailure);
    EXPECT_EQ(missing.Err, "texora-cli: " + absent + ": cannot open the file (No such file or directory)\n");
    EXPECT_EQ(missing.Out, "");
}

// A scripted job saved as a project bakes, from the project, to the same bytes; the window's
// steps (OpenProject and TextureSave) give them too, and the project printed is the one saved.
TEST_F(CliCommandsInFolder, AProjectBakesAsTheJobThatSavedIt)
{
    const TPhotoFile a = WriteSpherePhoto(".", 1, 0.02, -0.01);
    const TPhotoFile b = WriteSpherePhoto(".", 3, -0.01, 0.02);
    // Sets many options away from their defaults, so that a setting missing from the project file
    // shows up as a different texture. One source has a placement and the other does not.
    const std::vector<std::string> job = {"--sphere", "--source",        "3=" + b.File + "@-1.2,-1.1,2.5,2.25",
                                          "--source", "1=" + a.File,     "--blend",
                                          "angle",    "--match-colours", "on",
                                          "--shadow", "--light=1,2,0.5", "--fill",
                                          "on",       "--rotate",        "0,20,0"};
    std::vector<std::string> saving = job;
    saving.insert(saving.end(), {"--out", "job.psd", "--save-project", "job.texora"});
    const TRun saved = Call(RunBake, saving);
    ASSERT_EQ(saved.Status, kExitSuccess) << saved.Err;
    EXPECT_EQ(saved.Out, "job.psd\njob.texora\n");
    const std::string project = Content("job.texora");
    // The photograph was given as "./sphere1.png"; the project records it without the "./".
    EXPECT_NE(project.find("\"file\": \"sphere1.png\""), std::string::npos) << project;

    std::vector<std::string> printing = job;
    // With "-" the project itself goes to the standard output and no texture is written, so the
    // output can be compared with the saved file as a whole.
    printing.insert(printing.end(), {"--save-project", "-"});
    const TRun printed = Call(RunBake, printing);
    ASSERT_EQ(printed.Status, kExitSuccess) << printed.Err;
    EXPECT_EQ(printed.Out, project);

    const TRun baked = Call(RunBake, {"--project", "job.texora", "--out", "again.psd"});
    ASSERT_EQ(baked.Status, kExitSuccess) << baked.Err;
    EXPECT_EQ(baked.Out, "again.psd\n");
    EXPECT_EQ(baked.Err, "");
    EXPECT_TRUE(Content("again.psd") == Content("job.psd"));

    // Goes through the session functions without the command line. The start object is built and
    // placed first, as the project is opened over an existing session.
    TSession window;
    ClampSettings(window.Settings);
    NullProgress progress;
    BuildStartObject(window, progress);
    PlaceLoadedObject(window);
    // No TextureBake follows: opening the project has to leave the texture baked, as it is saved
    // right after this.
    const TProjectOpenReport report = OpenProject(window, "job.texora", progress);
    EXPECT_TRUE(report.Problems.empty());
    (void)TextureSave(window, "window.psd");
    EXPECT_TRUE(Content("window.psd") == Content("job.psd"));

    // Without --out the project's own name is taken.
    const TRun named = Call(RunBake, {"--project", "job.texora"});
    ASSERT_EQ(named.Status, kExitSuccess) << named.Err;
    // The stem comes from job.texora and the extension is .png. The earlier job.psd does not stand
    // in the way, so no _001 is added.
    EXPECT_EQ(named.Out, "job.png\n");
}

// --source-turn and --source-flip are the window's Source > Rotate and Flip steps: the turned
// bake is the one those steps give in the session, byte for byte, and the project saved with it
// turns the pictures so again.
TEST_F(CliCommandsInFolder, TurnedSourcesBakeAsTheWindowTurnsThem)
{
    const TPhotoFile a = WriteSpherePhoto(".", 1, 0.02, -0.01);
    const TPhotoFile b = WriteSpherePhoto(".", 3, -0.01, 0.02);
    const std::vector<std::string> sources = {"--sphere", "--source", "1=" + a.File, "--source", "3=" + b.File};
    std::vector<std::string> turning = sources;
    // Mixes names and numbers for the same sides: +X and 1, +Y and 3. Turns and flips for one
    // direction must meet on the same picture, however it is named.
    turning.insert(turning.end(), {"--source-turn", "+X=90", "--source-flip", "1=h", "--source-turn", "3=180",
                                   "--source-flip", "+Y=v", "--out", "cli.psd", "--save-project", "cli.texora"});
    const TRun turned = Call(RunBake, turning);
    ASSERT_EQ(turned.Status, kExitSuccess) << turned.Err;
    EXPECT_EQ(turned.Out, "cli.psd\ncli.texora\n");
    std::vector<std::string> plain = sources;
    plain.insert(plain.end(), {"--out", "plain.psd"});
    ASSERT_EQ(Call(RunBake, plain).Status, kExitSuccess);
    // Shows that the turns change the texture at all, before it is compared with the session's
    // result.
    EXPECT_FALSE(Content("plain.psd") == Content("cli.psd"));

    TSession window;
    ClampSettings(window.Settings);
    NullProgress progress;
    BuildStartObject(window, progress);
    PlaceLoadedObject(window);
    struct Step {
        int Direction;
        std::string File;
        std::vector<int> Tags; // SourceFlip's: 0 rotate, 1 horizontal, 2 vertical
    };
    // One rotate step is 90 degrees and two make 180. The flip comes after the rotation, and this
    // order matters: after a quarter turn, flipping first would give another picture.
    const Step steps[] = {{1, a.File, {0, 1}}, {3, b.File, {0, 0, 2}}};
    for (const Step& step : steps) {
        SelectSource(window, step.Direction);
        OpenSourceFile(window, step.File);
        for (int tag : step.Tags)
            SourceFlip(window, tag);
    }
    // Bakes in a second loop, once both pictures are loaded and turned, and selects each direction
    // again, because TextureBake works on the one selected.
    for (const Step& step : steps) {
        SelectSource(window, step.Direction);
        TextureBake(window, progress);
    }
    (void)TextureSave(window, "window.psd");
    EXPECT_TRUE(Content("window.psd") == Content("cli.psd"));
    const TProject saved = SessionProject(window);
    // The project text must agree too, not just the texture; otherwise the turns could be lost or
    // recorded differently when the job is saved.
    EXPECT_EQ(Content("cli.texora"), ProjectText(saved, "cli.texora"));

    const TRun again = Call(RunBake, {"--project", "cli.texora", "--out", "again.psd"});
    ASSERT_EQ(again.Status, kExitSuccess) << again.Err;
    EXPECT_TRUE(Content("again.psd") == Content("cli.psd"));
}

// A job on a mesh without texture coordinates, laid out anew: its project records the layout and
// bakes from it to the same bytes.
TEST_F(CliCommandsInFolder, AProjectOnANewLayoutBakesAsTheJobThatSavedIt)
{
    // A cube of eight vertices and six squares, again without any "/" in its faces, so it cannot
    // be baked without a new layout.
    Touch("cube.obj", "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                      "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n");
    // The photographs show the sphere and not the cube. That does no harm, as nothing is aligned
    // here; they merely give the bake two pictures.
    const TPhotoFile a = WriteSpherePhoto(".", 1, 0.02, -0.01);
    const TPhotoFile b = WriteSpherePhoto(".", 4, -0.01, 0.02);
    const std::vector<std::string> job = {"cube.obj", "--layout",       "auto",      "--source", "4=" + b.File,
                                          "--source", "1=" + a.File,    "--rotate",  "15,0,-30", "--out",
                                          "job.psd",  "--save-project", "job.texora"};
    const TRun saved = Call(RunBake, job);
    ASSERT_EQ(saved.Status, kExitSuccess) << saved.Err;
    EXPECT_EQ(saved.Out, "job.psd\njob.texora\n");
    EXPECT_NE(Content("job.texora").find("\"layout\": \"auto\""), std::string::npos) << Content("job.texora");

    const TRun baked = Call(RunBake, {"--project", "job.texora", "--out", "again.psd"});
    ASSERT_EQ(baked.Status, kExitSuccess) << baked.Err;
    EXPECT_EQ(baked.Err, "");
    EXPECT_TRUE(Content("again.psd") == Content("job.psd"));

    // Without the key the project opens the file's own coordinates, which this mesh lacks.
    std::string text = Content("job.texora");
    const std::size_t key = text.find(",\n    \"layout\": \"auto\"");
    // Fatal because erase throws when it is given npos as the position.
    ASSERT_NE(key, std::string::npos) << text;
    // Takes the comma in front of the key away with it, so the text remains valid JSON.
    text.erase(key, std::string(",\n    \"layout\": \"auto\"").size());
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the next command reads it.
    std::ofstream("file.texora") << text;
    const TRun own = Call(RunBake, {"--project", "file.texora", "--out", "own.png"});
    EXPECT_NE(own.Err.find("no texture coordinate; open it with Layout: Make New"), std::string::npos) << own.Err;
}

// A missing picture costs one direction, not the whole bake: the status remains success and a
// warning names the file and the direction left out.
TEST_F(CliCommandsInFolder, AProjectMissingASourceBakesTheRestAndSaysSo)
{
    const TPhotoFile a = WriteSpherePhoto(".", 1, 0, 0);
    const TPhotoFile b = WriteSpherePhoto(".", 4, 0, 0);
    const TRun saved = Call(
        RunBake, {"--sphere", "--source", "1=" + a.File, "--source", "4=" + b.File, "--save-project", "job.texora"});
    ASSERT_EQ(saved.Status, kExitSuccess) << saved.Err;
    EXPECT_EQ(saved.Out, "job.texora\n");
    EXPECT_TRUE(std::filesystem::remove(b.File));
    const TRun baked = Call(RunBake, {"--project", "job.texora", "--out", "rest.png"});
    EXPECT_EQ(baked.Status, kExitSuccess);
    EXPECT_EQ(baked.Out, "rest.png\n");
    // The warning shows the full path, with the "./" of the original name removed, because the
    // project's relative name has been resolved by then.
    EXPECT_EQ(baked.Err, "texora-cli: " + std::filesystem::absolute(b.File).lexically_normal().string() +
                             ": cannot open the file (No such file or directory); direction 4 is left empty\n");

    // A newer project is refused, naming it, and nothing is written.
    std::string text = Content("job.texora");
    // The 12 characters replaced are exactly "version": 1 with its quotes, so nothing else in the
    // project changes. The refusal can then come from the number alone.
    text.replace(text.find("\"version\": 1"), 12, "\"version\": 9");
    std::ofstream("new.texora") << text;
    const TRun newer = Call(RunBake, {"--project", "new.texora", "--out", "new.png"});
    EXPECT_EQ(newer.Status, kExitFailure);
    EXPECT_EQ(newer.Err, "texora-cli: new.texora: the project is of version 9, newer than this program reads (1)\n");
    EXPECT_FALSE(std::filesystem::exists("new.png"));
}
