#include "bake/texture_files.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "bake/layered_texture.h"
#include "bake/sources.h"
#include "imageio/image_reader.h"
#include "imageio/png_writer.h"
#include "imageio/orientation.h"
#include "imageio/resample.h"
#include "base/file_names.h"
#include "base/safe_file.h"
#include "imageio/tga_writer.h"

namespace {

std::string OriginalExtension(const std::string& path) { return path.substr(ExtensionStart(path)); }

// Any directory entry counts, a dangling symbolic link included: a save must not replace it.
bool NameTaken(const std::string& name)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(name, error));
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

void AppendRenameNotice(const std::string& base, const std::string& name, std::string& saveNotices)
{
    if (!saveNotices.empty())
        saveNotices += '\n';
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + temporary.
    saveNotices += '"';
    saveNotices += WithoutFolder(NumberingStem(base));
    saveNotices += "\" is Renamed to \"";
    saveNotices += WithoutFolder(name);
    saveNotices += "\".";
}

// The first free name from base on, as MakeUniqueFileName finds it, without a notice.
std::string FreeName(const std::string& base, const std::string& extension)
{
    std::string name = base + extension;
    std::string stem = base;
    int counter = TrailingNumber(stem);
    bool numbered = counter > 0;
    while (NameTaken(name)) {
        if (numbered) {
            stem.resize(stem.size() - 4);
            numbered = false;
        }
        ++counter;
        name = stem + "_" + ThreeDigits(counter) + extension;
    }
    return name;
}

// The stale temporary files are cleared once for the whole save (SaveFileSet).
std::unique_ptr<TSafeFile> WriteTemporary(const std::string& target, const std::vector<std::uint8_t>& bytes)
{
    auto safe = std::make_unique<TSafeFile>(target, false);
    safe->Write(bytes);
    safe->Finish();
    return safe;
}

} // namespace

std::string MakeUniqueFileName(const std::string& base, const std::string& extension, bool overwrite,
                               std::string& saveNotices)
{
    if (overwrite)
        return base + extension;
    const std::string name = FreeName(base, extension);
    if (name != base + extension)
        AppendRenameNotice(base, name, saveNotices);
    return name;
}

