#pragma once

// Objects and pictures the benchmarks share, built once per program run.

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "bake/sources.h"
#include "imageio/picture.h"
#include "object/object_loader.h"
#include "base/progress.h"
#include "object/sculpt_map.h"

// The default sphere.
inline const TOBJStates& BenchSphere()
{
    static const TOBJStates sphere = [] {
        TOBJStates object;
        NullProgress progress;
        BuildDefaultSphere(object, progress);
        return object;
    }();
    return sphere;
}

// A 64 x 64 sculpt map of a sphere-like surface, one part, its normals not yet smoothed (the
// parallel tests take it too).
inline TOBJStates BenchSculptObject()
{
    TPicture32 picture(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double u = x / 63.0 * 6.283185307179586, v = y / 63.0 * 3.141592653589793;
            picture.At(x, y) =
                JoinPixel(255, std::uint8_t(127 + 127 * std::cos(u) * std::sin(v)),
                          std::uint8_t(127 + 127 * std::sin(u) * std::sin(v)), std::uint8_t(127 + 127 * std::cos(v)));
        }
    TOBJStates object;
    object.Parts.resize(1);
    object.Count = 1;
    if (const TReadResult built = BuildSculptPart(object.Parts[0], picture, false); !built)
        throw std::logic_error(built.Message); // 64 x 64 is a sculpt map's size
    return object;
}

// A 512 x 512 photograph stand-in, the same for every direction.
inline const TSources& BenchSources()
{
    static const TSources sources = [] {
        TSources s;
        TPicture32 picture(512, 512);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                picture.At(x, y) =
                    JoinPixel(255, std::uint8_t(x / 2), std::uint8_t(y / 2), std::uint8_t((x ^ y) & 0xFF));
        for (TPicture32& p : s.SourcePictures)
            p = picture;
        return s;
    }();
    return sources;
}
