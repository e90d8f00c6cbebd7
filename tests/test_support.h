#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "imageio/picture.h"

// Where the shared corpus of third-party files and the small fixtures of tests/data live. The
// corpus folder is the build's TEXORA_CORPUS_DIR unless the environment variable of that name
// says otherwise.
std::string CorpusDir();
std::string CorpusPath(const std::string& relative);
std::string TestDataPath(const std::string& relative);

// Whether the corpus folder exists, and the message of a test skipped without it: the folder and
// how to provide it.
bool HaveCorpus();
std::string MissingCorpusMessage();

// The first line of every test that reads the corpus.
#define TEXORA_SKIP_WITHOUT_CORPUS()                                                                                   \
    do {                                                                                                               \
        if (!HaveCorpus())                                                                                             \
            GTEST_SKIP() << MissingCorpusMessage();                                                                    \
    } while (false)

// A fresh empty folder for one test's files, removed when the process ends is not promised.
std::string MakeTempDir(const std::string& tag);

std::vector<std::uint8_t> LoadBytes(const std::string& path);
void SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// How ExpectPixelsLike compares two images' pixels.
enum class TPixelCompare {
    Exact,       // every pixel; pixels transparent in both may differ in colour
    OpaqueInRef, // only where the expected image is opaque
    WithinOne,   // every channel within 1 (channels wider than 8 bits, rounded)
};

// Fails unless the sizes match and every pixel compares as asked; the first three differing
// pixels are named, each with what.
void ExpectPixelsLike(const TDecodedImage& expected, const TDecodedImage& actual, TPixelCompare compare,
                      const std::string& what);

// Appends the low 16 or the 32 bits of v, least significant byte first (BMP, TGA) or most
// significant first (PNG, PSD).
void AppendLE16(std::vector<std::uint8_t>& out, std::uint32_t v);
void AppendLE32(std::vector<std::uint8_t>& out, std::uint32_t v);
void AppendBE16(std::vector<std::uint8_t>& out, std::uint32_t v);
void AppendBE32(std::vector<std::uint8_t>& out, std::uint32_t v);

// Calls visit with the first n bytes of file for every n below its size, in a copy whose bytes
// past n AddressSanitizer poisons (when the build has it), so that a read beyond the prefix is
// reported without a copy per prefix. Stops after a visit that records a fatal failure.
void ForEachPrefix(const std::vector<std::uint8_t>& file,
                   const std::function<void(std::span<const std::uint8_t>)>& visit);
// The same, with rewrite given each prefix first, restored to the file's bytes, to change it
// in place (a size field made to fit it, say).
void ForEachPrefix(const std::vector<std::uint8_t>& file, const std::function<void(std::span<std::uint8_t>)>& rewrite,
                   const std::function<void(std::span<const std::uint8_t>)>& visit);

// Bytes as the text readers take them.
std::string_view AsText(std::span<const std::uint8_t> bytes);
