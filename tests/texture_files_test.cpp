/*
 * Exercises saving textures and templates, loading images into layers, choosing free file names
 * and saving sets of files as a unit. The tests work with relative names in a fresh folder and
 * compare the returned name, the collected notices, the decoded content and the complete folder
 * listing, so that a leftover temporary file or journal makes them fail. Small parsers here read
 * PNG text chunks and TGA fields directly from the bytes, apart from the decoders. The set tests
 * fork child processes to run saves at once or to kill one part way.
 */
#include "bake/texture_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image_fixtures.h"
#include "imageio/png_reader.h"
#include "imageio/psd_reader.h"
#include "imageio/resample.h"
#include "imageio/tga_reader.h"
#include "base/safe_file.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed date makes the date bytes of a written TGA predictable; one test below compares them.
constexpr TTgaDate kDate{2025, 12, 31};

// Every regular file below the working folder, as relative paths.
std::set<std::string> AllFiles()
{
    std::set<std::string> names;
    // Folders are walked but not listed, so the "sub" folder a test creates does not appear beside
    // the expected files.
    for (const auto& entry : fs::recursive_directory_iterator("."))
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), ".").generic_string());
    return names;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// ---------------------------------------------------------------------------------------------
// MakeUniqueFileName

using MakeUniqueFileNameTest = InTempFolder;

// Runs a table of names through MakeUniqueFileName and checks the name, the notice and that the
// folder is unchanged.
TEST_F(MakeUniqueFileNameTest, FindsTheNameAndTheNoticeOfEachCase)
{
    // The existing files are created first; an empty notice means that nothing may be added.
    struct Case {
        std::vector<std::string> existing;
        std::string base, extension;
        bool overwrite;
        std::string name, notice;
    };
    // A free name or an allowed overwrite keeps the name. Otherwise an ending of an underscore and
    // three digits is counted on, and the notice shows the base without it: "tex_005" gives
    // "tex_006" and speaks of "tex". Endings such as "_000", "_abc", "_+12" and the four-digit
    // "_1000" are no such number, so "_001" is added after them. The extension is part of the
    // comparison: "tex.tga" does not block "tex.png".
    const Case cases[] = {
        {{}, "tex", ".png", false, "tex.png", ""},
        {{"tex.png"}, "tex", ".png", true, "tex.png", ""},
        {{"tex.png"}, "tex", ".png", false, "tex_001.png", "\"tex\" is Renamed to \"tex_001.png\"."},
        {{"tex.png", "tex_001.png"}, "tex", ".png", false, "tex_002.png", "\"tex\" is Renamed to \"tex_002.png\"."},
        {{"tex.tga"}, "tex", ".png", false, "tex.png", ""},
        {{"tex_005.png"}, "tex_005", ".png", false, "tex_006.png", "\"tex\" is Renamed to \"tex_006.png\"."},
        {{"tex_005.png", "tex_006.png"},
         "tex_005",
         ".png",
         false,
         "tex_007.png",
         "\"tex\" is Renamed to \"tex_007.png\"."},
        {{"tex_000.png"},
         "tex_000",
         ".png",
         false,
         "tex_000_001.png",
         "\"tex_000\" is Renamed to \"tex_000_001.png\"."},
        {{"tex_012.png"}, "tex_012", ".png", false, "tex_013.png", "\"tex\" is Renamed to \"tex_013.png\"."},
        {{"tex_abc.png"},
         "tex_abc",
         ".png",
         false,
         "tex_abc_001.png",
         "\"tex_abc\" is Renamed to \"tex_abc_001.png\"."},
        {{"tex_+12.png"},
         "tex_+12",
         ".png",
         false,
         "tex_+12_001.png",
         "\"tex_+12\" is Renamed to \"tex_+12_001.png\"."},
        {{}, "tex_007", ".png", false, "tex_007.png", ""},
        {{"tex_999.tga"}, "tex_999", ".tga", false, "tex_1000.tga", "\"tex\" is Renamed to \"tex_1000.tga\"."},
        {{"tex_1000.tga"},
         "tex_1000",
         ".tga",
         false,
         "tex_1000_001.tga",
         "\"tex_1000\" is Renamed to \"tex_1000_001.tga\"."},
        // Exactly four characters: the number does not count.
        {{"_005.png"}, "_005", ".png", false, "_005_001.png", "\"_005\" is Renamed to \"_005_001.png\"."},
        {{"a_005.png"}, "a_005", ".png", false, "a_006.png", "\"a\" is Renamed to \"a_006.png\"."},
        // The folder is part of the names but not of the notice.
        {{"sub/tex.psd"}, "sub/tex", ".psd", false, "sub/tex_001.psd", "\"tex\" is Renamed to \"tex_001.psd\"."},
        {{"sub/tex_004.psd"},
         "sub/tex_004",
         ".psd",
         false,
         "sub/tex_005.psd",
         "\"tex\" is Renamed to \"tex_005.psd\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + c.extension);
        // A new folder for each case; files from the previous one would otherwise count as taken
        // names.
        Fresh();
        // Touch creates no folders, so the cases with "sub/" in their names need this first.
        fs::create_directory("sub");
        for (const std::string& name : c.existing)
            Touch(name);
        std::string notices;
        EXPECT_EQ(MakeUniqueFileName(c.base, c.extension, c.overwrite, notices), c.name);
        EXPECT_EQ(notices, c.notice);
        // Looking for a name never creates or changes anything.
        EXPECT_EQ(AllFiles(), std::set<std::string>(c.existing.begin(), c.existing.end()));
    }
}

// Takes the plain name and all three-digit numbers, which leaves a four-digit number as the next
// free one.
TEST_F(MakeUniqueFileNameTest, CountsOnPast999)
{
    Touch("tex.png");
    for (int i = 1; i <= 999; ++i) {
        char name[32];
        // The format pads to three digits, so 7 becomes "tex_007.png", the form the numbering
        // looks for.
        std::snprintf(name, sizeof name, "tex_%03d.png", i);
        Touch(name);
    }
    std::string notices;
    EXPECT_EQ(MakeUniqueFileName("tex", ".png", false, notices), "tex_1000.png");
    EXPECT_EQ(notices, "\"tex\" is Renamed to \"tex_1000.png\".");
}

// A name is taken when anything stands under it, not just a regular file.
TEST_F(MakeUniqueFileNameTest, TakesFoldersAndDanglingLinksAsTaken)
{
    fs::create_directory("tex.png");
    // The target does not exist. A check that follows links would call this name free, although
    // the link occupies it.
    fs::create_symlink("nowhere", "link.png");
    std::string notices;
    EXPECT_EQ(MakeUniqueFileName("tex", ".png", false, notices), "tex_001.png");
    EXPECT_EQ(MakeUniqueFileName("link", ".png", false, notices), "link_001.png");
}

// The notices argument is added to, not replaced: a line break goes between entries, with none at
// the end, and a save that renames nothing leaves the text as it is.
TEST_F(MakeUniqueFileNameTest, JoinsNoticeLinesWithLineBreaks)
{
    Touch("a.png");
    Touch("b.png");
    std::string notices = "earlier";
    MakeUniqueFileName("a", ".png", false, notices);
    MakeUniqueFileName("c", ".png", false, notices); // free: adds nothing
    MakeUniqueFileName("b", ".png", false, notices);
    EXPECT_EQ(notices, "earlier\n\"a\" is Renamed to \"a_001.png\".\n\"b\" is Renamed to \"b_001.png\".");
}

// ---------------------------------------------------------------------------------------------
// SaveTextureImage

// A 64 texture with a half-transparent direction layer and an opaque shadow patch, so the
// composite differs from the base and from every layer.
TTxClass MakeTexture()
{
    // Only layers 2 and 6 are shown. Generator and seed are fixed, so repeated calls give
    // identical textures and a test can compare a saved file with a composite made from another
    // call.
    TTxClass texture(64);
    texture.BaseColour = 0xFF336699;
    std::mt19937 random(11);
    // The OR sets one alpha bit, so alpha is at least 16 and no pixel of this layer is fully
    // transparent.
    for (TPixel32& pixel : texture.Layer(2).Image.Pixels)
        pixel = TPixel32(random()) | 0x10000000u;
    texture.Layer(2).Visible = true;
    // The opaque band covers rows 10 to 19 over the full width and leaves the other rows to the
    // layer below and the base colour.
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 64; ++x)
            texture.Layer(6).Image.At(x, y) = 0xFF000000;
    texture.Layer(6).Visible = true;
    // Visible is not set for this layer; its opaque red would stand out in a composite that
    // included it.
    texture.Layer(4).Image = TPicture32(64, 64, 0xFFFF0000); // hidden: must not show
    return texture;
}

