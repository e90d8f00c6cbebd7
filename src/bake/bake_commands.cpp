/*
 * Drives a whole bake over one texture per part, and writes the results to disk. Both kinds of
 * bake take the same course: the textures are checked, progress is reset, one shadow mask per part
 * is filled, the layer is painted through the masks, and the masks are freed. The masks are the
 * only link between the depth-map stage and the painting, so they must be complete before painting
 * starts. Saving is separate: it derives a name per texture and reports files, notices and errors
 * in texture order.
 */
#include "bake/bake_commands.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "bake/depth_map.h"
#include "bake/directions.h"
#include "bake/projection_bake.h"
#include "imageio/file_names.h"
#include "imageio/safe_file.h"
#include "object/normals.h"

namespace {

// The width of the masks: that of the textures, which the passes check one by one.
int CheckTextures(const TOBJStates& object, const TTextures& textures)
{
    if (textures.size() != object.Parts.size())
        throw std::invalid_argument("one texture per part is needed");
    // An empty set passes with width 0.
    const int width = textures.empty() ? 0 : textures[0]->Width();
    for (const auto& texture : textures)
        if (texture->Width() != width)
            throw std::invalid_argument("the textures differ in width");
    return width;
}

void StartProgress(ProgressReporter& progress, std::size_t partCount)
{
    // Three parts give a maximum of 60, whether or not a depth map is built.
    progress.SetMaximum(int(20 * partCount));
    progress.SetPosition(0);
    progress.ProcessMessages();
}

void EndProgress(ProgressReporter& progress)
{
    progress.SetPosition(0);
    progress.ProcessMessages();
}

} // namespace

void Bake(const TOBJStates& object, const TBakeSettings& settings, const TSources& sources, TTextures& textures,
          ProgressReporter& progress, TParallel parallel, const TDirectionBakeOptions& layer)
{
    // Checked first because the same index later picks the direction, the source picture and its
    // placement.
    if (settings.SoDir < 0 || settings.SoDir >= int(DirectionTable.size()))
        throw std::invalid_argument("direction out of range 0..5");
    const int width = CheckTextures(object, textures);
    const int soDir = settings.SoDir;

    StartProgress(progress, object.Parts.size());
    const TAngles angles = DirectionAngles(soDir);
    TSelfShadows masks = AllocShadowMasks(int(object.Parts.size()), width);
    if (settings.Type == kBakeXRay) {
        // 255 marks a texel as lit, so X-ray needs neither normals nor a depth map.
        FillShadowMasks(masks, 255);
    } else {
        const TDbl3D light = NormalizeVector(BakeVector(DirectionTable[std::size_t(soDir)]));
        const TDepthNormals normals = BuildDepthNormals(object, light, parallel);
        const int r = settings.DepthMapWidth;
        {
            // The scale, offset and angles must match those given to TestSelfShadow, which looks
            // texels up in this map. Here the offset equals the scale: 1024 gives 2 * 1024 - 1 =
            // 2047 cells a side.
            const TDepthMap map = BuildDepthMap(object, normals, r, r, &progress, angles, parallel);
            // The test starts from masks that are all in shadow and marks what the light reaches.
            FillShadowMasks(masks, 0);
            TestSelfShadow(object, normals, map, r, r, angles, masks, parallel);
        } // the map goes before the painting pass needs its memory
    }
    BakeDirectionLayer(object, masks, progress, textures, sources.SourcePictures[std::size_t(soDir)],
                       sources.SourcePlacements[std::size_t(soDir)], soDir, settings.Type, parallel, layer);
    FreeShadowMasks(masks);
    EndProgress(progress);
}

