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
        EXPECT_EQ(WithoutExtension(c.path) + std::string(c.path).substr(ExtensionStart(c.path)), c.path);
    }
}
