#pragma once

#include <string>

#include "session/settings.h"

// The folder of the window's last texture save, kept in the settings store as the text
// "Setup/Last Save Folder", so that the next start can finish or undo a save of several files
// that the program did not survive there. It is written when a save begins, not at exit: a
// window killed during the save still leaves it. A store of a user who never saves never
// holds it, so it stays as it was.

inline constexpr const char* kLastSaveFolderSection = "Setup";
inline constexpr const char* kLastSaveFolderKey = "Last Save Folder";

// The absolute folder a save to path writes into, "." and ".." taken out (path need not
// exist). Throws std::filesystem::filesystem_error when the working folder cannot be found.
std::string SaveFolderOf(const std::string& path);

// The folder as stored; empty when the store holds none. The store is opened and closed here.
std::string LoadLastSaveFolder(SettingsStore& store);

// Writes folder, unless the store holds it already (a save into the same folder again writes
// nothing). Throws std::runtime_error naming the store when the value could not be written.
void SaveLastSaveFolder(SettingsStore& store, const std::string& folder);

// The start-up step: finishes or undoes the set saves cut short in the folder the store names
// (RecoverInterruptedSets) and returns what became of each, one line a set, beginning with the
// folder ("/home/u/out: The interrupted save of "t-00.png", "t-01.png" was finished."). Empty
// when the store names no folder or nothing there was cut short. Never throws: a store that
// cannot be read names no folder.
std::string RecoverLastSaveFolder(SettingsStore& store);
