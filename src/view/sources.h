#pragma once

#include <array>
#include <string>

#include "imageio/picture.h"
#include "object/object_model.h"

// Where a direction's source picture lies on the direction's plane: column 0 at h = XOffset,
// the last column at h = XOffset + XSize, row 0 at v = YOffset, the last row at v = YOffset + YSize.
struct TSourcePlacement {
    double XOffset = -1;
    double YOffset = -1;
    double XSize = 2;
    double YSize = 2;
    bool operator==(const TSourcePlacement&) const = default;
};

inline constexpr int kSourceCount = 6;
inline constexpr int kThumbnailSize = 256;

// The six sources: the full pictures the bake samples, the 256 x 256 thumbnails the view draws
// (transparent white while empty), and the placements.
struct TSources {
    std::array<TPicture32, kSourceCount> SourcePictures;
    std::array<TPicture32, kSourceCount> SourceThumbnails;
    std::array<TSourcePlacement, kSourceCount> SourcePlacements;

    TSources();
};
