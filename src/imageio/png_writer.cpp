#include "imageio/png_writer.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <png.h>

namespace {

constexpr png_uint_32 kPixelsPerMetre = 11811; // 300 dpi

struct WriteContext {
    std::vector<std::uint8_t>* out = nullptr;
    char message[512] = "the PNG image could not be encoded";
};

void OnError(png_structp png, png_const_charp message)
{
    auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    // No C++ exception may cross libpng's C frames: turn a failed allocation into a libpng error.
    bool full = false;
    try {
        context->out->insert(context->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        full = true;
    }
    if (full)
        png_error(png, "out of memory");
}

void OnFlush(png_structp) {}

struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngHandles() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The rows are asked for in bands of this many.
constexpr int kBandRows = 64;

// The bands of rows the encoder takes in order: while the caller compresses one, the next is
// made on a worker. The band a worker fills is never the one handed out.
class TBandPipeline {
public:
    TBandPipeline(int width, int height, const TPngRowSource& source, TParallel parallel)
        : width_(width), height_(height), source_(source), parallel_(parallel)
    {
        const std::size_t size = std::size_t(width) * std::size_t(std::min(height, kBandRows));
        for (std::vector<TPixel32>& band : bands_)
            band.resize(size);
        StartFill(0);
    }

    // Rows first .. min(first + kBandRows, height) - 1, which must be the band after the last
    // taken; the next band is begun before they are handed out.
    const TPixel32* Take(int first)
    {
        next_.Wait();
        const int index = (first / kBandRows) % 2;
        if (first + kBandRows < height_)
            StartFill(first + kBandRows);
        return bands_[std::size_t(index)].data();
    }

private:
    void StartFill(int first)
    {
        TPixel32* rows = bands_[std::size_t((first / kBandRows) % 2)].data();
        const int last = std::min(height_, first + kBandRows);
        next_ = parallel_.Start([this, first, last, rows] { source_(first, last, rows); });
    }

    int width_;
    int height_;
    const TPngRowSource& source_;
    TParallel parallel_;
    std::vector<TPixel32> bands_[2];
    TPoolTask next_; // last, so that it is waited for before the bands go
};

// Runs libpng over the whole picture. Returns false when libpng reported an error. Everything
// that outlives a longjmp (the row buffer, the bands, the texts) belongs to the caller's frame.
bool WriteWithLibpng(PngHandles& handles, WriteContext& context, int width, int height, TBandPipeline& bands,
                     bool withAlpha, std::vector<png_text>& texts, std::vector<png_byte>& row)
{
    png_structp png = handles.png;
    png_infop info = handles.info;
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_write_fn(png, &context, OnWrite, OnFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_color_16 black{};
    png_set_bKGD(png, info, &black);
    png_set_pHYs(png, info, kPixelsPerMetre, kPixelsPerMetre, PNG_RESOLUTION_METER);
    if (!texts.empty())
        png_set_text(png, info, texts.data(), int(texts.size()));
    // libpng writes IHDR, bKGD, pHYs and then the texts from here, in that order.
    png_write_info(png, info);

    const int channels = withAlpha ? 4 : 3;
    for (int first = 0; first < height; first += kBandRows) {
        const int last = std::min(height, first + kBandRows);
        const TPixel32* band = bands.Take(first);
        for (int y = first; y < last; ++y) {
            const TPixel32* in = band + std::size_t(y - first) * std::size_t(width);
            png_byte* p = row.data();
            for (int x = 0; x < width; ++x) {
                std::uint8_t a, r, g, b;
                SplitPixel(in[x], a, r, g, b);
                p[0] = r;
                p[1] = g;
                p[2] = b;
                if (withAlpha)
                    p[3] = a;
                p += channels;
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    return true;
}

} // namespace

std::vector<std::uint8_t> EncodePng(const TPicture32& picture, const TPngOptions& options, const std::string& name)
{
    if (picture.Empty())
        ThrowFileError(name, "an empty picture cannot be written");
    if (picture.Pixels.size() != std::size_t(picture.Width) * std::size_t(picture.Height))
        ThrowFileError(name, "the picture's pixels do not match its size");
    const std::size_t w = std::size_t(picture.Width);
    return EncodePngRows(picture.Width, picture.Height, options, name, [&](int first, int last, TPixel32* rows) {
        std::copy(picture.Pixels.begin() + std::ptrdiff_t(w * std::size_t(first)),
                  picture.Pixels.begin() + std::ptrdiff_t(w * std::size_t(last)), rows);
    });
}

std::vector<std::uint8_t> EncodePngRows(int width, int height, const TPngOptions& options, const std::string& name,
                                        const TPngRowSource& source, TParallel parallel)
{
    if (width <= 0 || height <= 0)
        ThrowFileError(name, "an empty picture cannot be written");

    std::vector<png_text> texts;
    for (const TPngText& entry : options.Texts) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(entry.Key.c_str());
        text.text = const_cast<char*>(entry.Text.c_str());
        text.text_length = entry.Text.size();
        texts.push_back(text);
    }
    std::vector<png_byte> row(std::size_t(width) * (options.WithAlpha ? 4 : 3));
    std::vector<std::uint8_t> out;
    out.reserve(row.size() * std::size_t(height) / 4 + 1024);

    WriteContext context;
    context.out = &out;
    PngHandles handles;
    handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
    if (!handles.png)
        ThrowFileError(name, "out of memory");
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info)
        ThrowFileError(name, "out of memory");
    TBandPipeline bands(width, height, source, parallel);
    if (!WriteWithLibpng(handles, context, width, height, bands, options.WithAlpha, texts, row))
        ThrowFileError(name, context.message);
    return out;
}
