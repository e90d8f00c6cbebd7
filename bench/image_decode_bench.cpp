// Decoding a 2048 x 2048 picture held in memory, per format. The files are written here, so the
// figures do not depend on any file on disk.
#include <benchmark/benchmark.h>

#include <png.h>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/bmp_reader.h"
#include "imageio/png_reader.h"
#include "imageio/tga_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kSide = 2048;

// A texture-like picture: flat patches (which RLE packs into runs) beside noisy gradients (which
// it stores as raw packets). Rows top first, RGB.
Bytes MakeRgb()
{
    Bytes rgb(std::size_t(kSide) * kSide * 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = rgb.data() + (std::size_t(y) * kSide + std::size_t(x)) * 3;
            // The generator advances on flat pixels too, so a noisy pixel's value depends only on
            // its position in the picture.
            noise = noise * 1664525u + 1013904223u;
            // Squares of 64 x 64 pixels alternate like a chessboard: x = 70, y = 10 gives 1 + 0,
            // odd, hence noisy; x = 70, y = 70 gives 1 + 1, even, hence flat.
            if (((x >> 6) + (y >> 6)) % 2 == 0) {
                p[0] = std::uint8_t(x >> 6);
                p[1] = std::uint8_t(y >> 6);
                p[2] = 200;
            } else {
                // Only the top bits of the noise are used: they add 0 to 7 here, 0 to 15 to green
                // and 0 to 3 to blue. The cast wraps each sum modulo 256, so the gradients repeat
                // every 256 pixels.
                p[0] = std::uint8_t(x + (noise >> 29));
                p[1] = std::uint8_t(y + (noise >> 28));
                p[2] = std::uint8_t((x ^ y) + (noise >> 30));
            }
        }
    return rgb;
}

// Low byte first, as both TGA and BMP store their numbers: 2048, which is 0x0800, goes out as 00
// 08.
void Put16(Bytes& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

Bytes MakeTga(const Bytes& rgb, bool rle)
{
    // Type 2 is uncompressed true colour and 10 its run-length form. These twelve bytes, the two
    // sizes, the depth and the descriptor make up the 18-byte header.
    Bytes out = {0, 0, std::uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(out, kSide);
    Put16(out, kSide);
    out.push_back(24);
    out.push_back(0x20); // top origin
    // TGA stores blue first. Returning the three bytes as an array also lets the packer compare
    // whole pixels with ==.
    auto bgr = [&](std::size_t i) { return std::array<std::uint8_t, 3>{rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3]}; };
    const std::size_t count = std::size_t(kSide) * kSide;
    if (!rle) {
        for (std::size_t i = 0; i < count; ++i)
            for (std::uint8_t c : bgr(i))
                out.push_back(c);
        return out;
    }
    // Packets stay within a row, as TGA 2.0 asks.
    for (std::size_t row = 0; row < std::size_t(kSide); ++row) {
        std::size_t i = row * kSide;
        const std::size_t end = i + kSide;
        while (i < end) {
            // The length is capped at 128 because a packet header keeps the length less one in its
            // low seven bits. The test against the row's end comes first, so no pixel of the next
            // row is compared.
            std::size_t run = 1;
            while (i + run < end && run < 128 && bgr(i + run) == bgr(i))
                ++run;
            if (run > 1) {
                // The high bit marks a run, and its pixel is stored once: five equal pixels become
                // 0x84 and three bytes.
                out.push_back(std::uint8_t(0x80 | (run - 1)));
                for (std::uint8_t c : bgr(i))
                    out.push_back(c);
                i += run;
                continue;
            }
            std::size_t raw = 1;
            // A raw packet stops before a pixel that equals its successor, leaving that pair to
            // start a run. The first pixel needs no test, since a run of one means it differs from
            // the next or ends the row. For A B C C the output is 0x01 A B, then 0x81 C.
            while (i + raw < end && raw < 128 && !(i + raw + 1 < end && bgr(i + raw) == bgr(i + raw + 1)))
                ++raw;
            out.push_back(std::uint8_t(raw - 1));
            for (std::size_t k = 0; k < raw; ++k)
                for (std::uint8_t c : bgr(i + k))
                    out.push_back(c);
            i += raw;
        }
    }
    return out;
}

Bytes MakeBmp(const Bytes& rgb)
{
    // BMP rows are padded to a multiple of four bytes. Here 2048 * 3 = 6144 already is one, so the
    // padding is empty, but another kSide may need it.
    const std::size_t stride = (std::size_t(kSide) * 3 + 3) / 4 * 4;
    // The pixels start right after the 14-byte file header and the 40-byte info header, there
    // being no palette at 24 bits.
    const std::uint32_t offset = 14 + 40;
    Bytes out = {'B', 'M'};
    Put32(out, std::uint32_t(offset + stride * kSide));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, kSide);
    Put32(out, kSide); // bottom-up
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, std::uint32_t(stride * kSide));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // A positive height means the bottom row comes first, so the top-first picture is walked
    // backwards.
    for (int y = kSide - 1; y >= 0; --y) {
        const std::uint8_t* p = rgb.data() + std::size_t(y) * kSide * 3;
        for (int x = 0; x < kSide; ++x, p += 3) {
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        out.resize(out.size() + stride - std::size_t(kSide) * 3, 0);
    }
    return out;
}

