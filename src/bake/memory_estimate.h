#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bake/texture.h"
#include "object/object_model.h"

// What a bake allocates, counted before anything is allocated, so that an object whose parts
// cannot fit is refused with a message instead of failing part way.

// What the faces of one part cover of a texture, summed over its faces in texture coordinates
// (a texture of width W has 1 x 1 of them): the triangles' areas and perimeters.
struct TPartTextureArea {
    double Area = 0;
    double Perimeter = 0;
    std::size_t Faces = 0;
};

struct TBakeMemoryRequest {
    std::size_t PartCount = 0;
    std::size_t FaceCount = 0;
    int TxWidth = 512;
    int DepthMapWidth = 1024; // R: a depth map of 2R - 1 cells a side
    bool Shadow = false;      // a Bake Shadow with its self-shadow map of 2 round(1.5 R) - 1 cells
    int Threads = 1;          // the bake's threads: a bake of many parts paints 4 per thread at once
    // One entry per part, or empty: then every part counts as covering its whole texture.
    std::vector<TPartTextureArea> PartAreas;
};

// The request for a bake of object at txWidth: its parts, faces and what each part covers.
TBakeMemoryRequest MakeBakeMemoryRequest(const TOBJStates& object, int txWidth, int depthMapWidth, bool shadow,
                                         int threads);

// The bytes the textures of the object and one bake of it need at most, with a save of the
// result. Fewer parts than PaintsPartByPart asks for are painted together: every texture holds
// the layer the bake writes with its weight bytes and covered texels unpacked, one shadow mask
// per part. More are painted part by part: a few at a time (4 per thread) hold the layer, weights,
// covered texels, mask and the dilation's copy unpacked, and every other texture only what its
// packed layer keeps: at most 5 bytes a texel of what its faces cover, widened by the dilation's
// reach, and its runs' counts at every row's edges. Beside them the depth map with its per-face
// depth normals, the dilation's copy of a layer and the composite and encoded bytes of the save's
// textures, one per thread. The textures are measured, not assumed: a texture that allocates its
// layers only when they are first written counts as that.
std::uint64_t BakeMemoryBytes(const TBakeMemoryRequest& request);

// What a texture set holds now: what replacing it gives back.
std::uint64_t TextureSetBytes(const TTextures& textures);

// The memory this process can still get: the least of the system's available memory, the
// address-space limit less what is mapped, and the control group's limit less its use. Empty
// when none of them can be read.
std::optional<std::uint64_t> AvailableMemoryBytes();

// "1.5 GiB", "300.0 MiB": bytes for a message.
std::string MemorySizeText(std::uint64_t bytes);

// Empty when the request fits into available (or available is unknown); otherwise the reason
// "<parts> parts need <size> for their textures and depth map at <w> x <w>, more than the <size>
// of memory available", for a message that begins with the object's file name, followed by
// "; at <v> x <v> they need <size>" for the largest of widths below w that fits, if any.
std::string BakeMemoryProblem(const TBakeMemoryRequest& request, std::optional<std::uint64_t> available,
                              std::span<const int> widths = {});
