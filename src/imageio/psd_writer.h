#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bake/texture.h"

// Layered Photoshop document (version 1, 8-bit RGB) of one texture. The layers, bottom first:
// "Base", the base picture (BuildBaseImage, with the grid when withGrid); then every visible
// texture layer i in order, named "0" to "5" for the directions and "Shadow" for layer 6.
// Hidden layers are left out. Each layer covers the whole texture at (0, 0), opacity 255, blend
// mode "norm", visible, with its four channels (transparency, red, green, blue) copied
// unchanged, colours not multiplied by alpha. The merged image is the texture's composite
// (ComposeTexture), red, green and blue. Every channel row is PackBits-compressed on its own.
//
// Layout choices the format leaves open: the pad bytes after a layer name are zero, and the
// layer information is padded with one zero byte to an even length, counted in its length.

// Appends the PackBits encoding of one row to out: runs of 4 to 128 equal bytes become repeat
// packets (header 1 - n, then the byte); everything else goes into literal packets (header
// n - 1, then the n bytes), each closed at 128 bytes, before a repeat packet and at the row end.
void PackBitsRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);

// The bytes of the document. name is used in error messages only. Throws ImageError naming it
// when the texture is wider than the 30000 pixels of a version 1 file.
std::vector<std::uint8_t> EncodeLayeredTexture(const TTxClass& texture, bool withGrid, const std::string& name);

// EncodeLayeredTexture written to fileName through a temporary file (safe_file.h), so a failed
// write leaves no partial file and an existing file intact. Throws ImageError naming the file.
void WriteLayeredTextureFile(const TTxClass& texture, const std::string& fileName, bool withGrid);

// WriteLayeredTextureFile reporting by its result: true when the whole file was written, false
// on any error (nothing is shown; callers that need the reason use WriteLayeredTextureFile).
bool WriteLayeredTexture(const TTxClass& texture, const std::string& fileName, bool withGrid);
