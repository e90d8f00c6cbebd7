#pragma once

#include <QImage>

#include "object/object_model.h"
#include "bake/sources.h"
#include "view/texture_view.h"

class TViewAidCache;

// The texture view's drawing run with QPainter (Qt Gui only, no widgets).

// Runs the operations of a drawing in order on surface, which is first made a
// drawing.Width x drawing.Height Format_ARGB32 image if it is not one already (its old pixels
// are then lost). Pens are cosmetic 1-pixel pens without antialiasing: an outline from (x, y)
// of width w covers the columns x .. x + w, so a width of 0 is a single column; a line covers
// both end points. Pictures (0xAARRGGBB, straight alpha) are scaled smoothly into their
// rectangle with their alpha times the opacity and blended over the surface.
void PaintTextureView(QImage& surface, const TDrawing& drawing);

// The whole view for a width x height surface: renders the object's silhouette from direction
// soDir (0 to 5, RenderDepthImage at half size 128), builds the drawing with that direction's
// row and the source of soDir (BuildTextureViewDrawing: sets the view centre and clamps the pan)
// and paints it. layout, when given, receives where the pieces lie. With aidCache, a loaded
// source is drawn with the lining-up aids (view_aids.h): from its full picture or the level that
// fits when the view magnifies it, and with the silhouette's edge outlined over it; the cache
// keeps what they need between drawings. colours are the drawing's background, frame and handle
// colours. Throws std::out_of_range for a soDir outside 0 to 5.
void DrawTextureView(QImage& surface, int width, int height, TViewState& view, const TOBJStates& object, int soDir,
                     const TSources& sources, TViewLayout* layout = nullptr, TViewAidCache* aidCache = nullptr,
                     const TViewColours& colours = {});
