#pragma once

#include <string>
#include <vector>

#include "session/settings.h"

// File > Open Recent: the objects and projects opened last, newest first, kept in the settings store's
// section "Recent" as the texts "Object 1" to "Object 10". An empty list writes nothing, so a
// store that never saw an object stays as it was.

inline constexpr int kRecentObjectCount = 10;

// The list as stored: empty texts and repeats are left out. The store is opened and closed here.
std::vector<std::string> LoadRecentObjects(SettingsStore& store);
// Writes the list (at most kRecentObjectCount entries); keys of a longer list written before are
// emptied. Throws std::runtime_error naming the store when the values could not be written.
void SaveRecentObjects(SettingsStore& store, const std::vector<std::string>& paths);

enum class TSaveKind;

// What a save dialog starts from: the folder and the filter entry (counted from 1) of the last
// save of that kind, kept in section "Recent" as "Texture Save Folder" and "Texture Save Filter",
// "Source Save Folder" and "Source Save Filter", "Export Save Folder" and "Export Save Filter". Written when a save is chosen, so a store of a
// user who never saves never holds them. Empty Folder and FilterIndex 0 when none is stored.
struct TSaveDialogStart {
    std::string Folder;
    int FilterIndex = 0;
};

// The start as stored; a filter entry that is not a positive number reads as 0. The store is
// opened and closed here; a store that cannot be read gives the empty start.
TSaveDialogStart LoadSaveDialogStart(SettingsStore& store, TSaveKind kind);
// Writes the folder and the filter entry of a save of kind. Throws std::runtime_error naming the
// store when they could not be written.
void SaveSaveDialogStart(SettingsStore& store, TSaveKind kind, const TSaveDialogStart& start);
// Whether section and key are one of the four above.
bool IsSaveDialogKey(const std::string& section, const std::string& key);

// Whether path names a project file (by its extension) rather than an object file.
bool IsProjectFile(const std::string& path);
// Puts path first, taking out an earlier entry of it, and keeps at most kRecentObjectCount.
void AddRecentObject(std::vector<std::string>& paths, const std::string& path);
// Takes path out of the list; false when it was not there.
bool RemoveRecentObject(std::vector<std::string>& paths, const std::string& path);