// By default nothing is overwritten and the grid is drawn, so a test names only what it changes.
TTextureSaveOptions SaveOptions(bool overwrite = false, bool withGrid = true)
{
    TTextureSaveOptions options;
    options.Overwrite = overwrite;
    options.Compose.WithGrid = withGrid;
    options.TgaDate = kDate;
    return options;
}

std::uint32_t Get32BE(const Bytes& b, std::size_t at)
{
    // Each byte is widened before its shift, since a plain byte would be promoted to a signed int.
    // The caller makes sure that four bytes exist from the given position.
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

// The tEXt chunks of a PNG as "key=text", and its colour type.
std::vector<std::string> PngTexts(const Bytes& file, int* colourType)
{
    std::vector<std::string> texts;
    // After the 8-byte signature a PNG is a row of chunks, each with 4 bytes of length, 4 of type,
    // the data and 4 of checksum. The condition asks for room for those 12 fixed bytes before they
    // are read.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = Get32BE(file, at);
        const std::string type(file.begin() + std::ptrdiff_t(at + 4), file.begin() + std::ptrdiff_t(at + 8));
        // A length that points past the end of the file stops the walk before any data is touched;
        // the texts found so far are returned.
        if (at + 12 + length > file.size())
            break;
        const auto data = file.begin() + std::ptrdiff_t(at + 8);
        // The header chunk holds width and height in 4 bytes each, then the bit depth, then the
        // colour type at offset 9. A null pointer means the caller does not want it.
        if (type == "IHDR" && colourType)
            *colourType = data[9];
        if (type == "tEXt") {
            std::string text(data, data + length);
            // A zero byte separates keyword and text in this chunk; replacing it gives the
            // "Author=..." form that the tests compare.
            text[text.find('\0')] = '=';
            texts.push_back(text);
        }
        // The 13-byte header chunk moves the position by 25, from 8 to 33.
        at += 12 + length;
    }
    return texts;
}

std::string TgaJobName(const Bytes& file)
{
    // Counts back from the end: the footer takes 26 bytes, the extension area before it 495, and
    // the job name starts 379 into that area. For the 864-byte template file below this gives 722.
    // It holds only while the extension area directly precedes the footer.
    const std::size_t job = file.size() - 26 - 495 + 379;
    // Reads up to the first zero byte, so the field must be terminated within the file.
    return std::string(reinterpret_cast<const char*>(&file[job]));
}

using SaveTextureImageTest = InTempFolder;

// Signature holds the first bytes expected in the written file, which tell the format whatever its
// name says.
struct FormatCase {
    std::string Requested, Written;
    std::string Signature;
};

// GoogleTest finds this function by its argument type and uses it to print the parameter, which
// would otherwise appear as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.Requested; }

// Joins the temporary folder with the parameter, so that each format case runs as a test of its
// own in a fresh folder.
class SaveTextureFormatTest : public InTempFolder, public testing::WithParamInterface<FormatCase> {};

