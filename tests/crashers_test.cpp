// Replays every input kept under tests/data/crashers, and the decompression bombs made here,
// through texora-cli: none may crash it, print a JSON null where a number belongs, or take more
// memory than its picture's one full-size copy; the bombs whose data cannot fill the picture they
// claim are refused for it, naming the file.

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

#include "image_fixtures.h"
#include "rendered_photos.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct CliRun {
    int Status = -1; // the exit status, -1 when a signal ended it
    std::string Out;
    std::string Err;
    long PeakKilobytes = 0;
};

// texora-cli with these arguments, its standard output and its peak resident memory.
CliRun RunCli(const std::vector<std::string>& arguments)
{
    static const std::string dir = MakeTempDir("crashers-run");
    const std::string out = dir + "/out.txt";
    const std::string err = dir + "/err.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(errFd, 2);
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
    run.Err = Content(err);
    return run;
}

void Put16(Bytes& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Put32BE(Bytes& out, std::uint32_t v)
{
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A PNG of 1-bit samples in this colour type, chunks (type and data) between IHDR and IDAT.
Bytes PngFile(std::uint32_t width, std::uint32_t height, std::uint8_t colourType,
              const std::vector<std::pair<const char*, Bytes>>& chunks, const Bytes& packed)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&png](const char* type, const Bytes& data) {
        Put32BE(png, std::uint32_t(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        Put32BE(png, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    Bytes header;
    Put32BE(header, width);
    Put32BE(header, height);
    header.insert(header.end(), {1, colourType, 0, 0, 0});
    chunk("IHDR", header);
    for (const auto& [type, data] : chunks)
        chunk(type, data);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// Two colours, the first of them transparent.
const std::vector<std::pair<const char*, Bytes>> kClearAndBlue = {{"PLTE", {0, 0, 0, 30, 60, 200}}, {"tRNS", {0}}};

// rows zlib-compressed at its best, fed in pieces of piece bytes, count of them.
Bytes Deflated(const Bytes& piece, std::size_t count)
{
    z_stream stream{};
    deflateInit(&stream, 9);
    Bytes packed(piece.size() * count / 1000 + 4096);
    stream.next_out = packed.data();
    stream.avail_out = uInt(packed.size());
    for (std::size_t i = 0; i < count; ++i) {
        stream.next_in = const_cast<Bytef*>(piece.data());
        stream.avail_in = uInt(piece.size());
        deflate(&stream, i + 1 == count ? Z_FINISH : Z_NO_FLUSH);
    }
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

// A 16384 x 16384 black 1-bit PNG: 33 MB of rows that deflate to about 32 KB.
Bytes OneBitPng()
{
    constexpr std::uint32_t side = 16384;
    return PngFile(side, side, 0, {}, Deflated(Bytes(1 + side / 8, 0), side));
}

// The same picture with a palette whose colour is transparent: with alpha, for the cut-out.
Bytes OneBitPaletteAlphaPng()
{
    constexpr std::uint32_t side = 16384;
    return PngFile(side, side, 3, kClearAndBlue, Deflated(Bytes(1 + side / 8, 0), side));
}

// 64 x 64, clear and blue in stripes four pixels wide: a small source with alpha.
Bytes StripedPng()
{
    Bytes rows;
    for (int y = 0; y < 64; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), 8, 0x0f);
    }
    return PngFile(64, 64, 3, kClearAndBlue, Deflated(rows, 1));
}

// 1 x 268,435,456 pixels of 1 bit: two bytes a row with the filter byte, 537 MB that deflate
// to 522 KB; one row pointer each would be 2 GiB, and every row costs libpng its own call.
Bytes OneBitStripPng()
{
    constexpr std::size_t rows = std::size_t(1) << 28;
    constexpr std::size_t piece = std::size_t(1) << 20;
    return PngFile(1, std::uint32_t(rows), 0, {}, Deflated(Bytes(2 * piece, 0), rows / piece));
}

void AppendSegment(Bytes& out, std::uint8_t marker, const Bytes& body)
{
    out.insert(out.end(), {0xff, marker, std::uint8_t((body.size() + 2) >> 8), std::uint8_t(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

// A JPEG's start marker and one quantisation table of ones, table 0.
Bytes JpegStart()
{
    Bytes jpeg = {0xff, 0xd8};
    Bytes dqt(65, 1);
    dqt[0] = 0;
    AppendSegment(jpeg, 0xdb, dqt);
    return jpeg;
}

// A progressive 4:2:0 JPEG of 16384 x 16384 pixels with one DC scan of every component, each
// block's difference a one-bit code: 786 KB of scan, 768 MiB of coefficients to keep.
Bytes DcScanJpeg()
{
    Bytes jpeg = JpegStart();
    AppendSegment(jpeg, 0xc2, {8, 0x40, 0, 0x40, 0, 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
    Bytes dht(18, 0);
    dht[1] = 1; // one code of one bit, category 0
    AppendSegment(jpeg, 0xc4, dht);
    AppendSegment(jpeg, 0xda, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0});
    // 1024 x 1024 MCUs of six blocks, a bit each.
    jpeg.resize(jpeg.size() + 1024 * 1024 * 6 / 8, 0);
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    return jpeg;
}

// A progressive grey JPEG of 4096 x 4096 pixels whose DC scan is followed by 600 scans of the
// first AC band that end every block at once: a few KB, each scan a pass over 262,144 blocks.
Bytes ManyScansJpeg()
{
    Bytes jpeg = JpegStart();
    AppendSegment(jpeg, 0xc2, {8, 0x10, 0, 0x10, 0, 1, 1, 0x11, 0});
    Bytes dc(18, 0);
    dc[1] = 1; // one code of one bit, category 0
    AppendSegment(jpeg, 0xc4, dc);
    Bytes ac(18, 0);
    ac[0] = 0x10;
    ac[1] = 1;
    ac[17] = 0xe0; // one code of one bit: 2^14 and 14 more bits of blocks end here
    AppendSegment(jpeg, 0xc4, ac);
    AppendSegment(jpeg, 0xda, {1, 1, 0x00, 0, 0, 0});
    jpeg.resize(jpeg.size() + 512 * 512 / 8, 0);
    // Eight runs of 32,767 blocks: "0" then fourteen ones, 15 bits each, with 0xff stuffed.
    Bytes runs;
    std::uint32_t bits = 0;
    int held = 0;
    for (int run = 0; run < 9; ++run) {
        bits = (bits << 15) | 0x3fff;
        held += 15;
        while (held >= 8) {
            held -= 8;
            runs.push_back(std::uint8_t(bits >> held));
            if (runs.back() == 0xff)
                runs.push_back(0);
        }
    }
    runs.push_back(std::uint8_t((bits << (8 - held)) | ((1u << (8 - held)) - 1)));
    if (runs.back() == 0xff)
        runs.push_back(0);
    for (int scan = 0; scan < 600; ++scan) {
        AppendSegment(jpeg, 0xda, {1, 1, 0x00, 1, 63, 0});
        jpeg.insert(jpeg.end(), runs.begin(), runs.end());
    }
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    return jpeg;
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

// The pictures made here, written once, with what their refusal says; an empty problem for one
// that is read.
struct Bomb {
    std::string Name;
    Bytes (*Make)();
    std::string Problem;
};

const std::vector<Bomb>& Bombs()
{
    static const std::vector<Bomb> bombs = {
        {"striped.png", StripedPng, ""},
        {"one-bit-16384.png", OneBitPng, ""},
        {"one-bit-alpha-16384.png", OneBitPaletteAlphaPng, ""},
        {"rle-16384.tga", RleTga, ""},
        {"one-bit-strip.png", OneBitStripPng, "a source may be at most 16384 pixels a side"},
        {"dc-scan-16384.jpg", DcScanJpeg, "MiB of coefficient memory"},
        {"many-scans.jpg", ManyScansJpeg, "the file has more than 500 scans"},
    };
    return bombs;
}

std::string BombPath(const std::string& name)
{
    static const std::string dir = [] {
        const std::string made = MakeTempDir("crashers");
        for (const Bomb& bomb : Bombs())
            SaveBytes(made + "/" + bomb.Name, bomb.Make());
        return made;
    }();
    return dir + "/" + name;
}

// Every crasher: the kept files and the bombs written here.
std::vector<std::string> Crashers()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(TestDataPath("crashers")))
            if (entry.path().extension() != ".md")
                all.push_back(entry.path().string());
        for (const Bomb& bomb : Bombs())
            all.push_back(BombPath(bomb.Name));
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

TEST(Crashers, ProjectsAreRefusedNamingTheFile)
{
    const std::string dir = MakeTempDir("crashers-project");
    for (const std::string& file : Crashers()) {
        if (fs::path(file).extension() != ".texora")
            continue;
        SCOPED_TRACE(file);
        const CliRun bake = RunCli({"bake", "--project", file, "--out", dir + "/p.png"});
        EXPECT_EQ(bake.Status, 1);
        EXPECT_EQ(bake.Err.find("texora-cli: " + file + ": "), 0u) << bake.Err;
        EXPECT_TRUE(FolderEntries(dir).empty());
    }
}

TEST(Crashers, PicturesAsSourcesKeepOneFullSizeCopy)
{
    const std::string dir = MakeTempDir("crashers-bake");
    for (const std::string& file : Crashers()) {
        if (!IsPicture(file))
            continue;
        // The cut-out reads the source's alpha around every sample as well.
        for (const char* alpha : {"off", "on"}) {
            SCOPED_TRACE(file + ", --source-alpha " + alpha);
            const std::string out = dir + "/" + fs::path(file).stem().string() + ".png";
            const CliRun bake = RunCli({"bake", "--sphere", "--type", "xray", "--source", "0=" + file, "--source-alpha",
                                        alpha, "--out", out, "--overwrite"});
            EXPECT_TRUE(bake.Status == 0 || bake.Status == 1) << bake.Status;
            EXPECT_EQ(fs::exists(out), bake.Status == 0);
            fs::remove(out);
            if (kMeasured) {
                EXPECT_LT(bake.PeakKilobytes, kPeakKilobytes);
            }
        }
    }
}

// Alignment reads every pixel of a source and every face of the object: each bad picture is
// reported (unreadable, or no outline in it) and each bad object refused, never a crash.
TEST(Crashers, AlignmentNeverCrashesOnThem)
{
    const std::string dir = MakeTempDir("crashers-align");
    const std::string photo = dir + "/photo.png";
    TPhotoOptions options;
    options.Width = options.Height = 96;
    options.Placement = {-1.3, -1.3, 2.6, 2.6};
    SaveBytes(photo, EncodePngFixture(RenderPhoto(LoadScene(TSceneKind::Sphere).Object, 1, options).Picture, false));
    for (const std::string& file : Crashers()) {
        SCOPED_TRACE(file);
        const bool picture = IsPicture(file);
        const std::string object = picture ? "--sphere" : file;
        const std::string source = picture ? "0=" + file : "1=" + photo;
        const CliRun align = RunCli({"align", object, "--source", source, "--source", "4=" + photo});
        EXPECT_TRUE(align.Status == 0 || align.Status == 1) << align.Status;
        if (align.Status == 1) {
            EXPECT_EQ(align.Out, "");
            // The bad file, or the photograph when the object shows nothing it could be laid on.
            EXPECT_TRUE(align.Err.rfind("texora-cli: " + file + ": ", 0) == 0 ||
                        align.Err.rfind("texora-cli: " + photo + ": ", 0) == 0)
                << align.Err;
        } else {
            EXPECT_EQ(align.Out.find("null"), std::string::npos) << align.Out;
        }
        const std::string out = dir + "/aligned.png";
        const CliRun bake = RunCli({"bake", object, "--align", "on", "--source", source, "--out", out, "--overwrite"});
        EXPECT_TRUE(bake.Status == 0 || bake.Status == 1) << bake.Status;
        EXPECT_EQ(fs::exists(out), bake.Status == 0);
        fs::remove(out);
        if (kMeasured) {
            EXPECT_LT(align.PeakKilobytes, 2 * kPeakKilobytes);
            EXPECT_LT(bake.PeakKilobytes, 2 * kPeakKilobytes);
        }
    }
}

TEST(Crashers, BombsAreRefusedForWhatTheirDataCannotFill)
{
    const std::string dir = MakeTempDir("crashers-bombs");
    std::vector<std::pair<std::string, std::string>> cases;
    for (const Bomb& bomb : Bombs())
        if (!bomb.Problem.empty())
            cases.emplace_back(BombPath(bomb.Name), bomb.Problem);
    cases.emplace_back(TestDataPath("crashers/rle8-16384.bmp"), "can paint at most 255 of the 268435456 pixels");
    cases.emplace_back(TestDataPath("crashers/claims-16384.jpg"), "too short for the 16384 x 16384 pixels");
    cases.emplace_back(TestDataPath("crashers/sequential-spectral-16384.jpg"),
                       "too short for the 16384 x 16384 pixels");
    cases.emplace_back(TestDataPath("crashers/progressive-ac-first.jpg"), "holds no DC coefficients");
    for (const auto& [file, problem] : cases) {
        SCOPED_TRACE(file);
        const CliRun bake = RunCli({"bake", "--sphere", "--source", "0=" + file, "--out", dir + "/o.png"});
        EXPECT_EQ(bake.Status, 1);
        EXPECT_EQ(bake.Err.rfind("texora-cli: " + file + ": ", 0), 0u) << bake.Err;
        EXPECT_NE(bake.Err.find(problem), std::string::npos) << bake.Err;
        EXPECT_FALSE(fs::exists(dir + "/o.png"));
    }
}

// Texture coordinates far outside 0..1 reach every rasteriser: the texels of the bakes, the
// shadow's and the template's depth maps. The sanitizer build reports any conversion out of int's
// range; every command must succeed.
TEST(Crashers, FarTextureCoordinatesBakeWithEveryKindOfPass)
{
    const std::string dir = MakeTempDir("crashers-far");
    const std::string object = TestDataPath("crashers/far-texture-coordinates.obj");
    const std::string source = "0=" + BombPath("striped.png");
    const std::vector<std::vector<std::string>> runs = {
        {"bake", object, "--type", "xray", "--source", source, "--out", dir + "/xray.png"},
        {"bake", object, "--source", source, "--source-alpha", "on", "--blend", "angle", "--fill", "on", "--out",
         dir + "/angle.png"},
        {"bake", object, "--shadow", "--size", "1024", "--out", dir + "/shadow.png"},
        {"template", object, "--direction", "2", "--out", dir + "/template.png"},
        {"dump", object},
    };
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments[0] + " " + arguments.back());
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(run.Err.find("runtime error"), std::string::npos) << run.Err;
    }
}
