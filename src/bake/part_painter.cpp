/*
 * Pairs an object's parts, shadow masks and textures by index and hands each pair to one painter,
 * in part order. The pairing is checked first, so a mismatch throws before a layer is touched.
 */
#include "bake/part_painter.h"

#include <stdexcept>

void CheckBakeTargets(const TOBJStates& object, const TSelfShadows& masks, const TTextures& textures)
{
    if (textures.size() != object.Parts.size() || masks.size() != object.Parts.size())
        throw std::invalid_argument("one texture and one shadow mask per part are needed");
    // The counts are equal by now, so p is a valid index into masks too.
    for (std::size_t p = 0; p < textures.size(); ++p)
        if (masks[p].Width != textures[p]->Width())
            throw std::invalid_argument("shadow mask and texture differ in width");
}

void PaintParts(const TPartPainter& painter, const TOBJStates& object, const TSelfShadows& masks,
                ProgressReporter& progress, TTextures& textures, TParallel parallel, TDilateScratch* scratch)
{
    CheckBakeTargets(object, masks, textures);
    for (std::size_t p = 0; p < object.Parts.size(); ++p)
        painter.PaintPart(object.Parts[p], masks[p], *textures[p], &progress, parallel, scratch);
}
