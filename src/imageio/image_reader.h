#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "imageio/picture.h"

// Reads a ".bmp", ".tga", ".jpg", ".png" or ".psd" file (extension compared without regard to
// case) with the matching reader. Throws TFileError naming the file when it cannot be opened,
// has another extension, or cannot be decoded, and when accept refuses the size its header gives
// (before the pixels are decoded). The result is never empty.
TDecodedImage ReadImageFile(const std::string& fileName, const TImageSizeCheck& accept = {});
