/*
 * Runs the built command-line program as a child process and checks its exit status, its two
 * output streams and the files it leaves. RunCli starts the program through the shell and reads
 * both streams back. The tests of pictures then repeat the same load, bake and save steps in
 * process and compare the results. The fixture pictures are made on first use, and tests that
 * count files work in folders of their own, so a stray file shows as a wrong count. Across the
 * tests, status 2 stands for bad arguments and status 1 for a run that failed on its files or its
 * output.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "bake/bake.h"
#include "bake/layered_texture.h"
#include "image_fixtures.h"
#include "imageio/image_reader.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "test_support.h"
#include "bake/sources.h"
#include "view/depth_silhouette.h"

namespace {

// What one run left behind, copied into strings so that the next run can reuse the capture files.
struct RunResult {
    // A process can only exit with 0 to 255, so -1 matches no expected status when the command did
    // not end by exiting.
    int Status = -1;
    std::string Out;
    std::string Err;
};

// The arguments go into the shell command as they are: callers put paths in single quotes
// themselves, and a path must not hold a single quote. Both streams are sent to files, so a test
// that needs another target for standard output builds its own command.
RunResult RunCli(const std::string& arguments)
{
    // One folder serves all calls. The shell empties out.txt and err.txt at each run, so nothing
    // is left from the previous one, but two calls must not overlap.
    static const std::string dir = MakeTempDir("cli");
    const std::string out = dir + "/out.txt", err = dir + "/err.txt";
    const std::string command =
        std::string("'") + TEXORA_CLI_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    RunResult result;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: WEXITSTATUS means something only once
    // WIFEXITED has said that the process exited.
    result.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.Out = Content(out);
    result.Err = Content(err);
    return result;
}

// The 27 numbers of every face in a dump, in order.
std::vector<std::vector<double>> DumpedFaces(const std::string& json)
{
    std::vector<std::vector<double>> faces;
    std::size_t pos = 0;
    // A face starts on a new line with two spaces and a bracket. The line of a part has one space
    // and a brace, so it is not taken for a face.
    while ((pos = json.find("\n  [", pos)) != std::string::npos) {
        // Skips the four characters of the match: the newline, two spaces and the bracket.
        const char* p = json.c_str() + pos + 4;
        std::vector<double> face;
        for (int k = 0; k < 27; ++k) {
            char* end = nullptr;
            face.push_back(std::strtod(p, &end));
            // Between numbers strtod stops at the comma, and 2 steps over it and the space behind
            // it. After the last number it stops at the closing bracket, and p stays there.
            p = end + (*end == ',' ? 2 : 0);
        }
        faces.push_back(face);
        // Without this step the next find would return the same face again, without end.
        pos += 4;
    }
    return faces;
}

// Compares bits and not values: a last digit lost in printing fails, and so does a zero of the
// other sign. An ASSERT in here ends only this helper, so the calling test goes on after a
// failure.
void ExpectDumpEquals(const std::string& json, const TOBJState& part)
{
    const std::vector<std::vector<double>> faces = DumpedFaces(json);
    // Has to stop the helper, since the loop below indexes part.Faces by the number of faces that
    // were dumped.
    ASSERT_EQ(faces.size(), part.Faces.size());
    // A face read back holds 27 doubles, 216 bytes, so sizeof(TObjFace) must not be larger or
    // memcmp would read past the vector.
    for (std::size_t f = 0; f < faces.size(); ++f)
        ASSERT_EQ(0, std::memcmp(faces[f].data(), &part.Faces[f], sizeof(TObjFace))) << "face " << f;
}

// Path of a 64 by 64 picture that the program and LoadObject both read as a sculpt map. It is
// written on the first call and shared afterwards, so tests must not change it; one that wants to
// alter it takes a copy.
std::string SculptMapFile()
{
    static const std::string path = [] {
        TPicture32 picture(64, 64);
        // The channels reach 189, 196 and 126 at most, so none wraps around in its byte and the
        // surface has no jumps.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                picture.At(x, y) = JoinPixel(255, std::uint8_t(x * 3), std::uint8_t(y * 3 + 7), std::uint8_t(x + y));
        const std::string file = MakeTempDir("cli-map") + "/map.png";
        SaveBytes(file, EncodePngFixture(picture, false));
        return file;
    }();
    return path;
}

} // namespace

// Three runs: without a file info describes the default sphere, with the fixture it describes the
// sculpt map, and with a path that does not exist it falls back to the sphere.
TEST(Cli, InfoSummarisesTheObject)
{
    const RunResult sphere = RunCli("info");
    EXPECT_EQ(sphere.Status, 0);
    EXPECT_NE(sphere.Out.find("\"object_kind\": 2"), std::string::npos) << sphere.Out;
    EXPECT_NE(sphere.Out.find("\"default_sphere\": true"), std::string::npos);
    EXPECT_NE(sphere.Out.find("{\"name\": \"Sphere\", \"faces\": 2048}"), std::string::npos);
    EXPECT_NE(sphere.Out.find("\"bounding_box\": {\"min\": [-1, "), std::string::npos) << sphere.Out;

    const RunResult map = RunCli("info '" + SculptMapFile() + "'");
    EXPECT_EQ(map.Status, 0);
    EXPECT_NE(map.Out.find("\"object_kind\": 1"), std::string::npos) << map.Out;
    EXPECT_NE(map.Out.find("\"default_sphere\": false"), std::string::npos);
    EXPECT_NE(map.Out.find("{\"name\": \"Sculpted Prim\", \"faces\": 2048}"), std::string::npos);
    EXPECT_TRUE(map.Err.empty()) << map.Err;

    // For info an unreadable file is no failure: the status stays 0, and standard error names the
    // path and says that the sphere was taken.
    const RunResult missing = RunCli("info /nonexistent/map.tga");
    EXPECT_EQ(missing.Status, 0);
    EXPECT_NE(missing.Out.find("\"default_sphere\": true"), std::string::npos);
    EXPECT_NE(missing.Err.find("/nonexistent/map.tga"), std::string::npos) << missing.Err;
    EXPECT_NE(missing.Err.find("default sphere"), std::string::npos);
}

// Holds the dump to printing enough digits that its text parses back to exactly the doubles in
// memory, both for the object as loaded and for a rotated one.
TEST(Cli, DumpReadsBackToTheSameDoubles)
{
    TOBJStates loaded;
    NullProgress progress;
    LoadObject(loaded, SculptMapFile(), progress);

    const RunResult plain = RunCli("dump '" + SculptMapFile() + "'");
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    // rfind with position 0 can only match at the very start, so this asks whether the output
    // begins with the text.
    EXPECT_EQ(plain.Out.rfind("{\"object_kind\": 1, \"parts\": [\n {\"name\": \"Sculpted Prim\", \"faces\": [", 0), 0u);
    ExpectDumpEquals(plain.Out, loaded.Parts[0]);

    TOBJStates turned;
    // Copy, rotate, then normalise: the comparison is by bits, and rounding depends on the order
    // of the arithmetic, so these steps have to match what --rotate does.
    CopyObject(loaded, turned, {});
    ApplyRotation(loaded, turned, {30, -45, 90});
    NormalizeObject(turned);
    const RunResult rotated = RunCli("dump '" + SculptMapFile() + "' --rotate 30,-45,90");
    ASSERT_EQ(rotated.Status, 0) << rotated.Err;
    ExpectDumpEquals(rotated.Out, turned.Parts[0]);
}

TEST(Cli, BadUsageExitsWithTwo)
{
    // a.tga and b.tga are not created here, and dump answers a missing file with 1. A status of 2
    // therefore shows that the arguments were refused before a file was opened. The value nan
    // deserves its case because it parses as a number but compares false with both ends of a
    // range, so a test for "too small or too large" alone would let it pass.
    const char* cases[] = {
        "",
        "frobnicate",
        "dump",
        "dump a.tga --rotate",
        "dump a.tga --rotate 1,2",
        "dump a.tga --rotate 1,2,x",
        "dump a.tga --rotate 1,2,181",
        "dump a.tga --rotate nan,0,0",
        "dump a.tga b.tga",
        "info a.tga b.tga",
        "info --bogus",
    };
    for (const char* arguments : cases) {
        const RunResult result = RunCli(arguments);
        EXPECT_EQ(result.Status, 2) << arguments;
        // A script that reads standard output must not take an error for data, so the message goes
        // to standard error alone.
        EXPECT_TRUE(result.Out.empty()) << arguments;
        EXPECT_NE(result.Err.find("texora-cli: "), std::string::npos) << arguments;
    }
    // Help and version that were asked for are results: status 0, on standard output.
    const RunResult help = RunCli("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("Usage: texora-cli"), std::string::npos);
    const RunResult version = RunCli("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out.rfind("texora-cli ", 0), 0u);
}

// Writing to /dev/full fails with "No space left on device". Short texts such as the version line
// may sit in a buffer until the end, so the program has to notice a failed flush as well as a
// failed write.
TEST(Cli, OutputThatCannotBeWrittenExitsWithOne)
{
    const std::string err = MakeTempDir("cli-full") + "/err.txt";
    for (const char* arguments : {"dump --sphere", "info", "--help", "--version"}) {
        // Built by hand because RunCli sends standard output to a file of its own.
        const std::string command =
            std::string("'") + TEXORA_CLI_PATH + "' " + arguments + " >/dev/full 2>'" + err + "'";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << arguments;
        EXPECT_EQ(WEXITSTATUS(raw), 1) << arguments;
        // The whole text is compared, so a second message after the first would fail too.
        EXPECT_EQ(Content(err), "texora-cli: cannot write the output (No space left on device)\n") << arguments;
    }
    // A closed standard output is as much a failure as a full one.
    const std::string closed = std::string("'") + TEXORA_CLI_PATH + "' dump --sphere >&- 2>'" + err + "'";
    // The shell closes descriptor 1 before the program starts, so a write to it fails with "Bad
    // file descriptor" and not for lack of space.
    const int raw = std::system(closed.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(Content(err), "texora-cli: cannot write the output (Bad file descriptor)\n");
}

// A raw escape byte in a printed name could move the cursor or clear the screen. The test looks at
// an error message, at the printed path of a saved file and at the notice of a renamed one.
TEST(Cli, ControlBytesOfNamesReachTheTerminalEscaped)
{
    const std::string dir = MakeTempDir("cli-names");
    // The name holds the real bytes ESC and DEL. A hexadecimal escape in a literal runs on over
    // all hex digits that follow, so the dot after \x7f is what ends it. The expected texts below
    // double the backslash, because there the four printed characters are meant.
    const std::string name = dir + "/a\033[2Jb\x7f.obj";
    const RunResult dump = RunCli("dump '" + name + "'");
    EXPECT_EQ(dump.Status, 1);
    EXPECT_EQ(dump.Err,
              "texora-cli: " + dir + "/a\\x1b[2Jb\\x7f.obj: cannot open the file (No such file or directory)\n");

    // A file written under such a name is printed escaped too; its notices as well.
    const std::string out = dir + "/s\033[2J.png";
    // The first run takes the name, so the second has to move on to _001 and gives the notice that
    // is checked here.
    ASSERT_EQ(RunCli("template --sphere --direction 0 --out '" + out + "'").Status, 0);
    const RunResult again = RunCli("template --sphere --direction 0 --out '" + out + "'");
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(again.Out, dir + "/s\\x1b[2J_001.png\n");
    EXPECT_EQ(again.Err.find('\033'), std::string::npos) << again.Err;
    EXPECT_NE(again.Err.find("s\\x1b[2J"), std::string::npos) << again.Err;
}

namespace {

// Path of a 40 by 30 colour picture, written once and shared by the tests that bake a source.
std::string SourceImageFile()
{
    static const std::string path = [] {
        TPicture32 picture(40, 30);
        // The last channel is x * y cut to a byte: the far corner gives 39 * 29 = 1131, stored as
        // 107. The wraps make many distinct colours, which the bake test counts on.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                picture.At(x, y) = JoinPixel(255, std::uint8_t(x * 6), std::uint8_t(200 - y * 5), std::uint8_t(x * y));
        const std::string file = MakeTempDir("cli-source") + "/photo.png";
        SaveBytes(file, EncodePngFixture(picture, false));
        return file;
    }();
    return path;
}

// A plain grey picture, with shine a bright square in its middle, as a highlight makes.
std::string GreySourceImageFile(bool shine)
{
    TPicture32 picture(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The distances allow x from 13 to 27 and y from 8 to 22, a square of 15 by 15 pixels.
            const std::uint8_t v = shine && std::abs(x - 20) < 8 && std::abs(y - 15) < 8 ? 230 : 110;
            picture.At(x, y) = JoinPixel(255, v, v, v);
        }
    // Unlike SourceImageFile this writes a new file at each call, so a caller that needs the same
    // path twice keeps the result.
    const std::string file = MakeTempDir(shine ? "cli-shiny-source" : "cli-grey-source") + "/photo.png";
    SaveBytes(file, EncodePngFixture(picture, false));
    return file;
}
// The two wrappers take no argument, so that they fit the function pointers of TComposeSwitchCase.
std::string MatteSourceImageFile() { return GreySourceImageFile(false); }
std::string ShinySourceImageFile() { return GreySourceImageFile(true); }

// Counts the entries directly in dir, folders included, without going down into them. A folder
// that does not exist throws.
std::size_t FileCount(const std::string& dir)
{
    return std::size_t(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

} // namespace

// Bakes two sources and a shadow by command, repeats the steps with the core's functions and
// compares the decoded pixels. Afterwards it bakes to the same name again, to see the renaming and
// --overwrite.
TEST(Cli, BakeWritesWhatTheCoreBakes)
{
    const std::string dir = MakeTempDir("cli-bake");
    // Source 4 is placed at -1,-1,2,2 here but opened without a placement in process, so the test
    // also holds that this is the default one. The option --source is given for 4 first and then
    // for 0, and the bakes below keep that order.
    const RunResult result =
        RunCli("bake '" + SculptMapFile() + "' --out '" + dir + "/skin.png' --source '4=" + SourceImageFile() +
               "@-1,-1,2,2' --source '0=" + SourceImageFile() +
               "' --type xray --shadow --lighting lambert --light 1,2,3 --blend stack --match-colours off");
    ASSERT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(result.Out, dir + "/skin.png\n");

    // The same steps in process give the same file.
    TOBJStates object;
    NullProgress progress;
    LoadObject(object, SculptMapFile(), progress);
    TSources sources;
    ResetAllSources(sources, TObjectKind::SculptMap);
    OpenSourceImage(sources, 4, SourceImageFile());
    OpenSourceImage(sources, 0, SourceImageFile());
    TTextures textures;
    CreateTextures(textures, 1, 512);
    // The first number is the direction. The second is 1 to go with --type xray; tests that bake
    // without that option pass 0.
    Bake(object, {4, 1, 1024}, sources, textures, progress);
    Bake(object, {0, 1, 1024}, sources, textures, progress);
    // The shadow goes on after both bakes. Its first triple is the one given to --light.
    BakeShadow(object, {1, 2, 3}, {0, 3, 0}, {true, 2, 0, {0.9, 0.3, 0.1, 0}, 1024}, textures, progress);
    std::string notices;
    // Saved under another name, so skin.png stays as the program wrote it.
    const std::vector<std::string> written = SaveTextures(textures, dir + "/inprocess.png", {}, notices);
    ASSERT_EQ(written.size(), 1u);
    // The files differ only in their image-name text.
    const TDecodedImage baked = ReadImageFile(dir + "/skin.png");
    EXPECT_EQ(baked.Rgba, ReadImageFile(written[0]).Rgba);
    // The bake painted the source's colours, not only the gridded base.
    std::vector<std::uint32_t> colours;
    // Packs the three colour bytes of a pixel into one number and leaves alpha out, so that
    // colours can be sorted and counted.
    for (std::size_t i = 0; i < baked.Rgba.size(); i += 4)
        colours.push_back(std::uint32_t(baked.Rgba[i]) << 16 | std::uint32_t(baked.Rgba[i + 1]) << 8 |
                          baked.Rgba[i + 2]);
    // std::unique drops only neighbours that are equal, so without the sort it would count runs of
    // a colour and not distinct colours.
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 1000);

    // Again: a free name and a notice, or the same name with --overwrite.
    const RunResult again =
        RunCli("bake '" + SculptMapFile() + "' --out '" + dir + "/skin.png' --size 1024 --grid off");
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_EQ(again.Out, dir + "/skin_001.png\n");
    EXPECT_NE(again.Err.find("\"skin\" is Renamed to \"skin_001.png\"."), std::string::npos) << again.Err;
    // The first bake was 512 wide. The width of 1024 shows that the renamed file comes from this
    // run.
    EXPECT_EQ(ReadImageFile(dir + "/skin_001.png").Width, 1024);
    // Replaces skin.png, whose pixels were read and compared above. No rename takes place, so no
    // notice may appear.
    const RunResult replaced = RunCli("bake '" + SculptMapFile() + "' --out '" + dir + "/skin.png' --overwrite");
    EXPECT_EQ(replaced.Out, dir + "/skin.png\n");
    EXPECT_TRUE(replaced.Err.empty()) << replaced.Err;
}

TEST(Cli, TemplateSavesTheSilhouette)
{
    const std::string dir = MakeTempDir("cli-template");
    const RunResult result =
        RunCli("template '" + SculptMapFile() + "' --direction 2 --out '" + dir + "/side.tga' --width 200");
    ASSERT_EQ(result.Status, 0) << result.Err;
    EXPECT_EQ(result.Out, dir + "/side.tga\n");
    const TDecodedImage image = ReadImageFile(dir + "/side.tga");
    // --width is not the width of the file: 200 gives 2 * 200 - 1 = 399.
    EXPECT_EQ(image.Width, 399);
    EXPECT_TRUE(image.HasAlpha);

    // The folder "none" was never made. The arguments are well formed, so this is a failed run
    // with status 1 and not bad usage.
    const RunResult unwritable =
        RunCli("template '" + SculptMapFile() + "' --direction 2 --out '" + dir + "/none/side.png'");
    EXPECT_EQ(unwritable.Status, 1);
    EXPECT_NE(unwritable.Err.find("none/side.png"), std::string::npos) << unwritable.Err;
}

TEST(Cli, BadBakeAndTemplateValuesWriteNothing)
{
    const std::string dir = MakeTempDir("cli-bad");
    const std::string map = "'" + SculptMapFile() + "' ";
    const std::string out = " --out '" + dir + "/t.png'";
    const std::string source = SourceImageFile();
    // The sculpt map and the picture exist, so a status of 2 comes from the arguments and not from
    // a file. The list covers a missing object or --out, unknown words, values out of range and
    // placements too wide or too far off.
    const std::vector<std::string> cases = {
        "bake " + map,
        "bake" + out,
        "bake " + map + out + " --size 600",
        "bake " + map + out + " --depth 4096",
        "bake " + map + out + " --depth 1e3",
        "bake " + map + out + " --grid maybe",
        "bake " + map + out + " --type xrays",
        "bake " + map + out + " --source 6=" + source,
        "bake " + map + out + " --source 1=" + source + "@0,0,11,1",
        "bake " + map + out + " --source 1=" + source + "@-6,0,1,1",
        "bake " + map + out + " --source 1=",
        "bake " + map + out + " --light 1,2",
        "bake " + map + out + " --view a,b,c",
        "bake " + map + out + " --shading smooth",
        "bake " + map + out + " --lighting blinn",
        "bake " + map + out + " --ka -0.1",
        "bake " + map + out + " --kp 51",
        "bake " + map + out + " --self-shadow yes",
        "bake " + map + out + " --overwrite=yes",
        "bake " + map + out + " --frobnicate 1",
        "template " + map + out,
        "template " + map + out + " --direction 6",
        "template " + map + out + " --direction 1 --width 127",
        "template " + map + " --direction 1",
    };
    for (const std::string& arguments : cases) {
        const RunResult result = RunCli(arguments);
        EXPECT_EQ(result.Status, 2) << arguments << "\n" << result.Err;
        EXPECT_NE(result.Err.find("texora-cli: "), std::string::npos) << arguments;
        // Counted inside the loop, so that the message names the first command that left a file.
        EXPECT_EQ(FileCount(dir), 0u) << arguments;
    }
    // A source that cannot be read is an error, and nothing is written either.
    const RunResult missing = RunCli("bake " + map + out + " --source '1=" + dir + "/missing.png'");
    // Only opening the picture shows that it is missing, so the status is 1 where the cases above
    // give 2.
    EXPECT_EQ(missing.Status, 1);
    EXPECT_NE(missing.Err.find("missing.png"), std::string::npos);
    EXPECT_EQ(FileCount(dir), 0u);
}

// The pictures decode while the first bake builds its depth map: one that cannot be read still
// stops the run before anything is written, with the message and status of every thread count.
TEST(Cli, ASourceThatCannotBeReadStopsTheBakeAtAnyThreads)
{
    const std::string dir = MakeTempDir("cli-bad-source");
    const std::string source = SourceImageFile();
    std::vector<std::uint8_t> cut = LoadBytes(source);
    // At most 200 bytes, or half of a smaller file: in both cases the PNG breaks off before its
    // end, so the file opens but cannot be decoded. The missing file fails one step earlier.
    cut.resize(std::min<std::size_t>(cut.size() / 2, 200));
    SaveBytes(dir + "/cut.png", cut);
    for (const char* bad : {"missing.png", "cut.png"}) {
        std::string first;
        for (const char* threads : {"1", "8", "3"}) {
            // The bad picture stands between two good ones, so the good ones must neither hide its
            // error nor lead to a file.
            const RunResult result =
                RunCli("bake '" + SculptMapFile() + "' --out '" + dir + "/t.png' --source '1=" + source +
                       "' --source '4=" + dir + "/" + bad + "' --source '2=" + source + "' --threads " + threads);
            EXPECT_EQ(result.Status, 1) << bad << " " << threads;
            EXPECT_NE(result.Err.find(bad), std::string::npos) << result.Err;
            EXPECT_EQ(result.Out, "");
            // The run with one thread sets the text that the runs with 8 and 3 must repeat. All
            // three use the same folder, so the paths in the messages agree.
            if (first.empty())
                first = result.Err;
            EXPECT_EQ(result.Err, first) << threads;
            EXPECT_EQ(FileCount(dir), 1u) << bad << " " << threads; // cut.png alone
        }
    }
}

// Files are compared byte for byte between 1, 8 and 3 threads, for three formats and different
// options, so no pixel may depend on which thread finished first.
TEST(Cli, EveryThreadCountWritesTheSameFiles)
{
    const std::string source = SourceImageFile();
    struct Case {
        const char* object; // empty: the sculpt map fixture; or "--sphere"
        const char* file;
        const char* options;
    };
    const Case cases[] = {
        {"", "skin.tga", "--source 1=SRC --shadow --lighting cook-torrance"},
        {"", "skin.png", "--source 0=SRC --type xray --shadow --self-shadow off --grid off"},
        {"--sphere", "ball.psd", "--source 4=SRC --source 2=SRC --shadow --shading gouraud"},
    };
    for (const Case& c : cases) {
        std::string options = c.options;
        // Replaces each SRC by the quoted path. The search restarts at the front, so the path
        // itself must not contain SRC or the loop would not end.
        while (options.find("SRC") != std::string::npos)
            options.replace(options.find("SRC"), 3, "'" + source + "'");
        const std::string object = *c.object ? std::string(c.object) : "'" + SculptMapFile() + "'";
        std::vector<std::uint8_t> first;
        for (const char* threads : {"1", "8", "3"}) {
            // A folder for each run lets the file keep its plain name: in a shared folder later
            // runs would be renamed to _001 and so on.
            const std::string dir = MakeTempDir(std::string("cli-threads-") + threads);
            const RunResult result = RunCli("bake " + object + " --out '" + dir + "/" + c.file + "' " + options +
                                            " --threads " + threads + " --size 1024");
            ASSERT_EQ(result.Status, 0) << c.file << " " << threads << "\n" << result.Err;
            const std::vector<std::uint8_t> bytes = LoadBytes(dir + "/" + c.file);
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << c.file << " with " << threads << " threads";
        }
    }
    // info needs no object, so the thread count is the one thing that can be wrong here.
    for (const char* bad : {"--threads -1", "--threads 257", "--threads x", "--threads"}) {
        const RunResult result = RunCli(std::string("info ") + bad);
        EXPECT_EQ(result.Status, 2) << bad;
        EXPECT_NE(result.Err.find("--threads"), std::string::npos) << bad;
    }
    EXPECT_NE(RunCli("--help").Out.find("--threads N"), std::string::npos);
}

// Checks the options for blending, colour matching and filling in three steps: bad values are
// refused and the help lists the options, thread counts agree on the bytes, and the layered file
// equals one encoded in process.
TEST(Cli, BakeBlendsMatchesAndFillsAsAsked)
{
    const std::string dir = MakeTempDir("cli-seams");
    const std::string map = "'" + SculptMapFile() + "' ";
    const std::string out = " --out '" + dir + "/t.png'";
    for (const std::string bad : {"--blend mean", "--blend-limit 29", "--blend-limit 90", "--blend-limit x",
                                  "--blend-sharpness 0.5", "--blend-sharpness 17", "--match-colours yes",
                                  "--source-alpha 1", "--fill maybe", "--even-lighting 2", "--drop-highlights yes"}) {
        const RunResult result = RunCli("bake " + map + out + " " + bad);
        EXPECT_EQ(result.Status, 2) << bad;
        // Cuts the case at its first space, so "--blend-limit 29" leaves "--blend-limit": the
        // message has to name the option at fault.
        EXPECT_NE(result.Err.find(bad.substr(0, bad.find(' '))), std::string::npos) << result.Err;
        EXPECT_EQ(FileCount(dir), 0u) << bad;
    }
    const RunResult help = RunCli("--help");
    for (const char* option :
         {"--blend stack|angle", "--blend-limit DEG", "--blend-sharpness P", "--match-colours on|off",
          "--source-alpha on|off", "--fill on|off", "--even-lighting on|off", "--drop-highlights on|off"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;

    const std::string sources = " --source '1=" + SourceImageFile() + "' --source '2=" + SourceImageFile() + "'";
    const std::string seams = " --blend angle --blend-limit 80 --blend-sharpness 3 --match-colours on"
                              " --source-alpha on --fill on";
    // This file, baked without --threads and --size, is the one compared with the in-process
    // result at the end.
    const RunResult result = RunCli("bake " + map + "--out '" + dir + "/seams.psd'" + sources + seams);
    ASSERT_EQ(result.Status, 0) << result.Err;
    // Every thread count gives the same bits, in the document and in the flat composite.
    for (const char* file : {"seams.psd", "seams.png", "seams.tga"}) {
        std::vector<std::uint8_t> first;
        for (const char* threads : {"1", "5"}) {
            // The folder changes with the thread count, but the file name does not, since the name
            // is part of the bytes in the layered file.
            const std::string target = MakeTempDir(std::string("cli-seams-") + threads) + "/" + file;
            const RunResult run = RunCli("bake " + map + "--out '" + target + "'" + sources + seams + " --threads " +
                                         threads + " --size 1024");
            ASSERT_EQ(run.Status, 0) << run.Err;
            if (first.empty())
                first = LoadBytes(target);
            else
                EXPECT_TRUE(LoadBytes(target) == first) << file;
        }
    }

    TOBJStates object;
    NullProgress progress;
    LoadObject(object, SculptMapFile(), progress);
    TSources sourceSet;
    ResetAllSources(sourceSet, TObjectKind::SculptMap);
    OpenSourceImage(sourceSet, 1, SourceImageFile());
    OpenSourceImage(sourceSet, 2, SourceImageFile());
    TTextures textures;
    CreateTextures(textures, 1, 512);
    // 80 and 3 repeat --blend-limit and --blend-sharpness. Both bakes take them, as the command
    // applies its options to both sources.
    Bake(object, {1, 0, 1024}, sourceSet, textures, progress, {}, {80, 3, true});
    Bake(object, {2, 0, 1024}, sourceSet, textures, progress, {}, {80, 3, true});
    // These arguments mirror the command: Angle for --blend angle, and the fifth is true for
    // --fill on. The switch test below gives no --fill and passes false there.
    const TComposeOptions options = MakeComposeOptions(textures, true, TBlendMode::Angle, true, true);
    EXPECT_EQ(LoadBytes(dir + "/seams.psd"), EncodeLayeredTexture(*textures[0], options, "seams.psd"));
    // The counterpart of the check above: if the options had no effect on the file, both encodings
    // would be equal and the first check would prove nothing.
    EXPECT_NE(LoadBytes(dir + "/seams.psd"),
              EncodeLayeredTexture(*textures[0], PlainComposeOptions(true), "seams.psd"));
}

// One switch under test, with the pictures that make its effect visible. The pictures are given as
// functions, so they are written when the test runs and not when the cases are listed.
struct TComposeSwitchCase {
    // With its two leading dashes, as typed. The folder names and the test names skip them with +
    // 2.
    const char* Option;
    bool EvenLighting, DropHighlights;   // what the switch on makes of the compose options
    std::string (*First)(), (*Second)(); // the pictures of directions 1 and 2
};

// Passes a TComposeSwitchCase to the test below, which runs once for each case of the Switches
// list.
class CliComposeSwitch : public ::testing::TestWithParam<TComposeSwitchCase> {};

// The switch off writes what no option does; on, the document and the composite follow the
// compose options it asks for.
TEST_P(CliComposeSwitch, BakeComposesAsAsked)
{
    const TComposeSwitchCase& c = GetParam();
    // Called once and kept: the grey pictures are written anew at each call, and the runs and the
    // in-process bake should share the same files.
    const std::string first = c.First(), second = c.Second();
    const std::string bake = "bake '" + SculptMapFile() + "' --source '1=" + first + "' --source '2=" + second +
                             "' --blend angle --match-colours on";
    // The files name themselves inside, so each run writes t.psd and t.png in a folder of its own.
    std::string dirs[3];
    const char* names[3] = {"plain", "off", "on"};
    // Run 0 leaves the switch out, run 1 sets it to off and run 2 to on. The same names also end
    // the folder names, as in "cli-even-lighting-on".
    for (int i = 0; i < 3; ++i) {
        dirs[i] = MakeTempDir(std::string("cli-") + (c.Option + 2) + "-" + names[i]);
        const std::string option = i == 0 ? "" : std::string(" ") + c.Option + " " + names[i];
        for (const char* extension : {".psd", ".png"}) {
            const RunResult run = RunCli(bake + " --out '" + dirs[i] + "/t" + extension + "'" + option);
            ASSERT_EQ(run.Status, 0) << run.Err;
        }
    }
    // Off has to equal leaving the switch out, which fixes the default, and on has to differ,
    // which shows that the pictures bring out its effect.
    for (const char* file : {"/t.psd", "/t.png"}) {
        EXPECT_TRUE(LoadBytes(dirs[1] + file) == LoadBytes(dirs[0] + file)) << file;
        EXPECT_FALSE(LoadBytes(dirs[2] + file) == LoadBytes(dirs[0] + file)) << file;
    }

    TOBJStates object;
    NullProgress progress;
    LoadObject(object, SculptMapFile(), progress);
    TSources sourceSet;
    ResetAllSources(sourceSet, TObjectKind::SculptMap);
    OpenSourceImage(sourceSet, 1, first);
    OpenSourceImage(sourceSet, 2, second);
    TTextures textures;
    CreateTextures(textures, 1, 512);
    // The empty last argument leaves the blend settings at their defaults, as the command sets
    // neither limit nor sharpness.
    Bake(object, {1, 0, 1024}, sourceSet, textures, progress, {}, {});
    Bake(object, {2, 0, 1024}, sourceSet, textures, progress, {}, {});
    const TComposeOptions options =
        MakeComposeOptions(textures, true, TBlendMode::Angle, true, false, c.EvenLighting, c.DropHighlights);
    // Checks the in-process options themselves: shading is filled in only for even lighting, and
    // the excess is above zero only for dropped highlights. If both cases made the same options,
    // the comparison below would say little.
    EXPECT_EQ(options.Shading.empty(), !c.EvenLighting);
    EXPECT_EQ(options.HighlightExcess > 0, c.DropHighlights);
    // The name t.psd is passed because it is written into the file; another name would change the
    // bytes.
    EXPECT_EQ(LoadBytes(dirs[2] + "/t.psd"), EncodeLayeredTexture(*textures[0], options, "t.psd"));
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CliComposeSwitch,
    ::testing::Values(TComposeSwitchCase{"--even-lighting", true, false, SourceImageFile, SourceImageFile},
                      // Direction 2 has a highlight where direction 1 has none.
                      TComposeSwitchCase{"--drop-highlights", false, true, MatteSourceImageFile, ShinySourceImageFile}),
    [](const auto& param) {
        // GoogleTest allows only letters, digits and underscores in the name of a case, so the
        // dashes go: "--even-lighting" becomes "evenlighting".
        std::string name;
        for (const char* p = param.param.Option + 2; *p; ++p)
            if (*p != '-')
                name += *p;
        return name;
    });

namespace {

// Returns the path it was given, so that a file can be created and resized in one expression;
// resize_file needs one that exists.
std::string SaveEmpty(const std::string& path)
{
    Touch(path, "");
    return path;
}

} // namespace

// bake, template and dump must refuse an unreadable object and not bake the sphere in its place.
// Each of them is tried with each file.
TEST(Cli, AnObjectThatCannotBeReadFailsAndWritesNothing)
{
    const std::string dir = MakeTempDir("cli-unreadable");
    Touch(dir + "/empty.obj", "");
    Touch(dir + "/cut.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n");
    // A PNG under the name of an object file: it can be read but holds no lines of an object.
    std::filesystem::copy_file(SculptMapFile(), dir + "/picture.obj");
    // Opening a pipe for reading normally waits until somebody writes, so a program that did not
    // look at the file type first would hang here.
    ASSERT_EQ(mkfifo((dir + "/pipe.obj").c_str(), 0600), 0);
    // One byte over the limit: 4 shifted by 30 is 4294967296. The shift needs the wide type, as
    // the result does not fit a 32-bit int. Only the length is set, so the disk does not have to
    // hold 4 GiB.
    std::filesystem::resize_file(SaveEmpty(dir + "/huge.obj"), (std::uintmax_t(4) << 30) + 1); // sparse
    const std::string out = dir + "/out/t.png";
    // The output gets its own folder, because dir already holds the inputs and could not be
    // expected to be empty.
    std::filesystem::create_directory(dir + "/out");
    struct Case {
        std::string File;
        std::string Cause;
    };
    // missing.obj, missing.dae and notes.txt are not created. For notes.txt the message is about
    // the kind of file, so the name is judged before the lack of a file is reported.
    const Case cases[] = {
        {dir + "/missing.obj", "No such file"},     {dir + "/empty.obj", "holds no faces"},
        {dir + "/cut.obj", "holds no faces"},       {dir + "/picture.obj", ""},
        {dir + "/pipe.obj", "not a regular file"},  {dir + "/missing.dae", "missing.dae"},
        {dir + "/notes.txt", "not an object file"}, {dir + "/huge.obj", "larger than 4 GiB"},
    };
    for (const Case& c : cases)
        for (const std::string& command :
             {"bake '" + c.File + "' --out '" + out + "'",
              "template '" + c.File + "' --direction 1 --out '" + out + "'", "dump '" + c.File + "'"}) {
            const RunResult result = RunCli(command);
            EXPECT_EQ(result.Status, 1) << command << "\n" << result.Err;
            EXPECT_EQ(result.Out, "") << command;
            EXPECT_NE(result.Err.find("texora-cli: " + c.File), std::string::npos) << result.Err;
            EXPECT_NE(result.Err.find(c.Cause), std::string::npos) << result.Err;
            // Standard error may not speak of the sphere, as it does when info falls back to it.
            EXPECT_EQ(result.Err.find("default sphere"), std::string::npos) << result.Err;
            EXPECT_EQ(FileCount(dir + "/out"), 0u) << command;
        }
    // info still describes the stand-in, with the reason.
    const RunResult info = RunCli("info '" + dir + "/empty.obj'");
    EXPECT_EQ(info.Status, 0);
    EXPECT_NE(info.Out.find("\"default_sphere\": true"), std::string::npos) << info.Out;
    // The reason is looked for in standard output, so a program that reads the JSON learns why the
    // sphere is there.
    EXPECT_NE(info.Out.find("empty.obj: the file holds no faces"), std::string::npos) << info.Out;
}

// With --sphere the default sphere is asked for and is no fallback, so bake, template and dump
// accept it. The option excludes a file, takes no value and may be given once.
TEST(Cli, SphereStandsInForTheObjectOnPurpose)
{
    const std::string dir = MakeTempDir("cli-sphere");
    const RunResult bake = RunCli("bake --sphere --out '" + dir + "/s.png' --size 512");
    EXPECT_EQ(bake.Status, 0) << bake.Err;
    EXPECT_EQ(bake.Out, dir + "/s.png\n");
    EXPECT_EQ(ReadImageFile(dir + "/s.png").Width, 512);
    const RunResult templ = RunCli("template --sphere --direction 0 --out '" + dir + "/t.tga'");
    EXPECT_EQ(templ.Status, 0) << templ.Err;
    const RunResult dump = RunCli("dump --sphere");
    EXPECT_EQ(dump.Status, 0);
    ExpectDumpEquals(dump.Out, DefaultSphere().Parts[0]);

    // The dump case is wrapped in std::string because the elements of a braced list in a range-for
    // must share one type, and the others are strings already through the +.
    for (const std::string& arguments :
         {"bake --sphere '" + SculptMapFile() + "' --out '" + dir + "/x.png'",
          "bake --sphere=1 --out '" + dir + "/x.png'", std::string("dump --sphere --sphere"),
          "template --direction 0 --out '" + dir + "/x.png'"}) {
        const RunResult result = RunCli(arguments);
        EXPECT_EQ(result.Status, 2) << arguments;
    }
    // s.png and t.tga from the runs above; the refused commands added nothing.
    EXPECT_EQ(FileCount(dir), 2u);
}

// The format follows from the ending of --out, so a name without a known ending is refused before
// any work. template refuses .psd, which bake accepts.
TEST(Cli, OutMustNameAFormatItWrites)
{
    const std::string dir = MakeTempDir("cli-out");
    const std::vector<std::string> cases = {
        "bake --sphere --out '" + dir + "/x.jpg'",
        "bake --sphere --out '" + dir + "/'",
        "bake --sphere --out '" + dir + "/noext'",
        "bake --sphere --out /dev/null",
        "template --sphere --direction 0 --out '" + dir + "/x.psd'",
    };
    for (const std::string& arguments : cases) {
        const RunResult result = RunCli(arguments);
        EXPECT_EQ(result.Status, 2) << arguments;
        EXPECT_NE(result.Err.find("--out FILE must end in"), std::string::npos) << result.Err;
    }
    // Counted before the last run, which does write a file.
    EXPECT_EQ(FileCount(dir), 0u);
    // Shows that no ending was added to a name that lacks one.
    EXPECT_FALSE(std::filesystem::exists("/dev/null.tga"));
    // Upper case is the same format.
    EXPECT_EQ(RunCli("bake --sphere --out '" + dir + "/x.PNG'").Status, 0);
}

// Four processes race for free names beside a file that exists. Looking for a free name and taking
// it must be one step, or two of them could pick the same one and a bake would be lost.
TEST(Cli, FourBakesAtOnceLeaveFourFiles)
{
    const std::string dir = MakeTempDir("cli-four");
    // The name asked for is taken from the start, so all four have to move to another, and the old
    // content must survive.
    Touch(dir + "/skin.png", "old");
    const std::string one = std::string("'") + TEXORA_CLI_PATH + "' bake --sphere --out '" + dir + "/skin.png'";
    // The change of folder lets the short names 0.out to 3.out land in dir. The final wait holds
    // the shell until all four have finished; its own status is 0, so a failed bake shows only in
    // the checks below.
    std::string command = "cd '" + dir + "' && (";
    for (int i = 0; i < 4; ++i)
        command += one + " >" + std::to_string(i) + ".out 2>/dev/null & ";
    command += "wait)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // A set keeps equal lines once, so four entries mean that four different names were printed.
    std::set<std::string> printed;
    for (int i = 0; i < 4; ++i)
        printed.insert(Content(dir + "/" + std::to_string(i) + ".out"));
    EXPECT_EQ(printed.size(), 4u) << "two saves reported one name";
    for (const std::string& line : printed) {
        ASSERT_FALSE(line.empty());
        // Cuts the newline that ends the printed path.
        EXPECT_TRUE(std::filesystem::exists(line.substr(0, line.size() - 1))) << line;
    }
    EXPECT_EQ(Content(dir + "/skin.png"), "old");
    EXPECT_EQ(FileCount(dir), 1u + 4u + 4u); // the old file, four new ones, four outputs
}

// File names are plain bytes, but JSON must be valid UTF-8. Valid sequences pass unchanged, and
// bytes that do not form one are replaced.
TEST(Cli, JsonStaysValidUtf8WhateverTheFileName)
{
    const std::string dir = MakeTempDir("cli-utf8");
    struct Case {
        std::string Name;    // the file name's bytes
        std::string Printed; // as the JSON shows it
    };
    // U+FFFD, the replacement character, written in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // One replacement stands for one bad byte and not for one broken sequence: E2 82, a character
    // that lacks its third byte, gives two, and the surrogate ED A0 80 gives three.
    const Case cases[] = {
        {"caf\xC3\xA9.obj", "caf\xC3\xA9.obj"},
        {"\xF0\x9F\x99\x82.obj", "\xF0\x9F\x99\x82.obj"},
        {"bad\xFF\xFE.obj", "bad" + fffd + fffd + ".obj"},
        {"long\xC0\xAF.obj", "long" + fffd + fffd + ".obj"},            // an overlong "/"
        {"half\xED\xA0\x80.obj", "half" + fffd + fffd + fffd + ".obj"}, // a surrogate
        {"cut\xE2\x82.obj", "cut" + fffd + fffd + ".obj"},
    };
    for (const Case& c : cases) {
        // None of these files exists. info still ends with 0 and repeats the name it was given,
        // which is all this test needs.
        const RunResult result = RunCli("info '" + dir + "/" + c.Name + "'");
        EXPECT_EQ(result.Status, 0);
        EXPECT_NE(result.Out.find("\"file\": \"" + dir + "/" + c.Printed + "\""), std::string::npos) << result.Out;
    }
}

TEST(Cli, AnObjectWhosePartsCannotFitIsRefused)
{
    const std::string dir = MakeTempDir("cli-parts");
    // Each part over half its texture, which its packed layer keeps in full.
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    // All faces share the same three corners, so the file stays small, while a new material for
    // each of them makes 100000 parts.
    for (int i = 0; i < 100000; ++i)
        obj += "usemtl m" + std::to_string(i) + "\nf 1/1 2/2 3/3\n";
    Touch(dir + "/many.obj", obj);
    // Under a 4 GiB address-space limit, whatever the machine has; AddressSanitizer cannot
    // start under one, and no machine holds the 60 GiB these parts need at the least.
#if defined(__SANITIZE_ADDRESS__)
    const std::string cap;
#else
    // The limit counts in units of 1024 bytes, so 4194304 of them are 4 GiB.
    const std::string cap = "ulimit -v 4194304; ";
#endif
    // The inner shell takes the limit for itself alone and then turns into the program through
    // exec. Double quotes hold its script, so the single quotes around the paths reach it intact.
    const std::string limited = "sh -c \"" + cap + "exec '" + std::string(TEXORA_CLI_PATH) + "' bake '" + dir +
                                "/many.obj' --out '" + dir + "/t.png'\"";
    const std::string err = dir + "/err.txt";
    const int raw = std::system((limited + " 2>'" + err + "' >/dev/null").c_str());
    // The program has to see the shortage beforehand and exit with 1. Running out of memory
    // halfway would end it by a signal, or in a status above 128 passed on by the shell.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    const std::string message = Content(err);
    EXPECT_NE(message.find("many.obj: 100000 parts need "), std::string::npos) << message;
    EXPECT_NE(message.find("of memory available"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(dir + "/t.png"));
}

// Covers the refused values of --distance, then compares a template and a bake through a camera at
// 2.5 with what the core makes at the same distance.
TEST(Cli, DistanceTakesTheSourceThroughItsCamera)
{
    const std::string dir = MakeTempDir("cli-distance");
    const std::string map = "'" + SculptMapFile() + "' ";
    const std::string out = " --out '" + dir + "/t.png'";
    struct Case {
        std::string Arguments;
        const char* Says;
    };
    // The range check is tried just above its upper end with 1000.5, below its lower end, and with
    // a negative number. a.png in the align case is not created, so the distance must be refused
    // before the picture is opened.
    const Case bad[] = {
        {"bake " + map + out + " --distance 6=3", "D from 0 to 5"},
        {"bake " + map + out + " --distance 1=1", "from 1.05 to 1000"},
        {"bake " + map + out + " --distance 1=1000.5", "from 1.05 to 1000"},
        {"bake " + map + out + " --distance 1=-2", "from 1.05 to 1000"},
        {"bake " + map + out + " --distance 1=far", "DIST 0 (far away)"},
        {"bake " + map + out + " --distance 1=auto", "needs a picture to read the lens from"},
        {"bake " + map + out + " --distance 1", "D=DIST"},
        {"template " + map + out + " --direction 1 --distance 2=0.5", "from 1.05 to 1000"},
        {"align " + map + " --source 1=a.png --distance 1=0.5", "from 1.05 to 1000"},
    };
    for (const Case& c : bad) {
        const RunResult result = RunCli(c.Arguments);
        EXPECT_EQ(result.Status, 2) << c.Arguments << "\n" << result.Err;
        EXPECT_NE(result.Err.find("--distance"), std::string::npos) << result.Err;
        EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
        EXPECT_EQ(FileCount(dir), 0u) << c.Arguments;
    }
    EXPECT_NE(RunCli("--help").Out.find("--distance D=DIST"), std::string::npos);

    // The template and the bake are what the core makes through a camera at 2.5.
    const RunResult near = RunCli("template " + map + "--direction 3 --distance 3=2.5 --out '" + dir + "/near.png'");
    ASSERT_EQ(near.Status, 0) << near.Err;
    TOBJStates object;
    NullProgress progress;
    LoadObject(object, SculptMapFile(), progress);
    // The command gives no --width, so 128 has to be its default for the two pictures to agree.
    const TPicture32 expected = RenderDepthImage(object, 3, 128, 2.5);
    const TDecodedImage written = ReadImageFile(dir + "/near.png");
    ASSERT_EQ(written.Width, expected.Width);
    int differ = 0;
    // Compares alpha only: byte 3 of a decoded pixel against the top byte of the packed one.
    // Counting the differences gives one failure with a number instead of thousands of lines.
    for (int y = 0; y < expected.Height; ++y)
        for (int x = 0; x < expected.Width; ++x)
            differ += written.Pixel(x, y)[3] != (expected.At(x, y) >> 24);
    EXPECT_EQ(differ, 0);

    const std::string source = " --source '3=" + SourceImageFile() + "@-1.2,-1.2,2.4,2.4'";
    const RunResult bake = RunCli("bake " + map + "--out '" + dir + "/near-bake.png'" + source + " --distance 3=2.5");
    ASSERT_EQ(bake.Status, 0) << bake.Err;
    // Distance 3 is given twice. The result has to differ from the bake at 2.5, so the later
    // value, 0, is the one that counts.
    const RunResult far =
        RunCli("bake " + map + "--out '" + dir + "/far-bake.png'" + source + " --distance 3=2.5 --distance 3=0");
    ASSERT_EQ(far.Status, 0) << far.Err;
    TSources sources;
    ResetAllSources(sources, TObjectKind::SculptMap);
    OpenSourceImage(sources, 3, SourceImageFile());
    // The first four numbers repeat the placement after the @ in --source, and the fifth is the
    // distance of the camera.
    sources.SourcePlacements[3] = {-1.2, -1.2, 2.4, 2.4, 2.5};
    TTextures textures;
    CreateTextures(textures, 1, 512);
    Bake(object, {3, 0, 1024}, sources, textures, progress);
    std::string notices;
    const std::vector<std::string> inProcess = SaveTextures(textures, dir + "/inprocess.png", {}, notices);
    ASSERT_EQ(inProcess.size(), 1u);
    EXPECT_EQ(ReadImageFile(dir + "/near-bake.png").Rgba, ReadImageFile(inProcess[0]).Rgba);
    EXPECT_NE(ReadImageFile(dir + "/far-bake.png").Rgba, ReadImageFile(inProcess[0]).Rgba);
}

// A copy of texora-cli in a folder of its own finds no mesh reader beside it nor in the
// install's folder and says which program it looked for where; with the reader copied beside
// it, it reads the glb.
TEST(Cli, TheMeshReaderIsFoundBesideTheProgram)
{
    namespace fs = std::filesystem;
    // The extra bin folder keeps the second place searched, ../libexec, inside this test's own
    // folder.
    const std::string dir = MakeTempDir("cli-reader") + "/bin";
    fs::create_directories(dir);
    const fs::path built = fs::path(TEXORA_CLI_PATH).parent_path();
    // copy_file also carries over the permissions, so the copy can be executed.
    fs::copy_file(TEXORA_CLI_PATH, dir + "/texora-cli");
    const std::string glb = TestDataPath("mesh/prism.glb");
    const std::string command = "'" + dir + "/texora-cli' info '" + glb + "' 2>&1";
    // Used before and after the reader is copied. It starts the copied program, which RunCli
    // cannot do, and returns both streams as one text because of the 2>&1 in the command. If the
    // pipe cannot be opened the text stays empty and the checks fail.
    auto run = [&command] {
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        for (std::size_t got; pipe != nullptr && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        if (pipe != nullptr)
            pclose(pipe);
        return out;
    };
    const std::string missing = run();
    EXPECT_NE(missing.find(glb +
                           ": the program texora-mesh-reader, which reads this format, is not installed "
                           "(looked for " +
                           dir + "/texora-mesh-reader and " + dir + "/../libexec/texora/texora-mesh-reader)"),
              std::string::npos)
        << missing;
    // Without the reader info still describes the sphere, just as for a file it cannot read.
    EXPECT_NE(missing.find("\"default_sphere\": true"), std::string::npos) << missing;

    // The reader is taken from the folder of the built program, so it must have been built there
    // before this test runs.
    fs::copy_file(built / "texora-mesh-reader", dir + "/texora-mesh-reader");
    const std::string found = run();
    EXPECT_NE(found.find("\"default_sphere\": false"), std::string::npos) << found;
    EXPECT_NE(found.find("\"faces\": 16,"), std::string::npos) << found;
}