TEST_P(SaveTextureFormatTest, PicksTheFormatByTheExtension)
{
    const FormatCase& c = GetParam();
    // The folder name contains a dot, which must not be mistaken for the start of an extension
    // when the file "t" in it has none.
    fs::create_directory("sub.dir");
    std::string notices;
    EXPECT_EQ(SaveTextureImage(MakeTexture(), c.Requested, SaveOptions(), notices), c.Written);
    EXPECT_EQ(notices, "");
    const Bytes file = LoadBytes(c.Written);
    // Checked first with an ASSERT, because the next comparison would read past the end of a
    // shorter file.
    ASSERT_GE(file.size(), c.Signature.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + std::ptrdiff_t(c.Signature.size())), c.Signature);
    // Exactly one file may exist afterwards; a temporary file left by the save would be listed
    // too.
    EXPECT_EQ(AllFiles(), std::set<std::string>{c.Written});
}

// The length is given because the second byte is zero, and a plain C string would end there after
// one byte.
const std::string kTgaSignature("\x01\x00\x0a", 3);

// PNG and PSD are recognised in any of the letter cases tried here, and the requested spelling is
// kept. A ".bmp" ending is replaced by ".tga", and a name without an extension has it added.
INSTANTIATE_TEST_SUITE_P(
    SaveTextureImageTest, SaveTextureFormatTest,
    testing::Values(FormatCase{"t.png", "t.png", "\x89PNG"}, FormatCase{"t.PNG", "t.PNG", "\x89PNG"},
                    FormatCase{"t.psd", "t.psd", "8BPS"}, FormatCase{"t.Psd", "t.Psd", "8BPS"},
                    FormatCase{"t.tga", "t.tga", kTgaSignature}, FormatCase{"t.bmp", "t.tga", kTgaSignature},
                    FormatCase{"t", "t.tga", kTgaSignature}, FormatCase{"sub.dir/t", "sub.dir/t.tga", kTgaSignature}));

// Decodes each written format and compares it with a composite made directly. All three formats
// are lossless, so the pixels must be identical.
TEST_F(SaveTextureImageTest, WritesTheCompositeInEachFormat)
{
    const TTxClass texture = MakeTexture();
    for (const bool withGrid : {true, false}) {
        // The grid setting must match the one passed to the save below, or the two pictures would
        // differ.
        const TPicture32 composite = ComposeTexture(texture, PlainComposeOptions(withGrid));
        for (const std::string name : {"c.png", "c.tga", "c.psd"}) {
            SCOPED_TRACE(name + (withGrid ? " grid" : ""));
            Fresh();
            std::string notices;
            SaveTextureImage(texture, name, SaveOptions(false, withGrid), notices);
            const Bytes file = LoadBytes(name);
            const TDecodedImage image = name == "c.png"   ? DecodePng(file, name)
                                        : name == "c.tga" ? DecodeTga(file, name)
                                                          : DecodePsd(file, name);
            // The composite is saved without an alpha channel, although the texture has layers
            // with transparency.
            EXPECT_FALSE(image.HasAlpha);
            EXPECT_EQ(ToPicture32(image).Pixels, composite.Pixels);
        }
    }
}

// The name stored inside the file follows the number chosen on disk: "skin_001", not the requested
// "skin".
TEST_F(SaveTextureImageTest, NamesTheImageAfterTheNumberedFile)
{
    Touch("skin.png");
    Touch("skin.tga");
    std::string notices;
    EXPECT_EQ(SaveTextureImage(MakeTexture(), "skin.png", SaveOptions(), notices), "skin_001.png");
    int colourType = -1;
    EXPECT_EQ(PngTexts(LoadBytes("skin_001.png"), &colourType),
              (std::vector<std::string>{"Author=MIREL PROJECT", "ImageName=skin_001"}));
    // Colour type 2 is true colour without alpha.
    EXPECT_EQ(colourType, 2);

    EXPECT_EQ(SaveTextureImage(MakeTexture(), "skin.tga", SaveOptions(), notices), "skin_001.tga");
    const Bytes tga = LoadBytes("skin_001.tga");
    EXPECT_EQ(tga[2], 10);  // RLE true colour
    EXPECT_EQ(tga[16], 24); // bits per pixel
    EXPECT_EQ(TgaJobName(tga), "skin_001");
    EXPECT_EQ(DecodeTga(tga, "skin_001.tga").Author, "MIREL PROJECT Ver.3.0");
    // The date starts 367 bytes into the extension area, as three 16-bit values with the low byte
    // first: month 12, day 31 and year 0x07E9, which is 2025.
    const std::size_t date = tga.size() - 26 - 495 + 367;
    EXPECT_EQ(Bytes(tga.begin() + std::ptrdiff_t(date), tga.begin() + std::ptrdiff_t(date + 6)),
              (Bytes{12, 0, 31, 0, 0xE9, 0x07}));
    // Both saves share one notices string, so the second rename is appended to the first.
    EXPECT_EQ(notices, "\"skin\" is Renamed to \"skin_001.png\".\n\"skin\" is Renamed to \"skin_001.tga\".");
    EXPECT_EQ(Content("skin.png"), "old");
    EXPECT_EQ(Content("skin.tga"), "old");
}

TEST_F(SaveTextureImageTest, LooksForAFreeNameUnderTheExtensionItWrites)
{
    // Saving "t.bmp" writes a TGA: the existing "t.tga" must not be replaced.
    Touch("t.tga");
    std::string notices;
    EXPECT_EQ(SaveTextureImage(MakeTexture(), "t.bmp", SaveOptions(), notices), "t_001.tga");
    EXPECT_EQ(Content("t.tga"), "old");
    EXPECT_EQ(notices, "\"t\" is Renamed to \"t_001.tga\".");
}

// An ending such as "-00" is a part number and not a counter, so a second save adds "_001" after
// it instead of going on to "-01", which would be the other part's name.
TEST_F(SaveTextureImageTest, NumbersTwoPartsSavedTwice)
{
    std::string notices;
    for (const char* name : {"t-00.png", "t-01.png"})
        EXPECT_EQ(SaveTextureImage(MakeTexture(), name, SaveOptions(), notices), name);
    EXPECT_EQ(notices, "");
    EXPECT_EQ(SaveTextureImage(MakeTexture(), "t-00.png", SaveOptions(), notices), "t-00_001.png");
    EXPECT_EQ(SaveTextureImage(MakeTexture(), "t-01.png", SaveOptions(), notices), "t-01_001.png");
    EXPECT_EQ(notices, "\"t-00\" is Renamed to \"t-00_001.png\".\n\"t-01\" is Renamed to \"t-01_001.png\".");
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"t-00.png", "t-01.png", "t-00_001.png", "t-01_001.png"}));
}