void BakeShadow(const TOBJStates& object, const TDbl3D& light, const TDbl3D& view, const TShadowSettings& settings,
                TTextures& textures, ProgressReporter& progress, TParallel parallel)
{
    const int width = CheckTextures(object, textures);

    StartProgress(progress, object.Parts.size());
    // The normals, the angles and the painting all use this one unit vector, so the masks and the
    // shading agree on the light.
    const TDbl3D l = NormalizeVector(light);
    const TDbl3D v = NormalizeVector(view);
    TSelfShadows masks = AllocShadowMasks(int(object.Parts.size()), width);
    const TAngles angles = LightAngles(l);
    if (settings.SelfShadow) {
        const TDepthNormals normals = BuildDepthNormals(object, l, parallel);
        const int r = settings.DepthMapWidth;
        // A scale of 1024 gives offset 1536 and 3071 cells a side. In the default rounding mode
        // halves go to the even number: 1025 gives 1537.5, hence 1538.
        const int offset = int(std::nearbyint(1.5 * r));
        const TDepthMap map = BuildDepthMap(object, normals, r, offset, &progress, angles, parallel);
        FillShadowMasks(masks, 0);
        TestSelfShadow(object, normals, map, r, offset, angles, masks, parallel);
    } else {
        FillShadowMasks(masks, 255);
    }
    // The view direction matters only here; the masks depend on the light alone. The normals and
    // depth map went out of scope with the branch above.
    BakeShadowLayer(l, v, object, masks, LightingFunction(settings.LightingType), ShadingFunction(settings.ShadingType),
                    settings.Coefficients, progress, textures, parallel);
    FreeShadowMasks(masks);
    EndProgress(progress);
}

std::string NumberedTextureName(const std::string& path, std::size_t index, std::size_t count)
{
    if (count == 1)
        return path;
    const std::size_t split = ExtensionStart(path);
    // Room for the dash, the 20 digits of the largest 64-bit index and the final zero. Two digits
    // are a minimum, so index 3 turns "a.png" into "a-03.png" and index 100 into "a-100.png".
    char number[24];
    std::snprintf(number, sizeof number, "-%02zu", index);
    return path.substr(0, split) + number + path.substr(split);
}

std::vector<std::string> SaveTextures(const TTextures& textures, const std::string& path,
                                      const TTextureSaveOptions& options, std::string& saveNotices, TParallel parallel)
{
    std::vector<std::string> written;
    const std::size_t count = textures.size();
    // Without several files to encode at once, each is finished before the next begins, and a lone
    // texture can still use all the threads itself.
    if (count == 1 || parallel.Threads() == 1) {
        for (std::size_t i = 0; i < count; ++i)
            written.push_back(
                SaveTextureImage(*textures[i], NumberedTextureName(path, i, count), options, saveNotices, parallel));
        return written;
    }
    // The numbered names never collide ("-00", "-01", ... before any "_001"), so each can be
    // chosen before any file is written. The files are encoded a group at a time, side by side,
    // and written in order; a notice joins saveNotices only once its file is reached.
    std::vector<std::string> targets(count), notices(count);
    for (std::size_t i = 0; i < count; ++i)
        targets[i] = TextureFileTarget(NumberedTextureName(path, i, count), options, notices[i]);
    // At most one encoded file per thread is held at a time: ten textures on four threads go as 4,
    // 4 and 2.
    const std::size_t group = std::size_t(parallel.Threads());
    for (std::size_t start = 0; start < count; start += group) {
        const std::size_t n = std::min(group, count - start);
        std::vector<std::vector<std::uint8_t>> bytes(n);
        // Each worker writes only its own slot in bytes and errors, so no lock is needed.
        std::vector<std::exception_ptr> errors(n);
        parallel.For(int(n), [&](int k) {
            const std::size_t i = start + std::size_t(k);
            try {
                bytes[std::size_t(k)] = EncodeTextureFile(*textures[i], targets[i], options);
            } catch (...) {
                // Kept for the calling thread, so that the first failure in texture order is
                // reported, not the first in time.
                errors[std::size_t(k)] = std::current_exception();
            }
        });
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = start + k;
            if (!notices[i].empty()) {
                if (!saveNotices.empty())
                    saveNotices += "\r\n";
                saveNotices += notices[i];
            }
            // Thrown only after this file's notice has been added, so the caller still gets it.
            if (errors[k])
                std::rethrow_exception(errors[k]);
            WriteFileSafely(targets[i], bytes[k]);
            bytes[k] = {};
            written.push_back(targets[i]);
        }
    }
    return written;
}
