#include "bake/texture_files.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <exception>
#include <filesystem>
#include <system_error>

#include "imageio/image_reader.h"
#include "imageio/png_writer.h"
#include "bake/layered_texture.h"
#include "imageio/resample.h"
#include "imageio/safe_file.h"

namespace {

std::string OriginalExtension(const std::string& path) { return path.substr(ExtensionStart(path)); }

// Any directory entry counts, a dangling symbolic link included: a save must not replace it.
bool NameTaken(const std::string& name)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(name, error));
}

// The number 1 to 999 that base carries as "_" and three digits at its end, or 0.
int TrailingNumber(const std::string& base)
{
    if (base.size() <= 4 || base[base.size() - 4] != '_')
        return 0;
    int value = 0;
    for (std::size_t i = base.size() - 3; i < base.size(); ++i) {
        if (base[i] < '0' || base[i] > '9')
            return 0;
        value = value * 10 + (base[i] - '0');
    }
    return value;
}

std::string ThreeDigits(int value)
{
    std::string digits = std::to_string(value);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

// round(alpha * channel / 255), halves to even, alpha dropped: the composite is opaque, so in
// practice its colours pass unchanged.
void ToOpaqueRgb(TPixel32* pixels, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t a, r, g, b;
        SplitPixel(pixels[i], a, r, g, b);
        if (a == 255) {
            pixels[i] = pixels[i] | 0xFF000000u; // a * c / 255 is c exactly
            continue;
        }
        auto scale = [a](std::uint8_t c) { return std::uint8_t(std::nearbyint(double(a) * double(c) / 255.0)); };
        pixels[i] = JoinPixel(255, scale(r), scale(g), scale(b));
    }
}

// What the program's PNG and TGA files carry besides the picture, textures and templates alike:
// the author and the image name (PNG texts "Author" and "ImageName", TGA author and job name),
// and with alpha RGBA or 32 bits (a TGA with alpha is never compressed), else RGB or 24-bit RLE.
TPngOptions ProgramPngOptions(const std::string& imageName, bool withAlpha)
{
    TPngOptions options;
    options.WithAlpha = withAlpha;
    options.Texts = {{"Author", kPngAuthor}, {"ImageName", imageName}};
    return options;
}

TTgaOptions ProgramTgaOptions(const std::string& imageName, bool withAlpha, std::optional<TTgaDate> date)
{
    TTgaOptions options;
    options.WithAlpha = withAlpha;
    options.Rle = true;
    options.Author = kTgaAuthor;
    options.JobName = imageName;
    options.Date = date;
    return options;
}

} // namespace

std::string MakeUniqueFileName(const std::string& base, const std::string& extension, bool overwrite,
                               std::string& saveNotices)
{
    std::string name = base + extension;
    if (overwrite)
        return name;
    std::string stem = base;
    int counter = TrailingNumber(stem);
    bool numbered = counter > 0;
    bool changed = false;
    while (NameTaken(name)) {
        if (numbered) {
            stem.resize(stem.size() - 4);
            numbered = false;
        }
        ++counter;
        name = stem + "_" + ThreeDigits(counter) + extension;
        changed = true;
    }
    if (changed) {
        if (!saveNotices.empty())
            saveNotices += "\r\n";
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + temporary.
        saveNotices += '"';
        saveNotices += WithoutFolder(stem);
        saveNotices += "\" is Renamed to \"";
        saveNotices += WithoutFolder(name);
        saveNotices += "\".";
    }
    return name;
}

TComposeOptions SaveComposeOptions(const TTextureSaveOptions& options)
{
    TComposeOptions compose;
    compose.WithGrid = options.WithGrid;
    compose.Blend = options.Blend;
    compose.FillUnseen = options.FillUnseen;
    compose.Gains = options.Gains;
    return compose;
}

std::string TextureFileTarget(const std::string& fileName, const TTextureSaveOptions& options, std::string& saveNotices)
{
    const std::string ext = LowerExtension(fileName);
    const bool keepExtension = ext == ".psd" || ext == ".png";
    return MakeUniqueFileName(WithoutExtension(fileName), keepExtension ? OriginalExtension(fileName) : ".tga",
                              options.Overwrite, saveNotices);
}