TEST_F(SaveTextureImageTest, ReplacesAnExistingFileWhenOverwriteIsOn)
{
    for (const std::string name : {"o.png", "o.tga", "o.psd"}) {
        Touch(name);
        std::string notices;
        EXPECT_EQ(SaveTextureImage(MakeTexture(), name, SaveOptions(true), notices), name);
        EXPECT_EQ(notices, "");
        // The name alone would not show that the save took place; the placeholder text must be
        // gone.
        EXPECT_NE(Content(name), "old");
    }
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"o.png", "o.tga", "o.psd"}));
}

// Tries two failures in each format: a folder that does not exist, and writing that stops part way
// over an older file.
TEST_F(SaveTextureImageTest, ReportsWriteErrorsNamingTheFileAndLeavesNoPartialFile)
{
    for (const std::string ext : {".png", ".tga", ".psd"}) {
        SCOPED_TRACE(ext);
        Fresh();
        std::string notices;
        // A missing folder.
        const std::string missing = "gone/t" + ext;
        try {
            SaveTextureImage(MakeTexture(), missing, SaveOptions(), notices);
            // Reached only when the save did not throw, so a missing error does not pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const TFileError& error) {
            EXPECT_TRUE(StartsWith(error.what(), missing + ": ")) << error.what();
        }
        // The failed save must not have created the missing folder or a file beside it.
        EXPECT_TRUE(FolderEntries(".").empty());

        // A full disk while an older file of that name exists: the older file stays whole.
        const std::string target = "t" + ext;
        Touch(target);
        try {
            // Lives inside the try block, so it is destroyed before the handler runs and the
            // checks that follow work under the normal limit. The noisy texture needs more than
            // 100 bytes in each of the three formats.
            const FileSizeLimit limit(100);
            SaveTextureImage(MakeTexture(), target, SaveOptions(true), notices);
            ADD_FAILURE() << "no error";
        } catch (const TFileError& error) {
            EXPECT_TRUE(StartsWith(error.what(), target + ": ")) << error.what();
        }
        EXPECT_EQ(Content(target), "old");
        // With the target as the only entry, no temporary file is left from the save that was cut
        // off.
        EXPECT_EQ(FolderEntries("."), std::set<std::string>{target});
    }
}

// ---------------------------------------------------------------------------------------------
// WriteTemplateImage

// A template as the silhouette gives it: transparent white outside, grey with alpha 136 inside.
TPicture32 MakeTemplate()
{
    // The 5 by 5 block in the middle gets greyer values from left to right, 40 at x 2 up to 120 at
    // x 6, so columns that are shifted or mirrored show up in a comparison.
    TPicture32 picture(9, 9, 0x00FFFFFF);
    for (int y = 2; y < 7; ++y)
        for (int x = 2; x < 7; ++x)
            picture.At(x, y) = JoinPixel(136, std::uint8_t(20 * x), std::uint8_t(20 * x), std::uint8_t(20 * x));
    return picture;
}

using WriteTemplateImageTest = InTempFolder;

TEST_F(WriteTemplateImageTest, WritesAnRgbaPngKeepingTheAlpha)
{
    const TPicture32 picture = MakeTemplate();
    std::string notices;
    ASSERT_EQ(WriteTemplateImage("tpl.png", picture, false, notices), "tpl.png");
    const Bytes file = LoadBytes("tpl.png");
    int colourType = -1;
    EXPECT_EQ(PngTexts(file, &colourType), (std::vector<std::string>{"Author=MIREL PROJECT", "ImageName=tpl"}));
    // Colour type 6 is true colour with alpha.
    EXPECT_EQ(colourType, 6);
    const TDecodedImage image = DecodePng(file, "tpl.png");
    EXPECT_TRUE(image.HasAlpha);
    // The comparison includes the fully transparent pixels, whose white colour must survive as
    // well.
    EXPECT_EQ(ToPicture32(image).Pixels, picture.Pixels);
    EXPECT_EQ(notices, "");
}

// Names ending in ".tga" or ".bmp" and one without an extension must all give the same TGA, with
// the alpha kept.
TEST_F(WriteTemplateImageTest, WritesAnUncompressed32BitTga)
{
    struct Case {
        std::string requested, written;
    };
    for (const Case& c : {Case{"tpl.tga", "tpl.tga"}, Case{"tpl.bmp", "tpl.tga"}, Case{"tpl", "tpl.tga"}}) {
        SCOPED_TRACE(c.requested);
        Fresh();
        const TPicture32 picture = MakeTemplate();
        std::string notices;
        ASSERT_EQ(WriteTemplateImage(c.requested, picture, false, notices, kDate), c.written);
        EXPECT_EQ(FolderEntries("."), std::set<std::string>{c.written});
        const Bytes file = LoadBytes(c.written);
        EXPECT_EQ(file[2], 2);     // uncompressed true colour
        EXPECT_EQ(file[16], 32);   // bits per pixel
        EXPECT_EQ(file[17], 0x28); // top-left origin, 8 alpha bits
        // 19 bytes before the pixels, 324 for 81 pixels of 4 bytes, then 495 and 26 at the end
        // make 864. The sum holds only when the pixels are not compressed.
        EXPECT_EQ(file.size(), 19 + 9 * 9 * 4 + 495 + 26u);
        EXPECT_EQ(TgaJobName(file), "tpl");
        const TDecodedImage image = DecodeTga(file, c.written);
        EXPECT_EQ(image.Author, "MIREL PROJECT Ver.3.0");
        EXPECT_EQ(ToPicture32(image).Pixels, picture.Pixels);
    }
}

