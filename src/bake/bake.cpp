#include "bake/bake.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "bake/depth_map.h"
#include "bake/directions.h"
#include "bake/raster.h"
#include "bake/direction_bake.h"
#include "base/file_names.h"
#include "base/safe_file.h"
#include "object/normals.h"

namespace {

// The width of the masks: that of the textures, which the passes check one by one.
int CheckTextures(const TOBJStates& object, const TTextures& textures)
{
    if (textures.size() != object.Parts.size())
        throw std::invalid_argument("one texture per part is needed");
    const int width = textures.empty() ? 0 : textures[0]->Width();
    for (const auto& texture : textures)
        if (texture->Width() != width)
            throw std::invalid_argument("the textures differ in width");
    return width;
}

void StartProgress(ProgressReporter& progress, std::size_t partCount)
{
    progress.SetMaximum(int(20 * partCount));
    progress.SetPosition(0);
    progress.ProcessMessages();
}

void EndProgress(ProgressReporter& progress)
{
    progress.SetPosition(0);
    progress.ProcessMessages();
}

// The bake of many parts: each part's mask is made, the part painted by painter and its texture
// packed by one thread, a few parts at once, so that only those parts' masks and unpacked layers
// exist together. Without a map every mask is 255. Each part gets the bits of the whole-set
// passes; progress advances from the calling thread after each group by the steps its parts
// would have made.
void PaintPartByPart(const TPartPainter& painter, const TOBJStates& object, const TDepthNormals* normals,
                     const TDepthMap* map, const TProjection& projection, int width, TTextures& textures,
                     ProgressReporter& progress, TParallel parallel)
{
    const std::size_t count = object.Parts.size();
    const std::vector<std::size_t> starts = PartFaceStarts(object);
    const std::size_t group = std::min(count, std::size_t(4 * parallel.Threads()));
    const std::size_t texels = std::size_t(std::max(width, 0)) * std::size_t(std::max(width, 0));
    std::vector<TSelfShadow> masks(group, TSelfShadow{width, std::vector<std::uint8_t>(texels)});
    std::vector<TDilateScratch> scratch(group);
    for (std::size_t start = 0; start < count; start += group) {
        const std::size_t n = std::min(group, count - start);
        parallel.For(int(n), [&](int k) {
            const std::size_t p = start + std::size_t(k);
            TSelfShadow& mask = masks[std::size_t(k)];
            std::fill(mask.Bytes.begin(), mask.Bytes.end(), map ? 0 : 255);
            if (map)
                TestPartSelfShadow(object.Parts[p], starts[p], *normals, *map, projection, mask);
            painter.PaintPart(object.Parts[p], mask, *textures[p], nullptr, TParallel(), &scratch[std::size_t(k)]);
            textures[p]->Pack();
        });
        for (std::size_t p = start; p < start + n; ++p)
            for (std::size_t step = StripProgressSteps(object.Parts[p].Faces.size()); step > 0; --step) {
                progress.SetPosition(progress.Position() + 1);
                progress.ProcessMessages();
            }
    }
}

// Where a camera at distance from the centre stands whose rays travel along the unit vector light.
TDbl3D CameraPoint(const TDbl3D& light, double distance)
{
    return {-light[0] * distance, -light[1] * distance, -light[2] * distance};
}

// The painter of a bake, made when the masks no longer need the threads to themselves.
using TPainterMaker = std::function<const TPartPainter&()>;

// The masks of a bake and the painting by the painter makePainter gives, part by part
// (PaintPartByPart) or over the whole set (PaintParts): the masks from a depth map along light of
// scale r and offset when withMap, seen from a camera at distance against the light when
// distance > 0, else every texel lit. The painter is made once the masks are done.
void PaintWithMasks(const TPainterMaker& makePainter, const TOBJStates& object, bool withMap, const TDbl3D& light,
                    int r, int offset, const TAngles& angles, double distance, int width, TTextures& textures,
                    ProgressReporter& progress, TParallel parallel, TBakeScratch* scratch)
{
    TDilateScratch* dilate = scratch ? &scratch->Dilate : nullptr;
    const std::size_t side = withMap ? std::size_t(std::max(2 * offset - 1, 0)) : 0;
    const bool byPart = PaintsPartByPart(object.Parts.size(), width, side * side, parallel.Threads());
    if (!withMap) {
        const TPartPainter& painter = makePainter();
        if (byPart) {
            PaintPartByPart(painter, object, nullptr, nullptr, TProjection(), width, textures, progress, parallel);
            return;
        }
        TSelfShadows masks = AllocShadowMasks(int(object.Parts.size()), width);
        FillShadowMasks(masks, 255);
        PaintParts(painter, object, masks, progress, textures, parallel, dilate);
        return;
    }
    TSelfShadows masks = byPart ? TSelfShadows() : AllocShadowMasks(int(object.Parts.size()), width);
    const TDepthNormals normals = distance > 0 ? BuildCameraDepthNormals(object, CameraPoint(light, distance), parallel)
                                               : BuildDepthNormals(object, light, parallel);
    std::optional<TDepthMap> own;
    TDepthMap& map = scratch ? scratch->DepthMap : own.emplace();
    const TProjection projection = CameraProjection(object, r, offset, angles, distance);
    BuildDepthMap(map, object, normals, projection, offset, &progress, parallel);
    if (byPart) {
        PaintPartByPart(makePainter(), object, &normals, &map, projection, width, textures, progress, parallel);
        return;
    }
    TestSelfShadow(object, normals, map, projection, masks, parallel);
    own.reset(); // a map of the call's own goes before the painting pass needs its memory
    PaintParts(makePainter(), object, masks, progress, textures, parallel, dilate);
}

} // namespace