std::vector<std::uint8_t> EncodeTextureFile(const TTxClass& texture, const std::string& target,
                                            const TTextureSaveOptions& options, TParallel parallel)
{
    const std::string ext = LowerExtension(target);
    const TComposeOptions compose = SaveComposeOptions(options);
    const bool plain = IsPlainCompose(compose);
    if (ext == ".psd")
        return plain ? EncodeLayeredTexture(texture, options.WithGrid, target)
                     : EncodeLayeredTexture(texture, compose, target, parallel);
    // A blended composite is made whole first: filling unseen texels looks beyond any band.
    std::optional<TPicture32> blended;
    if (!plain)
        blended = ComposeTexture(texture, compose, parallel);
    const std::string imageName = WithoutFolder(WithoutExtension(target));
    if (ext == ".png") {
        const TPngOptions pngOptions = ProgramPngOptions(imageName, false);
        const int w = texture.Width();
        if (w <= 0)
            ThrowImageError(target, "an empty picture cannot be written");
        // The composite is made band by band as the encoder takes it.
        return EncodePngRows(w, w, pngOptions, target, [&](int first, int last, TPixel32* rows) {
            parallel.Rows(
                last - first,
                [&](int a, int b) {
                    TPixel32* out = rows + std::size_t(a) * std::size_t(w);
                    if (blended)
                        std::copy_n(blended->Pixels.data() + std::size_t(first + a) * std::size_t(w),
                                    std::size_t(b - a) * std::size_t(w), out);
                    else
                        ComposeTextureRows(texture, options.WithGrid, first + a, first + b, out);
                    ToOpaqueRgb(out, std::size_t(b - a) * std::size_t(w));
                },
                4);
        });
    }
    TPicture32 rgb = blended ? std::move(*blended) : ComposeTexture(texture, options.WithGrid, parallel);
    parallel.Rows(rgb.Height, [&](int first, int last) {
        const std::size_t w = std::size_t(rgb.Width);
        ToOpaqueRgb(rgb.Pixels.data() + std::size_t(first) * w, std::size_t(last - first) * w);
    });
    return EncodeTga(rgb, ProgramTgaOptions(imageName, false, options.TgaDate), target, parallel);
}

std::string SaveTextureImage(const TTxClass& texture, const std::string& fileName, const TTextureSaveOptions& options,
                             std::string& saveNotices, TParallel parallel)
{
    const std::string target = TextureFileTarget(fileName, options, saveNotices);
    WriteFileSafely(target, EncodeTextureFile(texture, target, options, parallel));
    return target;
}

std::string WriteTemplateImage(const std::string& fileName, const TPicture32& picture, bool overwrite,
                               std::string& saveNotices, std::optional<TTgaDate> tgaDate)
{
    const bool png = LowerExtension(fileName) == ".png";
    const std::string base = WithoutExtension(fileName);
    const std::string imageName = WithoutFolder(base);
    const std::string target = MakeUniqueFileName(base, png ? ".png" : ".tga", overwrite, saveNotices);
    if (png)
        WritePngFile(target, picture, ProgramPngOptions(imageName, true));
    else
        WriteTgaFile(target, picture, ProgramTgaOptions(imageName, true, tgaDate));
    return target;
}

void LoadTextureLayerImage(TTxClass& texture, const std::string& fileName, int layer)
{
    if (layer < 0 || layer >= kLayerCount)
        ThrowImageError(fileName, "there is no texture layer " + std::to_string(layer) + " to load it into");
    TPicture32 picture = ToPicture32(ReadImageFile(fileName));
    const int w = texture.Width();
    if (picture.Width != w || picture.Height != w)
        picture = ResampleLanczos3(picture, w, w);
    TTextureLayer& target = texture.Layer(layer);
    target.Image = std::move(picture);
    target.Weight = {};
    target.Visible = true;
}
