#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "imageio/picture.h"
#include "object/object_model.h"
#include "session/settings.h"

// Where the shared corpus of third-party files and the small fixtures of tests/data live. The
// corpus folder is the build's TEXORA_CORPUS_DIR unless the environment variable of that name
// says otherwise.
std::string CorpusDir();
// Three triangles, each its own material: an OBJ object of three parts.
inline constexpr const char* kThreePartObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                                             "vt 0 0\nvt 1 0\nvt 0 1\n"
                                             "usemtl a\nf 1/1 2/2 3/3\n"
                                             "usemtl b\nf 1/1 2/2 4/3\n"
                                             "usemtl c\nf 1/1 3/2 4/3\n";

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

// A fresh empty folder for one test's files, removed with everything in it when the test
// program ends.
std::string MakeTempDir(const std::string& tag);

// The names of a folder's entries, without the folder.
std::set<std::string> FolderEntries(const std::string& dir);
// A file holding content; the text of a file.
void Touch(const std::string& path, const std::string& content = "old");
std::string Content(const std::string& path);

// Leaves what a save of a set of files (TSafeFileSet) killed part way leaves: the set's
// journal, the first `moved` files in place and the temporary files of the others. File i
// holds "new i"; with replace the set replaces files of those names, else it takes only free
// ones. The save runs in a child process that SIGKILL ends; false when it ended otherwise.
bool LeaveKilledSetSave(const std::vector<std::string>& names, std::size_t moved, bool replace);

// Runs each case in a fresh folder (MakeTempDir) as the working directory, so names are short
// and relative.
class InTempFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts over in another fresh folder.
    void Fresh();
    std::string dir_;

private:
    std::filesystem::path previous_;
};

// Writes past this many bytes fail with EFBIG, as on a full disk, while the object lives; root
// cannot be stopped by permissions, but it is stopped by this. SIGXFSZ is ignored meanwhile so
// the write just fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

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

// Every key LoadSettings and SaveSettings carry, in the order the store must see them, written
// out here rather than taken from the code under test.
inline constexpr const char* kSettingsKeyOrder[] = {
    "Setup/TxWidth",
    "Setup/MeshTexure",
    "Setup/FullBright",
    "Setup/RotateX",
    "Setup/RotateY",
    "Setup/RotateZ",
    "Setup/PreViewZoom",
    "Setup/SoDir",
    "Shading/Ka",
    "Shading/Kd",
    "Shading/Ks",
    "Shading/Kp",
    "Shading/ShadingType",
    "Shading/LightingType",
    "Shading/SelfShadow",
    "Bake/Type",
    "Setup/File OverWrite",
    "Setup/useDirect2D",
    "Setup/Edit Scale Factor",
    "Setup/Edit Scale Max",
    "Setup/Edit Scale Min",
    "Setup/SoObjWidth",
    "Setup/DepthMapWidth",
    "Setup/Maximized Window",
    "Setup/Web Site",
};

// Every one of those settings away from its built-in value and inside its range (Edit Scale Max
// on its upper bound), with doubles that have no short decimal form and a web address that
// needs quoting in an INI file; CurrentDirection follows SoDir.
TSettings UnusualSettings();

// A face with the three corners and texture points given; normals zero.
TObjFace Face(const TDbl3D& p0, const TDbl3D& p1, const TDbl3D& p2, const TDbl2D& m0 = {0, 0},
              const TDbl2D& m1 = {0, 0}, const TDbl2D& m2 = {0, 0});
// An object of one part per list of faces, each part named "part".
TOBJStates ObjectOf(const std::vector<std::vector<TObjFace>>& parts);
TOBJStates OnePart(const std::vector<TObjFace>& faces);
// The default sphere, as BuildDefaultSphere makes it.
TOBJStates DefaultSphere();
