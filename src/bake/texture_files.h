#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bake/blending.h"
#include "bake/texture.h"
#include "imageio/picture.h"
#include "imageio/tga_writer.h"

// The program's output images (baked textures and source templates), the rule that keeps a save
// from replacing an existing file, and loading an image into one texture layer. Every file is
// written through a temporary file beside it (safe_file.h): a failed save leaves no partial file
// and an existing file as it was.

inline constexpr const char* kPngAuthor = "MIREL PROJECT";
inline constexpr const char* kTgaAuthor = "MIREL PROJECT Ver.3.0";

// base is a path without extension, extension includes its dot. With overwrite (the setting
// "File OverWrite") on, returns base + extension. Otherwise returns the first name that is free:
// base + extension, else base + "_001" + extension, "_002", ... ("_1000" past 999). When base
// already ends in "_" and three digits reading 1 to 999 (and is longer than 4 characters), the
// numbering continues from that number on the name without them: tex_005 tries tex_006 next.
// Any entry of the folder (a file, a folder, a dangling link) makes a name taken. When the name
// changed, appends the line "\"<base>\" is Renamed to \"<name>\"." (both without folder) to
// saveNotices, after a "\n" when it is not empty. Never fails.
std::string MakeUniqueFileName(const std::string& base, const std::string& extension, bool overwrite,
                               std::string& saveNotices);

struct TTextureSaveOptions {
    bool Overwrite = false;          // the setting "File OverWrite"
    std::optional<TTgaDate> TgaDate; // the TGA date stamp; today when empty
    // How the composite and the layered document are composed (blending.h).
    TComposeOptions Compose;
};

// Saves one texture under fileName, made unique by MakeUniqueFileName, and returns the name
// written. The extension (compared without regard to case) picks the format: ".psd" a layered
// PSD (layered_texture.h); ".png" the composite as an RGB PNG with the texts "Author" = kPngAuthor
// and "ImageName" = the written name without folder and extension; anything else the composite
// as a 24-bit RLE TGA under the extension ".tga", with kTgaAuthor and that job name. The
// extension is replaced before the free name is looked for, so an existing ".tga" is never
// replaced when overwrite is off. Throws TFileError naming the file on any write error.
// The passes spread over parallel's threads; the bytes do not depend on their number.
//
// Without overwrite the finished file only ever takes a name that is still free at that moment:
// when another process took the chosen name meanwhile, the file is made again under the next
// free number, and the notice names the name actually used.
std::string SaveTextureImage(const TTxClass& texture, const std::string& fileName, const TTextureSaveOptions& options,
                             std::string& saveNotices, TParallel parallel = {});

// SaveTextureImage for several textures, texture i under fileNames[i], all or nothing: every
// file is written to its temporary file first, then all are moved into place; when any step
// fails every file already moved is taken back (a replaced file put back where the file system
// has hard links) and TFileError names the file that failed, and anything that could not be
// taken back. Several files move through a journal (TSafeFileSet), so that a save killed part
// way is finished or undone by the next save into the folder. Without overwrite the files get
// one number, the first that is free for all of them ("a-00_002.png", "a-01_002.png") and that
// no other save of the set has reserved meanwhile. Returns the names written. With several
// files, a group of as many as parallel has threads is encoded side by side.
std::vector<std::string> SaveTextureImages(const std::vector<const TTxClass*>& textures,
                                           const std::vector<std::string>& fileNames,
                                           const TTextureSaveOptions& options, std::string& saveNotices,
                                           TParallel parallel = {});

// One file of a save set: the name asked for (without extension, and the extension) and the
// bytes for the name finally written, which a format may carry inside the file (encoded over
// the threads given).
struct TFileToSave {
    std::string Base;
    std::string Extension;
    std::function<std::vector<std::uint8_t>(const std::string& target, TParallel parallel)> Encode;
};

// Writes every file of the set or none, as SaveTextureImages describes: one file under a name
// made unique by MakeUniqueFileName unless overwrite, several under one number free for all;
// the notices as MakeUniqueFileName gives them, for the names used. Before anything is written
// it finishes or undoes the interrupted set saves in the folders of the names
// (RecoverInterruptedSets, whose notices come first) and removes stale temporary files of the
// names and their numbered names. Returns the names written, in order.
std::vector<std::string> SaveFileSet(const std::vector<TFileToSave>& files, bool overwrite, std::string& saveNotices,
                                     TParallel parallel = {});

// The name SaveFileSet gives the set's file asked for as base + extension, told from the name
// ownTarget it gave the set's file asked for as ownBase + ownExtension: the names asked for, or
// each name's stem with the one number of the set. For a file that names its siblings inside.
std::string SetSiblingName(const std::string& ownBase, const std::string& ownExtension, const std::string& ownTarget,
                           const std::string& base, const std::string& extension);

// The bytes SaveTextureImage writes for texture under the name target (already made unique),
// for a caller that writes them itself.
std::vector<std::uint8_t> EncodeTextureFile(const TTxClass& texture, const std::string& target,
                                            const TTextureSaveOptions& options, TParallel parallel = {});

// Saves a source template with its alpha: ".png" (without regard to case) as an RGBA PNG, any
// other extension as a 32-bit uncompressed TGA with the extension replaced by ".tga"; the name is
// made unique by MakeUniqueFileName. The image name (PNG "ImageName", TGA job name) is the name
// asked for, without folder and extension, before any numbering. Returns the name written;
// throws TFileError naming the file and the cause on any error.
std::string WriteTemplateImage(const std::string& fileName, const TPicture32& picture, bool overwrite,
                               std::string& saveNotices, std::optional<TTgaDate> tgaDate = std::nullopt);

// Reads fileName with ReadImageFile into layer 0..6 of texture, turned upright as its EXIF
// orientation says (OrientPicture), as a source is: resampled to the texture's width
// in both directions by ResampleLanczos3 (an image of that size is taken as it is), alpha from
// the image or 255, and the layer made visible. Throws TFileError naming the file and the cause
// (the reader's message, a side above kMaxSourceSide, or a layer index outside 0..6), leaving
// the layer as it was.
// The resampling spreads over parallel's threads, with the one-thread pixels.
void LoadTextureLayerImage(TTxClass& texture, const std::string& fileName, int layer, TParallel parallel = {});
