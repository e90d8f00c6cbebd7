#pragma once

#include "bake/depth_map.h"
#include "bake/texture.h"
#include "base/progress.h"
#include "base/thread_pool.h"
#include "object/object_model.h"

// What the direction bake and the shadow bake share: a painter holds what one bake reads the same
// for every part (the angle weights, the source's edge distances, the light and view vectors),
// made once per bake, and paints the bake's layer one part at a time; the loop over the parts of
// an object is the same for both.

struct TDilateScratch;

class TPartPainter {
public:
    virtual ~TPartPainter() = default;
    // Paints the painter's layer of texture from one part and its mask (as wide as the texture).
    // Advances progress about ten times from the calling thread when it is given; rows spread
    // over parallel's threads; the dilation keeps its copy in scratch when given. The painter is
    // not changed, so parts may be painted side by side, each by its own thread with its own
    // scratch.
    virtual void PaintPart(const TOBJState& part, const TSelfShadow& mask, TTxClass& texture,
                           ProgressReporter* progress, TParallel parallel, TDilateScratch* scratch) const = 0;
};

// Throws std::invalid_argument unless textures and masks hold one entry per part of the object
// and each mask is as wide as its texture: the passes check this before they change anything.
void CheckBakeTargets(const TOBJStates& object, const TSelfShadows& masks, const TTextures& textures);

// CheckBakeTargets, then every part p in order painted by painter onto textures[p] with
// masks[p], progress, parallel and scratch.
void PaintParts(const TPartPainter& painter, const TOBJStates& object, const TSelfShadows& masks,
                ProgressReporter& progress, TTextures& textures, TParallel parallel = {},
                TDilateScratch* scratch = nullptr);
