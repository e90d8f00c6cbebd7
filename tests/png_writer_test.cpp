/*
 * Checks the PNG encoder from the outside: noise pictures are encoded, and the resulting bytes are
 * taken apart and compared with the source pixels. ParseChunks cuts a file into chunks; the tests
 * then compare chunk contents directly, or join the IDAT data and pass it through Inflate to reach
 * the raw rows. A round trip through DecodePng covers whole pictures, and another test feeds in
 * input the encoder must refuse. The band tests give EncodePngRows a callback that supplies rows
 * on request, and check the order of its calls, its output and its errors.
 */
#include "imageio/png_writer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "image_fixtures.h"
#include "base/thread_pool.h"
#include "imageio/png_reader.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string Type;
    Bytes Data;
};

// PNG stores integers with the most significant byte first, so the bytes 0, 0, 0, 37 read as 37.
// Each byte is widened before its shift, since a plain int shifted by 24 could reach the sign bit.
// The caller must have four bytes at p.
std::uint32_t Get32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Splits a PNG file into its chunks, checking the signature, every length and every CRC, and
// that nothing follows IEND.
std::vector<Chunk> ParseChunks(const Bytes& file)
{
    static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<Chunk> chunks;
    EXPECT_GE(file.size(), 8u);
    // Without the signature no chunk boundary means anything, so the list comes back empty.
    // Callers check its size before they index it.
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        ADD_FAILURE() << "bad PNG signature";
        return chunks;
    }
    std::size_t at = 8;
    while (at < file.size()) {
        // A chunk takes at least 12 bytes: four each for length, type and CRC, with data that may
        // be empty. Leaving the loop here keeps at below the file size, so the check after the
        // loop fails as well.
        if (file.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk at " << at;
            break;
        }
        const std::uint32_t length = Get32(&file[at]);
        // Subtracting from the size, instead of adding length to at, cannot wrap round on a huge
        // length. The check above ensures that at least 12 bytes are left to subtract.
        if (file.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk at " << at << " runs past the end";
            break;
        }
        Chunk chunk;
        chunk.Type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunk.Data.assign(file.begin() + std::ptrdiff_t(at + 8), file.begin() + std::ptrdiff_t(at + 8 + length));
        // The CRC covers the type and the data but not the length field, hence the start at at + 4
        // and the count length + 4.
        const std::uint32_t crc = std::uint32_t(crc32(0, &file[at + 4], uInt(length + 4)));
        EXPECT_EQ(Get32(&file[at + 8 + length]), crc) << chunk.Type;
        at += 12 + length;
        chunks.push_back(std::move(chunk));
        if (chunks.back().Type == "IEND")
            break;
    }
    EXPECT_EQ(at, file.size()) << "bytes after IEND";
    return chunks;
}