// Unlike a saved texture, a template keeps the requested name inside the file, so "tpl_001.png"
// still says "tpl".
TEST_F(WriteTemplateImageTest, KeepsTheChosenImageNameWhenTheFileIsNumbered)
{
    Touch("tpl.png");
    Touch("tpl.tga");
    std::string notices;
    ASSERT_EQ(WriteTemplateImage("tpl.png", MakeTemplate(), false, notices), "tpl_001.png");
    ASSERT_EQ(WriteTemplateImage("tpl.tga", MakeTemplate(), false, notices), "tpl_001.tga");
    // Index 1 relies on the author being written before the image name.
    EXPECT_EQ(PngTexts(LoadBytes("tpl_001.png"), nullptr)[1], "ImageName=tpl");
    EXPECT_EQ(TgaJobName(LoadBytes("tpl_001.tga")), "tpl");
    EXPECT_EQ(notices, "\"tpl\" is Renamed to \"tpl_001.png\".\n\"tpl\" is Renamed to \"tpl_001.tga\".");
}

// Every error names the file it was about and says why.
TEST_F(WriteTemplateImageTest, ThrowsNamingTheFileAndTheCause)
{
    std::string notices;
    // Runs one save that must fail and checks that the message begins with the file name and
    // contains the cause.
    const auto expectError = [&](const std::string& file, const TPicture32& picture, bool overwrite,
                                 const std::string& cause) {
        try {
            WriteTemplateImage(file, picture, overwrite, notices);
            ADD_FAILURE() << file << " was written";
        } catch (const TFileError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(file + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(cause), std::string::npos) << message;
        }
    };
    expectError("gone/tpl.png", MakeTemplate(), false, "No such file or directory");
    expectError("gone/tpl.tga", MakeTemplate(), false, "No such file or directory");
    // A default-made picture has no pixels to write; the error must come before a file appears, as
    // the listing at the end confirms.
    expectError("empty.png", TPicture32(), false, "empty");
    Touch("full.tga");
    {
        // The surrounding braces end the limit before the contents are checked. The template takes
        // 864 bytes as a TGA, so 100 are not enough.
        const FileSizeLimit limit(100);
        expectError("full.tga", MakeTemplate(), true, "File too large");
    }
    EXPECT_EQ(Content("full.tga"), "old");
    EXPECT_EQ(FolderEntries("."), std::set<std::string>{"full.tga"});
}

// ---------------------------------------------------------------------------------------------
// LoadTextureLayerImage

using LoadTextureLayerImageTest = InTempFolder;

// A failed load must throw and leave both the pixels and the visibility of all layers as they
// were.
TEST_F(LoadTextureLayerImageTest, LeavesTheLayerAloneWhenItCannotLoad)
{
    SaveBytes("good.png", EncodePngFixture(NoisePicture(32, 32, 1), true));
    // Begins like a PNG but is not one, so the failure comes from decoding and not from opening.
    SaveBytes("broken.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    // The content is a valid PNG; only the extension gives a reason to refuse it.
    SaveBytes("picture.gif", EncodePngFixture(NoisePicture(32, 32, 1), true));
    struct Case {
        std::string file;
        int layer;
    };
    // The first two cases pair a good file with a layer index out of range, the other three a
    // valid layer with a file that is missing, damaged or of a refused type.
    const Case cases[] = {{"good.png", -1}, {"good.png", 7}, {"missing.png", 0}, {"broken.png", 3}, {"picture.gif", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " into " + std::to_string(c.layer));
        TTxClass texture(32);
        // Made with another seed than the files, so a layer that was overwritten would differ.
        const TPicture32 before = NoisePicture(32, 32, 2);
        for (int i = 0; i < kLayerCount; ++i)
            texture.Layer(i).Image = before;
        EXPECT_THROW(LoadTextureLayerImage(texture, c.file, c.layer), TFileError);
        for (int i = 0; i < kLayerCount; ++i) {
            EXPECT_FALSE(texture.Layer(i).Visible);
            EXPECT_EQ(texture.Layer(i).Image.Pixels, before.Pixels);
        }
    }
}

// No resampling may take place at equal size, so the pixels, alpha included, must match exactly.
TEST_F(LoadTextureLayerImageTest, TakesAnImageOfTheTextureSizeAsItIs)
{
    const TPicture32 picture = NoisePicture(32, 32, 3);
    SaveBytes("same.png", EncodePngFixture(picture, true));
    // Tries the first and the last layer; the loop below covers those in between as untouched
    // ones.
    for (const int layer : {0, 6}) {
        TTxClass texture(32);
        ASSERT_NO_THROW(LoadTextureLayerImage(texture, "same.png", layer));
        EXPECT_TRUE(texture.Layer(layer).Visible);
        EXPECT_EQ(texture.Layer(layer).Image.Pixels, picture.Pixels);
        // Only that layer changes.
        for (int i = 0; i < kLayerCount; ++i)
            if (i != layer) {
                EXPECT_FALSE(texture.Layer(i).Visible);
                EXPECT_EQ(texture.Layer(i).Image.Pixels, std::vector<TPixel32>(32 * 32, kClearTexel));
            }
    }
}

TEST_F(LoadTextureLayerImageTest, StretchesOtherSizesWithLanczosKeepingAlpha)
{
    struct Case {
        std::string file;
        Bytes bytes;
        TPicture32 picture; // what the file decodes to
    };
    const TPicture32 wide = NoisePicture(100, 50, 4);
    TPicture32 wideOpaque = NoisePicture(50, 80, 5);
    // The expected picture must be opaque, because it stands for what the BMP decodes to.
    for (TPixel32& pixel : wideOpaque.Pixels)
        pixel |= 0xFF000000u;
    const Case cases[] = {
        {"wide.png", EncodePngFixture(wide, true), wide},
        {"tall.bmp", EncodeBmpFixture(wideOpaque), wideOpaque},
    };
    // One picture is wider than high and the other higher than wide, and both end as a 64 by 64
    // square: the proportions are not kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SaveBytes(c.file, c.bytes);
        TTxClass texture(64);
        ASSERT_NO_THROW(LoadTextureLayerImage(texture, c.file, 2));
        EXPECT_TRUE(texture.Layer(2).Visible);
        const TPicture32& layer = texture.Layer(2).Image;
        ASSERT_EQ(layer.Width, 64);
        ASSERT_EQ(layer.Height, 64);
        // The result must equal a direct call of the resampler on the decoded picture, so no other
        // conversion may slip in between.
        EXPECT_EQ(layer.Pixels, ResampleLanczos3(c.picture, 64, 64).Pixels);
    }

    // A uniform half-transparent PNG keeps its alpha exactly through the resample.
    SaveBytes("glass.png", EncodePngFixture(TPicture32(100, 50, 0x88204080), true));
    TTxClass texture(64);
    ASSERT_NO_THROW(LoadTextureLayerImage(texture, "glass.png", 5));
    EXPECT_EQ(texture.Layer(5).Image.Pixels, std::vector<TPixel32>(64 * 64, 0x88204080));
}

