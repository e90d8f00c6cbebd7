#include "view/depth_silhouette.h"

#include <algorithm>
#include <cmath>

#include "bake/depth_map.h"
#include "bake/directions.h"
#include "bake/texture_files.h"

TPicture32 RenderDepthImage(const TOBJStates& object, int soDir, int halfSize)
{
    const int n = 2 * halfSize - 1;
    TPicture32 picture(std::max(n, 0), std::max(n, 0), 0x00FFFFFF);
    if (n < 1)
        return picture;
    const TDirection& row = DirectionTable.at(std::size_t(std::clamp(soDir, 0, 5)));
    const TDepthNormals normals = BuildDepthNormals(object, BakeVector(row));
    const TDepthMap map = BuildDepthMap(object, normals, halfSize, halfSize, nullptr, DirectionAngles(soDir));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double depth = map.DepthAt(c, r);
            if (depth == EmptyDepth)
                continue;
            const double z = std::clamp(depth, 0.0, 254.0);
            const auto g = std::uint8_t(std::nearbyint(z / 254 * 255 * 0.9));
            picture.At(c, n - 1 - r) = JoinPixel(136, g, g, g);
        }
    return picture;
}

std::string WriteSourceTemplate(const std::string& fileName, const TOBJStates& object, int soDir, int soObjWidth,
                                bool overwrite, std::string& saveNotices)
{
    return WriteTemplateImage(fileName, RenderDepthImage(object, soDir, soObjWidth), overwrite, saveNotices);
}
