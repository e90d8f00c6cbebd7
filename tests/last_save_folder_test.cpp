// The folder of the window's last save in the settings store, and the start-up step that finishes
// or undoes a set save cut short there.

#include <filesystem>

#include <gtest/gtest.h>

#include "base/safe_file.h"
#include "memory_settings_store.h"
#include "session/last_save_folder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(LastSaveFolder, IsWrittenOnceASaveBeginsAndKeptBySaveSettings)
{
    MemorySettingsStore store;
    EXPECT_EQ(LoadLastSaveFolder(store), "");
    EXPECT_EQ(RecoverLastSaveFolder(store), "");
    EXPECT_EQ(store.Size(), 0u) << "a store of a user who never saves stays as it was";

    SaveLastSaveFolder(store, "/home/u/my textures");
    ASSERT_NE(store.Find("Setup", "Last Save Folder"), nullptr);
    EXPECT_TRUE(*store.Find("Setup", "Last Save Folder") == TStoreValue(std::string("/home/u/my textures")));
    EXPECT_FALSE(store.IsOpen());
    // The same folder again is not written again.
    const std::size_t logged = store.Log().size();
    SaveLastSaveFolder(store, "/home/u/my textures");
    for (std::size_t i = logged; i < store.Log().size(); ++i)
        EXPECT_NE(store.Log()[i], "open write");
    // The exit's save of the settings, which drops the keys it does not know, keeps it.
    TSettings settings;
    SaveSettings(settings, store, false);
    EXPECT_EQ(LoadLastSaveFolder(store), "/home/u/my textures");

    store.SetCloseFails(true);
    EXPECT_THROW(SaveLastSaveFolder(store, "/elsewhere"), std::runtime_error);
    EXPECT_FALSE(store.IsOpen());
}

TEST(LastSaveFolder, IsTheAbsoluteFolderOfTheSave)
{
    const fs::path here = fs::current_path();
    struct Case {
        std::string Path;
        std::string Folder;
    };
    const Case cases[] = {
        {"/a/b/tex.png", "/a/b"},   {"/a/./b/../c/tex.png", "/a/c"},
        {"tex.png", here.string()}, {"sub/tex.psd", (here / "sub").string()},
        {"/tex.png", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveFolderOf(c.Path), c.Folder) << c.Path;
}

struct RecoveryCase {
    const char* Name;
    bool Replace;        // the set replaced files of its names
    std::size_t Moved;   // files in place when it was killed
    bool LoseATemporary; // one of the files not yet moved gone before the start
    bool Finished;
};

void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.Name; }

class StartRecoveryTest : public InTempFolder, public testing::WithParamInterface<RecoveryCase> {};

// A several-part save killed part way in the folder the store names: the next start finishes
// it when every part is there, else puts back what was before, and says which.
TEST_P(StartRecoveryTest, FinishesOrUndoesTheSetAndSaysSo)
{
    const RecoveryCase& c = GetParam();
    const std::string folder = fs::absolute("out").string();
    fs::create_directory(folder);
    const std::vector<std::string> names = {folder + "/tex-00.png", folder + "/tex-01.png", folder + "/tex-02.png"};
    if (c.Replace)
        for (std::size_t i = 0; i < names.size(); ++i)
            Touch(names[i], "old " + std::to_string(i));
    ASSERT_TRUE(LeaveKilledSetSave(names, c.Moved, c.Replace));
    ASSERT_TRUE(fs::exists(folder + "/.tex-00.png.journal"));
    if (c.LoseATemporary)
        for (const std::string& entry : FolderEntries(folder))
            if (entry.starts_with(".tex-02.png."))
                fs::remove(folder + "/" + entry);

    MemorySettingsStore store;
    // Another folder named: nothing there to do, and this one's journal stays.
    SaveLastSaveFolder(store, fs::absolute(".").string());
    EXPECT_EQ(RecoverLastSaveFolder(store), "");
    EXPECT_TRUE(fs::exists(folder + "/.tex-00.png.journal"));

    SaveLastSaveFolder(store, folder);
    const std::string told = RecoverLastSaveFolder(store);
    EXPECT_EQ(told, folder + ": The interrupted save of \"tex-00.png\", \"tex-01.png\", \"tex-02.png\" was " +
                        (c.Finished ? "finished." : "undone."));
    std::set<std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = fs::path(names[i]).filename().string();
        if (c.Finished || c.Replace) {
            EXPECT_EQ(Content(names[i]), (c.Finished ? "new " : "old ") + std::to_string(i)) << name;
            expected.insert(name);
        }
    }
    EXPECT_EQ(FolderEntries(folder), expected) << "a journal or a temporary file stayed";
    EXPECT_EQ(RecoverLastSaveFolder(store), "") << "told twice";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartRecoveryTest,
                         testing::Values(RecoveryCase{"NewKilledAfterOne", false, 1, false, true},
                                         RecoveryCase{"NewKilledAfterOneAPartLost", false, 1, true, false},
                                         RecoveryCase{"ReplaceKilledAfterTwo", true, 2, false, true},
                                         RecoveryCase{"ReplaceKilledAfterOneAPartLost", true, 1, true, false}),
                         [](const testing::TestParamInfo<RecoveryCase>& param) {
                             return std::string(param.param.Name);
                         });

} // namespace
