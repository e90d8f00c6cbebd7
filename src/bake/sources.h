#pragma once

#include <array>
#include <optional>
#include <string>

#include "base/file_identity.h"
#include "base/value_range.h"
#include "imageio/camera_data.h"
#include "imageio/picture.h"
#include "imageio/shared_picture.h"
#include "object/object_model.h"

// Where a direction's source picture lies on the direction's plane: column 0 at h = XOffset,
// the last column at h = XOffset + XSize, row 0 at v = YOffset, the last row at v = YOffset + YSize.
// Distance is how far from the object's centre, along the direction's axis, the camera stood
// that took the picture (object units, looking at the centre); 0 is far away, parallel rays. A
// camera at D > 0 shows a surface point at depth z towards it, which lies at plane point (h, v),
// at (h, v) * D / (D - z): the offsets and sizes stay those of the plane through the centre.
struct TSourcePlacement {
    double XOffset = -1;
    double YOffset = -1;
    double XSize = 2;
    double YSize = 2;
    double Distance = 0;
    bool operator==(const TSourcePlacement&) const = default;
};

inline constexpr int kSourceCount = 6;
inline constexpr int kThumbnailSize = 256;

// How a source picture has been turned since it was read: mirrored left to right first when
// Mirror, then Quarter (0 to 3) quarter turns counter-clockwise. Any run of FlipSource comes to
// one of these eight, so a picture read again and turned so has the same pixels.
struct TSourceTurn {
    int Quarter = 0;
    bool Mirror = false;
    bool operator==(const TSourceTurn&) const = default;
};

// Sources and texture layer pictures wider or taller than this are refused from their header,
// before their pixels are decoded: the largest texture is 2048 texels a side and a bake samples
// a source once a texel, so a picture beyond eight pixels a texel brings nothing but its memory
// (1 GiB at 16384 x 16384, the readers' pixel limit), and a strip one pixel wide costs a
// reader's work per row millions of times over.
inline constexpr int kMaxSourceSide = 16384;

// The size check of a source picture: throws TFileError naming the file when a side is above
// kMaxSourceSide.
TImageSizeCheck SourceSizeCheck(const std::string& fileName);

// The six sources: the full pictures the bake samples, the 256 x 256 thumbnails the view draws
// (transparent white while empty), and the placements. Directions are 0 to 5; the functions
// below throw std::out_of_range for any other. The pictures are shared, never changed in place:
// directions given the same file hold one picture, and so do the undo steps that keep them.
// SourceFiles says which file as it was a direction's picture was read from, empty once the
// picture is no longer that file's (reset or flipped). SourceCameras holds what each picture's
// EXIF data says of its camera (the defaults for an empty source or a picture without it); while
// a direction's DistanceFromPhoto is set (off at first), its placement's Distance is the one
// PhotoDistance works out from them, again whenever the picture or the placement changes here.
struct TSources {
    std::array<TSharedPicture, kSourceCount> SourcePictures;
    std::array<TSharedPicture, kSourceCount> SourceThumbnails;
    std::array<TSourcePlacement, kSourceCount> SourcePlacements;
    std::array<TFileIdentity, kSourceCount> SourceFiles;
    std::array<TCameraData, kSourceCount> SourceCameras;
    std::array<bool, kSourceCount> DistanceFromPhoto{};
    // Kept by FlipSource, none for a picture just read or an empty source.
    std::array<TSourceTurn, kSourceCount> SourceTurns{};

    // Every source empty, every placement the default of a mesh.
    TSources();
};

// The default placement of a direction for the kind of object loaded last: -1, -1, 2, 2, except
// for maps tagged by the maker, whose pixel grid sits half a pixel off.
TSourcePlacement DefaultPlacement(TObjectKind kind, int direction);

// The allowed offsets and sizes of a placement, for ClampPlacement and the fields that edit one.
inline constexpr TRange<double> kPlacementOffsetRange{-5.0, 5.0};
inline constexpr TRange<double> kPlacementSizeRange{0.0, 10.0};

// Offsets into kPlacementOffsetRange and sizes into kPlacementSizeRange; the distance stays.
void ClampPlacement(TSourcePlacement& placement);

// The camera distances a source may have besides 0: at most kMaxSourceDistance, and at least
// kSourceClearance beyond the object's largest extent towards the camera (so at least 1.05 for an
// object that reaches 1, as every object does as loaded), since a camera inside or touching the
// object sees nothing of it as a photograph would.
inline constexpr double kMaxSourceDistance = 1000.0;
inline constexpr double kSourceClearance = 0.05;
inline constexpr double kMinSourceDistance = 1.0 + kSourceClearance;