// Unpacks a zlib stream in pieces of up to 16 KiB. Each piece is appended before the loop looks at
// the result, so the last one, which arrives with Z_STREAM_END, is kept. Input that breaks off
// early ends the loop with a different code and fails the check after it.
Bytes Inflate(const Bytes& compressed)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    Bytes out;
    std::uint8_t buffer[1 << 14];
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = uInt(compressed.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    }
    EXPECT_EQ(result, Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

// Noise with the alpha values a template carries, and the extremes.
TPicture32 TemplateNoise(int width, int height, unsigned seed)
{
    TPicture32 picture = NoisePicture(width, height, seed);
    // Pixels are 0xAARRGGBB: this one is white but fully transparent, so its colour must survive
    // an alpha of 0. The next one needs a width of 2, and DecodesBackToThePicture asks for a 1 x 1
    // picture.
    picture.At(0, 0) = 0x00FFFFFF;
    if (width > 1)
        picture.At(1, 0) = 0x88E6E6E6;
    return picture;
}

TPngOptions MakerTexts(bool withAlpha, const std::string& imageName)
{
    TPngOptions options;
    options.WithAlpha = withAlpha;
    options.Texts = {{"Author", "MIREL PROJECT"}, {"ImageName", imageName}};
    return options;
}

TEST(PngWriter, WritesTheChunksInTheirOrderWithTheirContents)
{
    struct Case {
        bool withAlpha;
        int colourType;
    };
    // PNG colour type 2 is RGB and 6 is RGB with alpha.
    for (const Case c : {Case{false, 2}, Case{true, 6}}) {
        SCOPED_TRACE(c.colourType);
        const Bytes file = EncodePng(TemplateNoise(37, 5, 1), MakerTexts(c.withAlpha, "tex_001"), "tex_001.png");
        const std::vector<Chunk> chunks = ParseChunks(file);
        std::vector<std::string> types;
        // The image data may be split over several IDAT chunks, so a run of them counts as one
        // entry. An IDAT that came after some other chunk would still add a second entry and fail
        // the comparison.
        for (const Chunk& chunk : chunks)
            if (types.empty() || chunk.Type != "IDAT" || types.back() != "IDAT")
                types.push_back(chunk.Type);
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "bKGD", "pHYs", "tEXt", "tEXt", "IDAT", "IEND"}));
        ASSERT_GE(chunks.size(), 7u);

        const Bytes& ihdr = chunks[0].Data;
        ASSERT_EQ(ihdr.size(), 13u);
        EXPECT_EQ(Get32(&ihdr[0]), 37u);
        EXPECT_EQ(Get32(&ihdr[4]), 5u);
        EXPECT_EQ(ihdr[8], 8); // bit depth
        EXPECT_EQ(ihdr[9], c.colourType);
        EXPECT_EQ(ihdr[10], 0); // deflate
        EXPECT_EQ(ihdr[11], 0); // adaptive filtering method
        EXPECT_EQ(ihdr[12], 0); // no interlace

        EXPECT_EQ(chunks[1].Data, Bytes(6, 0)); // black as three 16-bit samples
        // 0x2E23 is 11811 pixels per metre on both axes, which is 300 per inch (11811 x 0.0254);
        // the final 1 names the metre as the unit.
        EXPECT_EQ(chunks[2].Data, (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}));
        // The explicit lengths count the zero byte between key and text, 6 + 1 + 13 = 20 here;
        // without them the literal would end at that zero.
        EXPECT_EQ(std::string(chunks[3].Data.begin(), chunks[3].Data.end()), std::string("Author\0MIREL PROJECT", 20));
        EXPECT_EQ(std::string(chunks[4].Data.begin(), chunks[4].Data.end()), std::string("ImageName\0tex_001", 17));
        EXPECT_TRUE(chunks.back().Data.empty());
    }
}

TEST(PngWriter, FiltersNoRowAndCompressesAtLevelNine)
{
    for (const bool withAlpha : {false, true}) {
        const TPicture32 picture = TemplateNoise(19, 11, 2);
        const std::vector<Chunk> chunks = ParseChunks(EncodePng(picture, MakerTexts(withAlpha, "t"), "t.png"));
        Bytes compressed;
        for (const Chunk& chunk : chunks)
            if (chunk.Type == "IDAT")
                compressed.insert(compressed.end(), chunk.Data.begin(), chunk.Data.end());
        ASSERT_GE(compressed.size(), 2u);
        // zlib's header records the level class: 3 for the slowest, best compression.
        EXPECT_EQ(compressed[1] >> 6, 3);
        const Bytes raw = Inflate(compressed);
        const std::size_t channels = withAlpha ? 4 : 3;
        // One filter byte leads each row: 1 + 19 x 3 = 58 bytes without alpha, 1 + 19 x 4 = 77
        // with it.
        const std::size_t rowSize = 1 + 19 * channels;
        ASSERT_EQ(raw.size(), rowSize * 11);
        for (int y = 0; y < 11; ++y) {
            const std::uint8_t* row = &raw[std::size_t(y) * rowSize];
            EXPECT_EQ(row[0], 0) << "filter of row " << y;
            // Filter None: the row holds the samples themselves.
            for (int x = 0; x < 19; ++x) {
                std::uint8_t a, r, g, b;
                SplitPixel(picture.At(x, y), a, r, g, b);
                const std::uint8_t* p = row + 1 + std::size_t(x) * channels;
                EXPECT_EQ(p[0], r);
                EXPECT_EQ(p[1], g);
                EXPECT_EQ(p[2], b);
                if (withAlpha) {
                    EXPECT_EQ(p[3], a);
                }
            }
        }
    }
}

