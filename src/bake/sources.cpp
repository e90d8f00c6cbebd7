/*
 * Keeps the six source pictures and their placements in step as pictures are opened, turned, moved
 * and reset. Opening and resetting replace a direction's picture, thumbnail, file identity, camera
 * data and turn as one set, and then FollowPhotoDistance works the camera distance out again if
 * the direction follows its photo. Pictures are replaced, not edited, because several directions
 * may share one. A distance set by hand is first checked against the extent of the object.
 */
#include "bake/sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "bake/directions.h"

#include "imageio/image_reader.h"
#include "imageio/orientation.h"
#include "imageio/resample.h"

namespace {

// White with alpha 0: the top byte holds the alpha.
constexpr TPixel32 kEmptyThumbnail = 0x00FFFFFF;

// Callers run this before they change anything, so a bad direction throws with the sources as they
// were.
std::size_t Index(int direction)
{
    if (direction < 0 || direction >= kSourceCount)
        throw std::out_of_range("source direction " + std::to_string(direction) + " is not 0 to 5");
    return std::size_t(direction);
}

// A distance as the messages show it: enough digits to tell it from the range's ends.
std::string DistanceText(double value)
{
    // The longest %.6g text, such as -1.23457e+308, has 13 characters, so 32 bytes hold any
    // double.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A picture already of thumbnail size serves as its own thumbnail. Others are resampled to the
// square whatever their proportions: 512 x 128 is halved in width and doubled in height.
TSharedPicture Thumbnail(const TSharedPicture& picture)
{
    if (picture->Width == kThumbnailSize && picture->Height == kThumbnailSize)
        return picture;
    return ResampleNearest(*picture, kThumbnailSize, kThumbnailSize);
}

TSharedPicture EmptyThumbnail() { return TPicture32(kThumbnailSize, kThumbnailSize, kEmptyThumbnail); }

} // namespace

TSources::TSources()
{
    // One transparent picture serves all six thumbnails, which works because thumbnails are
    // replaced and not drawn into.
    const TSharedPicture empty = EmptyThumbnail();
    SourceThumbnails.fill(empty);
}

TSourcePlacement DefaultPlacement(TObjectKind kind, int direction)
{
    Index(direction);
    if (kind != TObjectKind::TaggedSculptMap)
        return {-1, -1, 2, 2};
    // A shifted axis runs from -0.9921875 to 1, an unshifted one from -1 to 0.9921875: both are
    // 1/128 short of the full width, at opposite ends.
    constexpr double kSize = 1.9921875;     // 2 - 1/128
    constexpr double kShifted = -0.9921875; // -1 + 1/128
    if (direction == 2)
        return {kShifted, kShifted, kSize, kSize};
    if (direction == 5)
        return {kShifted, -1, kSize, kSize};
    return {-1, -1, kSize, kSize};
}

// Offset and size are limited independently of each other, so the far edge can lie as far out as 5
// + 10 = 15.
void ClampPlacement(TSourcePlacement& placement)
{
    placement.XOffset = std::clamp(placement.XOffset, kPlacementOffsetRange.Min, kPlacementOffsetRange.Max);
    placement.YOffset = std::clamp(placement.YOffset, kPlacementOffsetRange.Min, kPlacementOffsetRange.Max);
    placement.XSize = std::clamp(placement.XSize, kPlacementSizeRange.Min, kPlacementSizeRange.Max);
    placement.YSize = std::clamp(placement.YSize, kPlacementSizeRange.Min, kPlacementSizeRange.Max);
}

double PhotoDistance(double xSize, double focal35, int width, int height)
{
    // Written as !(focal35 > 0) so that a NaN focal length also gives 0. The size tests keep the
    // division below from meeting a zero width.
    if (!(focal35 > 0) || width <= 0 || height <= 0)
        return 0;
    // A 4000 x 3000 picture has a diagonal of 5000, so its width is 0.8 of kFullFrameDiagonal.
    // Turned to 3000 x 4000 it is 0.6, and the distance for the same XSize grows by a third.
    const double width35 = kFullFrameDiagonal * width / std::hypot(double(width), double(height));
    return xSize * focal35 / width35;
}

// The result depends on the placement's XSize and the picture's sides, so call this once both have
// their final values. It does not check the distance against an object.
void FollowPhotoDistance(TSources& sources, int direction)
{
    const std::size_t d = Index(direction);
    const TPicture32& picture = *sources.SourcePictures[d];
    const double focal35 = sources.SourceCameras[d].FocalLength35;
    if (!sources.DistanceFromPhoto[d] || !(focal35 > 0) || picture.Empty())
        return;
    TSourcePlacement& placement = sources.SourcePlacements[d];
    placement.Distance = PhotoDistance(placement.XSize, focal35, picture.Width, picture.Height);
}

void SetDistanceFromPhoto(TSources& sources, int direction, bool on)
{
    // The flag is stored first because FollowPhotoDistance tests it.
    sources.DistanceFromPhoto[Index(direction)] = on;
    FollowPhotoDistance(sources, direction);
}

void ResetPlacement(TSources& sources, int direction, TObjectKind kind)
{
    // The default placement has Distance 0. The call below puts the photo's distance back when the
    // direction follows it.
    sources.SourcePlacements[Index(direction)] = DefaultPlacement(kind, direction);
    FollowPhotoDistance(sources, direction);
}

// The picture is emptied before ResetPlacement runs, so no photo distance is worked out and
// Distance ends at 0. DistanceFromPhoto keeps its setting, so the next photo opened here can set
// the distance again.
void ResetSource(TSources& sources, int direction, TObjectKind kind)
{
    const std::size_t d = Index(direction);
    sources.SourceThumbnails[d] = EmptyThumbnail();
    sources.SourcePictures[d] = TSharedPicture();
    sources.SourceFiles[d] = TFileIdentity();
    sources.SourceCameras[d] = TCameraData();
    sources.SourceTurns[d] = TSourceTurn();
    ResetPlacement(sources, direction, kind);
}

void ResetAllSources(TSources& sources, TObjectKind kind)
{
    for (int d = 0; d < kSourceCount; ++d)
        ResetSource(sources, d, kind);
}

TImageSizeCheck SourceSizeCheck(const std::string& fileName)
{
    // The name is captured by value, so the check stays valid after the caller's string is gone. A
    // side of exactly kMaxSourceSide passes.
    return [fileName](int width, int height) {
        if (width > kMaxSourceSide || height > kMaxSourceSide)
            ThrowFileError(fileName, "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                                         " pixels; a source may be at most " + std::to_string(kMaxSourceSide) +
                                         " pixels a side");
    };
}

TSourceRead ReadSourceImage(const std::string& fileName)
{
    TDecodedImage image = ReadImageFile(fileName, SourceSizeCheck(fileName));
    TSourceRead read;
    // The camera data is copied out before the next line moves the image away, and its orientation
    // is needed there.
    read.Camera = image.Camera;
    read.Picture = OrientPicture(ToPicture32(std::move(image)), read.Camera.Orientation);
    // Made from the oriented picture, so the thumbnail is upright too.
    read.Thumbnail = Thumbnail(read.Picture);
    return read;
}

// Uses the same SameFile test as OpenSourceImage; the two must agree for its answer to hold.
bool SourceHoldsFile(const TSources& sources, const TFileIdentity& file)
{
    return std::any_of(sources.SourceFiles.begin(), sources.SourceFiles.end(),
                       [&](const TFileIdentity& held) { return SameFile(held, file); });
}

void OpenSourceImage(TSources& sources, int direction, const std::string& fileName)
{
    // Taken before the read: a file changed meanwhile then differs from what is kept, and the
    // next open reads it again rather than sharing a picture that may be the older one.
    OpenSourceImage(sources, direction, fileName, FileIdentityOf(fileName), std::nullopt);
}

void OpenSourceImage(TSources& sources, int direction, const std::string& fileName, TFileIdentity file,
                     std::optional<TSourceRead> read)
{
    const std::size_t d = Index(direction);
    // The search includes direction itself: opening its unchanged file again keeps the picture and
    // does no decoding.
    for (std::size_t other = 0; other < sources.SourceFiles.size(); ++other) {
        if (SameFile(sources.SourceFiles[other], file)) {
            sources.SourcePictures[d] = sources.SourcePictures[other];
            sources.SourceThumbnails[d] = sources.SourceThumbnails[other];
            sources.SourceFiles[d] = std::move(file);
            sources.SourceCameras[d] = sources.SourceCameras[other];
            // FlipSource clears the file identity, so a picture found by its identity has not been
            // turned since it was read.
            sources.SourceTurns[d] = TSourceTurn();
            FollowPhotoDistance(sources, direction);
            return;
        }
    }
    // The read can throw, so it comes before the first assignment; a failure leaves the source
    // unchanged.
    if (!read)
        read = ReadSourceImage(fileName);
    sources.SourcePictures[d] = std::move(read->Picture);
    sources.SourceThumbnails[d] = std::move(read->Thumbnail);
    sources.SourceFiles[d] = std::move(file);
    sources.SourceCameras[d] = read->Camera;
    sources.SourceTurns[d] = TSourceTurn();
    FollowPhotoDistance(sources, direction);
}

void FlipSource(TSources& sources, int direction, TFlip flip)
{
    const std::size_t d = Index(direction);
    const TPicture32& in = *sources.SourcePictures[d];
    if (in.Empty())
        return;
    const int w = in.Width, h = in.Height;
    TPicture32 out;
    switch (flip) {
    case TFlip::Rotate90:
        // The sides swap. With w = 3 and h = 2, the top left pixel (0, 0) goes to (0, 2), the
        // bottom left, and (2, 0) goes to (0, 0).
        out = TPicture32(h, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.At(y, w - 1 - x) = in.At(x, y);
        break;
    case TFlip::Horizontal:
        out = TPicture32(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.At(w - 1 - x, y) = in.At(x, y);
        break;
    case TFlip::Vertical:
        out = TPicture32(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.At(x, h - 1 - y) = in.At(x, y);
        break;
    }
    sources.SourcePictures[d] = std::move(out); // may free the old picture: `in` is not read again
    sources.SourceThumbnails[d] = Thumbnail(sources.SourcePictures[d]);
    // The pixels no longer match the file. Keeping the identity would let a later open of that
    // file share the flipped picture.
    sources.SourceFiles[d] = TFileIdentity();
    sources.SourceTurns[d] = AfterFlip(sources.SourceTurns[d], flip);
    // A quarter turn swaps the picture's sides, and with them its width in 35 mm terms.
    FollowPhotoDistance(sources, direction);
}

// Expects Quarter in 0 to 3 and keeps it there; subtracting from 4 or 6 keeps the remainder from
// going negative. A vertical flip of an unturned picture gives (6 - 0) % 4 = 2 with Mirror set:
// mirrored, then half a turn.
TSourceTurn AfterFlip(TSourceTurn turn, TFlip flip)
{
    // A mirror M after turns R^q is R^-q M, and the vertical mirror is the horizontal one turned
    // twice, so each flip keeps the form R^q M^m.
    switch (flip) {
    case TFlip::Rotate90:
        turn.Quarter = (turn.Quarter + 1) % 4;
        break;
    case TFlip::Horizontal:
        turn.Quarter = (4 - turn.Quarter) % 4;
        turn.Mirror = !turn.Mirror;
        break;
    case TFlip::Vertical:
        turn.Quarter = (6 - turn.Quarter) % 4;
        turn.Mirror = !turn.Mirror;
        break;
    }
    return turn;
}

void TurnSource(TSources& sources, int direction, TSourceTurn turn)
{
    // The mirror must come first, as TSourceTurn defines it: with an odd number of quarter turns
    // the other order gives a different picture.
    if (turn.Mirror)
        FlipSource(sources, direction, TFlip::Horizontal);
    // The double remainder brings any Quarter into 0 to 3: -1 becomes 3 turns.
    for (int q = 0; q < ((turn.Quarter % 4) + 4) % 4; ++q)
        FlipSource(sources, direction, TFlip::Rotate90);
}

void NudgePlacement(TSources& sources, int direction, bool sizeFlag, double dh, double dv)
{
    TSourcePlacement& placement = sources.SourcePlacements[Index(direction)];
    if (sizeFlag) {
        placement.XSize += dh;
        placement.YSize += dv;
    } else {
        placement.XOffset += dh;
        placement.YOffset += dv;
    }
    // Clamped before the distance is followed, so that PhotoDistance sees the XSize that is really
    // kept.
    ClampPlacement(placement);
    FollowPhotoDistance(sources, direction);
}

double ExtentTowards(const TOBJStates& object, int direction)
{
    const TDirection& row = DirectionTable[Index(direction)];
    const auto axis = std::size_t(row.DepthAxis);
    double extent = 0;
    bool any = false;
    for (const TOBJState& part : object.Parts)
        for (const TObjFace& face : part.Faces)
            for (const TDbl3D& corner : face.Pos) {
                // DepthSign turns the coordinate so that larger means nearer the camera.
                const double depth = row.DepthSign * corner[axis];
                // The first corner sets the extent even when negative. Depths of -0.5 and -0.2
                // give -0.2, where starting from 0 would give 0.
                if (!any || depth > extent)
                    extent = depth;
                any = true;
            }
    return extent;
}

TRange<double> SourceDistanceRange(const TOBJStates& object, int direction)
{
    // An extent of 0.8 or 1 gives a minimum of 1.05, an extent of 1.2 gives 1.25.
    return {std::max(kMinSourceDistance, ExtentTowards(object, direction) + kSourceClearance), kMaxSourceDistance};
}

std::string SourceDistanceProblem(const TOBJStates& object, int direction, double distance)
{
    if (distance == 0)
        return {};
    const TRange<double> range = SourceDistanceRange(object, direction);
    if (distance >= range.Min && distance <= range.Max)
        return {};
    const std::string head =
        "direction " + std::to_string(direction) + ": a camera distance of " + DistanceText(distance);
    const std::string allowed = "; it must be 0 (far away) or from " + DistanceText(range.Min) + " to " +
                                DistanceText(range.Max) + " object units";
    // A NaN fails both range comparisons above and so arrives here; it is sorted out before the
    // comparisons below, which it would fail as well. What is left for the last message is a
    // positive distance below the minimum.
    if (std::isnan(distance))
        return "direction " + std::to_string(direction) + ": the camera distance is not a number" + allowed;
    if (distance > range.Max)
        return head + " is too far" + allowed;
    if (distance < 0)
        return head + " is negative" + allowed;
    return head + " is too near the object, which reaches " + DistanceText(ExtentTowards(object, direction)) +
           " towards the camera" + allowed;
}

// DistanceFromPhoto is left as it is, so while it is set, the next change that follows the photo
// replaces this distance.
void SetSourceDistance(TSources& sources, const TOBJStates& object, int direction, double distance)
{
    const std::size_t d = Index(direction);
    const std::string problem = SourceDistanceProblem(object, direction, distance);
    if (!problem.empty())
        throw std::invalid_argument(problem);
    sources.SourcePlacements[d].Distance = distance;
}