bool PaintsPartByPart(std::size_t partCount, int width, std::size_t mapCells, int threads)
{
    if (partCount < 2)
        return false;
    const std::uint64_t masks = std::uint64_t(partCount) * std::uint64_t(width) * std::uint64_t(width);
    const std::uint64_t map = std::uint64_t(mapCells) * (sizeof(double) + sizeof(std::int32_t));
    return masks > map || partCount >= std::size_t(kPartByPartCount) || partCount >= std::size_t(4 * threads);
}

void Bake(const TOBJStates& object, const TBakeSettings& settings, const TSources& sources, TTextures& textures,
          ProgressReporter& progress, TParallel parallel, const TDirectionBakeOptions& layer, TBakeScratch* scratch,
          const TAwaitSource& awaitSource)
{
    if (settings.SoDir < 0 || settings.SoDir >= int(DirectionTable.size()))
        throw std::invalid_argument("direction out of range 0..5");
    const int width = CheckTextures(object, textures);
    const int soDir = settings.SoDir;

    const TSourcePlacement& placement = sources.SourcePlacements[std::size_t(soDir)];
    if (const std::string problem = SourceDistanceProblem(object, soDir, placement.Distance); !problem.empty())
        throw std::invalid_argument(problem);
    StartProgress(progress, object.Parts.size());
    // One painter for the whole bake: its weights and the source's edge distances are made once,
    // from the picture as it is once awaitSource has returned.
    std::optional<TDirectionPainter> painter;
    const auto makePainter = [&]() -> const TPartPainter& {
        if (awaitSource)
            awaitSource();
        return painter.emplace(*sources.SourcePictures[std::size_t(soDir)], placement, soDir, settings.Type, layer);
    };
    const int r = settings.DepthMapWidth;
    PaintWithMasks(makePainter, object, settings.Type != kBakeXRay,
                   NormalizeVector(BakeVector(DirectionTable[std::size_t(soDir)])), r, r, DirectionAngles(soDir),
                   placement.Distance, width, textures, progress, parallel, scratch);
    EndProgress(progress);
}

void BakeShadow(const TOBJStates& object, const TDbl3D& light, const TDbl3D& view, const TShadowSettings& settings,
                TTextures& textures, ProgressReporter& progress, TParallel parallel, TBakeScratch* scratch)
{
    const int width = CheckTextures(object, textures);

    StartProgress(progress, object.Parts.size());
    const TDbl3D l = NormalizeVector(light);
    const TDbl3D v = NormalizeVector(view);
    const int r = settings.DepthMapWidth;
    const TShadowPainter painter(l, v, LightingFunction(settings.LightingType), ShadingFunction(settings.ShadingType),
                                 settings.Coefficients);
    PaintWithMasks([&]() -> const TPartPainter& { return painter; }, object, settings.SelfShadow, l, r,
                   int(std::nearbyint(1.5 * r)), LightAngles(l), 0.0, width, textures, progress, parallel, scratch);
    EndProgress(progress);
}

std::string NumberedTextureName(const std::string& path, std::size_t index, std::size_t count)
{
    if (count == 1)
        return path;
    const std::size_t split = ExtensionStart(path);
    char number[24];
    std::snprintf(number, sizeof number, "-%02zu", index);
    return path.substr(0, split) + number + path.substr(split);
}

std::vector<std::string> SaveTextures(const TTextures& textures, const std::string& path,
                                      const TTextureSaveOptions& options, std::string& saveNotices, TParallel parallel)
{
    std::vector<const TTxClass*> parts;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        parts.push_back(textures[i].get());
        names.push_back(NumberedTextureName(path, i, textures.size()));
    }
    return SaveTextureImages(parts, names, options, saveNotices, parallel);
}