TEST(PngWriter, DecodesBackToThePicture)
{
    struct Case {
        int width, height;
        bool withAlpha;
    };
    // The seed mixes width and height, so 64 x 3 gives 64003 and 3 x 64 gives 3064: each size gets
    // its own noise.
    for (const Case c : {Case{1, 1, false}, Case{64, 3, false}, Case{3, 64, true}, Case{255, 255, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const TPicture32 picture = TemplateNoise(c.width, c.height, unsigned(c.width * 1000 + c.height));
        const TDecodedImage image = DecodePng(EncodePng(picture, MakerTexts(c.withAlpha, "x"), "x.png"), "x.png");
        ASSERT_EQ(image.Width, c.width);
        ASSERT_EQ(image.Height, c.height);
        EXPECT_EQ(image.HasAlpha, c.withAlpha);
        const TPicture32 back = ToPicture32(image);
        for (std::size_t i = 0; i < picture.Pixels.size(); ++i) {
            // Without alpha the alpha byte is dropped: the reader gives 255.
            const TPixel32 expected = c.withAlpha ? picture.Pixels[i] : (picture.Pixels[i] | 0xFF000000u);
            ASSERT_EQ(back.Pixels[i], expected) << i;
        }
    }
}

TEST(PngWriter, RefusesWhatItCannotWriteNamingTheFile)
{
    TPngOptions badKey;
    badKey.Texts = {{"", "no key"}};
    struct Case {
        TPicture32 picture;
        TPngOptions options;
    };
    // No pixels at all, a width of zero, and a text with an empty key. An exception other than
    // TFileError would escape the catch and fail the test.
    const Case cases[] = {{TPicture32(), {}}, {TPicture32(0, 5), {}}, {TPicture32(2, 2), badKey}};
    for (const Case& c : cases) {
        try {
            EncodePng(c.picture, c.options, "dir/out.png");
            ADD_FAILURE() << "no error";
        } catch (const TFileError& error) {
            // Searching from position 0 only makes this a test that the message starts with the
            // name given to the encoder.
            EXPECT_EQ(std::string(error.what()).rfind("dir/out.png: ", 0), 0u) << error.what();
        }
    }
}

// The bands EncodePngRows asks for, as (first, last), in the order asked; fails the test when
// two calls overlap in time.
struct BandLog {
    std::mutex Mutex;
    std::vector<std::pair<int, int>> Bands;
    std::atomic<int> Inside = 0;

    void Enter(int first, int last)
    {
        // The check does not stop the test, so Bands still needs the lock when two calls do
        // overlap.
        EXPECT_EQ(++Inside, 1) << "two bands made at once";
        std::lock_guard lock(Mutex);
        Bands.emplace_back(first, last);
    }
    void Leave() { --Inside; }
};

TEST(PngWriterBands, ThreadsGiveTheOneThreadBytesFromBandsInOrder)
{
    // The heights cover a single row, both sides of 64 and a picture several times that tall, so
    // short last bands occur too.
    for (const int height : {1, 63, 64, 65, 200}) {
        const TPicture32 picture = TemplateNoise(37, height, unsigned(height));
        for (const bool withAlpha : {false, true}) {
            const TPngOptions options = MakerTexts(withAlpha, "bands");
            const Bytes one = EncodePng(picture, options, "bands.png");
            for (const int threads : {1, 2, 4, 8}) {
                SCOPED_TRACE("height " + std::to_string(height) + ", " + std::to_string(threads) + " threads");
                TThreadPool pool(threads);
                BandLog log;
                const Bytes bytes = EncodePngRows(
                    picture.Width, height, options, "bands.png",
                    [&](int first, int last, TPixel32* rows) {
                        log.Enter(first, last);
                        std::copy(picture.Pixels.begin() + std::ptrdiff_t(first * picture.Width),
                                  picture.Pixels.begin() + std::ptrdiff_t(last * picture.Width), rows);
                        log.Leave();
                    },
                    TParallel(pool));
                EXPECT_EQ(bytes, one);
                int next = 0;
                // Bands are half-open: each must start where the one before ended, and the last
                // must end at the height. That rules out gaps, repeats and empty bands.
                for (const auto& [first, last] : log.Bands) {
                    EXPECT_EQ(first, next);
                    EXPECT_GT(last, first);
                    next = last;
                }
                EXPECT_EQ(next, height);
            }
        }
    }
}

TEST(PngWriterBands, ABandsErrorReachesTheCallerAndNoBandFollows)
{
    std::atomic<int> calls = 0;
    {
        TThreadPool pool(4);
        const auto source = [&](int first, int, TPixel32*) {
            ++calls;
            // With bands of 64 rows the calls start at 0, 64 and 128, so the third one throws.
            // Four more bands would be needed to reach row 400, and none of them may be asked for.
            if (first >= 128)
                throw std::runtime_error("band failed");
        };
        EXPECT_THROW(EncodePngRows(16, 400, {}, "x.png", source, TParallel(pool)), std::runtime_error);
    } // the workers are joined: any band still to come would have been made by now
    EXPECT_EQ(calls.load(), 3);
}

} // namespace
