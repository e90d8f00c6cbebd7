#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "imageio/picture.h"

// Where a photograph shows the object: the outline that alignment lays the object's silhouette
// over.
struct TOutline {
    int Width = 0;
    int Height = 0;
    // One byte per pixel of the picture, rows top first: 255 object, 0 background, values between
    // along the edge where the picture tells how much of a pixel the object covers.
    std::vector<std::uint8_t> Mask;
    bool Found = false;
    // Without Found: why no outline could be told, to follow the picture's file name in a message
    // ("the background cannot be told from the object").
    std::string Problem;
};

// The outline of the object in picture: its alpha when some pixel is not opaque; otherwise the
// background estimated from the picture's border (a gentle gradient, soft shadows, noise and
// JPEG's artefacts allowed for) and the object as the largest connected region that differs from
// it, with every other region of at least 2% of its area (parts the view shows apart), their small
// holes filled (a hole of more than 1% of the object's area is a view through it,
// as its silhouette shows too), the pixels along its edge given the share their colour tells.
// Found stays false, with Problem saying why and Mask empty, when no outline can be told with
// confidence: a busy background, an object touching every edge, a blank picture, noise, a
// picture under 8 pixels a side or an object under 0.25% of it. Rows spread over parallel's
// threads with the same bits as on one.
TOutline FindOutline(const TPicture32& picture, TParallel parallel = {});
