#pragma once

#include <string>

#include "imageio/picture.h"
#include "object/object_model.h"

// The object's depth silhouette as the source of a direction sees it: grey (lighter where it is
// nearer to the source) with alpha 136 where the object is, transparent white elsewhere.

// The side of the view's silhouette picture: 2 * 128 - 1.
inline constexpr int kViewDepthImageSize = 255;

// Renders the silhouette of object from direction soDir into an n x n picture with n = 2a - 1
// (a >= 1): depth-map row 0 becomes the picture's bottom row. With distance D > 0 (a camera
// distance the object allows, SourceDistanceRange) the silhouette is the one a camera at D
// shows, on the same square of the plane through the centre; the grey still tells the depth.
TPicture32 RenderDepthImage(const TOBJStates& object, int soDir, int halfSize, double distance = 0);

// Renders the silhouette at half size soObjWidth (seen from distance as RenderDepthImage) and
// writes it as a template with its alpha (PNG for ".png", else TGA) with WriteTemplateImage,
// under a free name unless overwrite. Returns the name written; throws TFileError naming the
// file and the cause.
std::string WriteSourceTemplate(const std::string& fileName, const TOBJStates& object, int soDir, int soObjWidth,
                                bool overwrite, std::string& saveNotices, double distance = 0);
