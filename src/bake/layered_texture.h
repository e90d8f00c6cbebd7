#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bake/blending.h"
#include "bake/texture.h"

// Layered Photoshop document of one texture (imageio/psd_writer.h), composed as options say
// (blending.h). The layers, bottom first: "Base", the base picture (BuildBaseImage, with the grid
// when options.WithGrid); then every visible texture layer i in order, named "0" to "5" for the
// directions and "Shadow" for layer 6. Hidden layers are left out. For a plain stack
// (IsPlainCompose) the layers are written as they are; otherwise the direction layers are written
// as StackableDirectionLayers gives them (gained colours; in Angle mode alphas that stack to the
// blended composite), and a layer "Fill" with the filled texels follows them with FillUnseen. The
// merged image is ComposeTexture with the options.

// The bytes of the document. name is used in error messages only. Throws TFileError naming it
// when the texture is wider than the 30000 pixels of a version 1 file.
std::vector<std::uint8_t> EncodeLayeredTexture(const TTxClass& texture, const TComposeOptions& options,
                                               const std::string& name, TParallel parallel = {});
