/*
 * Turns a stored picture upright by filling a new one pixel by pixel, each fetched from the stored
 * position its orientation value maps to. The output's size comes from the function callers can
 * also ask, so the two agree.
 */
#include "imageio/orientation.h"

#include <cstddef>

void OrientedSize(int orientation, int& width, int& height)
{
    if (orientation >= 5 && orientation <= 8)
        std::swap(width, height);
}

TPicture32 OrientPicture(TPicture32 picture, int orientation)
{
    if (orientation < 2 || orientation > 8 || picture.Empty())
        return picture;
    const int w = picture.Width, h = picture.Height;
    int outW = w, outH = h;
    OrientedSize(orientation, outW, outH);
    TPicture32 out(outW, outH);
    // Each shown pixel (x, y) from its stored one: the stored first row lies along the side the
    // value names, the stored first column along the other.
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            int sx = x, sy = y;
            // With w = 3, h = 2 and value 6 the output is 2 x 3, and its (0, 0) comes from stored
            // (0, 1), the bottom left corner. For 5 to 8, x stays below h and y below w, which
            // keeps sx and sy inside.
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4:
                sy = h - 1 - y;
                break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default:
                break;
            }
            out.At(x, y) = picture.At(sx, sy);
        }
    return out;
}
