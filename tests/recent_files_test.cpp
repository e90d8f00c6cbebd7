// File > Open Recent's list: its order and length, and how it lives in the settings store.

#include <gtest/gtest.h>

#include "memory_settings_store.h"
#include "session/recent_files.h"

namespace {

// Twelve paths go in, 0 to 11, and the list keeps the last ten of them, 11 at the front down to 2
// at the back.
TEST(RecentFiles, NewestFirstWithoutRepeatsAndAtMostTen)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i)
        AddRecentObject(paths, "/o/" + std::to_string(i) + ".obj");
    ASSERT_EQ(paths.size(), std::size_t(kRecentObjectCount));
    EXPECT_EQ(paths.front(), "/o/11.obj");
    EXPECT_EQ(paths.back(), "/o/2.obj");
    // A path already in the list moves to the front instead of appearing twice, so the length
    // stays the same.
    AddRecentObject(paths, "/o/5.obj");
    EXPECT_EQ(paths.size(), std::size_t(kRecentObjectCount));
    EXPECT_EQ(paths.front(), "/o/5.obj");
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/o/5.obj"), 1);
    // The first removal reports that it took something out; the second finds nothing and says so.
    EXPECT_TRUE(RemoveRecentObject(paths, "/o/5.obj"));
    EXPECT_FALSE(RemoveRecentObject(paths, "/o/5.obj"));
    EXPECT_EQ(paths.size(), std::size_t(kRecentObjectCount - 1));
}

TEST(RecentFiles, StoredAsTextsAndReadBack)
{
    MemorySettingsStore store;
    EXPECT_TRUE(LoadRecentObjects(store).empty());
    SaveRecentObjects(store, {"/a b/ä.obj", "/c.dae", "/d.tga"});
    ASSERT_NE(store.Find("Recent", "Object 1"), nullptr);
    EXPECT_EQ(std::get<std::string>(*store.Find("Recent", "Object 2")), "/c.dae");
    EXPECT_EQ(LoadRecentObjects(store), (std::vector<std::string>{"/a b/ä.obj", "/c.dae", "/d.tga"}));
    // Loading and saving both have to leave the store closed again.
    EXPECT_FALSE(store.IsOpen());

    // A shorter list empties the keys of the longer one; empty texts and repeats read as nothing.
    SaveRecentObjects(store, {"/c.dae"});
    // The key itself remains, holding an empty text, which loading has to pass over.
    EXPECT_EQ(std::get<std::string>(*store.Find("Recent", "Object 3")), "");
    store.Set("Recent", "Object 5", std::string("/c.dae"));
    EXPECT_EQ(LoadRecentObjects(store), (std::vector<std::string>{"/c.dae"}));
}

TEST(RecentFiles, AFailedWriteNamesTheStore)
{
    MemorySettingsStore store;
    // Saving must report the failure of the close by throwing, and still leave the store closed
    // afterwards.
    store.SetCloseFails(true);
    try {
        SaveRecentObjects(store, {"/c.dae"});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(store.Location()), std::string::npos) << error.what();
    }
    EXPECT_FALSE(store.IsOpen());
}

} // namespace
