#pragma once

#include <cstdint>
#include <string>

#include "base/file_error.h"

// The size check the picture targets pass their reader: claims above 2048 x 2048 pixels, the
// largest texture, are refused as a caller refuses a source too large. A reader rightly fills a
// picture of up to 16384 x 16384 pixels from a few KB (arithmetic-coded JPEG blocks, RLE runs,
// deflated rows), which takes a second or more under AddressSanitizer, where the fuzzer would
// then spend its time. The reader's own checks before it allocates still meet every claim below
// this; tests/crashers_test.cpp replays the large ones.
inline void AcceptFuzzedPicture(int width, int height, const std::string& name)
{
    constexpr std::int64_t kMaxPixels = std::int64_t(1) << 22;
    if (std::int64_t(width) * std::int64_t(height) > kMaxPixels)
        ThrowFileError(name, "larger than the fuzz target decodes");
}
