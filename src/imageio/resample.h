#pragma once

#include "imageio/picture.h"
#include "base/thread_pool.h"

// Resizing 32-bit pictures to any size, regardless of aspect ratio. Both functions return a new
// picture of width x height; an empty source, or a width or height of 0 or less, gives an empty
// (0 x 0) picture. A source that already has the requested size comes back unchanged.

// Each target pixel takes the source pixel under its centre: column floor((x + 0.5) * W / width)
// and likewise for rows. Colours and alpha are copied together, never mixed.
TPicture32 ResampleNearest(const TPicture32& source, int width, int height);

// Separable Lanczos filter of radius 3 (widened by the reduction factor when shrinking), alpha
// resampled with the colours. Colours are filtered premultiplied by alpha, so the colour of
// transparent pixels does not bleed into their visible neighbours; a target pixel whose filtered
// alpha is 0 or less has no colour of its own and becomes 0x00000000. Weights reaching past the
// picture's edge are dropped and the rest renormalised. Results are rounded half to even and
// clamped to 0..255 (the filter's negative lobes can overshoot).
// Rows of both passes spread over parallel's threads, with the one-thread bits.
TPicture32 ResampleLanczos3(const TPicture32& source, int width, int height, TParallel parallel = {});
