#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bake/sources.h"
#include "imageio/picture.h"
#include "object/object_model.h"
#include "view/texture_view.h"

// Aids for lining a source up with the silhouette by hand: the silhouette's edge drawn in a
// colour that stands out from what lies under it, the source drawn from its full picture when
// the view magnifies it, the frame's handles brought back into view, and the corner drag that
// keeps the frame's proportions. Everything here is an addition to the view's own drawing and
// interaction (texture_view.h), which stays as it is while the aids are off.

// The two colours of the silhouette's outline, 0xAARRGGBB.
inline constexpr TPixel32 kOutlineDark = 0xFF000000;
inline constexpr TPixel32 kOutlineLight = 0xFFFFFFFF;

// The colour the outline takes over a backdrop pixel (its alpha not looked at): whichever of
// kOutlineDark and kOutlineLight has the higher contrast ratio with it, by the relative
// luminance of sRGB; a tie goes to the dark one.
TPixel32 OutlineColourOver(TPixel32 backdrop);

// Paints each point of outline that lies on the width x height surface (0xAARRGGBB, row after
// row, surface.size() at least width * height) in OutlineColourOver the mean of the up to 3 x 3
// surface pixels around it, all read before any point is painted, so one outline pixel never
// decides another's colour. Points off the surface are skipped.
void PaintContrastOutline(std::span<TPixel32> surface, int width, int height, std::span<const TViewPoint> outline);

// The view pixels on the edge of a silhouette mask (inside where its alpha is above 0) drawn
// over the pixels from min to max, both included, as the view draws the silhouette: each view
// pixel's centre is looked up in the mask with bilinear weights over the mask pixels' centres
// (outside the mask counts as out), and is inside at a weight of at least one half. A pixel is
// on the edge when it is inside and one of its four neighbours is not; only pixels of the
// width x height surface are listed, row by row, left to right. An empty mask, a max left of or
// above min, or a rectangle off the surface give none.
std::vector<TViewPoint> SilhouetteEdge(const TPicture32& mask, TViewPoint min, TViewPoint max, int width, int height);

// The largest half size the outline's silhouette is rendered at (RenderDepthImage): 1023 pixels
// a side, which keeps one render near 30 ms; past it the bilinear look-up smooths the edge.
inline constexpr int kOutlineMaxHalfSize = 512;
// The half size for an outline drawn over a square of side view pixels: a mask pixel no larger
// than a view pixel, at least 128 (the view's own silhouette) and at most kOutlineMaxHalfSize.
int OutlineHalfSize(int side);

// The source as the view draws it over a rectangle of widthPx x heightPx view pixels: the
// thumbnail while neither side is larger than kThumbnailSize (the view's own drawing) or while
// there is no full picture; else the smallest of the full picture's halved levels that is at
// least that large both ways, or the full picture itself when none is. The levels (each half
// the one before, rounding up, averaged over 2 x 2 pixels by alpha) are made when first needed
// and kept while the thumbnail and the full picture's size and memory stay the same; any change
// to a source changes its thumbnail too.
class TSourceLevels {
public:
    // The reference is to the full picture, the thumbnail or a level kept here: it stays valid
    // until the next call or until the source changes.
    const TPicture32& PictureFor(const TPicture32& thumbnail, const TPicture32& picture, int widthPx, int heightPx);
    // The halved levels kept now, largest first.
    std::size_t LevelCount() const { return levels_.size(); }

private:
    void Rebuild(const TPicture32& thumbnail, const TPicture32& picture);

    TPicture32 thumbnail_;
    int width_ = 0;
    int height_ = 0;
    const TPixel32* pixels_ = nullptr;
    bool built_ = false;
    std::vector<TPicture32> levels_;
};

// The picture halved (rounding up), each pixel the alpha-weighted mean of the up to 2 x 2 it
// covers, its alpha their plain mean; colours of fully transparent pixels are their plain mean.
TPicture32 HalveSourcePicture(const TPicture32& picture);

// The space in view pixels kept between the frame's handles and the view's edges when the
// frame is brought into view.
inline constexpr int kFrameViewMargin = 12;

// Brings the placement's frame with its handles into a width x height view when the square of
// one of its handles (BuildTextureViewDrawing's 7 x 7) is not wholly on the view; otherwise
// leaves the view alone and returns false. The frame is fitted with kFrameViewMargin pixels to
// spare on every side. The zoom is kept when the frame fits at it, else lowered to what fits (never
// below limits.Min); the frame is then centred as far as the view's pan limit (ClampPan) lets it,
// zooming out further where that limit leaves it short. The pan is left clamped, WheelCount 0.
bool BringFrameIntoView(TViewState& view, const TZoomLimits& limits, int width, int height,
                        const TSourcePlacement& placement);

// ContinueEdit with the frame's proportions kept for a corner handle (0 to 3): the corner
// across from the dragged one stays, and the frame is scaled from the placement at press by
// the factor the mouse gives the side it changes more (ContinueEdit's new size over the size at
// press; never below 0, nor past a size of 10). Edge handles, the inside, a frame of no width or height at press and no handle behave as
// in ContinueEdit. The result is clamped (ClampPlacement).
void ContinueEditKeepingAspect(const TEditState& edit, const TViewState& view, TSourcePlacement& placement, int x,
                               int y);

// What the window keeps between drawings for the aids: the outline's silhouette and each
// direction's source levels. The silhouette (RenderDepthImage) is rendered again when the
// direction, the half size or the camera distance changes, or after ObjectChanged (the object's
// shape or rotation changed).
class TViewAidCache {
public:
    const TPicture32& OutlineMask(const TOBJStates& object, int soDir, int halfSize, double distance = 0);
    void ObjectChanged() { maskValid_ = false; }
    // soDir must be 0 to 5 (std::out_of_range otherwise).
    TSourceLevels& Levels(int soDir) { return levels_.at(std::size_t(soDir)); }

private:
    TPicture32 mask_;
    int maskDirection_ = -1;
    int maskHalfSize_ = 0;
    double maskDistance_ = 0;
    bool maskValid_ = false;
    std::array<TSourceLevels, kSourceCount> levels_;
};
