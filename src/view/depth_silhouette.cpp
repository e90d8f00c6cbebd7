/*
 * Turns an object into a grey picture of its depth as one source direction sees it, and writes
 * that picture out as a template. The renderer builds normals and a projection for a parallel or a
 * camera view, fills a depth map from them and reads it back texel by texel; the writer passes the
 * result straight on to the template image code.
 */
#include "view/depth_silhouette.h"

#include <algorithm>
#include <cmath>

#include "bake/depth_map.h"
#include "bake/directions.h"
#include "bake/texture_files.h"

TPicture32 RenderDepthImage(const TOBJStates& object, int soDir, int halfSize, double distance)
{
    const int n = 2 * halfSize - 1;
    // Starts as transparent white, so texels the object misses need no writing later.
    TPicture32 picture(std::max(n, 0), std::max(n, 0), 0x00FFFFFF);
    if (n < 1)
        return picture;
    const TDirection& row = DirectionTable.at(std::size_t(std::clamp(soDir, 0, 5)));
    const TDbl3D light = BakeVector(row);
    const bool perspective = distance > 0;
    const TDepthNormals normals =
        perspective
            ? BuildCameraDepthNormals(object, {-light[0] * distance, -light[1] * distance, -light[2] * distance})
            : BuildDepthNormals(object, light);
    // The template shows the square of the plane through the centre, whatever lies beyond it.
    const TProjection projection = MakeProjection(halfSize, halfSize, DirectionAngles(soDir), distance);
    TDepthMap map;
    BuildDepthMap(map, object, normals, projection, halfSize, nullptr);
    TDepthReader reader(map);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double depth = reader.DepthAt(c, r);
            if (depth == EmptyDepth)
                continue;
            // The grey tells the surface's own depth, through a lens as without one.
            const double z = std::clamp(perspective ? ParallelDepth(projection, depth) : depth, 0.0, 254.0);
            // Depth 127 gives 127 / 254 * 255 * 0.9 = 114.75, so grey 115; the factor 0.9 keeps
            // the nearest surface short of white.
            const auto g = std::uint8_t(std::nearbyint(z / 254 * 255 * 0.9));
            picture.At(c, n - 1 - r) = JoinPixel(136, g, g, g);
        }
    return picture;
}

std::string WriteSourceTemplate(const std::string& fileName, const TOBJStates& object, int soDir, int soObjWidth,
                                bool overwrite, std::string& saveNotices, double distance)
{
    return WriteTemplateImage(fileName, RenderDepthImage(object, soDir, soObjWidth, distance), overwrite, saveNotices);
}
