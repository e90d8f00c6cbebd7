#pragma once

// Objects and pictures the benchmarks share, built once per program run.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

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
        s.SourcePictures.fill(picture);
        return s;
    }();
    return sources;
}

inline constexpr int kGridCells = 708; // 708 x 708 squares, two triangles each

// A gently bumped grid of 1,002,528 triangles (about 70 MB of OBJ) in one material, positions
// and texture coordinates shared through their indices as exporters write them. Only integer divisions and "%.6f", so that the awk writer in
// obj_vs_assimp.sh produces the same bytes.
inline void WriteGridObj(const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        throw std::runtime_error("cannot write " + path);
    std::fprintf(out, "# %d x %d grid, %d triangles\nusemtl Surface\n", kGridCells, kGridCells,
                 2 * kGridCells * kGridCells);
    for (int j = 0; j <= kGridCells; ++j)
        for (int i = 0; i <= kGridCells; ++i)
            std::fprintf(out, "v %.6f %.6f %.6f\n", double(i) / kGridCells, double(j) / kGridCells,
                         double((i % 9) * (j % 7)) / 400);
    for (int j = 0; j <= kGridCells; ++j)
        for (int i = 0; i <= kGridCells; ++i)
            std::fprintf(out, "vt %.6f %.6f\n", double(i) / kGridCells, double(j) / kGridCells);
    for (int j = 0; j < kGridCells; ++j)
        for (int i = 0; i < kGridCells; ++i) {
            const int a = j * (kGridCells + 1) + i + 1, b = a + 1, c = a + kGridCells + 2, d = a + kGridCells + 1;
            std::fprintf(out, "f %d/%d %d/%d %d/%d\n", a, a, b, b, c, c);
            std::fprintf(out, "f %d/%d %d/%d %d/%d\n", c, c, d, d, a, a);
        }
    if (std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + path);
}