// How far the object reaches towards the camera of direction: the largest depth of a face
// corner along the direction's axis (0 for an object without faces).
double ExtentTowards(const TOBJStates& object, int direction);

// The distances direction's source may have for object (0 aside): from the larger of
// kMinSourceDistance and ExtentTowards + kSourceClearance to kMaxSourceDistance.
TRange<double> SourceDistanceRange(const TOBJStates& object, int direction);

// Empty when distance is 0 or within SourceDistanceRange; otherwise why it is refused, naming the
// direction and the range ("direction 2: a camera distance of 0.5 is too near ...").
std::string SourceDistanceProblem(const TOBJStates& object, int direction, double distance);

// Sets the camera distance of direction's placement; throws std::invalid_argument with
// SourceDistanceProblem's message, changing nothing, when object does not allow it.
void SetSourceDistance(TSources& sources, const TOBJStates& object, int direction, double distance);

// The camera distance at which a lens of focal35 mm (35 mm equivalent) shows xSize object units
// across the whole width of a width x height picture: the picture's width in 35 mm terms is
// kFullFrameDiagonal * width / sqrt(width^2 + height^2) (the diagonal convention), and the
// distance xSize * focal35 over that. 0 (no camera known) when focal35, width or height is not
// above 0. The result may lie outside what an object allows (SourceDistanceProblem says so).
double PhotoDistance(double xSize, double focal35, int width, int height);

// While direction's DistanceFromPhoto is set and its picture's camera data has a 35 mm focal
// length, sets its placement's Distance to PhotoDistance of the placement's XSize and the
// picture's size; otherwise changes nothing. The functions below that change a picture or a
// placement call it; a caller that sets a placement itself calls it after.
void FollowPhotoDistance(TSources& sources, int direction);

// Sets direction's DistanceFromPhoto and follows the photo's distance when on; turned off, the
// distance stays as it was.
void SetDistanceFromPhoto(TSources& sources, int direction, bool on);

void ResetPlacement(TSources& sources, int direction, TObjectKind kind);
// Empties the picture, fills the thumbnail with transparent white and resets the placement.
void ResetSource(TSources& sources, int direction, TObjectKind kind);
void ResetAllSources(TSources& sources, TObjectKind kind);

// Reads the image into the direction's source: the full picture at its own size (alpha 255
// where the image has none), turned upright as its EXIF orientation says (OrientPicture), and a
// 256 x 256 nearest-neighbour thumbnail, with its camera data (SourceCameras). The placement is
// kept, but for a distance that follows the photo (FollowPhotoDistance).
// When a direction (this one included) holds the picture of the same file, unchanged since
// (SourceFiles), it takes that picture and thumbnail instead of decoding the file again.
// Throws TFileError naming the file when it cannot be read or is refused by SourceSizeCheck; the
// source is then unchanged.
void OpenSourceImage(TSources& sources, int direction, const std::string& fileName);

// What OpenSourceImage makes of a file, read apart from any sources (so on another thread): the
// upright picture, its thumbnail and its camera data. Throws as OpenSourceImage does.
struct TSourceRead {
    TSharedPicture Picture;
    TSharedPicture Thumbnail;
    TCameraData Camera;
};
TSourceRead ReadSourceImage(const std::string& fileName);

// Whether OpenSourceImage of the file that file identifies would share a picture the sources
// hold rather than read it.
bool SourceHoldsFile(const TSources& sources, const TFileIdentity& file);

// OpenSourceImage with the identity file taken before the file was read, and the read made
// beforehand when read holds it (used only when no direction shares the file; read otherwise).
void OpenSourceImage(TSources& sources, int direction, const std::string& fileName, TFileIdentity file,
                     std::optional<TSourceRead> read);

enum class TFlip {
    Rotate90 = 0,
    Horizontal = 1,
    Vertical = 2
};

// Rotates the source 90 degrees counter-clockwise (pixel (x, y) of a W x H picture goes to
// (y, W - 1 - x)), or mirrors it, alpha included, and rebuilds the thumbnail, as a new picture:
// other directions and undo steps that share the old one keep it. Nothing for an empty source.
void FlipSource(TSources& sources, int direction, TFlip flip);

// The turn after one more FlipSource of flip.
TSourceTurn AfterFlip(TSourceTurn turn, TFlip flip);

// Turns direction's picture by turn, as FlipSource's mirror and then its quarter turns would, on
// top of any turn it has had. Nothing for an empty source.
void TurnSource(TSources& sources, int direction, TSourceTurn turn);

// Adds dh and dv to the offsets, or to the sizes when sizeFlag is set, then clamps.
void NudgePlacement(TSources& sources, int direction, bool sizeFlag, double dh, double dv);
