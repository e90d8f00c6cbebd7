// Replays every input kept under tests/data/crashers, and the decompression bombs made here,
// through texora-cli: none may crash it, print a JSON null where a number belongs, or take more
// memory than its picture's one full-size copy.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct CliRun {
    int Status = -1; // the exit status, -1 when a signal ended it
    std::string Out;
    long PeakKilobytes = 0;
};

// texora-cli with these arguments, its standard output and its peak resident memory.
CliRun RunCli(const std::vector<std::string>& arguments)
{
    static const std::string dir = MakeTempDir("crashers-run");
    const std::string out = dir + "/out.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        dup2(null, 2);
        std::vector<char*> argv = {const_cast<char*>(TEXORA_CLI_PATH)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(TEXORA_CLI_PATH, argv.data());
        _exit(127);
    }
    CliRun run;
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.PeakKilobytes = usage.ru_maxrss;
    }
    run.Out = Content(out);
    return run;
}

void Put16(Bytes& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Put32BE(Bytes& out, std::uint32_t v)
{
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A 16384 x 16384 black 1-bit PNG: 33 MB of rows that deflate to about 32 KB.
Bytes OneBitPng()
{
    constexpr std::uint32_t side = 16384;
    const Bytes rows(std::size_t(side) * (1 + side / 8), 0);
    uLongf packedSize = compressBound(uLong(rows.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9);
    packed.resize(packedSize);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&png](const char* type, const Bytes& data) {
        Put32BE(png, std::uint32_t(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        Put32BE(png, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    Bytes header;
    Put32BE(header, side);
    Put32BE(header, side);
    header.insert(header.end(), {1, 0, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// A 16384 x 16384 grey RLE TGA: one packet of 128 black pixels after another, 4 MB.
Bytes RleTga()
{
    constexpr unsigned side = 16384;
    Bytes tga = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(tga, side);
    Put16(tga, side);
    tga.insert(tga.end(), {8, 0x20});
    tga.reserve(tga.size() + std::size_t(side) * side / 64);
    for (std::size_t packet = 0; packet < std::size_t(side) * side / 128; ++packet)
        tga.insert(tga.end(), {0xff, 0x00});
    return tga;
}

// Every crasher: the kept files and the bombs written here.
std::vector<std::string> Crashers()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(TestDataPath("crashers")))
            if (entry.path().extension() != ".md")
                all.push_back(entry.path().string());
        const std::string dir = MakeTempDir("crashers");
        SaveBytes(dir + "/one-bit-16384.png", OneBitPng());
        SaveBytes(dir + "/rle-16384.tga", RleTga());
        all.push_back(dir + "/one-bit-16384.png");
        all.push_back(dir + "/rle-16384.tga");
        return all;
    }();
    return files;
}

bool IsPicture(const std::string& file)
{
    const std::string ext = fs::path(file).extension().string();
    return ext == ".png" || ext == ".tga" || ext == ".bmp" || ext == ".jpg";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasured = false; // AddressSanitizer's own memory hides the program's
#else
constexpr bool kMeasured = true;
#endif

// The most any of them may take: one full-size 16384 x 16384 picture (1 GiB) and the program.
constexpr long kPeakKilobytes = 1200 * 1000;

} // namespace

TEST(Crashers, InfoAndDumpNeverCrashOrPrintNull)
{
    for (const std::string& file : Crashers()) {
        SCOPED_TRACE(file);
        const CliRun info = RunCli({"info", file});
        EXPECT_EQ(info.Status, 0);
        // Only the reason may be null (none is needed): every number is a number.
        std::string numbers = info.Out;
        for (const std::string allowed : {"\"reason\": null", "\"bounding_box\": null"})
            for (std::size_t at; (at = numbers.find(allowed)) != std::string::npos;)
                numbers.erase(at, allowed.size());
        EXPECT_EQ(numbers.find("null"), std::string::npos) << info.Out;
        // No sculpt map is 16384 pixels wide: refused from the header, long before 1 GiB.
        if (kMeasured) {
            EXPECT_LT(info.PeakKilobytes, 200 * 1000);
        }

        const CliRun dump = RunCli({"dump", file});
        EXPECT_TRUE(dump.Status == 0 || dump.Status == 1) << dump.Status;
        EXPECT_EQ(dump.Out.find("null"), std::string::npos);
        if (dump.Status == 1) {
            EXPECT_EQ(dump.Out, "");
        }
    }
}

TEST(Crashers, PicturesAsSourcesKeepOneFullSizeCopy)
{
    const std::string dir = MakeTempDir("crashers-bake");
    for (const std::string& file : Crashers()) {
        if (!IsPicture(file))
            continue;
        SCOPED_TRACE(file);
        const std::string out = dir + "/" + fs::path(file).stem().string() + ".png";
        const CliRun bake = RunCli({"bake", "--sphere", "--type", "xray", "--source", "0=" + file, "--out", out});
        EXPECT_TRUE(bake.Status == 0 || bake.Status == 1) << bake.Status;
        EXPECT_EQ(fs::exists(out), bake.Status == 0);
        if (kMeasured) {
            EXPECT_LT(bake.PeakKilobytes, kPeakKilobytes);
        }
    }
}