TEST_F(LoadTextureLayerImageTest, GivesAJpegFullAlpha)
{
    SaveBytes("photo.jpg", EncodeJpegFixture(TPicture32(40, 24, JoinPixel(255, 200, 100, 50))));
    TTxClass texture(32);
    ASSERT_NO_THROW(LoadTextureLayerImage(texture, "photo.jpg", 1));
    const TPicture32& layer = texture.Layer(1).Image;
    ASSERT_EQ(layer.Width, 32);
    ASSERT_EQ(layer.Height, 32);
    for (const TPixel32 pixel : layer.Pixels) {
        // JPEG stores no alpha, so it must be filled in as exactly 255; the colours may be off by
        // 3 because the compression is lossy.
        ASSERT_EQ(pixel >> 24, 255u);
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), 200, 3);
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), 100, 3);
        EXPECT_NEAR(int(pixel & 0xFF), 50, 3);
    }
}

// A JPEG layer turned as its EXIF orientation says, as a source is: a red top left quadrant of
// the stored picture lands in the quadrant the turn or mirror takes it to.
TEST_F(LoadTextureLayerImageTest, TurnsAJpegUprightByItsOrientation)
{
    // Already of the texture's size, so no resampling blurs the border between the quadrants.
    TPicture32 stored(32, 32, JoinPixel(255, 128, 128, 128));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            stored.At(x, y) = JoinPixel(255, 255, 0, 0);
    struct TCase {
        int Orientation;
        int QuadrantX, QuadrantY; // where the red quadrant lands
    };
    // Orientation 2 mirrors left to right, 3 turns by half, 6 turns a quarter clockwise and 8 a
    // quarter the other way. For 6 the top left quadrant moves to the top right, which is 1, 0.
    for (const TCase c : {TCase{1, 0, 0}, TCase{2, 1, 0}, TCase{3, 1, 1}, TCase{6, 1, 0}, TCase{8, 0, 1}}) {
        SCOPED_TRACE("orientation " + std::to_string(c.Orientation));
        ExifFixture exif;
        // Tag 0x0112 of the EXIF standard is the orientation, and type 3 a 16-bit number.
        exif.Ifd0 = {{0x0112, 3, {std::uint32_t(c.Orientation)}}};
        SaveBytes("turned.jpg", WithApp1(EncodeJpegFixture(stored), EncodeExifFixture(exif)));
        TTxClass texture(32);
        ASSERT_NO_THROW(LoadTextureLayerImage(texture, "turned.jpg", 0));
        const TPicture32& layer = texture.Layer(0).Image;
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx) {
                // Samples at 8 or 24, the middle of a quadrant, away from borders that JPEG may
                // smear. Red is 255 in the marked quadrant and 128 in the grey, so the limits 240
                // and 140 leave room for compression error.
                const int red = int((layer.At(8 + 16 * qx, 8 + 16 * qy) >> 16) & 0xFF);
                if (qx == c.QuadrantX && qy == c.QuadrantY)
                    EXPECT_GT(red, 240) << qx << ", " << qy;
                else
                    EXPECT_LT(red, 140) << qx << ", " << qy;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Saving a set of files

using SaveSetTest = InTempFolder;

// A texture whose PNG does not compress: bytes on disk close to 3 x width^2.
TTxClass NoiseTexture(int width, unsigned seed)
{
    // The opaque noise hides the base colour. Another seed gives other content, which lets a test
    // tell an old file from a new one.
    TTxClass texture(width);
    std::mt19937 random(seed);
    for (TPixel32& pixel : texture.Layer(0).Image.Pixels)
        pixel = TPixel32(random()) | 0xFF000000u;
    texture.Layer(0).Visible = true;
    return texture;
}

// Runs save(i) in count child processes that all start at once and returns the lines they
// write (each child's result, without its newline), in no particular order. A child whose save
// throws, or that cannot report, fails the test.
std::vector<std::string> SaveInChildrenAtOnce(int count, const std::function<std::string(int)>& save)
{
    // The first pipe is only a starting gate and carries no data; the second brings the results
    // back.
    int start[2], lines[2];
    if (pipe(start) != 0 || pipe(lines) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return {};
    }
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child < 0) {
            // Stops forking but goes on below, so the children already started are still released
            // and waited for.
            ADD_FAILURE() << "no fork: " << std::strerror(errno);
            break;
        }
        if (child == 0) {
            char go;
            // The child must close its own copy of the write end; while any copy is open, the read
            // below would not see the end of the pipe.
            close(start[1]);
            if (read(start[0], &go, 1) != 0) // every child waits until the parent closes the pipe
                _exit(3);
            try {
                const std::string line = save(i) + "\n";
                // The line goes out in one write, and short writes to a pipe are not split, so
                // lines of different children do not mix. _exit leaves without running the exit
                // handlers and destructors copied from the parent.
                _exit(write(lines[1], line.data(), line.size()) == ssize_t(line.size()) ? 0 : 2);
            } catch (...) {
                _exit(1);
            }
        }
        children.push_back(child);
    }
    close(start[0]);
    // Closing the last write end releases the waiting children together, so their saves overlap.
    close(start[1]);
    // The parent's copy must go too, or the reading loop below would wait for an end that never
    // comes.
    close(lines[1]);
    // Waiting comes before reading, so the lines of all children together must fit in the pipe's
    // buffer; a child blocked on a full pipe would never exit.
    for (const pid_t child : children) {
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(lines[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(lines[0]);
    std::vector<std::string> result;
    // Cuts the text at line breaks; anything after the last one is not a complete result and is
    // dropped.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        result.push_back(text.substr(at, end - at));
    return result;
}

// Four processes ask for the same taken name together. Each must end with its own number, and none
// may overwrite another's file.
TEST_F(SaveSetTest, FourSavesAtOnceKeepFourFiles)
{
    Touch("skin.png");
    const TTxClass texture = NoiseTexture(128, 3);
    // Which child gets which number is open, so the results are compared as a set.
    const std::vector<std::string> lines = SaveInChildrenAtOnce(4, [&](int) {
        std::string notices;
        return SaveTextureImage(texture, "skin.png", SaveOptions(), notices);
    });
    const std::set<std::string> written(lines.begin(), lines.end());
    EXPECT_EQ(written, (std::set<std::string>{"skin_001.png", "skin_002.png", "skin_003.png", "skin_004.png"}));
    EXPECT_EQ(FolderEntries("."),
              (std::set<std::string>{"skin.png", "skin_001.png", "skin_002.png", "skin_003.png", "skin_004.png"}));
    EXPECT_EQ(Content("skin.png"), "old");
    // Each file carries its own name, also when it was made again for another number.
    for (const std::string& name : written) {
        int colourType = 0;
        const std::vector<std::string> texts = PngTexts(LoadBytes(name), &colourType);
        // Removing the four characters of ".png" leaves the name that the file must carry inside.
        EXPECT_NE(std::find(texts.begin(), texts.end(), "ImageName=" + name.substr(0, name.size() - 4)), texts.end())
            << name;
    }
}

TEST_F(SaveSetTest, EightSetSavesAtOnceGiveEachSaveItsOwnNumber)
{
    // The first part's name is taken, the second's free: the set still takes one number.
    Touch("o-00.png");
    constexpr int kRuns = 8;
    const std::vector<std::string> lines = SaveInChildrenAtOnce(kRuns, [](int run) {
        // Each run's parts in colours of its own: red the run, green the part.
        TTxClass part0(8), part1(8);
        // The run goes into the red byte and the part into the green: run 3 gives 0xFF030000 for
        // part 0 and 0xFF030100 for part 1.
        part0.BaseColour = 0xFF000000u | TPixel32(run) << 16;
        part1.BaseColour = 0xFF000100u | TPixel32(run) << 16;
        std::string notices;
        const std::vector<std::string> written =
            SaveTextureImages({&part0, &part1}, {"o-00.png", "o-01.png"}, SaveOptions(false, false), notices);
        // Gives a line such as "3 o-00_002.png o-01_002.png", which the parent takes apart again.
        return std::to_string(run) + " " + written[0] + " " + written[1];
    });
    // Starts with the file that was there before; the names reported by the children are added,
    // which gives the full expected listing.
    std::set<std::string> numbers, files = {"o-00.png"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        char first[64] = {}, second[64] = {};
        int run = -1;
        // The width 63 leaves room for the closing zero in the 64-byte buffers.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %63s %63s", &run, first, second), 3);
        const std::string name0 = first, name1 = second;
        ASSERT_TRUE(StartsWith(name0, "o-00_") && StartsWith(name1, "o-01_"));
        // Dropping the first four characters of "o-00_002.png" and "o-01_002.png" leaves
        // "_002.png" for both when the parts share a number.
        EXPECT_EQ(name0.substr(4), name1.substr(4)) << "one save's parts under two numbers";
        numbers.insert(name0.substr(4));
        int partIndex = 0;
        for (const std::string& name : {name0, name1}) {
            files.insert(name);
            const TDecodedImage image = DecodePng(LoadBytes(name), name);
            ASSERT_GT(image.Width, 0);
            // Red must be the run that reported this name; another value would mean that two saves
            // wrote to the same file.
            EXPECT_EQ(int(image.Pixel(0, 0)[0]), run) << name << " holds another save's part";
            EXPECT_EQ(int(image.Pixel(0, 0)[1]), partIndex++) << name;
        }
    }
    EXPECT_EQ(numbers.size(), std::size_t(kRuns)) << "two saves share a number";
    EXPECT_EQ(FolderEntries("."), files) << "a journal or a temporary file stayed";
}

// A child is killed between the two moves of a set. An unrelated save into the same folder must
// then complete that set and say so.
TEST_F(SaveSetTest, TheNextSaveIntoTheFolderFinishesASetCutShort)
{
    const std::vector<std::string> names = {"set-00.png", "set-01.png"};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSafeFileSet set(names);
        std::string notices;
        if (!set.Reserve(false, notices))
            _exit(2);
        std::vector<std::unique_ptr<TSafeFile>> files;
        for (const std::string& name : names) {
            files.push_back(std::make_unique<TSafeFile>(name, false));
            // Each file contains its own name, so the last check also notices contents that went
            // to the wrong name.
            files.back()->Write(Bytes(name.begin(), name.end()));
            files.back()->Finish();
        }
        // The kill comes when one file is reported moved; the second then exists only as a
        // temporary file.
        set.Commit(files, false, [](std::size_t moved) {
            if (moved == 1)
                raise(SIGKILL);
        });
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that got past the kill exits with 3, which is no signal, and the test stops here.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::string notices;
    // The name has nothing in common with the set: sharing the folder is enough.
    EXPECT_EQ(SaveTextureImage(MakeTexture(), "other.png", SaveOptions(), notices), "other.png");
    EXPECT_EQ(notices, "The interrupted save of \"set-00.png\", \"set-01.png\" was finished.");
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"other.png", "set-00.png", "set-01.png"}));
    for (const std::string& name : names)
        EXPECT_EQ(Content(name), name);
}