namespace {

std::string SaveOneFile(const TFileToSave& file, bool overwrite, TParallel parallel)
{
    std::string target = overwrite ? file.Base + file.Extension : FreeName(file.Base, file.Extension);
    std::unique_ptr<TSafeFile> written = WriteTemporary(target, file.Encode(target, parallel));
    if (overwrite) {
        written->Commit();
        return target;
    }
    // Another process may have taken the name since it was chosen; the file names itself
    // inside, so it is made again for the next free name.
    while (!written->CommitNew()) {
        target = FreeName(WithoutExtension(target), file.Extension);
        written = WriteTemporary(target, file.Encode(target, parallel));
    }
    return target;
}

// The names of the set's numbered save n: the names asked for with 0, else each name's stem with
// "_" and the number first + n, one number for every file.
std::vector<std::string> SetNames(const std::vector<TFileToSave>& files, int first, int n)
{
    std::vector<std::string> names;
    for (const TFileToSave& file : files)
        names.push_back(n == 0 ? file.Base + file.Extension
                               : NumberingStem(file.Base) + "_" + ThreeDigits(first + n) + file.Extension);
    return names;
}

bool AnyTaken(const std::vector<std::string>& names) { return std::any_of(names.begin(), names.end(), NameTaken); }

std::vector<std::string> SaveSeveralFiles(const std::vector<TFileToSave>& files, bool overwrite,
                                          std::string& saveNotices, TParallel parallel)
{
    const std::size_t count = files.size();
    int first = 0;
    for (const TFileToSave& file : files)
        first = std::max(first, TrailingNumber(file.Base));
    for (int n = 0;; ++n) {
        const std::vector<std::string> targets = SetNames(files, first, n);
        if (!overwrite && AnyTaken(targets))
            continue;
        // The journal reserves the number: a concurrent save of the same name moves on to the
        // next, so one number never holds parts of two saves.
        TSafeFileSet set(targets);
        if (!set.Reserve(overwrite, saveNotices) || (!overwrite && AnyTaken(targets)))
            continue;
        // Every file complete on disk before any name changes: a full disk or a bad name then
        // leaves nothing behind (the temporary files go with their TSafeFile). With threads the
        // files are encoded and written side by side, a file's bytes gone once it is written.
        std::vector<std::unique_ptr<TSafeFile>> written(count);
        std::vector<std::exception_ptr> errors(count);
        parallel.For(int(count), [&](int k) {
            const std::size_t i = std::size_t(k);
            try {
                written[i] = WriteTemporary(targets[i], files[i].Encode(targets[i], TParallel()));
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
        for (const std::exception_ptr& error : errors)
            if (error)
                std::rethrow_exception(error);
        if (set.Commit(written, overwrite))
            return targets;
    }
}

} // namespace

std::vector<std::string> SaveFileSet(const std::vector<TFileToSave>& files, bool overwrite, std::string& saveNotices,
                                     TParallel parallel)
{
    if (files.empty())
        return {};
    std::vector<std::string> asked;
    std::vector<std::string> folders;
    for (const TFileToSave& file : files) {
        asked.push_back(file.Base + file.Extension);
        const std::string folder = file.Base.substr(0, file.Base.size() - WithoutFolder(file.Base).size());
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    // A set save cut short is put right before anything else happens in its folder.
    for (const std::string& folder : folders)
        RecoverInterruptedSets(folder, saveNotices);
    RemoveStaleTemporaries(asked);
    const std::vector<std::string> targets = files.size() == 1
                                                 ? std::vector<std::string>{SaveOneFile(files[0], overwrite, parallel)}
                                                 : SaveSeveralFiles(files, overwrite, saveNotices, parallel);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (targets[i] != asked[i])
            AppendRenameNotice(files[i].Base, targets[i], saveNotices);
    return targets;
}

std::string SetSiblingName(const std::string& ownBase, const std::string& ownExtension, const std::string& ownTarget,
                           const std::string& base, const std::string& extension)
{
    if (ownTarget == ownBase + ownExtension)
        return base + extension;
    // SetNames: the stem, "_", the number, the extension.
    const std::size_t begin = NumberingStem(ownBase).size() + 1;
    const std::size_t end = ownTarget.size() - ownExtension.size();
    if (begin > end)
        throw std::invalid_argument("SetSiblingName: '" + ownTarget + "' is not a name of the set");
    return NumberingStem(base) + "_" + ownTarget.substr(begin, end - begin) + extension;
}

std::vector<std::uint8_t> EncodeTextureFile(const TTxClass& texture, const std::string& target,
                                            const TTextureSaveOptions& options, TParallel parallel)
{
    const std::string ext = LowerExtension(target);
    const TComposeOptions& compose = options.Compose;
    const bool plain = IsPlainCompose(compose);
    if (ext == ".psd")
        return EncodeLayeredTexture(texture, compose, target, parallel);
    // A blended composite is made whole first: filling unseen texels looks beyond any band.
    std::optional<TPicture32> blended;
    if (!plain)
        blended = ComposeTexture(texture, compose, parallel);
    const std::string imageName = WithoutFolder(WithoutExtension(target));
    if (ext == ".png") {
        const TPngOptions pngOptions = ProgramPngOptions(imageName, false);
        const int w = texture.Width();
        if (w <= 0)
            ThrowFileError(target, "an empty picture cannot be written");
        // The composite is made band by band as the encoder takes it, the next band while the
        // encoder compresses the one before.
        return EncodePngRows(
            w, w, pngOptions, target,
            [&](int first, int last, TPixel32* rows) {
                parallel.Rows(
                    last - first,
                    [&](int a, int b) {
                        TPixel32* out = rows + std::size_t(a) * std::size_t(w);
                        if (blended)
                            std::copy_n(blended->Pixels.data() + std::size_t(first + a) * std::size_t(w),
                                        std::size_t(b - a) * std::size_t(w), out);
                        else
                            ComposeTextureRows(texture, compose, first + a, first + b, out);
                        ToOpaqueRgb(out, std::size_t(b - a) * std::size_t(w));
                    },
                    4);
            },
            parallel);
    }
    TPicture32 rgb = blended ? std::move(*blended) : ComposeTexture(texture, compose, parallel);
    parallel.Rows(rgb.Height, [&](int first, int last) {
        const std::size_t w = std::size_t(rgb.Width);
        ToOpaqueRgb(rgb.Pixels.data() + std::size_t(first) * w, std::size_t(last - first) * w);
    });
    return EncodeTga(rgb, ProgramTgaOptions(imageName, false, options.TgaDate), target, parallel);
}

std::vector<std::string> SaveTextureImages(const std::vector<const TTxClass*>& textures,
                                           const std::vector<std::string>& fileNames,
                                           const TTextureSaveOptions& options, std::string& saveNotices,
                                           TParallel parallel)
{
    if (textures.size() != fileNames.size())
        throw std::invalid_argument("SaveTextureImages: one file name per texture is needed");
    std::vector<TFileToSave> files;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const std::string ext = LowerExtension(fileNames[i]);
        TFileToSave file;
        file.Base = WithoutExtension(fileNames[i]);
        file.Extension = ext == ".psd" || ext == ".png" ? OriginalExtension(fileNames[i]) : ".tga";
        file.Encode = [texture = textures[i], &options](const std::string& target, TParallel threads) {
            return ReadPacked(*texture,
                              [&](const TTxClass& part) { return EncodeTextureFile(part, target, options, threads); });
        };
        files.push_back(std::move(file));
    }
    return SaveFileSet(files, options.Overwrite, saveNotices, parallel);
}

std::string SaveTextureImage(const TTxClass& texture, const std::string& fileName, const TTextureSaveOptions& options,
                             std::string& saveNotices, TParallel parallel)
{
    return SaveTextureImages({&texture}, {fileName}, options, saveNotices, parallel)[0];
}

std::string WriteTemplateImage(const std::string& fileName, const TPicture32& picture, bool overwrite,
                               std::string& saveNotices, std::optional<TTgaDate> tgaDate)
{
    const bool png = LowerExtension(fileName) == ".png";
    TFileToSave file;
    file.Base = WithoutExtension(fileName);
    file.Extension = png ? ".png" : ".tga";
    const std::string imageName = WithoutFolder(file.Base);
    file.Encode = [&picture, png, imageName, tgaDate](const std::string& target, TParallel) {
        if (png)
            return EncodePng(picture, ProgramPngOptions(imageName, true), target);
        return EncodeTga(picture, ProgramTgaOptions(imageName, true, tgaDate), target);
    };
    return SaveFileSet({file}, overwrite, saveNotices)[0];
}

void LoadTextureLayerImage(TTxClass& texture, const std::string& fileName, int layer, TParallel parallel)
{
    if (layer < 0 || layer >= kLayerCount)
        ThrowFileError(fileName, "there is no texture layer " + std::to_string(layer) + " to load it into");
    TDecodedImage image = ReadImageFile(fileName, SourceSizeCheck(fileName));
    // Upright as the camera held it, as a source is.
    const int orientation = image.Camera.Orientation;
    TPicture32 picture = OrientPicture(ToPicture32(std::move(image)), orientation);
    const int w = texture.Width();
    if (picture.Width != w || picture.Height != w)
        picture = ResampleLanczos3(picture, w, w, parallel);
    TTextureLayer& target = texture.Layer(layer);
    target.Image = std::move(picture);
    target.Weight = {};
    target.Visible = true;
}
