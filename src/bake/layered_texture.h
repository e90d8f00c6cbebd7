#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bake/blending.h"
#include "bake/texture.h"

// Layered Photoshop document of one texture (imageio/psd_writer.h). The layers, bottom first:
// "Base", the base picture (BuildBaseImage, with the grid when withGrid); then every visible
// texture layer i in order, named "0" to "5" for the directions and "Shadow" for layer 6.
// Hidden layers are left out. The merged image is the texture's composite (ComposeTexture).
// Composed with other options than the plain ones, the direction layers are written as
// StackableDirectionLayers gives them (gained colours; in Angle mode alphas that stack to the
// blended composite), a layer "Fill" with the filled texels follows them with FillUnseen, and
// the merged image is ComposeTexture with those options.

// The bytes of the document. name is used in error messages only. Throws TFileError naming it
// when the texture is wider than the 30000 pixels of a version 1 file.
std::vector<std::uint8_t> EncodeLayeredTexture(const TTxClass& texture, bool withGrid, const std::string& name,
                                               TParallel parallel = {});
std::vector<std::uint8_t> EncodeLayeredTexture(const TTxClass& texture, const TComposeOptions& options,
                                               const std::string& name, TParallel parallel = {});