TEST_F(SaveSetTest, ClearsTheTemporariesOfAKilledSaveWhicheverNumberTheNextChooses)
{
    const pid_t child = fork(); // a process id that names no process any more
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    // Collecting the child frees its process id, so the temporary names built from it below belong
    // to no running process.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string id = std::to_string(child);
    Touch("o.psd");
    Touch("o-00.png");
    // The three names stand for the plain requested name, the second part of a set and an already
    // numbered first part. All must go, although the next saves write "o_001.psd" and the "_001"
    // pair.
    for (const std::string& stale :
         {".o.psd." + id + ".0-0.tmp", ".o-01.png." + id + ".3-0.tmp", ".o-00_001.png." + id + ".1-0.tmp"})
        Touch(stale, "partial");
    std::string notices;
    EXPECT_EQ(SaveTextureImage(MakeTexture(), "o.psd", SaveOptions(), notices), "o_001.psd");
    const TTxClass texture = MakeTexture();
    EXPECT_EQ(SaveTextureImages({&texture, &texture}, {"o-00.png", "o-01.png"}, SaveOptions(), notices),
              (std::vector<std::string>{"o-00_001.png", "o-01_001.png"}));
    // No name with ".tmp" is left, and the older files are still there.
    EXPECT_EQ(FolderEntries("."),
              (std::set<std::string>{"o.psd", "o_001.psd", "o-00.png", "o-00_001.png", "o-01_001.png"}));
}

