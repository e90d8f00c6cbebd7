#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bake/texture.h"

// What a bake allocates, counted before anything is allocated, so that an object whose parts
// cannot fit is refused with a message instead of failing part way.

struct TBakeMemoryRequest {
    std::size_t PartCount = 0;
    std::size_t FaceCount = 0;
    int TxWidth = 512;
    int DepthMapWidth = 1024; // R: a depth map of 2R - 1 cells a side
    bool Shadow = false;      // a Bake Shadow with its self-shadow map of 2 round(1.5 R) - 1 cells
};

// The bytes the textures of the object and one bake of it need at most, with a save of the
// result: every texture as a fresh TTxClass holds it plus the layer the bake writes (when the
// texture does not hold it from the start) with its weight bytes and covered texels unpacked,
// the depth map with its per-face depth normals, one shadow mask per part (a bake of many parts
// makes them a few at a time, and their share goes to the depth map's side), the dilation's
// copy of a layer and the composite and encoded bytes of a save. The textures are measured, not assumed: a texture that allocates
// its layers only when they are first written counts as that.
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
// of memory available", for a message that begins with the object's file name.
std::string BakeMemoryProblem(const TBakeMemoryRequest& request, std::optional<std::uint64_t> available);
