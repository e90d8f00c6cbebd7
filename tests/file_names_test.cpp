/*
 * Checks the splitting of paths into folder, stem and extension, and the recognition of numbered
 * file names, with tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "base/file_names.h"

TEST(FileNames, SplitAtTheLastDotOfTheName)
{
    struct Case {
        const char* path;
        const char* lower;
        const char* stem;
        const char* name;
    };
    // Only a dot after the last slash starts an extension, so "dir.d/noext" has none. A leading
    // dot counts too, which leaves "/a/" as the stem of "/a/.hidden".
    const Case cases[] = {
        {"tex.PNG", ".png", "tex", "tex.PNG"},
        {"/a/b/skin.tar.Psd", ".psd", "/a/b/skin.tar", "skin.tar.Psd"},
        {"dir.d/noext", "", "dir.d/noext", "noext"},
        {"noext", "", "noext", "noext"},
        {"/a/.hidden", ".hidden", "/a/", ".hidden"},
        {"trailing.", ".", "trailing", "trailing."},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LowerExtension(c.path), c.lower) << c.path;
        EXPECT_EQ(WithoutExtension(c.path), c.stem) << c.path;
        EXPECT_EQ(WithoutFolder(c.path), c.name) << c.path;
        // The two parts must rebuild the path exactly, case included. With no extension the start
        // has to be the path's length, since substr throws beyond that.
        EXPECT_EQ(WithoutExtension(c.path) + std::string(c.path).substr(ExtensionStart(c.path)), c.path);
    }
}

TEST(FileNames, NumberedNamesOfAStem)
{
    struct Case {
        const char* name;
        // Whether the name may have lost its end: "o-00.p" then passes as the beginning of
        // "o-00.png", while "o-01" fails because no ending could make it match.
        bool cut;
        bool numbered;
    };
    // The stem "o-00" and the extension ".png".
    const Case cases[] = {
        {"o-00.png", false, true},       {"o-00_001.png", false, true},
        {"o-00_1000.png", false, true},  {"o-00_01.png", false, false},
        {"o-00_abc.png", false, false},  {"o-00.tga", false, false},
        {"o-00_001.pngx", false, false}, {"o-01.png", false, false},
        {"o-0.png", false, false},       {"o-00_", false, false},
        {"o-00_", true, true},           {"o-00.p", true, true},
        {"o-00_001.p", true, true},      {"o-0", true, true},
        {"o-01", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNumberedName(c.name, "o-00", ".png", c.cut), c.numbered) << c.name << (c.cut ? " cut" : "");
    EXPECT_EQ(TrailingNumber("tex_005"), 5);
    EXPECT_EQ(TrailingNumber("_005"), 0) << "nothing before the number";
    // The same result as for no number at all, so 0 alone does not tell the two apart.
    EXPECT_EQ(TrailingNumber("tex_000"), 0);
    EXPECT_EQ(NumberingStem("tex_005"), "tex");
    // Two digits are too few for a number, so the name stays whole.
    EXPECT_EQ(NumberingStem("tex_05"), "tex_05");
}
