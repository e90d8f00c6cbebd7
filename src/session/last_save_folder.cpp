/*
 * Remembers one folder in the settings store and lets the start-up recovery run there. Each access
 * opens the store for itself and closes it again, also when reading or writing throws.
 */
#include "session/last_save_folder.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "base/safe_file.h"

std::string SaveFolderOf(const std::string& path)
{
    // Made absolute first, so that a bare "t.png" yields the working folder and not an empty
    // parent.
    const std::filesystem::path full = std::filesystem::absolute(path).lexically_normal();
    return full.parent_path().string();
}

std::string LoadLastSaveFolder(SettingsStore& store)
{
    store.Open(false);
    std::optional<std::string> folder;
    try {
        folder = store.ReadText(kLastSaveFolderSection, kLastSaveFolderKey);
    } catch (...) {
        store.Close();
        throw;
    }
    store.Close();
    return folder.value_or(std::string());
}

void SaveLastSaveFolder(SettingsStore& store, const std::string& folder)
{
    if (LoadLastSaveFolder(store) == folder)
        return;
    store.Open(true);
    try {
        store.WriteText(kLastSaveFolderSection, kLastSaveFolderKey, folder);
    } catch (...) {
        store.Close();
        throw;
    }
    // Close tells by its result whether the write arrived, so it is tested here, while the reading
    // above ignores it.
    if (!store.Close())
        throw std::runtime_error(store.Location() + ": the folder of the last save could not be written");
}

std::string RecoverLastSaveFolder(SettingsStore& store)
{
    std::string folder;
    try {
        folder = LoadLastSaveFolder(store);
    } catch (const std::exception&) {
        return {};
    }
    if (folder.empty())
        return {};
    std::string notices;
    RecoverInterruptedSets(folder, notices);
    std::istringstream lines(notices);
    std::string told;
    for (std::string line; std::getline(lines, line);)
        told += (told.empty() ? "" : "\n") + folder + ": " + line;
    return told;
}
