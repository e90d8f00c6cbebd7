#pragma once

#include "imageio/picture.h"

// The picture turned upright as its EXIF orientation says (TCameraData::Orientation): 1 as it
// is, 2 mirrored left to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored along
// the diagonal through the top left corner, 6 turned a quarter clockwise, 7 mirrored along the
// other diagonal, 8 turned a quarter counter-clockwise. 5 to 8 swap width and height. Any other
// value leaves the picture as it is.
TPicture32 OrientPicture(TPicture32 picture, int orientation);

// The width and height a width x height picture has once OrientPicture has turned it.
void OrientedSize(int orientation, int& width, int& height);
