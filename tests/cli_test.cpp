#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "object/object_loader.h"
#include "object/placement.h"
#include "test_support.h"

namespace {

struct RunResult {
    int Status = -1;
    std::string Out;
    std::string Err;
};

std::string ReadText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = LoadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

RunResult RunCli(const std::string& arguments)
{
    static const std::string dir = MakeTempDir("cli");
    const std::string out = dir + "/out.txt", err = dir + "/err.txt";
    const std::string command = std::string("'") + TEXORA_CLI_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
    RunResult result;
    const int raw = std::system(command.c_str());
    result.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.Out = ReadText(out);
    result.Err = ReadText(err);
    return result;
}

// The 27 numbers of every face in a dump, in order.
std::vector<std::vector<double>> DumpedFaces(const std::string& json)
{
    std::vector<std::vector<double>> faces;
    std::size_t pos = 0;
    while ((pos = json.find("\n  [", pos)) != std::string::npos) {
        const char* p = json.c_str() + pos + 4;
        std::vector<double> face;
        for (int k = 0; k < 27; ++k) {
            char* end = nullptr;
            face.push_back(std::strtod(p, &end));
            p = end + (*end == ',' ? 2 : 0);
        }
        faces.push_back(face);
        pos += 4;
    }
    return faces;
}

void ExpectDumpEquals(const std::string& json, const TOBJState& part)
{
    const std::vector<std::vector<double>> faces = DumpedFaces(json);
    ASSERT_EQ(faces.size(), part.Faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f)
        ASSERT_EQ(0, std::memcmp(faces[f].data(), &part.Faces[f], sizeof(TObjFace))) << "face " << f;
}

std::string SculptMapFile()
{
    static const std::string path = [] {
        TPicture32 picture(64, 64);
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

    const RunResult missing = RunCli("info /nonexistent/map.tga");
    EXPECT_EQ(missing.Status, 0);
    EXPECT_NE(missing.Out.find("\"default_sphere\": true"), std::string::npos);
    EXPECT_NE(missing.Err.find("/nonexistent/map.tga"), std::string::npos) << missing.Err;
    EXPECT_NE(missing.Err.find("default sphere"), std::string::npos);
}

TEST(Cli, DumpReadsBackToTheSameDoubles)
{
    TOBJStates loaded;
    NullProgress progress;
    LoadObject(loaded, SculptMapFile(), progress);

    const RunResult plain = RunCli("dump '" + SculptMapFile() + "'");
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    EXPECT_EQ(plain.Out.rfind("{\"object_kind\": 1, \"parts\": [\n {\"name\": \"Sculpted Prim\", \"faces\": [", 0), 0u);
    ExpectDumpEquals(plain.Out, loaded.Parts[0]);

    TOBJStates turned;
    CopyObject(loaded, turned, {});
    ApplyRotation(loaded, turned, {30, -45, 90});
    NormalizeObject(turned);
    const RunResult rotated = RunCli("dump '" + SculptMapFile() + "' --rotate 30,-45,90");
    ASSERT_EQ(rotated.Status, 0) << rotated.Err;
    ExpectDumpEquals(rotated.Out, turned.Parts[0]);
}

TEST(Cli, BadUsageExitsWithTwo)
{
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
        EXPECT_TRUE(result.Out.empty()) << arguments;
        EXPECT_NE(result.Err.find("texora-cli: "), std::string::npos) << arguments;
    }
    const RunResult help = RunCli("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("Usage: texora-cli"), std::string::npos);
    const RunResult version = RunCli("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out.rfind("texora-cli ", 0), 0u);
}