Bytes MakePng(const Bytes& rgb)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // libpng reports a failed write by jumping back here, where both structs are freed before the
    // error becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the benchmark picture");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The header must be set before this call, and the rows must follow it top first.
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y)
        png_write_row(png, rgb.data() + std::size_t(y) * kSide * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct TFiles {
    Bytes Png, TgaRaw, TgaRle, Bmp;
};

// Built on the first call and shared by all four benchmarks. Each file is decoded once and
// compared pixel by pixel, with alpha expected to be 255 since none of the files stores any.
const TFiles& Files()
{
    static const TFiles files = [] {
        const Bytes rgb = MakeRgb();
        TFiles made{MakePng(rgb), MakeTga(rgb, false), MakeTga(rgb, true), MakeBmp(rgb)};
        // Timing a reader that refuses or misreads its input would measure nothing useful.
        for (const TDecodedImage& image : {DecodePng(made.Png, "bench.png"), DecodeTga(made.TgaRaw, "bench.tga"),
                                           DecodeTga(made.TgaRle, "bench-rle.tga"), DecodeBmp(made.Bmp, "bench.bmp")})
            for (std::size_t i = 0; i < rgb.size() / 3; ++i)
                if (image.Rgba[i * 4] != rgb[i * 3] || image.Rgba[i * 4 + 1] != rgb[i * 3 + 1] ||
                    image.Rgba[i * 4 + 2] != rgb[i * 3 + 2] || image.Rgba[i * 4 + 3] != 255)
                    throw std::runtime_error("a benchmark file does not decode to its picture");
        return made;
    }();
    return files;
}

template <TDecodedImage (*Decode)(std::span<const std::uint8_t>, const std::string&, const TImageSizeCheck&)>
void DecodeBench(benchmark::State& state, const Bytes& file)
{
    for (auto _ : state) {
        // The image lives for one iteration, so its destruction is timed along with the decoding.
        TDecodedImage image = Decode(file, "bench", {});
        benchmark::DoNotOptimize(image.Rgba.data());
    }
    // Counts the decoded RGBA bytes, 16 MiB per iteration, not the file's, so the rates of the
    // formats compare directly. The cast comes first to keep the product in 64 bits.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSide * kSide * 4);
    state.counters["file_MiB"] = double(file.size()) / (1024.0 * 1024.0);
}

// Files() is evaluated before DecodeBench is entered, so making and checking the files stays
// outside the timing.
void BM_DecodePng(benchmark::State& state) { DecodeBench<DecodePng>(state, Files().Png); }
void BM_DecodeTgaRaw(benchmark::State& state) { DecodeBench<DecodeTga>(state, Files().TgaRaw); }
void BM_DecodeTgaRle(benchmark::State& state) { DecodeBench<DecodeTga>(state, Files().TgaRle); }
void BM_DecodeBmp24(benchmark::State& state) { DecodeBench<DecodeBmp>(state, Files().Bmp); }

BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTgaRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTgaRle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBmp24)->Unit(benchmark::kMillisecond);

} // namespace