// The second part cannot take its place, so the save must fail as a whole and the first part must
// keep its old content.
TEST_F(SaveSetTest, LeavesTheOldSetWhenAPartCannotBeMovedIntoPlace)
{
    const TTxClass a = NoiseTexture(32, 1), b = NoiseTexture(32, 2);
    std::string notices;
    ASSERT_EQ(SaveTextureImages({&a, &b}, {"set-00.png", "set-01.png"}, SaveOptions(true), notices).size(), 2u);
    const std::string old00 = Content("set-00.png");
    fs::remove("set-01.png");
    // A file cannot be renamed over a folder, so this name stays blocked even with overwriting on.
    fs::create_directories("set-01.png/inside"); // the second name is a folder in use
    const TTxClass c = NoiseTexture(32, 4), d = NoiseTexture(32, 5);
    EXPECT_THROW(SaveTextureImages({&c, &d}, {"set-00.png", "set-01.png"}, SaveOptions(true), notices), TFileError);
    EXPECT_EQ(Content("set-00.png"), old00) << "the first part was replaced";
    // The listing also shows that neither a journal nor temporary files of the failed save remain.
    EXPECT_EQ(FolderEntries("."), (std::set<std::string>{"set-00.png", "set-01.png"}));
}

// A small file system of its own, so that it can be filled without touching anything else.
class SmallFileSystem : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        fs::create_directory("small");
        // Skipping here leaves out the test body, but TearDown still runs, which is why the mount
        // is remembered in a flag.
        if (geteuid() != 0 || mount("tmpfs", "small", "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount permission): " << strerror(errno);
        mounted_ = true;
    }
    void TearDown() override
    {
        // Unmounted before the base class leaves the folder, and in time for its removal at the
        // end of the program. MNT_DETACH takes the mount away even if something in it is still in
        // use.
        if (mounted_)
            umount2((dir_ + "/small").c_str(), MNT_DETACH);
        InTempFolder::TearDown();
    }

private:
    bool mounted_ = false;
};

// Space runs out while the second part is being written. Both old files must stay whole, since
// nothing may be moved before the complete set is on disk.
TEST_F(SmallFileSystem, ADiskFullAfterPartZeroLeavesTheOldSet)
{
    const TTxClass old0 = NoiseTexture(128, 1), old1 = NoiseTexture(128, 2);
    std::string notices;
    const std::vector<std::string> names = {"small/set-00.png", "small/set-01.png"};
    ASSERT_EQ(SaveTextureImages({&old0, &old1}, names, SaveOptions(true), notices).size(), 2u);
    const std::string before0 = Content(names[0]), before1 = Content(names[1]);
    const TTxClass new0 = NoiseTexture(128, 3), new1 = NoiseTexture(128, 4);
    // Room for part 00 and a little more, not for part 01.
    const std::size_t part = before0.size();
    struct statvfs info {};
    ASSERT_EQ(statvfs("small", &info), 0);
    // The count of free blocks is in units of f_frsize; the product is the number of bytes
    // available.
    const std::size_t free = std::size_t(info.f_bavail) * info.f_frsize;
    // Protects the subtraction below, which would wrap round to a huge unsigned size if less were
    // free.
    ASSERT_GT(free, part + part / 4);
    // Leaves about one and a quarter parts free: with parts of 48,000 bytes, 60,000 remain, enough
    // for one and not for two.
    SaveBytes("small/filler", Bytes(free - part - part / 4, 0));
    // The filler stays for both rounds, so the second also shows that the first gave its space
    // back and left no files.
    for (const bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "new names");
        EXPECT_THROW(SaveTextureImages({&new0, &new1}, names, SaveOptions(overwrite), notices), TFileError);
        EXPECT_EQ(Content(names[0]), before0);
        EXPECT_EQ(Content(names[1]), before1);
        EXPECT_EQ(FolderEntries("small"), (std::set<std::string>{"set-00.png", "set-01.png", "filler"}));
    }
}

TEST_F(SaveSetTest, RefusesANameTooLongBeforeWriting)
{
    // 255 bytes, the most a name may have: the numbered "_001" name would be 259.
    const std::string name = std::string(251, 'n') + ".png";
    // The name must be taken, because only then is a number added and the length exceeded.
    Touch(name);
    std::string notices;
    try {
        SaveTextureImage(MakeTexture(), name, SaveOptions(), notices);
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_NE(std::string(error.what()).find("the file name is too long"), std::string::npos) << error.what();
    }
    EXPECT_EQ(FolderEntries("."), std::set<std::string>{name}) << "something was left behind";
    // A save that was refused must not announce a rename.
    EXPECT_EQ(notices, "");
}

} // namespace
