#include "bake/texture_files.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "imageio/image_reader.h"
#include "imageio/png_writer.h"
#include "bake/layered_texture.h"
#include "imageio/resample.h"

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
TPicture32 ToOpaqueRgb(const TPicture32& picture)
{
    TPicture32 out(picture.Width, picture.Height);
    for (std::size_t i = 0; i < picture.Pixels.size(); ++i) {
        std::uint8_t a, r, g, b;
        SplitPixel(picture.Pixels[i], a, r, g, b);
        auto scale = [a](std::uint8_t c) { return std::uint8_t(std::nearbyint(double(a) * double(c) / 255.0)); };
        out.Pixels[i] = JoinPixel(255, scale(r), scale(g), scale(b));
    }
    return out;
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

std::string SaveTextureImage(const TTxClass& texture, const std::string& fileName, const TTextureSaveOptions& options,
                             std::string& saveNotices)
{
    const std::string ext = LowerExtension(fileName);
    const std::string base = WithoutExtension(fileName);
    const bool psd = ext == ".psd";
    const bool png = ext == ".png";
    const std::string target =
        MakeUniqueFileName(base, psd || png ? OriginalExtension(fileName) : ".tga", options.Overwrite, saveNotices);
    if (psd) {
        WriteLayeredTextureFile(texture, target, options.WithGrid);
        return target;
    }
    const TPicture32 rgb = ToOpaqueRgb(ComposeTexture(texture, options.WithGrid));
    const std::string imageName = WithoutFolder(WithoutExtension(target));
    if (png) {
        TPngOptions pngOptions;
        pngOptions.Texts = {{"Author", kPngAuthor}, {"ImageName", imageName}};
        WritePngFile(target, rgb, pngOptions);
    } else {
        TTgaOptions tgaOptions;
        tgaOptions.Author = kTgaAuthor;
        tgaOptions.JobName = imageName;
        tgaOptions.Rle = true;
        tgaOptions.Date = options.TgaDate;
        WriteTgaFile(target, rgb, tgaOptions);
    }
    return target;
}

std::string WriteTemplateImage(const std::string& fileName, const TPicture32& picture, bool overwrite,
                               std::string& saveNotices, std::optional<TTgaDate> tgaDate)
{
    const bool png = LowerExtension(fileName) == ".png";
    const std::string base = WithoutExtension(fileName);
    const std::string imageName = WithoutFolder(base);
    const std::string target = MakeUniqueFileName(base, png ? ".png" : ".tga", overwrite, saveNotices);
    if (png) {
        TPngOptions pngOptions;
        pngOptions.WithAlpha = true;
        pngOptions.Texts = {{"Author", kPngAuthor}, {"ImageName", imageName}};
        WritePngFile(target, picture, pngOptions);
    } else {
        TTgaOptions tgaOptions;
        tgaOptions.WithAlpha = true;
        tgaOptions.Author = kTgaAuthor;
        tgaOptions.JobName = imageName;
        tgaOptions.Date = tgaDate;
        WriteTgaFile(target, picture, tgaOptions);
    }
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
    target.Visible = true;
}
